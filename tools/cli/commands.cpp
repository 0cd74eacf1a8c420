/*
 * Dispatches a parsed mwctl invocation to a handler that reads or edits the settings store through
 * a Session, printing plain text or JSON on standard output and refusals on standard error.
 * RunCommand first hands some command paths back to its caller. It then opens a Session that reads
 * only what the command needs, refuses reads of a store rebuilt after damage, and routes by path
 * to the listing, status, get/set, profile, library, config and dump handlers. Each handler
 * returns an ExitCode, and Refuse turns a reason into kExitRefused or kExitBusy. Where a user
 * gives "-" as a path, standard input or output takes its place, passing through a temporary
 * folder when the session API wants a real file.
 */
#include "tools/cli/commands.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include "catalogue/key_text.h"
#include "catalogue/library_text.h"
#include "device/firmware_check.h"
#include "catalogue/functions.h"
#include "config/notice.h"
#include "config/store_files.h"
#include "tools/cli/config_text.h"
#include "tools/cli/follow.h"
#include "tools/cli/session.h"
#include "tools/cli/watch.h"

namespace mw::cli {

// The busy code depends only on the reason text containing "the store is busy", so a message
// reporting a held store must keep that exact wording or the caller gets kExitRefused instead of
// kExitBusy.
int Refuse(const std::string& reason) {
  std::fprintf(stderr, "mwctl: %s\n", reason.c_str());
  return reason.find("the store is busy") != std::string::npos ? kExitBusy : kExitRefused;
}

namespace {

// An empty note prints nothing, so callers such as Set can pass a result that may be empty without
// checking it first.
void Note(const std::string& note) {
  if (!note.empty()) std::fprintf(stderr, "mwctl: note: %s\n", note.c_str());
}

// Converts a stored text field to UTF-8 for printing and for JSON escaping.
std::string Name(const TextField& field) { return ToUtf8(GetText(field)); }

// Picks macro-only code at compile time in the templates shared by MacroRecord and GunRecord
// libraries; every other record type takes the recoil-pattern branch.
template <class Rec>
constexpr bool kIsMacro = std::is_same_v<Rec, MacroRecord>;

// --- get, set, profile show
int Get(Session& s, const Invocation& inv, const std::vector<std::string>& names) {
  // The --profile value, possibly absent, goes to ChosenProfile, and its error text is shown
  // unchanged.
  const auto chosen = s.ChosenProfile(inv.Value("--profile"));
  if (!chosen) return Refuse(chosen.error());
  const int profile = *chosen;
  // Every requested name is resolved before anything is printed, so one unknown name refuses the
  // whole command with no partial output.
  std::vector<FieldRef> refs;
  for (const std::string& name : names) {
    auto ref = FindField(name);
    if (!ref) return Refuse(ref.error());
    refs.push_back(*ref);
  }
  // With no names asked, every field in FieldNames order is shown; the dereference of FindField
  // relies on each listed name resolving.
  if (names.empty())
    for (const std::string& name : FieldNames())
      if (FieldRef ref = *FindField(name); ref.name == name) refs.push_back(ref);  // buttons by number, not by name too
  // The index from ChosenProfile is used directly as the position in store().profiles.
  const ProfileRecord& p = s.store().profiles[static_cast<std::size_t>(profile)];
  const FieldContext context = s.Context();
  if (inv.Has("--json")) {
    // The profile is reported by s.ProfileNumber(profile) rather than the raw index, and each
    // field's getter supplies its value already formatted as JSON.
    std::string out = "{\"profile\":" + std::to_string(s.ProfileNumber(profile)) + ",\"name\":" + JsonString(Name(p.name)) + ",\"fields\":{";
    // A comma goes before every field but the first, keeping the object valid for any number of
    // fields, including none.
    for (std::size_t i = 0; i < refs.size(); ++i)
      out += (i ? "," : "") + JsonString(refs[i].name) + ":" + refs[i].field->get(p, refs[i].n, context).json;
    std::printf("%s}}\n", out.c_str());
    return kExitOk;
  }
  // Only "profile show", which calls Get with an empty name list, adds the name line before the
  // fields.
  if (inv.command->path == "profile show") std::printf("name %s\n", Shown(Name(p.name)).c_str());
  for (const FieldRef& r : refs) std::printf("%s %s\n", r.name.c_str(), r.field->get(p, r.n, context).text.c_str());
  return kExitOk;
}

// The first argument names the field and all later arguments are the value words, passed whole to
// the field's setter.
int Set(Session& s, const Invocation& inv) {
  const auto chosen = s.ChosenProfile(inv.Value("--profile"));
  if (!chosen) return Refuse(chosen.error());
  const int profile = *chosen;
  const auto ref = FindField(inv.arguments[0]);
  if (!ref) return Refuse(ref.error());
  const std::vector<std::string> value(inv.arguments.begin() + 1, inv.arguments.end());
  // EditProfile calls the setter with the profile record and a field context; on success the
  // setter's string is printed as a note.
  const auto done = s.EditProfile(
      profile, [&](ProfileRecord& p, const FieldContext& context) { return ref->field->set(p, ref->n, value, context); });
  // Setter errors pass through s.Say before printing.
  if (!done) return Refuse(s.Say(done.error()));
  Note(*done);
  return kExitOk;
}

// --- files: `-` is standard input or output
Result<std::string> ReadTextFile(const std::string& path, std::size_t limit = 1 << 20);
// Declared ahead for ProfileCommand; defined with the config commands.
Status WriteTextFile(const std::string& path, const std::string& text);

// A private folder for a file that stands for standard input or output, removed at the end.
struct Scratch {
  // mkdtemp rewrites the X characters of the pattern in place, so the string's own buffer is
  // passed; dir is set only when the folder was made.
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mwctl-XXXXXX").string();
    if (::mkdtemp(pattern.data())) dir = pattern;
  }
  // remove_all with an error_code keeps the destructor from throwing, and an empty dir removes
  // nothing.
  ~Scratch() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  // Copying is deleted so two objects never remove the same folder.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::filesystem::path dir;
};

// --- profiles
int ProfileList(const Session& s, const Invocation& inv) {
  // Text output marks the current profile with "*" and the others with a space; JSON gives the
  // current index once plus each profile's index and name.
  const auto& profiles = s.store().profiles;
  const int current = s.store().current_profile();
  if (inv.Has("--json")) {
    std::string out = "{\"current\":" + std::to_string(current) + ",\"profiles\":[";
    for (std::size_t i = 0; i < profiles.size(); ++i)
      out += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) + ",\"name\":" + JsonString(Name(profiles[i].name)) + "}";
    std::printf("%s]}\n", out.c_str());
    return kExitOk;
  }
  for (std::size_t i = 0; i < profiles.size(); ++i)
    std::printf("%s%zu\t%s\n", static_cast<int>(i) == current ? "*" : " ", i, Shown(Name(profiles[i].name)).c_str());
  return kExitOk;
}

