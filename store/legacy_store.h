#pragma once
// The store's own: front ends reach the store through the application core (core/app_core.h),
// never its database, so only the store and its tests are built with MW_STORE_INTERNALS.
#ifndef MW_STORE_INTERNALS
#error "the store's database is the store's own: use the application core (core/app_core.h)"
#endif
// The store as earlier versions kept it: Data.bin, profile.bin, macro.bin and gun.bin, whole
// files of fixed-size records. Read once to migrate into the database, and written on request
// for anyone who still needs those files.
#include <filesystem>
#include <string>
#include <vector>

#include "config/records.h"
#include "config/result.h"

namespace mw {

struct LegacyStore {
  static constexpr const char* kAppStateFile = "Data.bin";
  static constexpr const char* kProfilesFile = "profile.bin";
  static constexpr const char* kMacrosFile = "macro.bin";
  static constexpr const char* kGunsFile = "gun.bin";
  static constexpr std::array<const char*, 4> kFiles = {kAppStateFile, kProfilesFile, kMacrosFile, kGunsFile};

  AppState app_state;
  std::vector<ProfileRecord> profiles;
  std::vector<MacroRecord> macros;
  std::vector<GunRecord> guns;
  // The files found, and what was wrong with them (loaded as far as they are whole).
  std::vector<std::string> files;
  std::vector<std::string> warnings;
};

// True when `dir` holds any of the old files.
bool HasLegacyStore(const std::filesystem::path& dir);

// Reads the old files. A file that cannot be read at all (permissions, not a regular file,
// beyond its size limit) is an error: its content must not be lost by a migration without it.
Result<LegacyStore> ReadLegacyStore(const std::filesystem::path& dir);

// Writes the four files into `dir`, each replaced atomically.
Status WriteLegacyStore(const std::filesystem::path& dir, const LegacyStore& store);

}  // namespace mw
