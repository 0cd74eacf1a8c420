#pragma once
// The commands of mwctl, as data: the parser, `mwctl help`, the bash completion and the
// manual page are all made from this one table.
#include <string>
#include <string_view>

#include "config/result.h"
#include "tools/cli/command_table.h"

namespace mw::cli {

const Table& MwctlTable();

// The README's table of the fields `get` and `set` take, made from the same rows as the help;
// it stands between these two lines of the README, and a test keeps the two alike.
inline constexpr std::string_view kReadmeFieldsBegin = "<!-- fields: made by `mwctl_docs --readme README.md` -->";
inline constexpr std::string_view kReadmeFieldsEnd = "<!-- end of fields -->";
std::string FieldsMarkdown();
// `readme` with the text between the two lines made anew, or an error when they are missing.
Result<std::string> WithFieldsMarkdown(std::string readme);

}  // namespace mw::cli