// The list, add and import verbs need no existing profile; every other verb first resolves a
// profile, which defaults to the current one.
int ProfileCommand(Session& s, const Invocation& inv, const std::string& verb) {
  const auto& a = inv.arguments;
  if (verb == "list") return ProfileList(s, inv);
  if (verb == "add") {
    // With no argument, add passes an empty name.
    const auto added = s.AddProfile(a.empty() ? "" : a[0]);
    if (!added) return Refuse(added.error());
    std::printf("added profile %d \"%s\"\n", *added, Shown(Name(s.store().profiles[static_cast<std::size_t>(*added)].name)).c_str());
    return kExitOk;
  }
  if (verb == "import") {
    std::vector<Notice> notices;
    std::optional<Scratch> from_stdin;
    if (a[0] == "-") {  // standard input, through a file of the name a nameless profile takes
      from_stdin.emplace();
      // Standard input is read with the default 1 MiB limit.
      auto bytes = ReadTextFile("-");
      if (!bytes) return Refuse(bytes.error());
      // The bytes go into a scratch file because ImportProfile takes a path.
      if (Status put = WriteTextFile((from_stdin->dir / "profile.pbin").string(), *bytes); !put) return Refuse(put.error());
    }
    const auto imported = s.ImportProfile(from_stdin ? from_stdin->dir / "profile.pbin" : std::filesystem::path(a[0]), &notices);
    if (!imported) return Refuse(imported.error());
    // Notices collected during the import are printed as notes only after it succeeds.
    for (const Notice& n : notices) Note(EnglishText(n));
    std::printf("imported as profile %d \"%s\"\n", *imported, Shown(Name(s.store().profiles[static_cast<std::size_t>(*imported)].name)).c_str());
    return kExitOk;
  }
  // With no argument, the current profile's index, converted to text, is passed to FindProfile in
  // place of a typed argument.
  const auto index = s.FindProfile(a.empty() ? std::to_string(s.store().current_profile()) : a[0]);
  if (!index) return Refuse(index.error());
  Status done;
  if (verb == "show") {
    // The invocation is copied with --profile set to the resolved index, so Get's own
    // ChosenProfile picks it, and the empty name list shows every field.
    Invocation shown = inv;
    shown.options["--profile"] = std::to_string(*index);
    return Get(s, shown, {});
  }
  // Each verb is compared in turn, and at most one of these assignments runs.
  if (verb == "select") done = s.SelectProfile(*index);
  if (verb == "rename") done = s.RenameProfile(*index, a[1]);
  if (verb == "delete") done = s.DeleteProfile(*index);
  if (verb == "reset") done = s.ResetProfile(*index);
  // To export to "-", the profile is written to a scratch file and its bytes are copied to
  // standard output, capped by ReadTextFile's 1 MiB default; the scratch folder is removed when
  // the block ends.
  if (verb == "export" && a[1] == "-") {  // standard output, through a file
    Scratch scratch;
    const auto file = scratch.dir / "profile.pbin";
    if (done = s.ExportProfile(*index, file); !done) return Refuse(done.error());
    auto bytes = ReadTextFile(file.string());
    if (!bytes) return Refuse(bytes.error());
    // Raw bytes are written with no newline added.
    std::fwrite(bytes->data(), 1, bytes->size(), stdout);
    return kExitOk;
  }
  if (verb == "export") done = s.ExportProfile(*index, a[1]);
  if (!done) return Refuse(s.Say(done.error()));
  // Only select prints a confirmation.
  if (verb == "select") std::printf("current profile: %d\n", *index);
  return kExitOk;
}

