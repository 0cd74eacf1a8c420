#pragma once
// The macro and gun libraries' exchange files (.mbin/.mbins, .gbin/.gbins), the profile file
// (.pbin), the name rules they share, and the imports that add them to the store. Every
// file is checked before anything of it enters the store, and an import that cannot be
// saved leaves the library as it was.
#include <filesystem>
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

// The first of base, base_1, base_2, ... that is not taken, each try starting from the base.
// Names are kept to 49 characters: the base is shortened to leave room for the suffix.
std::u16string UniqueName(std::u16string_view base, const std::function<bool(std::u16string_view)>& taken);

// The macro or gun list of the store.
template <class Rec>
RecordList<Rec>& LibraryOf(ConfigStore& store);
// The store file holding the list.
template <class Rec>
unsigned FileBitOf();

// One item (.mbin/.gbin): exactly one record, not a folder entry; counts are clamped.
template <class Rec>
Result<Rec> ReadItemFile(const std::filesystem::path& path);
// One folder (.mbins/.gbins): whole records, with a folder entry among them.
template <class Rec>
Result<std::vector<Rec>> ReadFolderFile(const std::filesystem::path& path);
template <class Rec>
Status WriteItemFile(const std::filesystem::path& path, const Rec& record);
// The entries whose folder is `folder` (ignoring case), in library order.
template <class Rec>
Status WriteFolderFile(const std::filesystem::path& path, const std::vector<Rec>& library, std::u16string_view folder);
template <class Rec>
Status WriteFolderFile(const std::filesystem::path& path, const RecordList<Rec>& library, std::u16string_view folder) {
  return WriteFolderFile(path, library.records(), folder);
}

// Imports one item into `folder` (named after the file, made unique there), or, without a
// folder, into a new folder named after the one stored in the file. Returns its position.
template <class Rec>
Result<int> ImportItem(ConfigStore& store, const std::filesystem::path& path, std::optional<std::u16string> folder);
// Imports a folder file as a new folder named after the file (made unique). Returns the name.
template <class Rec>
Result<std::u16string> ImportFolder(ConfigStore& store, const std::filesystem::path& path);

// A profile file (.pbin): exactly one profile record.
Result<ProfileRecord> ReadProfileFile(const std::filesystem::path& path);
Status WriteProfileFile(const std::filesystem::path& path, const ProfileRecord& profile);

// The base name of a file (no folder, no extension) as stored text.
std::u16string BaseNameOf(const std::filesystem::path& path);

}  // namespace mw
