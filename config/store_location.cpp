#include "config/store_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "config/store_files.h"

namespace mw {
namespace fs = std::filesystem;
namespace {

// Anything named so, even a dangling link or a file: the store's checks then say what is wrong.
bool Present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

bool IsWritableDir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && ::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) == 0;
}

fs::path FirstExisting(std::initializer_list<fs::path> candidates) {
  for (const fs::path& p : candidates)
    if (PathExists(p)) return p;
  return *candidates.begin();
}

}  // namespace

std::string HomeFromUserDatabase() {
  const struct passwd* user = ::getpwuid(::getuid());
  if (!user || !user->pw_dir || user->pw_dir[0] != '/') return {};
  return user->pw_dir;
}

UserDirs UserDirsFromEnvironment() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Without HOME the user database knows the home folder; a shared place is never a fallback.
  return UserDirs{xdg ? xdg : "", home && home[0] == '/' ? std::string(home) : HomeFromUserDatabase()};
}

fs::path ExecutableDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

StoreLocation StoreLocationInFolder(const fs::path& dir) {
  return StoreLocation{dir / "Data", dir / "Data.ini", dir / "Data" / "Default.pbin", dir / "res", dir, {}};
}

StoreLocation ResolveStoreLocation(const fs::path& exe_dir, const UserDirs& user) {
  const fs::path beside = exe_dir / "Data";
  // A build tree or an unpacked folder carries its Data.ini beside the program. Its Data folder
  // there is the store even when it cannot be written: it then opens read-only rather than being
  // swapped for an empty store elsewhere. Without one, it is made there only when the program's
  // folder can be written. An installed program has no Data.ini beside it and never writes into
  // its own folder (not even when run as root).
  const bool portable = PathExists(exe_dir / "Data.ini") && (Present(beside) || IsWritableDir(exe_dir));
  if (portable) return StoreLocationInFolder(exe_dir);

  const fs::path share = exe_dir.parent_path() / "share" / "mousewright";
  fs::path user_data;
  StoreLocation location;
  if (!user.xdg_data_home.empty() && fs::path(user.xdg_data_home).is_absolute())
    user_data = fs::path(user.xdg_data_home) / "mousewright" / "Data";
  else if (!user.home.empty() && fs::path(user.home).is_absolute())
    user_data = fs::path(user.home) / ".local" / "share" / "mousewright" / "Data";
  else
    location.problem = "there is no home folder to keep the store in (HOME is not set and the user database names "
                       "none); set HOME or XDG_DATA_HOME, or give a folder with --dir";

  location.exe_dir = exe_dir;
  location.data_dir = user_data;
  location.ini_path = FirstExisting({exe_dir / "Data.ini", share / "Data.ini"});
  location.template_path = FirstExisting({(user_data.empty() ? beside : user_data) / "Default.pbin", beside / "Default.pbin", share / "Data" / "Default.pbin"});
  location.res_dir = FirstExisting({exe_dir / "res", share / "res"});
  return location;
}

}  // namespace mw