// --- libraries
template <class Rec>
int LibraryList(const Session& s, const Invocation& inv) {
  // Each record is either a folder entry or an item. In JSON, a folder closes its object right
  // after is_folder, and an item adds its name and counts.
  const auto& library = s.Library<Rec>();
  if (inv.Has("--json")) {
    std::string out = "{\"entries\":[";
    for (std::size_t i = 0; i < library.size(); ++i) {
      const Rec& r = library[i];
      out += std::string(i ? "," : "") + "{\"index\":" + std::to_string(i) + ",\"folder\":" + JsonString(Name(r.folder));
      if (r.is_folder) {
        out += ",\"is_folder\":true}";
        continue;
      }
      out += ",\"name\":" + JsonString(Name(r.name)) + ",\"is_folder\":false";
      if constexpr (kIsMacro<Rec>)
        out += ",\"loop\":" + std::to_string(r.loop_count) + ",\"actions\":" + std::to_string(r.action_count) + "}";
      else
        out += ",\"bullets\":" + std::to_string(r.bullet_count) + "}";
    }
    std::printf("%s]}\n", out.c_str());
    return kExitOk;
  }
  for (std::size_t i = 0; i < library.size(); ++i) {
    const Rec& r = library[i];
    // Text rows read "index<TAB>folder/name"; folder rows end with the slash and no name.
    std::printf("%zu\t%s/%s\n", i, Shown(Name(r.folder)).c_str(), r.is_folder ? "" : Shown(Name(r.name)).c_str());
  }
  return kExitOk;
}

