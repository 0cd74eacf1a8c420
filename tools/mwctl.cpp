// mwctl: the scripting and bug-report front end over the same libraries as the window.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "config/device_settings.h"
#include "config/store_location.h"

namespace {

using mw::ConfigStore;
using mw::StoreLocation;

struct Options {
  std::string dir;
  std::vector<std::string> args;
};

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: mwctl [--dir DIR] COMMAND [ARGS]\n"
      "\n"
      "  --dir DIR   folder holding Data.ini and Data/ (default: beside the program,\n"
      "              or the user's data directory for an installed program)\n"
      "\n"
      "commands:\n"
      "  status      store location, profiles and the current profile\n"
      "  help        this text\n",
      out);
}

StoreLocation Locate(const Options& o) {
  return o.dir.empty() ? mw::ResolveStoreLocation(mw::ExecutableDir(), mw::UserDirsFromEnvironment())
                       : mw::StoreLocationInFolder(o.dir);
}

int Status(const Options& o) {
  const StoreLocation loc = Locate(o);
  const mw::DeviceSettings settings = mw::ReadDeviceSettings(mw::IniFile::Load(loc.ini_path));
  ConfigStore store(loc.data_dir, settings.sensor_model);
  for (const auto& w : store.LoadAppState()) std::cerr << "warning: " << w << '\n';
  for (const auto& w : store.LoadAll()) std::cerr << "warning: " << w << '\n';
  std::printf("store: %s\n", loc.data_dir.c_str());
  std::printf("settings: %s (sensor %d, id %04x:%04x)\n", loc.ini_path.c_str(), settings.sensor_model,
              settings.vendor_id, settings.product_id);
  std::printf("profiles: %zu, current: %d \"%s\"\n", store.profiles.size(), store.current_profile(),
              mw::ToUtf8(mw::GetText(store.CurrentProfile().name)).c_str());
  std::printf("macros: %zu entries, guns: %zu entries\n", store.macros.size(), store.guns.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      options.dir = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintUsage(stdout);
      return 0;
    } else {
      options.args.emplace_back(argv[i]);
    }
  }
  if (options.args.empty()) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string& command = options.args[0];
  if (command == "help") {
    PrintUsage(stdout);
    return 0;
  }
  if (command == "status") return Status(options);
  std::fprintf(stderr, "mwctl: unknown command '%s'\n", command.c_str());
  PrintUsage(stderr);
  return 2;
}
