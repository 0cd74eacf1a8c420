/*
 * Reads a configuration text, works out how it differs from the store, and carries those
 * differences out. Parse splits the text into a current-profile line, profile sections, macro and
 * recoil-pattern folders and items, and rules. Plan turns these into records and checks every
 * profile line, rule and name against the libraries as they will be, producing a change list and a
 * diff without touching the store. Execute then applies the work in order: libraries first, so
 * that profile bindings can name items just added, then profiles, removal of profiles the file
 * omits, the current profile and the rules. Names are compared with letter case folded, and a part
 * the file has no section for is left as it is.
 */
#include "tools/cli/config_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/functions.h"
#include "catalogue/library_text.h"
#include "catalogue/profile_defaults.h"
#include "core/config_export.h"
#include "core/follow.h"

namespace mw::cli {
namespace {

template <class Rec>
constexpr bool kIsMacro = std::is_same_v<Rec, MacroRecord>;
// Index 0 is macros and 1 is recoil patterns, into the two-element arrays of Parsed and into
// kItemWord.
template <class Rec>
constexpr int kKind = kIsMacro<Rec> ? 0 : 1;
constexpr const char* kItemWord[2] = {"macro", "recoil pattern"};

// Folds each UTF-16 unit with FoldCase, so every name comparison in this file ignores letter case.
std::string Lower(std::string_view text) {
  std::u16string folded = FromUtf8(text);
  for (char16_t& c : folded) c = FoldCase(c);
  return ToUtf8(folded);
}
std::string Name(const TextField& field) { return ToUtf8(GetText(field)); }
std::string At(int line) { return "line " + std::to_string(line) + ": "; }

// --- the file as read
struct Line {
  // The 1-based line number in the file, used in error messages.
  int number = 0;
  std::vector<std::string> words;
};
// A [profile NAME] section and its setting lines, in file order.
struct ProfileSection {
  std::string name;
  int line = 0;
  std::vector<Line> lines;
};
struct ItemSection {
  std::string folder, name;
  int line = 0;
  // The raw text of every line up to the next header, each line followed by "\n", parsed later as
  // a macro or pattern.
  std::string body;
};
struct FolderSection {
  std::string name;
  int line = 0;
};
// The arrays are indexed by kKind: 0 for macros and 1 for recoil patterns.
struct Parsed {
  std::optional<Line> current;
  std::vector<ProfileSection> profiles;
  std::vector<FolderSection> folders[2];
  std::vector<ItemSection> items[2];
  // Set by any folder or item section of that kind, and it decides whether that library is
  // compared and rewritten at all.
  bool has_library[2] = {false, false};
  // Set whenever a [rules] header appears, even an empty one, which replaces the stored rules with
  // none.
  std::optional<int> rules_line;
  std::vector<Line> rules;
  std::optional<Line> fallback;
};

// Leading spaces and tabs, and trailing spaces, tabs and CR, are ignored, so "  [rules]\r" counts
// as a header.
bool IsHeader(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// A state machine over lines: in tracks the current section and kind the library it belongs to.
Result<Parsed> Parse(std::string_view text) {
  Parsed out;
  enum class In { kTop, kProfile, kItem, kRules, kFolder } in = In::kTop;
  int kind = 0;
  bool versioned = false;
  // Keys are folded with Lower, so names that differ only in letter case count as given twice.
  std::map<std::string, int> seen;  // section keys, for names given twice
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    // The last line is read even without a final newline.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    // Inside an item section every non-header line, blank ones included, goes to the body raw,
    // before word splitting, so the item's own syntax is kept.
    if (in == In::kItem && !IsHeader(raw)) {
      std::string& body = out.items[kind].back().body;
      body.append(raw).append("\n");
      continue;
    }
    auto words = SplitWords(raw);
    if (!words) return Error{At(number) + words.error()};
    // Lines in which SplitWords finds no words are skipped everywhere outside item bodies.
    if (words->empty()) continue;
    // The first line with words must be exactly two words: the format word and the version.
    if (!versioned) {
      if ((*words)[0] != "mousewright-configuration" || words->size() != 2)
        return Error{At(number) + "this is not a Mousewright configuration (it begins with \"mousewright-configuration 1\")"};
      // The version is compared as text with kConfigVersion.
      if ((*words)[1] != std::to_string(kConfigVersion))
        return Error{At(number) + "the configuration is of version " + (*words)[1] + "; this program reads version " +
                     std::to_string(kConfigVersion)};
      versioned = true;
      continue;
    }
    if (IsHeader(raw)) {
      // The inner text runs from the first '[' to the last ']'.
      const std::string_view inner = raw.substr(raw.find('[') + 1, raw.rfind(']') - raw.find('[') - 1);
      auto h = SplitWords(inner);
      if (!h) return Error{At(number) + h.error()};
      const std::vector<std::string>& w = *h;
      const auto once = [&](const std::string& key, const std::string& what) -> Status {
        const auto [it, added] = seen.emplace(Lower(key), number);
        if (!added) return Error{At(number) + what + " is named twice (first on line " + std::to_string(it->second) + ")"};
        return {};
      };
      // w includes the section word, so n names means n + 1 words; [macro F N] has 3 words and
      // passes arity(2).
      const auto arity = [&](std::size_t n, const char* form) -> Status {
        if (w.size() != n + 1) return Error{At(number) + "[" + w[0] + "] takes " + form};
        return {};
      };
      if (w.empty()) return Error{At(number) + "an empty section header"};
      // A name the store cannot hold whole would be matched by no stored one, every time.
      for (std::size_t i = 1; i < w.size(); ++i) {
        if (w[i].empty()) return Error{At(number) + "a name is empty"};
        // Length is counted in UTF-16 units, the unit kMaxTextChars is compared against.
        if (FromUtf8(w[i]).size() > kMaxTextChars)
          return Error{At(number) + "\"" + w[i] + "\" is longer than the " + std::to_string(kMaxTextChars) + " characters a name may have"};
      }
      if (w[0] == "profile") {
        if (Status a = arity(1, "the profile's name"); !a) return Error{a.error()};
        if (Status o = once("profile/" + w[1], "the profile " + w[1]); !o) return Error{o.error()};
        out.profiles.push_back({w[1], number, {}});
        in = In::kProfile;
      } else if (w[0] == "rules") {
        if (Status a = arity(0, "nothing more"); !a) return Error{a.error()};
        if (Status o = once("rules", "[rules]"); !o) return Error{o.error()};
        out.rules_line = number;
        in = In::kRules;
      } else if (w[0] == kConfigFolderHeader[0] || w[0] == kConfigFolderHeader[1]) {
        // kind stays set for the following body lines and for error wording.
        kind = w[0] == kConfigFolderHeader[0] ? 0 : 1;
        if (Status a = arity(1, "the folder's name"); !a) return Error{a.error()};
        if (Status o = once(w[0] + "/" + w[1], std::string(kItemWord[kind]) + " folder " + w[1]); !o) return Error{o.error()};
        out.folders[kind].push_back({w[1], number});
        out.has_library[kind] = true;
        in = In::kFolder;
      } else if (w[0] == kConfigItemHeader[0] || w[0] == kConfigItemHeader[1]) {
        kind = w[0] == kConfigItemHeader[0] ? 0 : 1;
        if (Status a = arity(2, "FOLDER NAME"); !a) return Error{a.error()};
        // The key includes the header word, so a macro and a pattern with the same folder and name
        // do not clash.
        if (Status o = once(w[0] + "/" + w[1] + "/" + w[2], std::string(kItemWord[kind]) + " " + w[1] + "/" + w[2]); !o)
          return Error{o.error()};
        out.items[kind].push_back({w[1], w[2], number, {}});
        out.has_library[kind] = true;
        in = In::kItem;
      } else {
        return Error{At(number) + "unknown section [" + w[0] +
                     "] (profile, macro-folder, macro, recoil-pattern-folder, recoil-pattern or rules)"};
      }
      continue;
    }
    Line line{number, std::move(*words)};
    switch (in) {
      // Only one current-profile line of exactly two words may come before the first section.
      case In::kTop:
        if (line.words[0] != "current-profile" || line.words.size() != 2)
          return Error{At(number) + "before the first section only current-profile NAME may stand, not \"" + line.words[0] + "\""};
        if (out.current) return Error{At(number) + "current-profile is named twice"};
        out.current = std::move(line);
        break;
      case In::kProfile: out.profiles.back().lines.push_back(std::move(line)); break;
      // Folder sections take no lines.
      case In::kFolder: return Error{At(number) + "a folder section holds nothing; its items follow as [" + kConfigItemHeader[kind] + " FOLDER NAME]"};
      case In::kRules:
        if (line.words[0] == "rule") {
          out.rules.push_back(std::move(line));
        } else if (line.words[0] == "fallback" && line.words.size() == 2) {
          if (out.fallback) return Error{At(number) + "fallback is named twice"};
          out.fallback = std::move(line);
        } else {
          return Error{At(number) + "[rules] holds rule lines and one fallback PROFILE|keep, not \"" + line.words[0] + "\""};
        }
        break;
      case In::kItem: break;  // read above
    }
  }
  // A text that is empty or holds only blank lines fails here.
  if (!versioned) return Error{"the file is empty: a configuration begins with \"mousewright-configuration 1\""};
  return out;
}

// The lines set one after another from `p`; a line refused now may be taken once others are
// (a left click moved from one button to another), so refused lines are tried again while
// any line is taken.
Status SetLines(ProfileRecord& p, const std::vector<Line>& lines, const FieldContext& context, const Session& s) {
  // Every line is checked for a known field and at least one value word before any is set, so
  // those errors come in file order.
  std::vector<const Line*> pending;
  for (const Line& l : lines) {
    const auto ref = FindField(l.words[0]);
    if (!ref) return Error{At(l.number) + ref.error()};
    if (l.words.size() < 2) return Error{At(l.number) + l.words[0] + " needs a value"};
    pending.push_back(&l);
  }
  while (!pending.empty()) {
    std::vector<const Line*> refused;
    std::string first_error;
    for (const Line* l : pending) {
      const FieldRef ref = *FindField(l->words[0]);
      const std::vector<std::string> value(l->words.begin() + 1, l->words.end());
      if (auto set = ref.field->set(p, ref.n, value, context); !set) {
        if (refused.empty()) first_error = At(l->number) + s.Say(set.error());
        refused.push_back(l);
      }
    }
    if (refused.size() == pending.size()) return Error{first_error};
    pending = std::move(refused);
  }
  return {};
}

// Splits on '\n' with no empty last element for a trailing newline, so "a\nb\n" and "a\nb" both
// give {"a", "b"}.
std::vector<std::string> BodyLines(const std::string& body) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = body.find('\n', start)) != std::string::npos; start = nl + 1) lines.push_back(body.substr(start, nl - start));
  if (start < body.size()) lines.push_back(body.substr(start));
  return lines;
}

