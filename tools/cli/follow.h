#pragma once
// mwctl's rules of following the application in front, and `mwctl follow`.
#include <string>

#include "tools/cli/command_table.h"
#include "tools/cli/session.h"

namespace mw::cli {

int RuleCommand(Session& s, const Invocation& inv, const std::string& verb);
// The rules as `rule list --json` prints them (one object).
std::string RulesJson(const FollowRules& rules);
// Runs until SIGINT or SIGTERM.
int Follow(Session& s, const Invocation& inv);

}  // namespace mw::cli
