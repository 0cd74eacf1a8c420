/*
 * Turns the MOUSEWRIGHT_DEVICE choice into a HID bridge, either an emulated mouse or the hidapi
 * backend, and picks the device description from the store location and the device database. When
 * the variable is unset, "auto" is used. The attached hidraw devices are listed only when the
 * emulator is not chosen.
 */
#include "core/bridge_factory.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/emulator/mouse_emulator.h"
#include "platform/hid/hidapi_bridge.h"
#include "platform/hid/hidraw_sysfs.h"

namespace mw {

Result<std::unique_ptr<HidBridge>> CreateBridge(const std::string& choice, const DeviceSettings& settings) {
  if (choice == "emulator") {
    auto emulator = std::make_unique<MouseEmulator>();
    // The emulated mouse runs the firmware Data.ini expects, so it is never offered a flash.
    if (settings.ver_h >= 0 && settings.ver_l >= 0)
      emulator->SetFirmwareVersion(static_cast<std::uint8_t>(settings.ver_h), static_cast<std::uint8_t>(settings.ver_l));
    return std::unique_ptr<HidBridge>(std::move(emulator));
  }
  // "hid", "auto" and the empty string all give the same hidapi backend here.
  if (choice == "hid" || choice == "auto" || choice.empty()) return std::unique_ptr<HidBridge>(std::make_unique<HidapiBridge>());
  return Error{"MOUSEWRIGHT_DEVICE must be hid, emulator or auto, not '" + choice + "'"};
}

Result<std::unique_ptr<HidBridge>> CreateBridgeFromEnvironment(const DeviceSettings& settings) {
  const char* choice = std::getenv("MOUSEWRIGHT_DEVICE");
  return CreateBridge(choice ? choice : "auto", settings);
}

std::vector<DeviceIds> AttachedDeviceIds() {
  std::vector<DeviceIds> ids;
  for (const HidrawNode& node : ListHidrawNodes()) {
    const DeviceIds id{node.vendor_id, node.product_id};
    // Keeps one entry per vendor and product pair, in first-seen order, so a mouse with several
    // hidraw nodes is listed once.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

ChosenDevice ChooseDeviceFromEnvironment(const StoreLocation& location, const DeviceDatabase& database) {
  const char* choice = std::getenv("MOUSEWRIGHT_DEVICE");
  const bool emulated = choice && std::string_view(choice) == "emulator";
  // With the emulator, an empty attached list keeps ChooseDevice from matching a real model that
  // happens to be plugged in.
  const std::vector<DeviceIds> attached = emulated ? std::vector<DeviceIds>{} : AttachedDeviceIds();
  return ChooseDevice(location, database, attached);
}

}  // namespace mw
