#pragma once
// Whether a store folder is the user's own. The store is only ever opened in a folder, and
// through files, that no other user can change or swap: otherwise one user's tool could be
// made to write into another user's store, or read a store another user planted.
#include <filesystem>
#include <string>

#include "config/result.h"

namespace mw {

// The files the store reads or writes in its folder, the database and the older files it imports.
inline constexpr const char* kStoreFileNames[] = {
    "mousewright.db", "mousewright.db-wal", "mousewright.db-shm", "Data.bin", "profile.bin", "macro.bin", "gun.bin"};

// Fails, naming the place, its owner and mode and the fix, when the folder exists but is not a
// folder owned by the effective user and closed to writes by group and others, or when one of
// the store files in it is not such a regular file. A link (the folder itself or a store file)
// is followed only to a target that passes the same test; a linked file's target must also lie
// in a folder of the user's that others cannot write. A missing folder or file passes. Root
// is held to the same rule: another user's store is refused.
Status CheckStorePlace(const std::filesystem::path& data_dir);

// Creates the folder and any missing parents with mode 0700, then checks it as above. Refuses to
// create inside a folder of another user's that anyone may write (without the sticky bit).
Status CreateStoreFolder(const std::filesystem::path& data_dir);

// Empty when this process can write the folder (when it is missing: the nearest existing parent,
// where it would be made) and the database in it; otherwise a sentence saying why not and the fix.
std::string StoreWriteProblem(const std::filesystem::path& data_dir);

}  // namespace mw