// A stored item's body; an item without a text form (a macro action the editor never makes)
// compares as different from every file.
template <class Rec>
std::string BodyOr(const Rec& item) {
  auto body = ConfigItemBody(item);
  return body ? *body : std::string("\x01");
}

// The body of a section into a record; an error names the file's line.
template <class Rec>
Status FillItem(const ItemSection& section, Rec& item) {
  const auto renumbered = [&](const std::string& error) {
    if (error.starts_with("line ")) {
      const int n = std::atoi(error.c_str() + 5);
      const auto colon = error.find(": ");
      if (n > 0 && colon != std::string::npos) return At(section.line + n) + error.substr(colon + 2);
    }
    return At(section.line) + error;
  };
  if constexpr (kIsMacro<Rec>) {
    auto script = ParseMacroText(section.body);
    if (!script) return Error{renumbered(script.error())};
    ApplyMacroScript(*script, item);
  } else {
    // An empty pattern (one just added) is an empty body: nothing but blanks and comments.
    bool empty = true;
    for (const std::string& line : BodyLines(section.body)) {
      // Text after '#' is ignored when deciding whether the body is empty.
      const std::string code = line.substr(0, line.find('#'));
      if (!std::all_of(code.begin(), code.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); })) empty = false;
    }
    std::vector<GunStep> steps;
    if (!empty) {
      auto parsed = ParseGunText(section.body);
      if (!parsed) return Error{renumbered(parsed.error())};
      steps = std::move(*parsed);
    }
    // An empty step list is applied too, so an empty body clears the pattern.
    ApplyGunSteps(steps, item);
  }
  return {};
}

