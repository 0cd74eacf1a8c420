// Data.ini as anyone may have edited it.
#include <cstdint>
#include <string_view>

#include "catalogue/device_settings.h"

// Turns any bytes into an IniFile, then reads device settings and one string from it; results are
// discarded, and only a crash fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const mw::IniFile ini = mw::IniFile::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)mw::ReadDeviceSettings(ini);
  (void)ini.GetString("Default", "VID");
  return 0;
}
