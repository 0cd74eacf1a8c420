#pragma once
// Where the store and the read-only data live. A build tree or an unpacked folder (Data.ini
// beside the executable) keeps its store in the Data folder beside the executable: an existing
// one even when it is read-only, a new one only when the program's folder can be written. An
// installed program keeps the store in the user's data directory and reads Data.ini, the
// template and the skin from the share directory.
#include <filesystem>
#include <string>

namespace mw {

struct StoreLocation {
  std::filesystem::path data_dir;       // Data.bin, profile.bin, macro.bin, gun.bin
  std::filesystem::path ini_path;       // Data.ini
  std::filesystem::path template_path;  // Default.pbin
  std::filesystem::path res_dir;        // skin and language file
  std::filesystem::path exe_dir;
  // Set when there is no private place for the store: nothing may be opened then.
  std::string problem;
};

struct UserDirs {
  std::string xdg_data_home;  // empty when unset
  std::string home;
};

// HOME, or the home folder from the user database when HOME is unset.
UserDirs UserDirsFromEnvironment();
std::string HomeFromUserDatabase();
std::filesystem::path ExecutableDir();

StoreLocation ResolveStoreLocation(const std::filesystem::path& exe_dir, const UserDirs& user);

// A folder given explicitly (tests, the command-line tool's --dir): it holds Data.ini and Data/.
StoreLocation StoreLocationInFolder(const std::filesystem::path& dir);

}  // namespace mw