struct RuleWanted {
  FollowRule rule;
  std::string profile;
};

// Reads the words after "rule"; a key given twice keeps its last value.
Result<RuleWanted> ReadRule(const Line& line) {
  RuleWanted out;
  for (std::size_t i = 1; i < line.words.size(); ++i) {
    const std::string& w = line.words[i];
    const auto eq = w.find('=');
    const std::string key = w.substr(0, eq), value = eq == std::string::npos ? "" : w.substr(eq + 1);
    // "on" and "off" are matched as whole words before any key=value form.
    if (w == "off") out.rule.enabled = false;
    else if (w == "on") out.rule.enabled = true;
    else if (eq != std::string::npos && key == "app") out.rule.app = value;
    else if (eq != std::string::npos && key == "exe") out.rule.exe = value;
    else if (eq != std::string::npos && key == "title") out.rule.title = value;
    else if (eq != std::string::npos && key == "profile") out.profile = value;
    else return Error{At(line.number) + "a rule takes app=, exe=, title=, profile= and on|off, not \"" + w + "\""};
  }
  if (out.profile.empty()) return Error{At(line.number) + "a rule needs profile=NAME"};
  // CheckRule judges the match fields, and its error is given the rule's line.
  if (Status ok = CheckRule(out.rule); !ok) return Error{At(line.number) + ok.error()};
  // The profile name is kept as UTF-16 in the rule, in addition to the UTF-8 copy used for checks.
  out.rule.profile_name = FromUtf8(out.profile);
  return out;
}

