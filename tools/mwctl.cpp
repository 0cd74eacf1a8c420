// mwctl: the scripting and bug-report front end over the same libraries as the window.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "config/device_settings.h"
#include "config/store_location.h"
#include "device/apply.h"
#include "device/device_link.h"
#include "device/firmware_check.h"
#include "platform/hid/bridge_factory.h"

namespace {

using mw::ConfigStore;
using mw::StoreLocation;

constexpr const char* kUsage =
    "usage: mwctl [--dir DIR] COMMAND [ARGS]\n"
    "\n"
    "  --dir DIR   folder holding Data.ini and Data/ (default: beside the program,\n"
    "              or the user's data directory for an installed program)\n"
    "\n"
    "commands:\n"
    "  status            device backend, connection, firmware version, current profile\n"
    "  apply [--trace]   write the current profile to the mouse and save the store\n"
    "  help [COMMAND]    this text, or a command's own help\n"
    "\n"
    "The device backend is chosen by MOUSEWRIGHT_DEVICE=hid|emulator|auto (default auto:\n"
    "the real mouse when attached).\n";

constexpr const char* kStatusHelp =
    "usage: mwctl [--dir DIR] status\n"
    "\n"
    "Prints the device backend, whether the mouse is connected, its firmware version, the\n"
    "store location and the current profile. Exits 0 when the store loads, whether or not a\n"
    "mouse is connected.\n";

constexpr const char* kApplyHelp =
    "usage: mwctl [--dir DIR] apply [--trace]\n"
    "\n"
    "Writes the current profile to the mouse (the state sync first, then every setting,\n"
    "the button table and the macro blocks) and saves Data.bin and profile.bin. Progress goes\n"
    "to standard error. With --trace every transfer and wait is printed on standard output,\n"
    "one a line, in order:\n"
    "  SET <16 hex>                 a command (feature report)\n"
    "  GET <16 hex out> <16 hex in> a read, or GET <16 hex out> FAIL when it failed\n"
    "  OUT <64 hex>                 a payload (output report)\n"
    "  WAIT <ms>                    a pause\n"
    "A failed SET or OUT ends in \" FAIL\". Exits 0 only when the mouse took the whole profile\n"
    "and the store was saved.\n";

struct Context {
  StoreLocation location;
  mw::DeviceSettings settings;
  std::unique_ptr<ConfigStore> store;
};

Context Load(const std::string& dir) {
  Context c;
  c.location = dir.empty() ? mw::ResolveStoreLocation(mw::ExecutableDir(), mw::UserDirsFromEnvironment())
                           : mw::StoreLocationInFolder(dir);
  c.settings = mw::ReadDeviceSettings(mw::IniFile::Load(c.location.ini_path));
  c.store = std::make_unique<ConfigStore>(c.location.data_dir, c.settings.sensor_model);
  std::vector<std::string> warnings = c.store->LoadTemplate(c.location.template_path);
  auto add = [&](std::vector<std::string> w) { warnings.insert(warnings.end(), w.begin(), w.end()); };
  add(c.store->LoadAppState());
  add(c.store->LoadAll());
  for (const auto& w : warnings) std::cerr << "mwctl: warning: " << w << '\n';
  return c;
}

std::unique_ptr<mw::DeviceLink> OpenDevice(const Context& c, std::string& error) {
  auto bridge = mw::CreateBridgeFromEnvironment(c.settings);
  if (!bridge) {
    error = bridge.error();
    return nullptr;
  }
  auto link = std::make_unique<mw::DeviceLink>(std::move(bridge).value());
  link->Start(c.settings.vendor_id, c.settings.product_id);
  return link;
}

std::string ConnectionText(const mw::DeviceLink& link) {
  if (link.connected() == mw::DeviceLink::kConnected) return "connected";
  if (link.last_open_result() == mw::OpenResult::kNoPermission)
    return "found, but this user may not open it (install the udev rule, see the README)";
  return "not connected";
}

std::string ProfileName(const ConfigStore& store) { return mw::ToUtf8(mw::GetText(store.CurrentProfile().name)); }

int Status(const std::string& dir) {
  Context c = Load(dir);
  std::string error;
  auto link = OpenDevice(c, error);
  if (!link) {
    std::cerr << "mwctl: " << error << '\n';
    return 2;
  }
  std::printf("device: %s, %s (id %04x:%04x)\n", link->bridge().BackendName().c_str(), ConnectionText(*link).c_str(),
              c.settings.vendor_id, c.settings.product_id);
  if (link->connected() == mw::DeviceLink::kConnected) {
    if (auto v = mw::ReadFirmwareVersion(*link))
      std::printf("firmware: %02x.%02x\n", v->high, v->low);
    else
      std::printf("firmware: the mouse did not answer\n");
  }
  std::printf("store: %s\n", c.location.data_dir.c_str());
  std::printf("settings: %s (sensor %d)\n", c.location.ini_path.c_str(), c.settings.sensor_model);
  std::printf("profiles: %zu, current: %d \"%s\"\n", c.store->profiles.size(), c.store->current_profile(),
              ProfileName(*c.store).c_str());
  std::printf("macros: %zu entries, guns: %zu entries\n", c.store->macros.size(), c.store->guns.size());
  return 0;
}

int Apply(const std::string& dir, bool trace) {
  Context c = Load(dir);
  std::string error;
  auto link = OpenDevice(c, error);
  if (!link) {
    std::cerr << "mwctl: " << error << '\n';
    return 2;
  }
  std::fprintf(stderr, "Applying profile \"%s\" to the %s...\n", ProfileName(*c.store).c_str(),
               link->bridge().IsEmulated() ? "emulated mouse" : "mouse");
  const auto start = std::chrono::steady_clock::now();
  mw::TraceSink sink;
  if (trace) sink = [](const mw::TraceEvent& e) { std::printf("%s\n", mw::FormatTrace(e).c_str()); };
  const mw::ApplyOutcome outcome = mw::ApplyCurrentProfile(*link, *c.store, c.settings, sink);
  std::fflush(stdout);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (!outcome.ok()) {
    std::fprintf(stderr, "mwctl: apply failed: %s\n", outcome.detail.c_str());
    if (link->last_open_result() == mw::OpenResult::kNoPermission)
      std::fprintf(stderr, "mwctl: the mouse is attached but this user may not open it\n");
    return 1;
  }
  std::fprintf(stderr, "Done: %d transfers in %lld ms; the store is saved.\n", outcome.run.transfers,
               static_cast<long long>(ms.count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::vector<std::string> args;
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dir") == 0) {
      if (i + 1 >= argc) {
        std::fputs("mwctl: --dir needs a folder\n", stderr);
        return 2;
      }
      dir = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      help = true;
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (!args.empty() && args[0] == "help") {
    help = true;
    args.erase(args.begin());
  }
  const std::string command = args.empty() ? "" : args[0];
  if (help) {
    std::fputs(command == "status" ? kStatusHelp : command == "apply" ? kApplyHelp : kUsage, stdout);
    return 0;
  }
  if (command == "status" && args.size() == 1) return Status(dir);
  if (command == "apply" && (args.size() == 1 || (args.size() == 2 && args[1] == "--trace")))
    return Apply(dir, args.size() == 2);
  if (command.empty())
    std::fputs(kUsage, stderr);
  else
    std::fprintf(stderr, "mwctl: unknown command or arguments: %s\n%s", command.c_str(), kUsage);
  return 2;
}
