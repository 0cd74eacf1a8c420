// Store files as a crash, a full disk or another program may leave them: the input is cut
// into Data.bin, profile.bin, macro.bin and gun.bin, then loaded the way start-up does.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "config/config_store.h"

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
  mw::ConfigStore store(dir, settings);
  (void)store.LoadAppState();
  (void)store.LoadAll();
  (void)store.CurrentProfile();
  for (int m = -1; m <= static_cast<int>(store.macros.size()); ++m) (void)store.SyncMacroIntoProfiles(m, 0, false);
  if (!store.guns.empty()) (void)store.SyncGunIntoProfiles(0, 0, false);
  if (!store.macros.empty()) (void)store.RemoveMacro(0, 0);
  fs::remove_all(dir);
  return 0;
}