// --- comparing
// Lines of `a` not in `b` as "-", of `b` not in `a` as "+", in order (a longest common
// subsequence; sections are small).
std::string LineDiff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = a.size(), m = b.size();
  // common[i][j] is the length of the longest common subsequence of a[i..] and b[j..], filled from
  // the end.
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::string out;
  std::size_t i = 0, j = 0;
  while (i < n || j < m) {
    // Ties favour deletion, so for a = {x, y} and b = {x, z} the output is "-y" then "+z".
    if (i < n && j < m && a[i] == b[j]) ++i, ++j;
    else if (j == m || (i < n && common[i + 1][j] >= common[i][j + 1])) out += "-" + a[i++] + "\n";
    else out += "+" + b[j++] + "\n";
  }
  return out;
}


// Names folded for look-ups by folder and name.
std::string ItemKey(const std::string& folder, const std::string& name) { return Lower(folder) + '\0' + Lower(name); }

template <class Rec>
std::unordered_map<std::string, std::size_t> StoredItems(const std::vector<Rec>& library) {
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < library.size(); ++i)
    if (!library[i].is_folder) at.emplace(ItemKey(Name(library[i].folder), Name(library[i].name)), i);
  return at;
}

// What the file wants, in the store's terms.
template <class Rec>
struct LibraryWanted {
  std::vector<Rec> records;  // folders and items, as a library the bindings are checked against
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> items;  // folder, name
  std::vector<std::string> bodies;                          // canonical, beside `items`
  std::unordered_set<std::string> folder_keys, item_keys;   // folded, for look-ups (ItemKey)
  // Both look-ups fold the name first, matching how the key sets were filled.
  bool HasFolder(const std::string& folder) const { return folder_keys.contains(Lower(folder)); }
  bool HasItem(const std::string& folder, const std::string& name) const { return item_keys.contains(ItemKey(folder, name)); }
};

template <class Rec>
Result<LibraryWanted<Rec>> WantedLibrary(const Parsed& file) {
  LibraryWanted<Rec> out;
  constexpr int k = kKind<Rec>;
  const auto add_folder = [&](const std::string& name) {
    if (!out.folder_keys.insert(Lower(name)).second) return;
    out.folders.push_back(name);
    Rec folder{};
    folder.is_folder = 1;
    SetText(folder.folder, FromUtf8(name));
    out.records.push_back(folder);
  };
  for (const FolderSection& f : file.folders[k]) add_folder(f.name);
  for (const ItemSection& section : file.items[k]) {
    add_folder(section.folder);
    Rec item{};
    SetText(item.folder, FromUtf8(section.folder));
    SetText(item.name, FromUtf8(section.name));
    // The body is parsed into the record, which also checks it before the store is touched.
    if (Status filled = FillItem(section, item); !filled) return Error{filled.error()};
    // The body is regenerated from the record, so spacing or comment differences in the file are
    // not counted as changes.
    auto body = ConfigItemBody(item);
    if (!body) return Error{At(section.line) + body.error()};
    out.items.emplace_back(section.folder, section.name);
    out.item_keys.insert(ItemKey(section.folder, section.name));
    out.bodies.push_back(*body);
    out.records.push_back(item);
  }
  return out;
}

template <class Rec>
std::vector<std::string> StoredFolders(const std::vector<Rec>& library) {
  std::vector<std::string> folders;
  for (const Rec& r : library)
    if (r.is_folder) folders.push_back(Name(r.folder));
  return folders;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  // Linear and folds both names on every comparison.
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return Lower(n) == Lower(name); });
}

// Everything `apply` does, found first: nothing is changed when any part of the file is wrong.
struct Work {
  // The changes and the diff, filled in by Plan.
  ConfigPlan plan;
  LibraryWanted<MacroRecord> macros;
  LibraryWanted<GunRecord> guns;
  Parsed file;
  std::vector<RuleWanted> rules;
  std::optional<std::optional<std::string>> fallback;  // set: the file has [rules]; inner none: keep
};

