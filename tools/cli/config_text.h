#pragma once
// A whole configuration as one text file: every profile with every setting (the lines `get`
// prints), the macro and recoil-pattern libraries in their text forms, the current profile and
// the rules that choose a profile by the window in front. `mwctl config export` writes it,
// `config diff` compares a file with the store and `config apply` makes the store match it.
//
//   mousewright-configuration 1
//   current-profile Office
//
//   [profile Office]
//   dpi.1 400
//   button.5 macro Games/reload toggle
//
//   [macro-folder Games]
//   [macro Games reload]
//   loop 1
//   press r 10ms
//
//   [recoil-pattern-folder Rifles]
//   [recoil-pattern Rifles m4]
//   0 3 30
//
//   [rules]
//   rule app=steam profile=Game
//   rule title='Spread sheet' profile=Office off
//   fallback keep
//
// Words are quoted as a POSIX shell reads them (QuotedWord); '#' starts a comment outside the
// bodies of macros and patterns, which take their own text forms. Profiles, items and folders
// are matched by name, letter case aside; a profile's lines change only the settings they
// name, from the profile as it is (or the defaults for a new one).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/result.h"
#include "tools/cli/session.h"

namespace mw::cli {

// The store as a configuration file (core/config_export.h).
Result<std::string> ExportConfiguration(Session& s);

// One difference between the store and a file: where it is, and what it says in a sentence.
struct ConfigChange {
  std::string what;  // "profile Office: dpi.2 800 -> 1600", "macro Games/reload added"
};

struct ConfigPlan {
  std::vector<ConfigChange> changes;
  std::string diff;  // the differing lines, "-" as stored, "+" as the file has them
};

// Reads `text` and compares it with the store: what `apply` would change, or the first error
// in the file with its line ("line 12: dpi.9 ..."). Nothing is changed.
Result<ConfigPlan> PlanConfiguration(Session& s, std::string_view text);

// Makes the store match `text`: the changes made, or why not (nothing of the file is applied
// when it has an error; a change another program made meanwhile may stop it part way, and
// what was done by then is said).
Result<std::vector<ConfigChange>> ApplyConfiguration(Session& s, std::string_view text,
                                                     std::vector<ConfigChange>* done_before_error = nullptr);

}  // namespace mw::cli