// The path "-" reads std::cin, and any other path is opened in binary mode.
Result<std::string> ReadTextFile(const std::string& path, std::size_t limit) {  // 1 MiB: far beyond any macro or pattern
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    std::error_code ec;
    // A directory is refused before any attempt to open it.
    if (std::filesystem::is_directory(path, ec)) return Error{path + " is a folder"};
    // A regular file's size is known before a byte is read (a huge sparse file is refused at once).
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) > limit && !ec)
      return Error{path + " is too long for a text form"};
    file.open(path, std::ios::binary);
    // errno is read right after the failed open, for the system's reason.
    if (!file) return Error{"cannot read " + path + ": " + std::strerror(errno)};
    in = &file;
  }
  std::string text;
  char buffer[4096];
  // read returns false on the last partial chunk, so the gcount() test keeps that tail. The limit
  // is checked after each append: with limit 1,048,576 and 1,050,000 bytes of input, 256 chunks
  // reach exactly the limit, and the 257th, with 1,424 bytes, refuses.
  while (in->read(buffer, sizeof buffer) || in->gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in->gcount()));
    if (text.size() > limit) return Error{(path == "-" ? std::string("standard input") : path) + " is too long for a text form"};
  }
  // Only bad() counts as an error; the eof and fail flags the final read leaves are normal.
  if (in->bad()) return Error{"cannot read " + path};
  return text;
}

// Kind 0 is a move with dx, dy and delay; kind 1 prints as press, and any other kind prints as
// release, with the key named by KeyScriptName.
std::string ActionJson(const MacroAction& a) {
  if (a.kind == 0)
    return "{\"kind\":\"move\",\"dx\":" + std::to_string(a.dx) + ",\"dy\":" + std::to_string(a.dy) +
           ",\"delay\":" + std::to_string(a.delay) + "}";
  return std::string("{\"kind\":\"") + (a.kind == 1 ? "press" : "release") + "\",\"key\":" + JsonString(KeyScriptName(a.code)) +
         ",\"delay\":" + std::to_string(a.delay) + "}";
}

template <class Rec>
int LibraryRead(const Session& s, const Invocation& inv) {
  const auto& library = s.Library<Rec>();
  // The item argument is resolved by FindItem within this record type's library only.
  const auto index = FindItem<Rec>(library, inv.arguments[0]);
  if (!index) return Refuse(std::string("there is no ") + (kIsMacro<Rec> ? "macro " : "recoil pattern ") + inv.arguments[0]);
  const Rec& r = library[static_cast<std::size_t>(*index)];
  const bool json = inv.Has("--json");
  if constexpr (kIsMacro<Rec>) {
    const auto text = MacroText(r);
    if (!text) return Refuse(text.error());
    // The text form is printed as is with no newline added, and the comma expression returns
    // kExitOk once fputs has run.
    if (!json) return std::fputs(text->c_str(), stdout), kExitOk;
    std::string out = "{\"folder\":" + JsonString(Name(r.folder)) + ",\"name\":" + JsonString(Name(r.name)) +
                      ",\"loop\":" + std::to_string(r.loop_count) + ",\"actions\":[";
    // The loop stops at kMaxMacroActions even when action_count is larger.
    for (std::size_t i = 0; i < std::min<std::size_t>(r.action_count, kMaxMacroActions); ++i)
      out += (i ? "," : "") + ActionJson(r.actions[i]);
    std::printf("%s]}\n", out.c_str());
  } else {
    if (!json) return std::fputs(GunText(r).c_str(), stdout), kExitOk;
    std::string out = "{\"folder\":" + JsonString(Name(r.folder)) + ",\"name\":" + JsonString(Name(r.name)) + ",\"bullets\":[";
    // As for macros, the bullet loop is bounded by kMaxGunSteps as well as by bullet_count.
    for (std::size_t i = 0; i < std::min<std::size_t>(r.bullet_count, kMaxGunSteps); ++i)
      out += std::string(i ? "," : "") + "{\"dx\":" + std::to_string(r.steps[i].dx) + ",\"dy\":" + std::to_string(r.steps[i].dy) +
             ",\"interval\":" + std::to_string(r.steps[i].interval) + "}";
    std::printf("%s]}\n", out.c_str());
  }
  return kExitOk;
}

