#pragma once
// The commands of mwctl, as data: the parser, `mwctl help`, the bash completion and the
// manual page are all made from this one table.
#include "tools/cli/command_table.h"

namespace mw::cli {

const Table& MwctlTable();

}  // namespace mw::cli
