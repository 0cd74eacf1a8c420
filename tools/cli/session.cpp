/*
 * Opens the store through the application core and turns mwctl's commands into the core's
 * operations, rewording refusals for the command line. The constructor either ends with a core or
 * exits the process, so every method may use `core_`. Profiles are found by number or name, with a
 * separate path when only one profile was read. Library methods are templates over the record
 * type: they split "FOLDER/NAME", check the folder where the message needs it, then make one core
 * commit. The explicit instantiations at the end supply these templates for `MacroRecord` and
 * `GunRecord` only.
 */
#include "tools/cli/session.h"

#include <cstdlib>

#include "core/app_core.h"
#include "core/library.h"
#include "tools/cli/commands.h"

#include <cstdio>

#include "store/library_files.h"
#include "store/library_names.h"

namespace mw::cli {
namespace {

// True only for `MacroRecord`; every other record type, `GunRecord` here, takes the gun wording.
template <class Rec>
constexpr bool kIsMacro = std::is_same_v<Rec, MacroRecord>;

template <class Rec>
std::string ItemWord() {
  // The noun used in error messages; `CommandWord` gives the command name instead ("gun"), so the
  // two can differ for the same library.
  return kIsMacro<Rec> ? "macro" : "recoil pattern";
}

template <class Rec>
bool FolderExists(const std::vector<Rec>& library, std::u16string_view folder) {
  // Only folder rows count, and names compare without case, so a folder "Work" matches "work".
  return std::any_of(library.begin(), library.end(),
                     [&](const Rec& r) { return r.is_folder && EqualsNoCase(GetText(r.folder), folder); });
}

}  // namespace

// Tries each '/' from the left and returns the first split whose folder exists; otherwise the
// leftmost split with both parts non-empty. For "a/b/c" with folder "a/b": slash 1 gives ("a",
// "b/c"), no folder "a", so it is kept as the fallback; slash 3 gives ("a/b", "c"), which is
// returned. Without that folder the result is ("a", "b/c"). "abc" and "x/" give nullopt.
template <class Rec>
std::optional<std::pair<std::u16string, std::u16string>> SplitItemName(const std::vector<Rec>& library,
                                                                       std::string_view folder_and_name) {
  std::optional<std::pair<std::u16string, std::u16string>> first;
  for (std::size_t slash = folder_and_name.find('/'); slash != std::string_view::npos;
       slash = folder_and_name.find('/', slash + 1)) {
    std::pair<std::u16string, std::u16string> split{FromUtf8(folder_and_name.substr(0, slash)),
                                                    FromUtf8(folder_and_name.substr(slash + 1))};
    // A leading or trailing '/' gives an empty part, and that split is never a candidate.
    if (split.first.empty() || split.second.empty()) continue;
    if (FolderExists(library, split.first)) return split;
    // Only the leftmost usable split is kept as the fallback.
    if (!first) first = split;
  }
  return first;
}
// Explicit instantiations so the template declared in the header links for both record types.
template std::optional<std::pair<std::u16string, std::u16string>> SplitItemName(const std::vector<MacroRecord>&, std::string_view);
template std::optional<std::pair<std::u16string, std::u16string>> SplitItemName(const std::vector<GunRecord>&, std::string_view);

// On failure this prints the core's error and exits with `kExitStore`, so no Session exists
// without an open core.
Session::Session(const std::string& dir, bool settings_only, std::optional<std::string> one_profile) {
  // The store and the device description through the application core, as the window has them.
  CoreOptions options;
  options.dir = dir;
  options.settings_only = settings_only;
  options.one_profile = std::move(one_profile);
  // The English text is the base name for profiles the core names, matching `Say`, which is also
  // English only.
  options.profile_base_name = FromUtf8(LanguageTexts::English().Text("profile_text"));
  auto core = AppCore::Open(std::move(options));
  if (!core) {
    std::fprintf(stderr, "mwctl: %s\n", core.error().c_str());
    std::exit(kExitStore);
  }
  // Location and device are copied once at open; a later reopen through `ReloadIfChanged` does not
  // refresh these two members.
  core_ = std::move(core).value();
  location_ = core_->location();
  device_ = core_->device();
  for (const auto& w : core_->warnings()) {
    std::fprintf(stderr, "mwctl: warning: %s\n", w.c_str());
    // The flag depends on this exact opening of the core's warning text; any other wording leaves
    // it false.
    if (w.starts_with("the store database was damaged")) damaged_on_open_ = true;
  }
}

Session::~Session() = default;

// Built from the store on each call, so a caller sees the libraries as they stand at that moment.
FieldContext Session::Context() const {
  FieldContext c;
  c.device = device_.settings;
  c.macros = store().macros;
  c.guns = store().guns;
  return c;
}

// In one-profile mode exactly one loaded profile is index 0, whatever was asked. Otherwise a
// number is tried first, then a name. With five profiles, "3" gives 3; "7" falls through to the
// name lookup, so a profile named "7" still matches; "007" gives 7.
Result<int> Session::FindProfile(std::string_view text) const {
  const auto& profiles = store().profiles;
  // Only the profile asked for was read.
  if (store().one_profile) {
    if (profiles.size() == 1) return 0;
    // With no text the message names the profile the session was opened for.
    return Error{"there is no profile " + std::string(text.empty() ? *store().one_profile : text) + " (`mwctl profile list`)"};
  }
  // Fewer than six digits keeps `std::stoi` within int range.
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos && text.size() < 6) {
    const int n = std::stoi(std::string(text));
    // An out-of-range number is not an error yet; it may still be a profile's name.
    if (n < static_cast<int>(profiles.size())) return n;
  }
  for (std::size_t i = 0; i < profiles.size(); ++i)
    if (EqualsNoCase(GetText(profiles[i].name), FromUtf8(text))) return static_cast<int>(i);
  return Error{"there is no profile " + std::string(text) + " (`mwctl profile list`)"};
}