template <class Rec>
int LibraryWrite(Session& s, const Invocation& inv) {
  // arguments[0] names the item and arguments[1] is the text file, where "-" means standard input.
  const auto text = ReadTextFile(inv.arguments[1]);
  if (!text) return Refuse(text.error());
  // Everything is checked before the library changes.
  std::function<void(Rec&)> edit;
  if constexpr (kIsMacro<Rec>) {
    auto script = ParseMacroText(*text);
    if (!script) return Refuse((inv.arguments[1] == "-" ? "standard input" : inv.arguments[1]) + ": " + script.error());
    // The lambda keeps its own copy of the parsed script, so the edit outlives the local result it
    // was built from.
    edit = [script = *script](MacroRecord& m) { ApplyMacroScript(script, m); };
  } else {
    auto steps = ParseGunText(*text);
    if (!steps) return Refuse((inv.arguments[1] == "-" ? "standard input" : inv.arguments[1]) + ": " + steps.error());
    edit = [steps = *steps](GunRecord& g) { ApplyGunSteps(steps, g); };
  }
  // WriteItem is given the item name and the prepared edit, and its errors pass through s.Say.
  if (Status done = s.WriteItem<Rec>(inv.arguments[0], edit); !done) return Refuse(s.Say(done.error()));
  return kExitOk;
}

template <class Rec>
int LibraryCommand(Session& s, const Invocation& inv, const std::string& verb) {
  const auto& a = inv.arguments;
  if (verb == "list") return LibraryList<Rec>(s, inv);
  if (verb == "read") return LibraryRead<Rec>(s, inv);
  if (verb == "write") return LibraryWrite<Rec>(s, inv);
  // done receives the outcome of the folder verbs and of rename and delete; add reports only its
  // own failure.
  Status done;
  if (verb == "add-folder") done = s.AddFolder<Rec>(a[0]);
  if (verb == "rename-folder") done = s.RenameFolder<Rec>(a[0], a[1]);
  if (verb == "delete-folder") done = s.DeleteFolder<Rec>(a[0]);
  if (verb == "add") {
    const auto added = s.AddItem<Rec>(a[0]);
    if (!added) return Refuse(added.error());
  }
  if (verb == "rename" || verb == "delete") {
    // The item is resolved to an index by FindItem before it is renamed or deleted.
    const auto index = FindItem<Rec>(s.Library<Rec>(), a[0]);
    if (!index) return Refuse(std::string("there is no ") + (kIsMacro<Rec> ? "macro " : "recoil pattern ") + a[0]);
    done = verb == "rename" ? s.RenameItem<Rec>(*index, a[1]) : s.DeleteItem<Rec>(*index);
  }
  if (!done) return Refuse(done.error());
  return kExitOk;
}

// --- listings
int Keys(const Invocation& inv) {
  // Text rows are name, usage code and comma-joined aliases, printed at once; in JSON mode the
  // rows build up in out and are printed at the end.
  const bool json = inv.Has("--json");
  std::string out = "{\"keys\":[";
  bool first = true;
  for (const NamedKey& k : NamedKeys()) {
    std::string aliases, json_aliases;
    for (const std::string& a : k.aliases)
      aliases += (aliases.empty() ? "" : ",") + a, json_aliases += (json_aliases.empty() ? "" : ",") + JsonString(a);
    if (json)
      out += std::string(first ? "" : ",") + "{\"name\":" + JsonString(k.name) + ",\"usage\":" + std::to_string(k.usage) +
             ",\"aliases\":[" + json_aliases + "]}";
    else
      std::printf("%s\t%d\t%s\n", k.name.c_str(), k.usage, aliases.c_str());
    first = false;
  }
  if (json) std::printf("%s]}\n", out.c_str());
  return kExitOk;
}

