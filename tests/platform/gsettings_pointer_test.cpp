// Pointer settings are reported applied only when the desktop's settings store kept them.
#include "platform/pointer/gsettings_pointer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace mw {
namespace {

// Without a session bus the settings store cannot keep anything: every setting is refused,
// whether or not the desktop has a key for it, and nothing is written (dconf would complain on
// stderr for each write it could not hand on).
TEST(GSettingsPointer, WithoutASessionBusNothingIsReportedApplied) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mousewright-test-bus", 1);
  ::setenv("GSETTINGS_BACKEND", "dconf", 1);
  GSettingsPointer pointer(std::string("GNOME"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pointer.SetSpeed(12));
  EXPECT_FALSE(pointer.SetAcceleration(true));
  EXPECT_FALSE(pointer.SetDoubleClickTime(400));
  EXPECT_FALSE(pointer.SetWheelScrollLines(3));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(GSettingsPointer, OnlyDesktopsThatReadGnomesSchemaAreWritten) {
  const std::pair<const char*, bool> cases[] = {{"GNOME", true},   {"ubuntu:GNOME", true}, {"gnome-classic:GNOME", true},
                                                {"Budgie:GNOME", true}, {"Unity", true},   {"sway", false},
                                                {"KDE", false},    {"XFCE", false},        {"X-Cinnamon", false},
                                                {"", false},       {"GNOMEISH", false},    {":", false}};
  for (const auto& [desktop, reads] : cases) EXPECT_EQ(DesktopReadsGnomePointerSettings(desktop), reads) << desktop;
  // Where the desktop does not read it nothing is written or claimed, whatever the bus says.
  GSettingsPointer sway(std::string("sway"));
  EXPECT_FALSE(sway.desktop_reads());
  EXPECT_FALSE(sway.Probe().any());
  EXPECT_FALSE(sway.SetSpeed(12));
  EXPECT_FALSE(sway.SetAcceleration(true));
  EXPECT_FALSE(sway.SetDoubleClickTime(400));
}

}  // namespace
}  // namespace mw
