/*
 * Adds, renames, edits, writes and deletes the folders and items of the macro and gun libraries,
 * and finds or creates library items for the items that a profile's button bindings carry. A
 * folder is an entry with is_folder set; an item is found by its folder and name, letter case
 * aside. Each change runs as one store.Commit callback that notes any refusal in a local Status.
 * The caller gets a failed save first, otherwise the refusal. Changes that reach bindings go
 * through the store's sync and remove calls, so those commits include the profiles file bit.
 */
#include "core/library.h"
#include "store/config_store.h"

#include <algorithm>
#include <functional>
#include <type_traits>
#include <unordered_map>

#include "catalogue/functions.h"
#include "store/library_files.h"
#include "store/library_names.h"
#include "config/text.h"

namespace mw {
namespace {

// Selects the macro branch at compile time; any other record type takes the gun branch.
template <class Rec>
constexpr bool kIsMacro = std::is_same_v<Rec, MacroRecord>;

// The folder entry `folder` (letter case ignored); nullptr when there is none.
template <class Rec>
const Rec* FolderEntry(const std::vector<Rec>& library, std::u16string_view folder) {
  // Returns a pointer into the vector, which a later push_back onto the same library can leave
  // dangling.
  const auto entry = std::find_if(library.begin(), library.end(),
                                  [&](const Rec& r) { return r.is_folder && EqualsNoCase(GetText(r.folder), folder); });
  return entry == library.end() ? nullptr : &*entry;
}

template <class Rec>
bool SyncIntoProfiles(ConfigStore& s, int position) {
  // Its result is what callers store as current_profile_touched.
  if constexpr (kIsMacro<Rec>)
    return s.SyncMacroIntoProfiles(position, s.current_profile(), false);
  else
    return s.SyncGunIntoProfiles(position, s.current_profile(), false);
}

Error NoFolder(std::u16string_view folder) { return Error{"there is no folder " + ToUtf8(folder)}; }

// One commit that finds the item and hands its position to `change`; the change's own refusal
// (a name taken meanwhile) wins over a saved commit.
template <class Rec>
Result<ItemChange> ChangeItem(ConfigStore& store, std::u16string_view folder, std::u16string_view name, int hint,
                              const std::function<Status(ConfigStore&, int, ItemChange&)>& change) {
  ItemChange done;
  Status refused;
  // The profiles file is committed too, since renames, edits and deletions reach the bindings that
  // play the item.
  const Status saved = store.Commit(FileBitOf<Rec>() | kProfilesFileBit, [&](ConfigStore& s) {
    // Reset at the start of the callback so the outcome reflects only this run of it.
    done = {};
    refused = {};
    const int at = FindLibraryItem(LibraryOf<Rec>(s).records(), folder, name, hint);
    // An item not found is no error: the result comes back with found false.
    if (at < 0) return;
    done.found = true;
    refused = change(s, at, done);
  });
  if (!saved) return Error{saved.error()};
  if (!refused) return Error{refused.error()};
  return done;
}

}  // namespace

template <class Rec>
int FindLibraryItem(const std::vector<Rec>& library, std::u16string_view folder, std::u16string_view name, int hint) {
  auto matches = [&](const Rec& r) {
    // Folder entries never match, so a folder never counts as an item.
    return r.is_folder == 0 && EqualsNoCase(GetText(r.folder), folder) && EqualsNoCase(GetText(r.name), name);
  };
  // The hint is tried first and must still hold a matching item. A hint of -1, one past the end,
  // or one whose item moved falls back to a scan from the start, which returns the first match.
  if (hint >= 0 && static_cast<std::size_t>(hint) < library.size() && matches(library[static_cast<std::size_t>(hint)]))
    return hint;
  for (std::size_t i = 0; i < library.size(); ++i)
    if (matches(library[i])) return static_cast<int>(i);
  return -1;
}

template <class Rec>
Rec NewLibraryItem(const TextField& folder, std::u16string_view name) {
  Rec item{};
  item.folder = folder;
  SetText(item.name, name);
  if constexpr (kIsMacro<Rec>) {
    // A new macro plays once; a new gun counts kMaxGunSteps bullets, and each of its steps gets
    // interval 10.
    item.loop_count = 1;
  } else {
    item.bullet_count = kMaxGunSteps;
    for (GunStep& s : item.steps) s.interval = 10;
  }
  return item;
}

template <class Rec>
Status AddLibraryFolder(ConfigStore& store, std::u16string_view raw) {
  const std::u16string name = Truncated(raw);
  Status refused;
  const Status saved = store.Commit(FileBitOf<Rec>(), [&](ConfigStore& s) {
    refused = {};
    // The refusal comes back as a text key, which becomes the error's text.
    if (const auto key = LibraryNameRefusal(LibraryOf<Rec>(s), true, u"", name)) {
      refused = Error{*key};
      return;
    }
    Rec entry{};
    entry.is_folder = 1;
    SetText(entry.folder, name);
    LibraryOf<Rec>(s).push_back(entry);
  });
  // A failed save wins; otherwise the refusal is returned, which is empty when the folder was
  // added.
  return saved ? refused : saved;
}

template <class Rec>
Result<int> AddLibraryItem(ConfigStore& store, std::u16string_view folder, std::u16string_view raw) {
  const std::u16string name = Truncated(raw);
  int position = -1;
  Status refused;
  const Status saved = store.Commit(FileBitOf<Rec>(), [&](ConfigStore& s) {
    refused = {};
    RecordList<Rec>& library = LibraryOf<Rec>(s);
    const Rec* entry = FolderEntry(library.records(), folder);
    if (!entry) {
      refused = NoFolder(folder);
      return;
    }
    if (const auto key = LibraryNameRefusal(library, false, folder, name)) {
      refused = Error{*key};
      return;
    }
    // The item is built from entry->folder before push_back, so the pointer is read before the
    // library can grow.
    library.push_back(NewLibraryItem<Rec>(entry->folder, name));  // the folder as the library spells it
    // The new item is always last, so its position is the last index.
    position = static_cast<int>(library.size()) - 1;
  });
  if (!saved) return Error{saved.error()};
  if (!refused) return Error{refused.error()};
  return position;
}

template <class Rec>
Status RenameLibraryFolder(ConfigStore& store, std::u16string_view old, std::u16string_view raw) {
  const std::u16string name = Truncated(raw);
  // A name equal to the old one, letter case aside, changes nothing: renaming "Games" to "games"
  // returns success without a commit.
  if (EqualsNoCase(name, old)) return {};
  Status refused;
  const Status saved = store.Commit(FileBitOf<Rec>(), [&](ConfigStore& s) {
    refused = {};
    RecordList<Rec>& library = LibraryOf<Rec>(s);
    if (!FolderEntry(library.records(), old)) {
      refused = NoFolder(old);
      return;
    }
    if (const auto key = LibraryNameRefusal(library, true, u"", name)) {
      refused = Error{*key};
      return;
    }
    // Both the folder entry and each item in the folder carry the folder text, so one pass renames
    // them all.
    for (Rec& r : library)
      if (EqualsNoCase(GetText(r.folder), old)) SetText(r.folder, name);
  });
  return saved ? refused : saved;
}

template <class Rec>
Result<ItemChange> RenameLibraryItem(ConfigStore& store, std::u16string_view folder, std::u16string_view old, int hint,
                                     std::u16string_view raw) {
  const std::u16string name = Truncated(raw);
  // The same name, letter case aside, returns found and untouched at once, without looking the
  // item up.
  if (EqualsNoCase(name, old)) return ItemChange{true, false};
  // The bindings that play it carry its name: they follow.
  return ChangeItem<Rec>(store, folder, old, hint, [&](ConfigStore& s, int at, ItemChange& done) -> Status {
    if (const auto key = LibraryNameRefusal(LibraryOf<Rec>(s), false, folder, name)) return Error{*key};
    SetText(LibraryOf<Rec>(s)[static_cast<std::size_t>(at)].name, name);
    done.current_profile_touched = SyncIntoProfiles<Rec>(s, at);
    return {};
  });
}

template <class Rec>
Result<ItemChange> DeleteLibraryItem(ConfigStore& store, std::u16string_view folder, std::u16string_view name, int hint) {
  return ChangeItem<Rec>(store, folder, name, hint, [](ConfigStore& s, int at, ItemChange& done) -> Status {
    if constexpr (kIsMacro<Rec>)
      done.current_profile_touched = s.RemoveMacro(at, s.current_profile());
    else
      done.current_profile_touched = s.RemoveGun(at, s.current_profile());
    return {};
  });
}

template <class Rec>
std::vector<ButtonUse> ButtonsPlaying(const std::vector<ProfileRecord>& profiles, const std::vector<Rec>& library,
                                      std::u16string_view folder, std::optional<std::u16string_view> name) {
  auto deleted = [&](std::int32_t at) {
    // A binding whose index is out of range plays nothing here.
    if (at < 0 || static_cast<std::size_t>(at) >= library.size()) return false;
    const Rec& item = library[static_cast<std::size_t>(at)];
    // With no name, any item in the folder counts, so the users of the whole folder are listed.
    return !item.is_folder && EqualsNoCase(GetText(item.folder), folder) && (!name || EqualsNoCase(GetText(item.name), *name));
  };
  std::vector<ButtonUse> uses;
  for (const ProfileRecord& p : profiles) {
    for (std::size_t slot = 0; slot < kButtonSlots; ++slot) {
      const ButtonBinding& b = p.buttons[slot];
      const bool plays = kIsMacro<Rec> ? b.function == kFunctionMacro && deleted(b.macro_index)
                                       : b.function == kFunctionGun && deleted(b.gun_index);
      // Buttons are numbered from 1: slot 0 is reported as button 1.
      if (plays) uses.push_back({GetText(p.name), static_cast<int>(slot) + 1});
    }
  }
  return uses;
}

template <class Rec>
LibraryChange DeleteLibraryFolder(ConfigStore& store, std::u16string_view folder) {
  // The library and the profiles whose bindings followed it are saved together.
  if constexpr (kIsMacro<Rec>)
    return store.DeleteMacroFolder(folder, store.current_profile());
  else
    return store.DeleteGunFolder(folder, store.current_profile());
}

template <class Rec>
Result<ItemChange> EditLibraryItem(ConfigStore& store, std::u16string_view folder, std::u16string_view name, int hint,
                                   const std::function<void(Rec&)>& edit) {
  return ChangeItem<Rec>(store, folder, name, hint, [&](ConfigStore& s, int at, ItemChange& done) -> Status {
    edit(LibraryOf<Rec>(s)[static_cast<std::size_t>(at)]);
    done.current_profile_touched = SyncIntoProfiles<Rec>(s, at);
    return {};
  });
}

template <class Rec>
Status WriteLibraryItem(ConfigStore& store, std::u16string_view folder, std::u16string_view raw,
                        const std::function<void(Rec&)>& edit) {
  const std::u16string name = Truncated(raw);
  // An empty name, after truncation, is refused before any commit.
  if (name.empty()) return Error{"no_name_text"};
  Status refused;
  const Status saved = store.Commit(FileBitOf<Rec>() | kProfilesFileBit, [&](ConfigStore& s) {
    refused = {};
    RecordList<Rec>& library = LibraryOf<Rec>(s);
    // An existing item is edited in place; only when there is none must its folder exist.
    if (const int at = FindLibraryItem(library.records(), folder, name); at >= 0) {
      edit(library[static_cast<std::size_t>(at)]);
      SyncIntoProfiles<Rec>(s, at);
      return;
    }
    const Rec* entry = FolderEntry(library.records(), folder);
    if (!entry) {
      refused = NoFolder(folder);
      return;
    }
    // Unlike NewLibraryItem, a new gun here starts all zero, and a macro only gets a loop count of
    // 1, before `edit` fills it.
    Rec item{};
    item.folder = entry->folder;  // the folder as the library spells it
    SetText(item.name, name);
    if constexpr (kIsMacro<Rec>) item.loop_count = 1;
    edit(item);
    library.push_back(item);
  });
  return saved ? refused : saved;
}

namespace {

template <class Rec>
bool HoldsCarried(const Rec& item, const ButtonBinding& b) {
  if constexpr (kIsMacro<Rec>) {
    // The library item equals what the binding carries when its count and its loop count or
    // gun_param match the binding's item_count and item_param, and its first item_count actions or
    // steps, capped at the maximum, are the same.
    return item.action_count == b.item_count && item.loop_count == b.item_param &&
           std::equal(item.actions.begin(), item.actions.begin() + std::min<std::size_t>(b.item_count, kMaxMacroActions),
                      b.macro_actions.begin());
  } else {
    return item.bullet_count == b.item_count && item.gun_param == b.item_param &&
           std::equal(item.steps.begin(), item.steps.begin() + std::min<std::size_t>(b.item_count, kMaxGunSteps), b.gun_steps.begin());
  }
}

template <class Rec>
Rec CarriedItem(const ButtonBinding& b, const TextField& folder, std::u16string_view name) {
  Rec item{};
  item.folder = folder;
  SetText(item.name, name);
  if constexpr (kIsMacro<Rec>) {
    // The loop count is kept within 1 to 255: a carried 0 becomes 1, and 300 becomes 255.
    item.loop_count = static_cast<std::uint16_t>(std::clamp(b.item_param, 1, 255));
    item.action_count = std::min<std::uint16_t>(b.item_count, kMaxMacroActions);
    item.actions = b.macro_actions;
  } else {
    // A carried count above the array size is cut to the maximum number of steps.
    item.bullet_count = static_cast<std::uint8_t>(std::min<std::size_t>(b.item_count, kMaxGunSteps));
    item.gun_param = static_cast<std::uint8_t>(b.item_param);
    item.steps = b.gun_steps;
  }
  return item;
}

// The library position of the carried item of `b`, found or added; -1 when it carries none.
template <class Rec>
int Adopt(RecordList<Rec>& library, const ButtonBinding& b, std::vector<std::u16string>& added) {
  const std::u16string folder = GetText(b.item_folder), name = GetText(b.item_name);
  // A binding without folder, name or content carries nothing to adopt.
  if (folder.empty() || name.empty() || b.item_count == 0) return -1;
  for (std::size_t i = 0; i < library.size(); ++i) {
    const Rec& r = library[i];
    // Only an item with the same folder, name and content is reused; a namesake with other content
    // gets a new item beside it.
    if (!r.is_folder && EqualsNoCase(GetText(r.folder), folder) && EqualsNoCase(GetText(r.name), name) && HoldsCarried(r, b))
      return static_cast<int>(i);
  }
  const Rec* entry = FolderEntry(library.records(), folder);
  // A missing folder is created first, so the carried item always has a folder to sit in.
  if (!entry) {
    Rec folder_entry{};
    folder_entry.is_folder = 1;
    SetText(folder_entry.folder, Truncated(folder));
    library.push_back(folder_entry);
    entry = &library[library.size() - 1];
  }
  // Copied because the push_back below can reallocate the library and leave `entry` dangling.
  const TextField spelled = entry->folder;  // the folder as the library spells it
  // UniqueName picks a name that no item of that folder has yet, checked through FindLibraryItem.
  const std::u16string free = UniqueName(Truncated(name), [&](std::u16string_view n) {
    return FindLibraryItem(library.records(), GetText(spelled), n) >= 0;
  });
  library.push_back(CarriedItem<Rec>(b, spelled, free));
  // Each added item is reported as folder/name, with the folder as the library spells it.
  added.push_back(GetText(spelled) + u"/" + free);
  return static_cast<int>(library.size()) - 1;
}

}  // namespace

std::vector<std::u16string> AdoptCarriedItems(ConfigStore& s, ProfileRecord& profile) {
  std::vector<std::u16string> added;
  // Buttons that carry the same item share what the first of them found or added (added beside
  // a namesake as NAME_1, it would not be found by its name again).
  std::vector<std::pair<const ButtonBinding*, int>> adopted;
  // Earlier buttons are checked first: a match needs the same function, folder and name, a found
  // position, and content that still matches there.
  const auto adopt = [&](auto& library, const ButtonBinding& b) {
    for (const auto& [earlier, at] : adopted)
      if (earlier->function == b.function && at >= 0 && EqualsNoCase(GetText(earlier->item_folder), GetText(b.item_folder)) &&
          EqualsNoCase(GetText(earlier->item_name), GetText(b.item_name)) && HoldsCarried(library[static_cast<std::size_t>(at)], b))
        return at;
    const int at = Adopt(library, b, added);
    adopted.emplace_back(&b, at);
    return at;
  };
  // The copy keeps each binding's texts as they arrived, because the loop below overwrites
  // item_folder and item_name with the library's spelling.
  std::vector<ButtonBinding> carried(profile.buttons.begin(), profile.buttons.end());  // the names as the file had them
  for (std::size_t slot = 0; slot < profile.buttons.size(); ++slot) {
    ButtonBinding& b = profile.buttons[slot];
    const ButtonBinding& as_carried = carried[slot];
    // The index takes the adopted position, or -1 when the binding carries nothing; in that case
    // its texts stay as they were.
    if (b.function == kFunctionMacro && (b.macro_index = adopt(s.macros, as_carried)) >= 0) {
      b.item_folder = s.macros[static_cast<std::size_t>(b.macro_index)].folder;
      b.item_name = s.macros[static_cast<std::size_t>(b.macro_index)].name;
    }
    if (b.function == kFunctionGun && (b.gun_index = adopt(s.guns, as_carried)) >= 0) {
      b.item_folder = s.guns[static_cast<std::size_t>(b.gun_index)].folder;
      b.item_name = s.guns[static_cast<std::size_t>(b.gun_index)].name;
    }
  }
  // Lists only the items added to a library, not those already found there.
  return added;
}

namespace {

// A folder and an item's name as one key, letter case aside, for look-ups of many items.
std::u16string FoldedKey(std::u16string_view folder, std::u16string_view name) {
  std::u16string key;
  for (char16_t c : folder) key += FoldCase(c);
  // The NUL keeps ("ab", "c") and ("a", "bc") apart; a folder's own key uses an empty name.
  key += u'\0';
  for (char16_t c : name) key += FoldCase(c);
  return key;
}

}  // namespace

template <class Rec>
Status WriteLibraryItems(ConfigStore& store, const std::vector<LibraryWrite<Rec>>& writes) {
  if (writes.empty()) return {};
  // All writes share one commit, and the maps are built once instead of the library being scanned
  // for each write.
  return store.Commit(FileBitOf<Rec>() | kProfilesFileBit, [&](ConfigStore& s) {
    RecordList<Rec>& library = LibraryOf<Rec>(s);
    std::unordered_map<std::u16string, std::size_t> items, folders;
    for (std::size_t i = 0; i < library.size(); ++i) {
      const Rec& r = library[i];
      // emplace keeps the first position for a key, so among entries with equal keys the first one
      // is used.
      if (r.is_folder) folders.emplace(FoldedKey(GetText(r.folder), u""), i);
      else items.emplace(FoldedKey(GetText(r.folder), GetText(r.name)), i);
    }
    for (const LibraryWrite<Rec>& w : writes) {
      const std::u16string folder = Truncated(w.folder), name = Truncated(w.name);
      // A write with no folder is skipped; one with a folder and no name only makes sure the
      // folder exists.
      if (folder.empty()) continue;
      if (const auto at = items.find(FoldedKey(folder, name)); !name.empty() && at != items.end()) {
        if (w.edit) w.edit(library[at->second]);
        // The item is synced into the profiles even when the write has no edit.
        SyncIntoProfiles<Rec>(s, static_cast<int>(at->second));
        continue;
      }
      auto entry = folders.find(FoldedKey(folder, u""));
      // Unlike WriteLibraryItem, a missing folder is created here rather than refused.
      if (entry == folders.end()) {
        Rec folder_entry{};
        folder_entry.is_folder = 1;
        SetText(folder_entry.folder, folder);
        library.push_back(folder_entry);
        entry = folders.emplace(FoldedKey(folder, u""), library.size() - 1).first;
      }
      if (name.empty()) continue;  // the folder alone
      Rec item{};
      item.folder = library[entry->second].folder;  // the folder as the library spells it
      SetText(item.name, name);
      if constexpr (kIsMacro<Rec>) item.loop_count = 1;
      if (w.edit) w.edit(item);
      library.push_back(item);
      // Registered so that a later write with the same key in this batch edits this new item.
      items.emplace(FoldedKey(folder, name), library.size() - 1);
    }
  });
}

template <class Rec>
Status DeleteLibraryItems(ConfigStore& store, const std::vector<std::pair<std::u16string, std::u16string>>& items) {
  if (items.empty()) return {};
  return store.Commit(FileBitOf<Rec>() | kProfilesFileBit, [&](ConfigStore& s) {
    const RecordList<Rec>& library = LibraryOf<Rec>(s);
    std::unordered_map<std::u16string, int> at;
    for (std::size_t i = 0; i < library.size(); ++i)
      if (!library[i].is_folder) at.emplace(FoldedKey(GetText(library[i].folder), GetText(library[i].name)), static_cast<int>(i));
    std::vector<int> positions;
    for (const auto& [folder, name] : items)
      if (const auto found = at.find(FoldedKey(folder, name)); found != at.end()) positions.push_back(found->second);
    // From the last: each removal leaves the positions before it as they were.
    std::sort(positions.begin(), positions.end(), std::greater<>());
    // Example: matches at 2, 5 and 2 become 5, 2, so no position is removed twice.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (const int p : positions) {
      if constexpr (kIsMacro<Rec>)
        s.RemoveMacro(p, s.current_profile());
      else
        s.RemoveGun(p, s.current_profile());
    }
  });
}

