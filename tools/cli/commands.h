#pragma once
// The handlers of mwctl's commands, by the paths of its command table.
#include <optional>
#include <string>

#include "tools/cli/command_table.h"

namespace mw::cli {

// 3: the store cannot be read (or there is no place for it): nothing was read or changed.
// 4: no mouse is attached. 5: another program held the store longer than --wait.
enum ExitCode { kExitOk = 0, kExitRefused = 1, kExitUsage = 2, kExitStore = 3, kExitNoMouse = 4, kExitBusy = 5 };

// Says why on standard error ("mwctl: ..."): kExitRefused, or kExitBusy when the store was busy.
int Refuse(const std::string& reason);

// Runs the command, or nullopt for the commands the program runs itself.
std::optional<int> RunCommand(const Invocation& invocation, const std::string& dir);

}  // namespace mw::cli
