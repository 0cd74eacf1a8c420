#pragma once
// What mwctl's commands need of the application: the store opened as the window opens it, and
// the operations the window's pages perform on it, each saved at once. The commands reach the
// store and the device only through this, and each operation here is one of the application
// core's (open, EditProfile + Flush, the profile operations, library commits, OpenDevice), so
// this class is where mwctl meets the core.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_core.h"
#include "catalogue/device_database.h"
#include "config/language_texts.h"
#include "config/notice.h"
#include "config/store_location.h"
#include "device/device_link.h"
#include "core/fields.h"

namespace mw::cli {

class Session {
 public:
  // Opens the store in `dir` (empty: where the window would find it); load warnings go to stderr.
  // `settings_only`: the command reads or sets profile settings alone (no buttons, no library),
  // so the rest of the store is not read; `one_profile` too: only that profile is read (its
  // number or name; empty: the current one), found by FindProfile under any name.
  explicit Session(const std::string& dir, bool settings_only = false, std::optional<std::string> one_profile = {});
  ~Session();

  const StoreView& store() const { return core_->store(); }
  // The core's own operations for what needs no more than they offer (the rules of following
  // the application in front, the following itself).
  AppCore& core() { return *core_; }
  const StoreLocation& location() const { return location_; }
  // The store was damaged when this session opened it and what could be read was rebuilt: what
  // a read would print now is not all the user's configuration.
  bool damaged_on_open() const { return damaged_on_open_; }
  const DeviceSettings& settings() const { return device_.settings; }
  const ChosenDevice& device() const { return device_; }
  // A text of the language file ("one_left_click_text" -> the window's sentence); other text as it is.
  // In English, as every other line mwctl prints.
  std::string Say(std::string_view key_or_text) const { return LanguageTexts::English().Text(key_or_text); }
  FieldContext Context() const;

  // --- profiles. A profile is named by its number (from 0) or its name.
  Result<int> FindProfile(std::string_view number_or_name) const;
  // The profile `number_or_name` names, or the current one when there is none.
  Result<int> ChosenProfile(const std::optional<std::string>& number_or_name) const;
  // The number users know a profile in memory by.
  int ProfileNumber(int index) const;
  // Applies `edit` to the profile and saves; a refused edit changes nothing. The edit's note is returned.
  using ProfileEdit = std::function<Result<std::string>(ProfileRecord&, const FieldContext&)>;
  Result<std::string> EditProfile(int index, const ProfileEdit& edit);
  Status SelectProfile(int index);
  Result<int> AddProfile(std::string_view name);  // empty: the window's naming rule
  Status RenameProfile(int index, std::string_view name);
  Status DeleteProfile(int index);
  Status ResetProfile(int index);
  Status ExportProfile(int index, const std::filesystem::path& file) const;
  Result<int> ImportProfile(const std::filesystem::path& file, std::vector<Notice>* notices);

  // --- libraries (Rec: MacroRecord or GunRecord). Names as the name dialog checks them.
  template <class Rec>
  const std::vector<Rec>& Library() const;
  template <class Rec>
  Status AddFolder(std::string_view folder);
  // "FOLDER/NAME" into an existing folder; its position.
  template <class Rec>
  Result<int> AddItem(std::string_view folder_and_name);
  template <class Rec>
  Status RenameFolder(std::string_view folder, std::string_view name);
  template <class Rec>
  Status RenameItem(int position, std::string_view name);
  template <class Rec>
  Status DeleteFolder(std::string_view folder);
  template <class Rec>
  Status DeleteItem(int position);
  // Changes an item and saves it, then brings the bindings that play it up to date.
  template <class Rec>
  Status EditItem(int position, const std::function<void(Rec&)>& edit);
  // Sets the item FOLDER/NAME by `edit`, making it first when the folder has none of that name:
  // one transaction, decided on the library as it is stored then.
  template <class Rec>
  Status WriteItem(std::string_view folder_and_name, const std::function<void(Rec&)>& edit);
  // Many items (folders made as needed) in one transaction.
  template <class Rec>
  Status WriteItems(const std::vector<LibraryWrite<Rec>>& writes) { return core_->WriteLibraryItems<Rec>(writes); }
  // Many items, FOLDER and NAME each, deleted in one transaction.
  template <class Rec>
  Status DeleteItems(const std::vector<std::pair<std::u16string, std::u16string>>& items) {
    return core_->DeleteLibraryItems<Rec>(items);
  }

  // --- the mouse: the core's link (started), or an error saying why there is none.
  Result<DeviceLink*> OpenDevice();

  // --- other processes' changes: the core reloads the store files they changed (another
  // database put in place of the one open is opened). Gives the files reloaded; an error when
  // the store lock is busy (try again later) or a database put in place cannot be read.
  Result<unsigned> ReloadIfChanged();

 private:
  StoreLocation location_;
  ChosenDevice device_;
  bool damaged_on_open_ = false;
  std::unique_ptr<AppCore> core_;
};

// "FOLDER/NAME" split where FOLDER names an existing folder (a folder name may hold '/'),
// else at the first '/'. Nullopt without a '/' or with an empty part.
template <class Rec>
std::optional<std::pair<std::u16string, std::u16string>> SplitItemName(const std::vector<Rec>& library,
                                                                       std::string_view folder_and_name);

}  // namespace mw::cli