// In one-profile mode with nothing loaded, the empty lookup reaches `FindProfile`'s error, which
// names the requested profile, instead of asking the store for a current one.
Result<int> Session::ChosenProfile(const std::optional<std::string>& text) const {
  if (text || (store().one_profile && store().profiles.empty())) return FindProfile(text.value_or(""));
  return store().current_profile();
}

// In one-profile mode the only profile sits at index 0 in memory, so the number shown comes from
// the store.
int Session::ProfileNumber(int index) const { return store().one_profile ? store().one_profile_number() : index; }

// `Context()` is called inside the callback, so the edit is checked against the libraries as they
// are at commit time rather than when this method was called.
Result<std::string> Session::EditProfile(int index, const ProfileEdit& edit) {
  // The edit runs inside the core's transaction: the libraries are checked as they are then.
  return core_->CommitProfileEdit(index, [&](ProfileRecord& p) { return edit(p, Context()); });
}

Status Session::SelectProfile(int index) { return core_->SelectProfile(index); }

Result<int> Session::AddProfile(std::string_view name) { return core_->AddProfile(FromUtf8(name)); }

Status Session::RenameProfile(int index, std::string_view name) { return core_->RenameProfile(index, FromUtf8(name)); }

Status Session::DeleteProfile(int index) { return core_->DeleteProfile(index); }

Status Session::ResetProfile(int index) { return core_->ResetProfile(index); }

Status Session::ExportProfile(int index, const std::filesystem::path& file) const {
  return core_->ExportProfile(index, file);
}

Result<int> Session::ImportProfile(const std::filesystem::path& file, std::vector<Notice>* notices) {
  return core_->ImportProfile(file, notices);
}

// The records of one library, folder rows included; positions used by the item methods index into
// this vector.
template <class Rec>
const std::vector<Rec>& Session::Library() const {
  return store().Library<Rec>().records();
}


// Every change below is one of the core's library operations: a commit on the library as it is
// stored then. What is checked here first only words the refusal for mwctl.
namespace {

// The mwctl command name to suggest in hints, unlike `ItemWord`'s noun.
std::string CommandWord(bool macro) { return macro ? "macro" : "gun"; }

}  // namespace

template <class Rec>
Status Session::AddFolder(std::string_view folder) {
  // The core's refusal may be a language key, so it goes through `Say` to become the window's
  // sentence.
  if (Status added = core_->template AddLibraryFolder<Rec>(FromUtf8(folder)); !added) return Error{Say(added.error())};
  return {};
}

template <class Rec>
Result<int> Session::AddItem(std::string_view folder_and_name) {
  // A missing slash or an empty part is refused before the core is reached.
  const auto split = SplitItemName(Library<Rec>(), folder_and_name);
  if (!split) return Error{"name the " + ItemWord<Rec>() + " as FOLDER/NAME"};
  const auto& [folder, name] = *split;
  // Checked again because the fallback split may name a folder that does not exist; the hint names
  // the command that makes it.
  if (!FolderExists(Library<Rec>(), folder))
    return Error{"there is no folder " + ToUtf8(folder) + " (`mwctl " + CommandWord(kIsMacro<Rec>) + " add-folder`)"};
  auto added = core_->AddLibraryItem<Rec>(folder, name);
  if (!added) return Error{Say(added.error())};
  return *added;
}

template <class Rec>
Status Session::RenameFolder(std::string_view folder, std::string_view new_name) {
  // Checked here only so the message is mwctl's; the core still decides at commit.
  if (!FolderExists(Library<Rec>(), FromUtf8(folder))) return Error{"there is no folder " + std::string(folder)};
  if (Status renamed = core_->RenameLibraryFolder<Rec>(FromUtf8(folder), FromUtf8(new_name)); !renamed)
    return Error{Say(renamed.error())};
  return {};
}

