// Exchange files (.pbin, .mbin, .mbins, .gbin, .gbins) as a user might hand them in: read,
// checked, and an accepted profile encoded for the mouse.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "store/library_files.h"
#include "store/profiles.h"
#include "device/protocol.h"

namespace {

std::filesystem::path Scratch(const char* suffix) {
  return std::filesystem::temp_directory_path() / ("mw-fuzz-" + std::to_string(::getpid()) + suffix);
}

void Write(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = Scratch(".bin");
  Write(file, data, size);
  if (auto profile = mw::ReadProfileFile(file)) {
    for (int sensor : {3335, 3370, 3050, 3325}) {
      mw::ProfileRecord p = *profile;
      mw::DeviceSettings settings;
      settings.sensor = mw::FindSensor(sensor);
      settings.lift_off_enabled = 1;
      for (auto& b : settings.ini_button_defaults) b[4] = 1;
      (void)mw::SanitizeForeignProfile(p, settings);
      (void)mw::BuildFullApplyPlan(p, settings);
      // Unsanitised bytes must be encodable too: the encoder never reads past its tables.
      (void)mw::BuildFullApplyPlan(*profile, settings);
    }
  }
  (void)mw::ReadItemFile<mw::MacroRecord>(file);
  (void)mw::ReadItemFile<mw::GunRecord>(file);
  if (auto macros = mw::ReadFolderFile<mw::MacroRecord>(file)) {
    for (const auto& m : *macros) (void)mw::MacroEncodedSize(std::span(m.actions).first(m.action_count));
  }
  (void)mw::ReadFolderFile<mw::GunRecord>(file);
  std::filesystem::remove(file);
  return 0;
}
