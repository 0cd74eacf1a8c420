#include "core/bridge_factory.h"

#include <cstdlib>

#include "platform/emulator/mouse_emulator.h"
#include "platform/hid/hidapi_bridge.h"

namespace mw {

Result<std::unique_ptr<HidBridge>> CreateBridge(const std::string& choice, const DeviceSettings& settings) {
  if (choice == "emulator") {
    auto emulator = std::make_unique<MouseEmulator>();
    // The emulated mouse runs the firmware Data.ini expects, so it is never offered a flash.
    if (settings.ver_h >= 0 && settings.ver_l >= 0)
      emulator->SetFirmwareVersion(static_cast<std::uint8_t>(settings.ver_h), static_cast<std::uint8_t>(settings.ver_l));
    return std::unique_ptr<HidBridge>(std::move(emulator));
  }
  if (choice == "hid" || choice == "auto" || choice.empty()) return std::unique_ptr<HidBridge>(std::make_unique<HidapiBridge>());
  return Error{"MOUSEWRIGHT_DEVICE must be hid, emulator or auto, not '" + choice + "'"};
}

Result<std::unique_ptr<HidBridge>> CreateBridgeFromEnvironment(const DeviceSettings& settings) {
  const char* choice = std::getenv("MOUSEWRIGHT_DEVICE");
  return CreateBridge(choice ? choice : "auto", settings);
}

}  // namespace mw
