// Build step: writes the template profile Default.pbin for the sensor that Data.ini names.
#include <cstdio>

#include "catalogue/device_settings.h"
#include "catalogue/profile_defaults.h"
#include "config/store_files.h"

// Exactly two arguments are required; any other count prints the usage line and exits with 2,
// which tells a wrong call apart from a failed write (exit 1).
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_template DATA.INI OUTPUT.pbin\n", stderr);
    return 2;
  }
  const mw::DeviceSettings settings = mw::ReadDeviceSettings(mw::IniFile::Load(argv[1]));
  // The profile starts value-initialized and is filled from the Data.ini settings; the name is set
  // afterwards, so the stored name is always "Default".
  mw::ProfileRecord profile{};
  mw::BuildDefaultProfile(profile, settings);
  mw::SetText(profile.name, u"Default");
  const mw::Status written = mw::WriteFileAtomically(argv[2], mw::EncodeToBytes(profile));
  if (!written) {
    std::fprintf(stderr, "make_template: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}