// Explicit instantiations, so the templates defined in this file exist for callers in other files.
#define MW_LIBRARY_OPERATIONS(Rec)                                                                                      \
  template int FindLibraryItem(const std::vector<Rec>&, std::u16string_view, std::u16string_view, int);                 \
  template Rec NewLibraryItem<Rec>(const TextField&, std::u16string_view);                                              \
  template Status AddLibraryFolder<Rec>(ConfigStore&, std::u16string_view);                                             \
  template Result<int> AddLibraryItem<Rec>(ConfigStore&, std::u16string_view, std::u16string_view);                     \
  template Status RenameLibraryFolder<Rec>(ConfigStore&, std::u16string_view, std::u16string_view);                     \
  template Result<ItemChange> RenameLibraryItem<Rec>(ConfigStore&, std::u16string_view, std::u16string_view, int,       \
                                                     std::u16string_view);                                              \
  template Result<ItemChange> DeleteLibraryItem<Rec>(ConfigStore&, std::u16string_view, std::u16string_view, int);      \
  template LibraryChange DeleteLibraryFolder<Rec>(ConfigStore&, std::u16string_view);                                   \
  template std::vector<ButtonUse> ButtonsPlaying<Rec>(const std::vector<ProfileRecord>&, const std::vector<Rec>&,      \
                                                      std::u16string_view, std::optional<std::u16string_view>);         \
  template Result<ItemChange> EditLibraryItem<Rec>(ConfigStore&, std::u16string_view, std::u16string_view, int,         \
                                                   const std::function<void(Rec&)>&);                                   \
  template Status WriteLibraryItem<Rec>(ConfigStore&, std::u16string_view, std::u16string_view,                         \
                                        const std::function<void(Rec&)>&);                                             \
  template Status WriteLibraryItems<Rec>(ConfigStore&, const std::vector<LibraryWrite<Rec>>&);                         \
  template Status DeleteLibraryItems<Rec>(ConfigStore&, const std::vector<std::pair<std::u16string, std::u16string>>&);
// Instantiated for macros and guns, the two record types that the kIsMacro branches handle.
MW_LIBRARY_OPERATIONS(MacroRecord)
MW_LIBRARY_OPERATIONS(GunRecord)
#undef MW_LIBRARY_OPERATIONS

}  // namespace mw
