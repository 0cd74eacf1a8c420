/*
 * Builds the configuration text by appending to one string: a header with the format version and
 * the current profile, a [profile] section per profile filled from the field table's readers, the
 * macro library and then the recoil-pattern library, and finally [rules]. Item bodies come from
 * the libraries' text forms, and the first item that has none stops the whole export with its
 * error. A rule whose profile number is 0 is written only as a comment line, so applying the file
 * does not bring it back.
 */
#include "core/config_export.h"

#include <type_traits>

#include "catalogue/library_text.h"
#include "config/text.h"

namespace mw {
namespace {

std::string Name(const TextField& field) { return ToUtf8(GetText(field)); }

template <class Rec>
Status ExportLibrary(const std::vector<Rec>& library, std::string& out) {
  // Picks the index into the header tables: 0 for macros, 1 for any other record type.
  constexpr int kind = std::is_same_v<Rec, MacroRecord> ? 0 : 1;
  // Two passes, so every folder header comes before any item, whatever order the library keeps
  // them in.
  for (const Rec& r : library)
    if (r.is_folder) out += "\n[" + std::string(kConfigFolderHeader[kind]) + " " + QuotedWord(Name(r.folder)) + "]\n";
  for (const Rec& r : library) {
    if (r.is_folder) continue;
    auto body = ConfigItemBody(r);
    // One failing item ends the export; the caller returns only this error, so the partly filled
    // text is discarded.
    if (!body) return Error{body.error()};
    out += "\n[" + std::string(kConfigItemHeader[kind]) + " " + QuotedWord(Name(r.folder)) + " " + QuotedWord(Name(r.name)) + "]\n" +
           *body;
  }
  return {};
}

}  // namespace

std::vector<std::string> ConfigProfileLines(const ProfileRecord& p, const FieldContext& context) {
  std::vector<std::string> lines;
  for (const std::string& name : FieldNames()) {
    const FieldRef ref = *FindField(name);
    // Buttons listed by place ("button.left") resolve to "button.N" with a numbered name such as
    // "button.1", so they differ and are skipped. Numbered names like "dpi.2" come back unchanged
    // and are kept.
    if (ref.name != name) continue;  // buttons by number, not by name too
    lines.push_back(name + " " + ref.field->get(p, ref.n, context).text);
  }
  return lines;
}

Result<std::string> ConfigItemBody(const MacroRecord& item) {
  auto text = MacroText(item);
  // The folder/name prefix tells the user which macro failed, since the text form's own error does
  // not name it.
  if (!text) return Error{"the macro " + Name(item.folder) + "/" + Name(item.name) + ": " + text.error()};
  return *text;
}

Result<std::string> ConfigItemBody(const GunRecord& item) { return GunText(item); }

std::string ConfigRuleLine(const FollowRule& r) {
  std::string line = "rule";
  // Each match condition is written only when set; the profile is always written, and " off"
  // appears only for a disabled rule.
  if (!r.app.empty()) line += " " + QuotedWord("app=" + r.app);
  if (!r.exe.empty()) line += " " + QuotedWord("exe=" + r.exe);
  if (!r.title.empty()) line += " " + QuotedWord("title=" + r.title);
  line += " " + QuotedWord("profile=" + ToUtf8(r.profile_name));
  if (!r.enabled) line += " off";
  return line;
}

std::vector<std::string> ConfigRuleLines(const FollowRules& rules) {
  std::vector<std::string> lines;
  // A rule whose profile is 0 has lost its profile; ExportConfiguration writes those as comments
  // instead.
  for (const FollowRule& r : rules.rules)
    if (r.profile != 0) lines.push_back(ConfigRuleLine(r));
  // The fallback names a profile only when it is set and not 0; otherwise it is written as "keep".
  lines.push_back("fallback " + (rules.fallback && *rules.fallback != 0 ? QuotedWord(ToUtf8(rules.fallback_name)) : "keep"));
  return lines;
}

Result<std::string> ExportConfiguration(const StoreView& store, const FieldContext& context, const FollowRules& rules) {
  std::string out = "# A Mousewright configuration: `mwctl config apply FILE` makes a store match it.\nmousewright-configuration " +
                    std::to_string(kConfigVersion) + "\ncurrent-profile " + QuotedWord(Name(store.CurrentProfile().name)) + "\n";
  for (const ProfileRecord& p : store.profiles) {
    out += "\n[profile " + QuotedWord(Name(p.name)) + "]\n";
    for (const std::string& line : ConfigProfileLines(p, context)) out += line + "\n";
  }
  if (Status ok = ExportLibrary(store.macros.records(), out); !ok) return Error{ok.error()};
  if (Status ok = ExportLibrary(store.guns.records(), out); !ok) return Error{ok.error()};
  out += "\n[rules]\n";
  for (const FollowRule& r : rules.rules)
    if (r.profile == 0) out += "# " + ConfigRuleLine(r) + "   (its profile was deleted)\n";
  for (const std::string& line : ConfigRuleLines(rules)) out += line + "\n";
  return out;
}

}  // namespace mw