template <class Rec>
Status Session::RenameItem(int position, std::string_view new_name) {
  // `at()` throws `std::out_of_range` for a bad position, so callers must pass a position within
  // `Library<Rec>()`.
  const Rec& item = Library<Rec>().at(static_cast<std::size_t>(position));
  // The item is named by folder, name and position as read now, and the core receives all three.
  auto renamed = core_->RenameLibraryItem<Rec>(GetText(item.folder), GetText(item.name), position, FromUtf8(new_name));
  if (!renamed) return Error{Say(renamed.error())};
  return {};
}

template <class Rec>
Status Session::DeleteFolder(std::string_view folder) {
  const std::u16string name = FromUtf8(folder);
  if (!FolderExists(Library<Rec>(), name)) return Error{"there is no folder " + std::string(folder)};
  // The `saved` status of the core's result is returned as is, without `Say`.
  return core_->DeleteLibraryFolder<Rec>(name).saved;
}

template <class Rec>
Status Session::DeleteItem(int position) {
  // Same position precondition as `RenameItem`; the core's error is returned without `Say`.
  const Rec& item = Library<Rec>().at(static_cast<std::size_t>(position));
  auto deleted = core_->DeleteLibraryItem<Rec>(GetText(item.folder), GetText(item.name), position);
  if (!deleted) return Error{deleted.error()};
  return {};
}

template <class Rec>
Status Session::EditItem(int position, const std::function<void(Rec&)>& edit) {
  const Rec& item = Library<Rec>().at(static_cast<std::size_t>(position));
  // The edit is passed through to the core, which applies it inside its commit.
  auto edited = core_->EditLibraryItem<Rec>(GetText(item.folder), GetText(item.name), position, edit);
  if (!edited) return Error{edited.error()};
  return {};
}

template <class Rec>
Status Session::WriteItem(std::string_view folder_and_name, const std::function<void(Rec&)>& edit) {
  // No folder check before the commit: whether the folder exists is decided inside the core's
  // transaction.
  const auto split = SplitItemName(Library<Rec>(), folder_and_name);
  if (!split) return Error{"name the " + ItemWord<Rec>() + " as FOLDER/NAME"};
  const auto& [folder, name] = *split;
  Status written = core_->WriteLibraryItem<Rec>(folder, name, edit);
  // Only this exact refusal text gets the add-folder hint; any other refusal goes through `Say`.
  if (!written && written.error() == "there is no folder " + ToUtf8(folder))
    return Error{written.error() + " (`mwctl " + CommandWord(kIsMacro<Rec>) + " add-folder`)"};
  if (!written) return Error{Say(written.error())};
  return {};
}

Result<DeviceLink*> Session::OpenDevice() { return core_->OpenDevice(); }

// A replaced folder or database is checked first, and the normal reload runs only when nothing was
// replaced.
Result<unsigned> Session::ReloadIfChanged() {
  // A folder or database put in the old one's place is read from then on.
  std::vector<std::string> warnings;
  auto reopened = core_->ReopenIfReplaced(&warnings);
  // Warnings from reopening are printed even when the reopen then fails.
  for (const std::string& w : warnings) std::fprintf(stderr, "mwctl: %s\n", w.c_str());
  if (!reopened) return Error{reopened.error()};
  // After a reopen every store file counts as reloaded, so callers read everything again.
  if (*reopened) return static_cast<unsigned>(kAllStoreFiles);
  // `wait=false`: a busy lock comes back as an error at once, and the caller retries.
  return core_->ReloadIfChanged(/*wait=*/false);
}

// One list of instantiations per record type, keeping the two libraries' sets identical.
#define MW_SESSION_LIBRARY(Rec)                                                        \
  template const std::vector<Rec>& Session::Library<Rec>() const;                      \
  template Status Session::AddFolder<Rec>(std::string_view);                          \
  template Result<int> Session::AddItem<Rec>(std::string_view);                       \
  template Status Session::RenameFolder<Rec>(std::string_view, std::string_view);     \
  template Status Session::RenameItem<Rec>(int, std::string_view);                    \
  template Status Session::DeleteFolder<Rec>(std::string_view);                       \
  template Status Session::DeleteItem<Rec>(int);                                      \
  template Status Session::EditItem<Rec>(int, const std::function<void(Rec&)>&);                \
  template Status Session::WriteItem<Rec>(std::string_view, const std::function<void(Rec&)>&);
MW_SESSION_LIBRARY(MacroRecord)
MW_SESSION_LIBRARY(GunRecord)
#undef MW_SESSION_LIBRARY

}  // namespace mw::cli
