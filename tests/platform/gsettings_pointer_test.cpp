// Pointer settings are reported applied only when the desktop's settings store kept them.
#include "platform/pointer/gsettings_pointer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mw {
namespace {

// Without a session bus the settings store cannot keep anything: every setting is refused,
// whether or not the desktop has a key for it.
TEST(GSettingsPointer, WithoutASessionBusNothingIsReportedApplied) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mousewright-test-bus", 1);
  ::setenv("GSETTINGS_BACKEND", "dconf", 1);
  GSettingsPointer pointer;
  EXPECT_FALSE(pointer.SetSpeed(12));
  EXPECT_FALSE(pointer.SetAcceleration(true));
  EXPECT_FALSE(pointer.SetDoubleClickTime(400));
  EXPECT_FALSE(pointer.SetWheelScrollLines(3));
}

}  // namespace
}  // namespace mw
