#include "platform/hid/hidapi_bridge.h"

#include <gtest/gtest.h>

#include "device/device_link.h"
#include "core/bridge_factory.h"

namespace mw {
namespace {

// No mouse with the test ids is attached here: the real backend must fail cleanly.
TEST(HidapiBridge, WithoutTheMouseNothingOpensAndNothingIsSent) {
  constexpr std::uint16_t kVid = 0x1209, kPid = 0x0FFE;
  EXPECT_FALSE(HidapiBridge::DevicePresent(kVid, kPid));
  DeviceLink link(std::make_unique<HidapiBridge>(), [](auto) {});
  EXPECT_EQ(link.Start(kVid, kPid), OpenResult::kNotFound);
  EXPECT_EQ(link.connected(), DeviceLink::kNeverFound);
  FeatureReport read{0x8B};
  EXPECT_FALSE(link.bridge().GetFeature(read));
  EXPECT_FALSE(link.bridge().SetFeature(FeatureReport{}));
  EXPECT_FALSE(link.bridge().WriteUsb(OutputReport{}));
  EXPECT_FALSE(link.bridge().IsEmulated());
}

TEST(BridgeFactory, ChoosesTheBackendByName) {
  const DeviceSettings settings;
  auto emulator = CreateBridge("emulator", settings);
  ASSERT_TRUE(emulator.ok());
  EXPECT_TRUE(emulator.value()->IsEmulated());
  auto automatic = CreateBridge("auto", settings);
  ASSERT_TRUE(automatic.ok());
  EXPECT_EQ(automatic.value()->BackendName(), "hidapi");
  EXPECT_FALSE(CreateBridge("usb", settings).ok());
}

}  // namespace
}  // namespace mw