template <class Rec>
void CompareLibrary(const Session& s, const LibraryWanted<Rec>& wanted, ConfigPlan& plan) {
  const std::vector<Rec>& stored = s.Library<Rec>();
  const std::string word = kItemWord[kKind<Rec>];
  const std::vector<std::string> stored_folders = StoredFolders(stored);
  std::unordered_set<std::string> stored_folder_keys;
  for (const std::string& f : stored_folders) stored_folder_keys.insert(Lower(f));
  for (const std::string& f : stored_folders)
    if (!wanted.HasFolder(f)) {
      plan.changes.push_back({word + " folder " + f + " deleted, with what it holds"});
      plan.diff += "-[" + std::string(kConfigFolderHeader[kKind<Rec>]) + " " + QuotedWord(f) + "]\n";
    }
  for (const std::string& f : wanted.folders)
    if (!stored_folder_keys.contains(Lower(f))) {
      plan.changes.push_back({word + " folder " + f + " added"});
      plan.diff += "+[" + std::string(kConfigFolderHeader[kKind<Rec>]) + " " + QuotedWord(f) + "]\n";
    }
  const auto header = [&](const std::string& folder, const std::string& name) {
    return "[" + std::string(kConfigItemHeader[kKind<Rec>]) + " " + QuotedWord(folder) + " " + QuotedWord(name) + "]";
  };
  for (const Rec& r : stored) {
    if (r.is_folder || !wanted.HasFolder(Name(r.folder))) continue;
    if (!wanted.HasItem(Name(r.folder), Name(r.name))) {
      plan.changes.push_back({word + " " + Name(r.folder) + "/" + Name(r.name) + " deleted"});
      plan.diff += "-" + header(Name(r.folder), Name(r.name)) + "\n";
    }
  }
  const auto stored_items = StoredItems(stored);
  for (std::size_t i = 0; i < wanted.items.size(); ++i) {
    const auto& [folder, name] = wanted.items[i];
    const auto found = stored_items.find(ItemKey(folder, name));
    const std::optional<std::size_t> at = found == stored_items.end() ? std::nullopt : std::optional(found->second);
    // now stays empty for an item that is not stored yet.
    const std::string now = at ? BodyOr(stored[*at]) : "";
    if (at && now == wanted.bodies[i]) continue;
    plan.changes.push_back({word + " " + folder + "/" + name + (at ? " changed" : " added")});
    // A changed item gets a " " header and a body diff, while a new item gets "+" with every line
    // as an addition.
    plan.diff += (at ? " " : "+") + header(folder, name) + "\n" + LineDiff(at ? BodyLines(now) : std::vector<std::string>{}, BodyLines(wanted.bodies[i]));
  }
}

// Returns the first stored profile whose folded name matches.
std::optional<int> StoredProfile(const Session& s, const std::string& name) {
  const auto& profiles = s.store().profiles;
  for (std::size_t i = 0; i < profiles.size(); ++i)
    if (Lower(Name(profiles[i].name)) == Lower(name)) return static_cast<int>(i);
  return std::nullopt;
}