int Functions(const Invocation& inv) {
  const bool json = inv.Has("--json");
  std::string out = "{\"functions\":[";
  bool first = true;
  for (const FunctionRow& f : FunctionTable()) {
    if (!f.in_menu) continue;  // reaches a profile only through a template or an import
    if (json)
      out += std::string(first ? "" : ",") + "{\"name\":" + JsonString(f.word) + ",\"code\":" + std::to_string(f.code) +
             ",\"aliases\":[" + (SameName(f.name, f.word) ? "" : JsonString(f.name)) + "]}";
    else
      std::printf("%s\t%d\t%s\n", std::string(f.word).c_str(), f.code, SameName(f.name, f.word) ? "" : std::string(f.name).c_str());
    first = false;
  }
  if (json) std::printf("%s]}\n", out.c_str());
  return kExitOk;
}

int StatusJson(Session& s) {
  // If opening fails, the command is refused and nothing is printed.
  auto link = s.OpenDevice();
  if (!link) return Refuse(link.error());
  DeviceLink& l = **link;
  const bool connected = l.connected() == DeviceLink::kConnected;
  // firmware stays the JSON literal null when the mouse is not connected or the version cannot be
  // read.
  std::string firmware = "null";
  if (connected)
    if (auto v = ReadFirmwareVersion(l)) {
      char text[8];
      // The two version bytes print as two-digit hex, such as "01.0a", which needs 5 characters
      // and a terminator in the 8-byte buffer.
      std::snprintf(text, sizeof text, "%02x.%02x", v->high, v->low);
      firmware = JsonString(text);
    }
  const auto& st = s.store();
  char ids[16];
  // The vendor and product ids print as four hex digits each, joined by a colon.
  std::snprintf(ids, sizeof ids, "%04x:%04x", s.settings().vendor_id, s.settings().product_id);
  // permission is false only when the last open result was kNoPermission, and backup is null when
  // migrated_from is empty.
  std::printf("{\"backend\":%s,\"connected\":%s,\"permission\":%s,\"id\":%s,\"firmware\":%s,\"store\":%s,\"model\":%s,"
              "\"sensor\":%d,\"profiles\":%zu,\"current_profile\":%d,\"current_name\":%s,\"macros\":%zu,\"guns\":%zu,"
              "\"database\":%s,\"backup\":%s}\n",
              JsonString(l.bridge().BackendName()).c_str(), connected ? "true" : "false",
              l.last_open_result() == OpenResult::kNoPermission ? "false" : "true", JsonString(ids).c_str(), firmware.c_str(),
              JsonString(s.location().data_dir.string()).c_str(), JsonString(s.device().name).c_str(), s.settings().sensor_number,
              st.profiles.size(), st.current_profile(), JsonString(Name(st.CurrentProfile().name)).c_str(), st.macros.size(),
              st.guns.size(), JsonString(st.database_path().string()).c_str(),
              st.migrated_from().empty() ? "null" : JsonString(st.migrated_from()).c_str());
  return kExitOk;
}

// --- dump: everything a backup needs, in user units, one versioned object.
constexpr int kDumpVersion = 2;

// Uses the same canonical-name filter as Get, so each field appears once, keyed by its own name.
std::string ProfileFieldsJson(const ProfileRecord& p, const FieldContext& context) {
  std::string out = "{";
  bool first = true;
  for (const std::string& name : FieldNames()) {
    // The dereference relies on every name from FieldNames resolving.
    const FieldRef ref = *FindField(name);
    if (ref.name != name) continue;  // buttons by number, not by name too
    out += (first ? "" : ",") + JsonString(name) + ":" + ref.field->get(p, ref.n, context).json;
    first = false;
  }
  return out + "}";
}

