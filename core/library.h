#pragma once
// The operations on the macro and recoil-pattern libraries, for every front end (the window's
// library side, mwctl). Each is one commit on the library as it is stored at that moment: a
// name is checked there (so one taken meanwhile by another program is refused), an item is
// found by its folder and name (preferring the position the caller saw), and the bindings that
// play an item follow what happens to it. A refused name gives the language key of the
// window's message as its error.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/device_settings.h"
#include "store/record_list.h"
#include "store/store_types.h"
#include "config/records.h"
#include "config/result.h"

namespace mw {

class ConfigStore;

// The position of the item `name` in `folder` (letter case ignored), `hint` when it is there;
// -1 when there is none.
template <class Rec>
int FindLibraryItem(const std::vector<Rec>& library, std::u16string_view folder, std::u16string_view name, int hint = -1);

// A new item as "+" makes it: a macro played once, a pattern of every step at 10 ms.
template <class Rec>
Rec NewLibraryItem(const TextField& folder, std::u16string_view name);

template <class Rec>
Status AddLibraryFolder(ConfigStore& store, std::u16string_view name);
// Gives the new item's position.
template <class Rec>
Result<int> AddLibraryItem(ConfigStore& store, std::u16string_view folder, std::u16string_view name);
// A name that differs only in letter case is no change.
template <class Rec>
Status RenameLibraryFolder(ConfigStore& store, std::u16string_view folder, std::u16string_view name);

// What an item's change did: whether it was still there, and whether a binding of the current
// profile followed it.
struct ItemChange {
  bool found = false;
  bool current_profile_touched = false;
};
template <class Rec>
Result<ItemChange> RenameLibraryItem(ConfigStore& store, std::u16string_view folder, std::u16string_view name,
                                     int hint, std::u16string_view new_name);
// Bindings that played it fall back to their slot's default; links to later items move down.
template <class Rec>
Result<ItemChange> DeleteLibraryItem(ConfigStore& store, std::u16string_view folder, std::u16string_view name, int hint);
template <class Rec>
LibraryChange DeleteLibraryFolder(ConfigStore& store, std::u16string_view folder);
template <class Rec>
Result<ItemChange> EditLibraryItem(ConfigStore& store, std::u16string_view folder, std::u16string_view name, int hint,
                                   const std::function<void(Rec&)>& edit);
// Edits the item `name` in `folder`, making it first (blank, a macro played once) when the
// folder has none of that name.
template <class Rec>
Status WriteLibraryItem(ConfigStore& store, std::u16string_view folder, std::u16string_view name,
                        const std::function<void(Rec&)>& edit);

// A profile from an exchange file carries a copy of each macro and recoil pattern its buttons
// play (folder, name and content, in the button's entry). Inside a commit: each button is linked
// to the library's item of that folder and name when it holds the same, else the item is added
// (its folder too; under a free name when the name holds something else) and linked. Gives the
// items added, as "FOLDER/NAME".
std::vector<std::u16string> AdoptCarriedItems(ConfigStore& s, ProfileRecord& profile);

// Many items set at once, in one transaction (a configuration applied): each item FOLDER/NAME is
// set by its edit, made (with its folder) when the library has none of that name; a write with
// no name makes the folder alone. Costs what the library's size and the items' count add, not
// their product.
template <class Rec>
struct LibraryWrite {
  std::u16string folder, name;
  std::function<void(Rec&)> edit;
};
template <class Rec>
Status WriteLibraryItems(ConfigStore& store, const std::vector<LibraryWrite<Rec>>& writes);

// Many items, each FOLDER/NAME, deleted in one transaction (a configuration applied); the
// buttons that played them go back to their slots' defaults as with one. An item gone meanwhile
// is passed over.
template <class Rec>
Status DeleteLibraryItems(ConfigStore& store, const std::vector<std::pair<std::u16string, std::u16string>>& items);

// A button that plays a library item: the profile's name and the button's number (1..32, as
// mwctl names it).
struct ButtonUse {
  std::u16string profile;
  int button = 0;
};
// The buttons of every profile that play the item `name` of `folder`, or any item of the folder
// when `name` is left out: what deleting it sets back to their slots' defaults.
template <class Rec>
std::vector<ButtonUse> ButtonsPlaying(const std::vector<ProfileRecord>& profiles, const std::vector<Rec>& library,
                                      std::u16string_view folder, std::optional<std::u16string_view> name = std::nullopt);

}  // namespace mw
