#pragma once
// The bash completion script and the manual page of a command table.
#include <string>

#include "tools/cli/command_table.h"

namespace mw::cli {

std::string BashCompletion(const Table& table);
// groff man(7) source; `project` names the manual's source in its header.
std::string ManPage(const Table& table, const std::string& project);

}  // namespace mw::cli
