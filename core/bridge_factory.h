#pragma once
// Picks the device backend: MOUSEWRIGHT_DEVICE = hid | emulator | auto (default auto, which
// is the real mouse when present and otherwise no device, waiting for one to arrive).
#include <memory>
#include <string>

#include "catalogue/device_database.h"
#include "catalogue/device_settings.h"
#include "config/result.h"
#include "device/hid_bridge.h"

namespace mw {

Result<std::unique_ptr<HidBridge>> CreateBridge(const std::string& choice, const DeviceSettings& settings);
// The same, with the choice taken from the environment.
Result<std::unique_ptr<HidBridge>> CreateBridgeFromEnvironment(const DeviceSettings& settings);

// The id pairs of the attached hidraw devices.
std::vector<DeviceIds> AttachedDeviceIds();
// The device description: the portable Data.ini, else the database's model that is attached
// (none is looked for with the emulator), else its first model.
ChosenDevice ChooseDeviceFromEnvironment(const StoreLocation& location, const DeviceDatabase& database);

}  // namespace mw