template <class Rec>
std::string LibraryJson(const std::vector<Rec>& library) {
  // Folder entries are listed only by name under "folders"; items carry their folder and name
  // along with their actions or bullets.
  std::string folders, items;
  for (const Rec& r : library) {
    if (r.is_folder) {
      folders += (folders.empty() ? "" : ",") + JsonString(Name(r.folder));
      continue;
    }
    std::string item = "{\"folder\":" + JsonString(Name(r.folder)) + ",\"name\":" + JsonString(Name(r.name));
    if constexpr (kIsMacro<Rec>) {
      item += ",\"loop\":" + std::to_string(r.loop_count) + ",\"actions\":[";
      for (std::size_t i = 0; i < std::min<std::size_t>(r.action_count, kMaxMacroActions); ++i)
        item += (i ? "," : "") + ActionJson(r.actions[i]);
    } else {
      item += ",\"bullets\":[";
      for (std::size_t i = 0; i < std::min<std::size_t>(r.bullet_count, kMaxGunSteps); ++i)
        item += std::string(i ? "," : "") + "{\"dx\":" + std::to_string(r.steps[i].dx) + ",\"dy\":" +
                std::to_string(r.steps[i].dy) + ",\"interval\":" + std::to_string(r.steps[i].interval) + "}";
    }
    // The closing "]}" ends the actions or bullets array and the item object opened in both
    // branches.
    items += (items.empty() ? "" : ",") + item + "]}";
  }
  return "{\"folders\":[" + folders + "],\"items\":[" + items + "]}";
}

int Dump(Session& s) {
  // The current profile is recorded by name rather than index, so a restore does not depend on
  // profile order.
  const FieldContext context = s.Context();
  std::string out = "{\"format\":\"mousewright-dump\",\"version\":" + std::to_string(kDumpVersion) +
                    ",\"current_profile\":" + JsonString(Name(s.store().CurrentProfile().name)) + ",\"profiles\":[";
  for (std::size_t i = 0; i < s.store().profiles.size(); ++i) {
    const ProfileRecord& p = s.store().profiles[i];
    out += std::string(i ? "," : "") + "{\"name\":" + JsonString(Name(p.name)) + ",\"fields\":" + ProfileFieldsJson(p, context) + "}";
  }
  // Rules are read after the profiles are built, but all output is held in out, so a failure here
  // prints nothing.
  auto rules = s.core().Rules();
  if (!rules) return Refuse(rules.error());
  out += "],\"macros\":" + LibraryJson(s.Library<MacroRecord>()) + ",\"recoil_patterns\":" + LibraryJson(s.Library<GunRecord>()) +
         ",\"rules\":" + RulesJson(*rules) + "}";
  std::printf("%s\n", out.c_str());
  return kExitOk;
}

// --- config
Status WriteTextFile(const std::string& path, const std::string& text) {
  // The text's bytes are passed as a uint8_t span, unchanged.
  return WriteExportFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

int ConfigCommand(Session& s, const Invocation& inv, const std::string& verb) {
  if (verb == "export") {
    // With no argument, or with "-", the exported text goes to standard output.
    auto text = ExportConfiguration(s);
    if (!text) return Refuse(text.error());
    const std::string path = inv.arguments.empty() ? "-" : inv.arguments[0];
    if (path == "-") return std::fputs(text->c_str(), stdout), kExitOk;
    if (Status written = WriteTextFile(path, *text); !written) return Refuse(written.error());
    return kExitOk;
  }
  // 64 << 20 = 67,108,864 bytes, a larger limit than the 1 MiB default for single items.
  constexpr std::size_t kConfigLimit = std::size_t{64} << 20;
  const std::string& path = inv.arguments[0];
  const auto text = ReadTextFile(path, kConfigLimit);
  if (!text) return Refuse(text.error());
  const std::string source = path == "-" ? "standard input" : path;
  // diff and --dry-run only plan; neither touches the store.
  if (verb == "diff") {
    auto plan = PlanConfiguration(s, *text);
    if (!plan) return Refuse(source + ": " + plan.error());
    std::fputs(plan->diff.c_str(), stdout);
    return kExitOk;
  }
  if (inv.Has("--dry-run")) {
    auto plan = PlanConfiguration(s, *text);
    if (!plan) return Refuse(source + ": " + plan.error());
    for (const ConfigChange& c : plan->changes) std::printf("would: %s\n", c.what.c_str());
    std::printf(plan->changes.empty() ? "no change\n" : "dry run: nothing was changed\n");
    return kExitOk;
  }
  // partly receives the changes already made when applying stops partway; on failure they are
  // printed before the refusal, which says they were made.
  std::vector<ConfigChange> partly;
  auto done = ApplyConfiguration(s, *text, &partly);
  for (const ConfigChange& c : done ? *done : partly) std::printf("%s\n", c.what.c_str());
  if (!done) return Refuse(source + ": " + done.error() + (partly.empty() ? "" : " (the changes above were made)"));
  if (done->empty()) std::printf("no change\n");
  return kExitOk;
}

}  // namespace

