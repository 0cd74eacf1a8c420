#pragma once
// The name rules of the macro and gun libraries, for every front end: a name is not empty,
// folder names are unique, item names are unique within their folder (letter case ignored).
#include <optional>
#include <string_view>
#include <vector>

#include "store/config_store.h"

namespace mw {

// The language key of the window's message when `name` cannot be taken; nullopt when it can.
template <class Rec>
std::optional<const char*> LibraryNameRefusal(const std::vector<Rec>& library, bool is_folder, std::u16string_view folder,
                                              std::u16string_view name) {
  if (name.empty()) return "no_name_text";
  if (is_folder && ConfigStore::NameInList(library, name)) return "same_macro_dir_text";
  if (!is_folder && ConfigStore::PairInList(library, folder, name)) return "same_macro_text";
  return std::nullopt;
}
template <class Rec>
std::optional<const char*> LibraryNameRefusal(const RecordList<Rec>& library, bool is_folder, std::u16string_view folder,
                                              std::u16string_view name) {
  return LibraryNameRefusal(library.records(), is_folder, folder, name);
}

}  // namespace mw
