#pragma once
// Known mice as data: one file per model in Data.ini's format plus a display name
// ([Default] Name=). The installed files come with the program; a file in the user's
// config folder (~/.config/mousewright/devices/) adds a model or replaces the installed
// one with the same ids, so a rebranded mouse of the same family works by adding a file.
// A Data.ini beside the program (a portable copy) still decides on its own.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "catalogue/device_settings.h"
#include "config/store_location.h"

namespace mw {

struct DeviceIds {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  bool operator==(const DeviceIds&) const = default;
};

struct DeviceModel {
  std::string name;  // display name; the file name when the file gives none
  std::filesystem::path file;
  bool from_user = false;  // read from the user's folder
  DeviceSettings settings;
  DeviceIds ids() const { return {settings.vendor_id, settings.product_id}; }
};

struct DeviceDatabase {
  std::vector<DeviceModel> models;    // user models first, then installed ones; ids unique
  std::vector<std::string> problems;  // files skipped, and why
  const DeviceModel* Find(DeviceIds ids) const;
};

// The folders read, the user's first: $XDG_CONFIG_HOME/mousewright/devices (or
// ~/.config/...), then devices/ beside the program (build tree, unpacked copy) or under
// the installation's share folder.
struct DeviceDatabaseDirs {
  std::filesystem::path user;
  std::filesystem::path installed;
};
DeviceDatabaseDirs DeviceDatabaseDirsFor(const std::filesystem::path& exe_dir, const std::string& xdg_config_home,
                                         const std::string& home);
DeviceDatabaseDirs DeviceDatabaseDirsFromEnvironment(const std::filesystem::path& exe_dir);

DeviceDatabase LoadDeviceDatabase(const DeviceDatabaseDirs& dirs);

// What the program configures, and where that came from.
struct ChosenDevice {
  enum class Source { kPortableIni, kAttachedModel, kDefaultModel, kNone };
  Source source = Source::kNone;
  std::string name;
  std::filesystem::path file;  // empty for kNone
  DeviceSettings settings;
};

// The portable Data.ini when there is one; else the first known model that is attached;
// else the first known model (the user's before the installed), waited for.
ChosenDevice ChooseDevice(const StoreLocation& location, const DeviceDatabase& database,
                          std::span<const DeviceIds> attached);

std::string DescribeSource(const ChosenDevice& chosen);

}  // namespace mw