// Returns nullopt for commands the caller runs itself: status without --json, macro or gun export
// and import, apply, devices and doctor. keys and functions run with no Session at all.
std::optional<int> RunCommand(const Invocation& inv, const std::string& dir) {
  const std::string& path = inv.command->path;
  if (path == "keys") return Keys(inv);
  if (path == "functions") return Functions(inv);
  if (path == "status" && !inv.Has("--json")) return std::nullopt;
  const bool library = path.starts_with("macro ") || path.starts_with("gun ");
  // verb is the text after the first space. For a one-word path, find returns npos and npos + 1
  // wraps to 0, so "dump" yields the verb "dump".
  const std::string verb = path.substr(path.find(' ') + 1);
  if (library && (verb == "export" || verb == "import")) return std::nullopt;
  if (path == "apply" || path == "devices" ||
      path == "doctor")
    return std::nullopt;
  // Commands on profile settings alone read no buttons and no library: on a large store that is
  // most of what there is to read.
  const auto settings_field = [](const std::string& name) {
    const auto ref = FindField(name);
    return ref && !ref->field->name.starts_with("button.");
  };
  // Getting or setting settings reads the one profile they are of, however many there are.
  const bool one_profile_settings =
      (path == "get" && !inv.arguments.empty() && std::all_of(inv.arguments.begin(), inv.arguments.end(), settings_field)) ||
      (path == "set" && !inv.arguments.empty() && settings_field(inv.arguments[0]));
  std::optional<std::string> one_profile;
  // An absent --profile becomes an empty string here, which still marks the session as
  // one-profile.
  if (one_profile_settings) one_profile = inv.Value("--profile").value_or("");
  // The rules need the profiles' names alone; following applies profiles, so it reads all.
  Session s(dir, path == "profile list" || path.starts_with("rule "), std::move(one_profile));
  // A read must not pass off what a damaged store's recovery made for the user's configuration.
  const bool read = path == "get" || path == "profile show" || path == "profile list" || path == "dump" ||
                    path == "config export" || path == "config diff" || path.ends_with(" list") || path.ends_with(" read");
  if (read && s.damaged_on_open())
    return Refuse("the store was damaged and rebuilt from what could be read (see the warning above); " + path +
                  " would not show your whole configuration, so it shows nothing");
  // Rule commands are routed before any other path test.
  if (path.starts_with("rule ")) return RuleCommand(s, inv, verb);
  if (path == "follow") return Follow(s, inv);
  if (path == "status") return StatusJson(s);
  if (path == "get") return Get(s, inv, inv.arguments);
  if (path == "set") return Set(s, inv);
  if (path == "watch") return Watch(s, inv.Has("--json"));
  if (path == "store export-legacy") {
    // ExportLegacy writes into the folder named by arguments[0], and the message lists the four
    // files.
    if (Status written = s.store().ExportLegacy(inv.arguments[0]); !written) return Refuse(written.error());
    std::printf("wrote Data.bin, profile.bin, macro.bin and gun.bin into %s\n", inv.arguments[0].c_str());
    return kExitOk;
  }
  if (path.starts_with("profile ")) return ProfileCommand(s, inv, verb);
  if (path.starts_with("config ")) return ConfigCommand(s, inv, verb);
  if (path == "dump") return Dump(s);
  if (path.starts_with("macro ")) return LibraryCommand<MacroRecord>(s, inv, verb);
  if (path.starts_with("gun ")) return LibraryCommand<GunRecord>(s, inv, verb);
  return std::nullopt;
}

}  // namespace mw::cli