Result<Work> Plan(Session& s, std::string_view text) {
  Work w;
  auto parsed = Parse(text);
  if (!parsed) return Error{parsed.error()};
  w.file = std::move(*parsed);
  auto macros = WantedLibrary<MacroRecord>(w.file);
  if (!macros) return Error{macros.error()};
  w.macros = std::move(*macros);
  auto guns = WantedLibrary<GunRecord>(w.file);
  if (!guns) return Error{guns.error()};
  w.guns = std::move(*guns);
  // A library the file has no sections for is not compared, and is therefore left alone.
  if (w.file.has_library[0]) CompareLibrary(s, w.macros, w.plan);
  if (w.file.has_library[1]) CompareLibrary(s, w.guns, w.plan);

  // Profiles, checked against the libraries as they will be.
  FieldContext wanted_context = s.Context();
  // Profile lines are checked against the file's libraries, so bindings may name items the file
  // adds and are refused if they name items it drops.
  if (w.file.has_library[0]) wanted_context.macros = w.macros.records;
  if (w.file.has_library[1]) wanted_context.guns = w.guns.records;
  // The stored context renders the "before" lines as the store shows them now.
  const FieldContext stored_context = s.Context();
  std::vector<std::string> profile_names;
  for (const ProfileSection& section : w.file.profiles) {
    const auto at = StoredProfile(s, section.name);
    // A new profile starts from the store's profile_template.
    ProfileRecord target = at ? s.store().profiles[static_cast<std::size_t>(*at)] : s.store().profile_template;
    if (at) {
      // A button whose item the file deletes goes back to its slot's default, as the deletion does.
      for (std::size_t slot = 0; slot < target.buttons.size(); ++slot) {
        ButtonBinding& b = target.buttons[slot];
        // An out-of-range index does not count as gone.
        const auto gone = [&](const auto& library, const auto& wanted, std::int32_t index) {
          if (index < 0 || static_cast<std::size_t>(index) >= library.size()) return false;
          return !wanted.HasItem(Name(library[static_cast<std::size_t>(index)].folder), Name(library[static_cast<std::size_t>(index)].name));
        };
        if ((b.function == kFunctionMacro && w.file.has_library[0] && gone(s.Library<MacroRecord>(), w.macros, b.macro_index)) ||
            (b.function == kFunctionGun && w.file.has_library[1] && gone(s.Library<GunRecord>(), w.guns, b.gun_index)))
          b.function = SlotDefaultFunction(slot), b.macro_index = -1, b.gun_index = -1;
      }
    }
    // SetLines runs on a copy, leaving the store untouched while planning.
    if (Status set = SetLines(target, section.lines, wanted_context, s); !set) return Error{set.error()};
    const auto after = ConfigProfileLines(target, wanted_context);
    const auto before = at ? ConfigProfileLines(s.store().profiles[static_cast<std::size_t>(*at)], stored_context) : std::vector<std::string>{};
    profile_names.push_back(section.name);
    if (at && before == after) continue;
    if (!at) w.plan.changes.push_back({"profile " + section.name + " added"});
    // before and after are compared position by position; each change shows the whole old line and
    // the new line without its leading field word.
    for (std::size_t i = 0; at && i < after.size(); ++i)
      if (before[i] != after[i])
        w.plan.changes.push_back({"profile " + section.name + ": " + before[i] + " -> " + after[i].substr(after[i].find(' ') + 1)});
    w.plan.diff += std::string(at ? " " : "+") + "[profile " + QuotedWord(section.name) + "]\n" + LineDiff(before, after);
  }
  // Profiles are deleted only when the file names at least one profile.
  if (!w.file.profiles.empty())
    for (const ProfileRecord& p : s.store().profiles)
      if (!Contains(profile_names, Name(p.name))) {
        w.plan.changes.push_back({"profile " + Name(p.name) + " deleted"});
        w.plan.diff += "-[profile " + QuotedWord(Name(p.name)) + "]\n";
      }
  // With no profile sections, current-profile and rules may name any stored profile.
  if (profile_names.empty())
    for (const ProfileRecord& p : s.store().profiles) profile_names.push_back(Name(p.name));
  if (w.file.current) {
    const std::string& wanted = w.file.current->words[1];
    if (!Contains(profile_names, wanted)) return Error{At(w.file.current->number) + "there is no profile " + wanted};
    const std::string now = Name(s.store().CurrentProfile().name);
    // A difference in letter case alone is not a change.
    if (Lower(now) != Lower(wanted)) {
      w.plan.changes.push_back({"current profile: " + now + " -> " + wanted});
      w.plan.diff += "-current-profile " + QuotedWord(now) + "\n+current-profile " + QuotedWord(wanted) + "\n";
    }
  }

  // Rules, each naming a profile there will be.
  if (w.file.rules_line) {
    std::vector<std::string> lines;
    for (const Line& l : w.file.rules) {
      auto rule = ReadRule(l);
      if (!rule) return Error{rule.error()};
      if (!Contains(profile_names, rule->profile)) return Error{At(l.number) + "there is no profile " + rule->profile};
      lines.push_back(ConfigRuleLine(rule->rule));
      w.rules.push_back(std::move(*rule));
    }
    std::optional<std::string> fallback;
    // "keep" means no fallback profile.
    if (w.file.fallback && w.file.fallback->words[1] != "keep") {
      fallback = w.file.fallback->words[1];
      if (!Contains(profile_names, *fallback)) return Error{At(w.file.fallback->number) + "there is no profile " + *fallback};
    }
    w.fallback = fallback;
    // The file's rules are rendered in the stored form, so the comparison ignores how the file
    // spelled them.
    lines.push_back("fallback " + (fallback ? QuotedWord(*fallback) : "keep"));
    auto stored = s.core().Rules();
    if (!stored) return Error{stored.error()};
    const auto before = ConfigRuleLines(*stored);
    // Profile names compared as stored, letter case aside.
    const auto folded = [](std::vector<std::string> v) {
      for (std::string& l : v) l = Lower(l);
      return v;
    };
    if (folded(before) != folded(lines)) {
      w.plan.changes.push_back({"rules changed"});
      w.plan.diff += " [rules]\n" + LineDiff(before, lines);
    }
  }
  return w;
}

