// Old store files as a crash, a full disk or another program may have left them: the input is
// cut into Data.bin, profile.bin, macro.bin and gun.bin, migrated into a database the way the
// first start does, changed and read back by a second instance. The same bytes as a database
// file take the path of a damaged store.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "store/config_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("mw-fuzz-store-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The first three bytes pick where the four files split the rest.
  const std::size_t body = size - 3;
  std::size_t cuts[5] = {0, data[0] * body / 255, data[1] * body / 255, data[2] * body / 255, body};
  std::sort(cuts, cuts + 5);
  const char* names[4] = {"Data.bin", "profile.bin", "macro.bin", "gun.bin"};
  for (int i = 0; i < 4; ++i)
    std::ofstream(dir / names[i], std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 3 + cuts[i]), static_cast<std::streamsize>(cuts[i + 1] - cuts[i]));
  mw::DeviceSettings settings;
  settings.sensor = mw::FindSensor(3370);
  {
    mw::ConfigStore store(dir, settings);
    (void)store.Open();
    if (store.unavailable_reason().empty()) {
      (void)store.CurrentProfile();
      (void)store.Commit(mw::kAllStoreFiles, [](mw::ConfigStore& s) {
        for (int m = -1; m <= static_cast<int>(s.macros.size()); ++m) (void)s.SyncMacroIntoProfiles(m, 0, false);
        if (!s.guns.empty()) (void)s.SyncGunIntoProfiles(0, 0, false);
        if (!s.macros.empty()) (void)s.RemoveMacro(0, 0);
      });
      mw::ConfigStore other(dir, settings);
      (void)other.Open();
      if (other.profiles.size() != store.profiles.size() || other.macros.size() != store.macros.size()) __builtin_trap();
    }
  }
  for (const char* name : names) fs::remove(dir / name);
  fs::remove(dir / mw::kStoreDatabaseFile);
  std::ofstream(dir / mw::kStoreDatabaseFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  {
    mw::ConfigStore store(dir, settings);
    (void)store.Open();
    if (store.unavailable_reason().empty()) (void)store.CurrentProfile();
  }
  fs::remove_all(dir);
  return 0;
}
