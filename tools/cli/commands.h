#pragma once
// The handlers of mwctl's commands, by the paths of its command table.
#include <optional>
#include <string>

#include "tools/cli/command_table.h"

namespace mw::cli {

// 3: the store cannot be read (or there is no place for it): nothing was read or changed.
enum ExitCode { kExitOk = 0, kExitRefused = 1, kExitUsage = 2, kExitStore = 3 };

// Says why on standard error ("mwctl: ..."): kExitRefused.
int Refuse(const std::string& reason);

// Runs the command, or nullopt for the commands the program runs itself.
std::optional<int> RunCommand(const Invocation& invocation, const std::string& dir);

}  // namespace mw::cli