template <class Rec>
Status ApplyLibrary(Session& s, const LibraryWanted<Rec>& wanted, std::vector<ConfigChange>& done) {
  const std::string word = kItemWord[kKind<Rec>];
  // Folders and items added or changed in one transaction.
  std::vector<LibraryWrite<Rec>> writes;
  std::vector<ConfigChange> written;
  std::unordered_set<std::string> stored_folders;
  for (const std::string& f : StoredFolders(s.Library<Rec>())) stored_folders.insert(Lower(f));
  for (const std::string& f : wanted.folders)
    if (!stored_folders.contains(Lower(f))) {
      // A folder write has an empty name and no edit.
      writes.push_back({FromUtf8(f), u"", {}});
      written.push_back({word + " folder " + f + " added"});
    }
  const auto stored = StoredItems(s.Library<Rec>());
  std::size_t record = 0;
  for (std::size_t i = 0; i < wanted.items.size(); ++i) {
    const auto& [folder, name] = wanted.items[i];
    while (wanted.records[record].is_folder) ++record;  // the records hold the items in order, among folders
    const Rec& source = wanted.records[record++];
    const auto at = stored.find(ItemKey(folder, name));
    // Items whose regenerated bodies already match are skipped.
    if (at != stored.end() && BodyOr(s.Library<Rec>()[at->second]) == wanted.bodies[i]) continue;
    const Rec* now = at == stored.end() ? nullptr : &s.Library<Rec>()[at->second];
    // An existing item keeps its stored spelling of folder and name, so a case-only difference in
    // the file renames nothing. The lambda refers to a record inside wanted, which outlives the
    // WriteItems call.
    writes.push_back({now ? GetText(now->folder) : FromUtf8(folder), now ? GetText(now->name) : FromUtf8(name), [&source](Rec& r) {
                        if constexpr (kIsMacro<Rec>) {
                          r.loop_count = source.loop_count, r.action_count = source.action_count, r.actions = source.actions;
                        } else {
                          r.bullet_count = source.bullet_count, r.steps = source.steps;
                        }
                      }});
    written.push_back({word + " " + folder + "/" + name + (now ? " changed" : " added")});
  }
  // done grows only after each step succeeds, so a failed step reports none of its own changes.
  if (Status ok = s.WriteItems<Rec>(writes); !ok) return Error{word + "s: " + s.Say(ok.error())};
  done.insert(done.end(), written.begin(), written.end());
  // Items the file does not name, in folders it keeps: deleted in one transaction.
  std::vector<std::pair<std::u16string, std::u16string>> unwanted;
  std::vector<ConfigChange> deleted;
  for (const Rec& r : s.Library<Rec>())
    if (!r.is_folder && wanted.HasFolder(Name(r.folder)) && !wanted.HasItem(Name(r.folder), Name(r.name))) {
      unwanted.emplace_back(GetText(r.folder), GetText(r.name));
      deleted.push_back({word + " " + Name(r.folder) + "/" + Name(r.name) + " deleted"});
    }
  if (Status ok = s.DeleteItems<Rec>(unwanted); !ok) return Error{word + "s: " + s.Say(ok.error())};
  done.insert(done.end(), deleted.begin(), deleted.end());
  // Folders go last, after their items are written or deleted.
  for (const std::string& f : StoredFolders(s.Library<Rec>()))
    if (!wanted.HasFolder(f)) {
      if (Status deleted = s.DeleteFolder<Rec>(f); !deleted) return Error{word + " folder " + f + ": " + deleted.error()};
      done.push_back({word + " folder " + f + " deleted, with what it holds"});
    }
  return {};
}

