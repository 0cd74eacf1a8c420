#pragma once
// The name rules of the macro and gun libraries, for every front end: a name is not empty,
// folder names are unique, item names are unique within their folder (letter case ignored).
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "config/text.h"
#include "store/record_list.h"

namespace mw {

// Whether a library holds the folder `folder`, or the item `name` in it (letter case ignored).
template <class Rec>
bool NameInList(const std::vector<Rec>& list, std::u16string_view folder) {
  return std::any_of(list.begin(), list.end(), [folder](const Rec& r) { return EqualsNoCase(GetText(r.folder), folder); });
}
template <class Rec>
bool PairInList(const std::vector<Rec>& list, std::u16string_view folder, std::u16string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const Rec& r) {
    return EqualsNoCase(GetText(r.folder), folder) && EqualsNoCase(GetText(r.name), name);
  });
}
template <class Rec>
bool NameInList(const RecordList<Rec>& list, std::u16string_view folder) {
  return NameInList(list.records(), folder);
}
template <class Rec>
bool PairInList(const RecordList<Rec>& list, std::u16string_view folder, std::u16string_view name) {
  return PairInList(list.records(), folder, name);
}

// The language key of the window's message when `name` cannot be taken; nullopt when it can.
template <class Rec>
std::optional<const char*> LibraryNameRefusal(const std::vector<Rec>& library, bool is_folder, std::u16string_view folder,
                                              std::u16string_view name) {
  if (name.empty()) return "no_name_text";
  if (is_folder && NameInList(library, name)) return "same_macro_dir_text";
  if (!is_folder && PairInList(library, folder, name)) return "same_macro_text";
  return std::nullopt;
}
template <class Rec>
std::optional<const char*> LibraryNameRefusal(const RecordList<Rec>& library, bool is_folder, std::u16string_view folder,
                                              std::u16string_view name) {
  return LibraryNameRefusal(library.records(), is_folder, folder, name);
}

}  // namespace mw
