#pragma once
// A whole configuration as one text file, written: every profile with every setting (the lines
// `mwctl get` prints), the macro and recoil-pattern libraries in their text forms, the current
// profile and the rules that choose a profile by the window in front. The window's "Export
// everything" and `mwctl config export` write it; `mwctl config diff` and `config apply` read it
// (tools/cli/config_text.h, where the format is described).
#include <string>
#include <vector>

#include "config/records.h"
#include "config/result.h"
#include "core/fields.h"
#include "core/store_view.h"
#include "store/store_types.h"

namespace mw {

inline constexpr int kConfigVersion = 1;
// Section headers and words of the two libraries: [0] macros, [1] recoil patterns.
inline constexpr const char* kConfigItemHeader[2] = {"macro", "recoil-pattern"};
inline constexpr const char* kConfigFolderHeader[2] = {"macro-folder", "recoil-pattern-folder"};

// A profile's lines, FIELD VALUE, in the order of `get`.
std::vector<std::string> ConfigProfileLines(const ProfileRecord& p, const FieldContext& context);
// An item's text form; an error for a macro with an action that has none.
Result<std::string> ConfigItemBody(const MacroRecord& item);
Result<std::string> ConfigItemBody(const GunRecord& item);
// A rule as a line of [rules]: "rule app=steam profile=Game [off]".
std::string ConfigRuleLine(const FollowRule& rule);
// The rules whose profile is there, then the fallback line.
std::vector<std::string> ConfigRuleLines(const FollowRules& rules);

Result<std::string> ExportConfiguration(const StoreView& store, const FieldContext& context, const FollowRules& rules);

}  // namespace mw