// Libraries come first, so profile bindings to new items resolve, and profile deletions come
// before current-profile selection.
Status Execute(Session& s, const Work& w, std::vector<ConfigChange>& done) {
  if (w.file.has_library[0])
    if (Status ok = ApplyLibrary(s, w.macros, done); !ok) return ok;
  if (w.file.has_library[1])
    if (Status ok = ApplyLibrary(s, w.guns, done); !ok) return ok;
  for (const ProfileSection& section : w.file.profiles) {
    auto at = StoredProfile(s, section.name);
    if (!at) {
      auto added = s.AddProfile(section.name);
      if (!added) return Error{"profile " + section.name + ": " + added.error()};
      at = *added;
      done.push_back({"profile " + section.name + " added"});
    }
    // A newly added profile is recognised by the last entry in done, and it reports only "added",
    // not each line.
    const bool added = done.empty() ? false : done.back().what == "profile " + section.name + " added";
    const auto before = ConfigProfileLines(s.store().profiles[static_cast<std::size_t>(*at)], s.Context());
    const auto edited = s.EditProfile(*at, [&](ProfileRecord& p, const FieldContext& context) -> Result<std::string> {
      // SetLines here uses the session's current context, with the libraries already rewritten
      // above.
      if (Status set = SetLines(p, section.lines, context, s); !set) return Error{set.error()};
      return std::string();
    });
    if (!edited) return Error{"profile " + section.name + ": " + edited.error()};
    const auto after = ConfigProfileLines(s.store().profiles[static_cast<std::size_t>(*at)], s.Context());
    for (std::size_t i = 0; i < after.size() && i < before.size(); ++i)
      if (before[i] != after[i] && !added)
        done.push_back({"profile " + section.name + ": " + before[i] + " -> " + after[i].substr(after[i].find(' ') + 1)});
  }
  if (!w.file.profiles.empty()) {
    std::vector<std::string> names;
    for (const ProfileSection& section : w.file.profiles) names.push_back(section.name);
    // The scan restarts after each deletion because indices shift. With profiles A, B and C and a
    // file naming only B, A is deleted at 0, then the scan restarts, keeps B at 0 and deletes C at
    // 1.
    for (bool again = true; again;) {
      again = false;
      const auto& profiles = s.store().profiles;
      for (std::size_t i = 0; i < profiles.size() && !again; ++i) {
        const std::string name = Name(profiles[i].name);
        if (Contains(names, name)) continue;
        if (Status deleted = s.DeleteProfile(static_cast<int>(i)); !deleted) return Error{"profile " + name + ": " + deleted.error()};
        done.push_back({"profile " + name + " deleted"});
        again = true;
      }
    }
  }
  if (w.file.current) {
    const std::string& wanted = w.file.current->words[1];
    const auto at = StoredProfile(s, wanted);
    // The stored profile is looked up again, since profiles may have been added or deleted above.
    if (!at) return Error{"there is no profile " + wanted};
    if (*at != s.store().current_profile()) {
      const std::string now = Name(s.store().CurrentProfile().name);
      if (Status selected = s.SelectProfile(*at); !selected) return Error{"current profile: " + selected.error()};
      done.push_back({"current profile: " + now + " -> " + wanted});
    }
  }
  // Set only when the file has [rules]; otherwise the stored rules stay as they are.
  if (w.fallback) {
    auto stored = s.core().Rules();
    if (!stored) return Error{stored.error()};
    std::vector<std::string> lines;
    // Both sides are lowercased whole, so only a real difference rewrites the rules.
    for (const RuleWanted& r : w.rules) lines.push_back(Lower(ConfigRuleLine(r.rule)));
    lines.push_back(Lower("fallback " + (*w.fallback ? QuotedWord(**w.fallback) : "keep")));
    std::vector<std::string> before = ConfigRuleLines(*stored);
    for (std::string& l : before) l = Lower(l);
    if (before != lines) {
      // Removal runs from the last rule to the first, so each remaining index stays valid.
      for (std::size_t n = stored->rules.size(); n-- > 0;)
        if (Status removed = s.core().RemoveRule(static_cast<int>(n)); !removed) return Error{"rules: " + removed.error()};
      for (const RuleWanted& r : w.rules) {
        FollowRule rule = r.rule;
        const bool enabled = rule.enabled;
        // Each rule is added enabled and then switched off by its position in w.rules when the
        // file says off.
        rule.enabled = true;
        if (Status added = s.core().AddRule(rule, r.profile); !added) return Error{"rules: " + added.error()};
        if (!enabled)
          if (Status off = s.core().EnableRule(static_cast<int>(&r - w.rules.data()), false); !off) return Error{"rules: " + off.error()};
      }
      if (Status fb = s.core().SetFallback(*w.fallback ? std::optional<std::string_view>(**w.fallback) : std::nullopt); !fb)
        return Error{"rules: " + fb.error()};
      done.push_back({"rules changed"});
    }
  }
  return {};
}

}  // namespace

// Reads the rules through the core first, then renders the store, context and rules as text.
Result<std::string> ExportConfiguration(Session& s) {
  auto rules = s.core().Rules();
  if (!rules) return Error{rules.error()};
  return mw::ExportConfiguration(s.store(), s.Context(), *rules);
}

// Plans without changing anything and returns only the changes and the diff.
Result<ConfigPlan> PlanConfiguration(Session& s, std::string_view text) {
  auto work = Plan(s, text);
  if (!work) return Error{work.error()};
  return std::move(work->plan);
}

// Planning runs first, so any error in the file changes nothing. done_before_error, when given, is
// filled only when Execute fails partway.
Result<std::vector<ConfigChange>> ApplyConfiguration(Session& s, std::string_view text, std::vector<ConfigChange>* done_before_error) {
  auto work = Plan(s, text);
  if (!work) return Error{work.error()};
  std::vector<ConfigChange> done;
  if (Status ok = Execute(s, *work, done); !ok) {
    if (done_before_error) *done_before_error = std::move(done);
    return Error{ok.error()};
  }
  return done;
}

}  // namespace mw::cli
