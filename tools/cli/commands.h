#pragma once
// The handlers of mwctl's commands, by the paths of its command table.
#include <optional>
#include <string>

#include "tools/cli/command_table.h"

namespace mw::cli {

enum ExitCode { kExitOk = 0, kExitRefused = 1, kExitUsage = 2 };

// Runs the command, or nullopt for the commands the program runs itself.
std::optional<int> RunCommand(const Invocation& invocation, const std::string& dir);

}  // namespace mw::cli
