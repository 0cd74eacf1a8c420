/*
 * Tests run CheckFirmware against an emulated mouse whose reported version they set. The user's
 * answer and the updater launch are replaced by callbacks that record what was asked and started.
 * A version equal to the settings' expected one continues silently, while any other version asks,
 * and a yes starts Update/FirmLoader under the install directory. A last test starts a real script
 * through StartDetached and polls for the file it creates.
 */
#include "device/firmware_check.h"

#include <gtest/gtest.h>

#include "platform/emulator/mouse_emulator.h"
#include "platform/process.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {

class FirmwareTest : public ::testing::Test {
 protected:
  FirmwareTest() {
    auto owned = std::make_unique<MouseEmulator>();
    mouse = owned.get();
    link = std::make_unique<DeviceLink>(std::move(owned), [](auto) {});
    link->Start(0x1209, 0x4D57);
    // The shipped settings expect version 1.0, so this base case continues without asking, as the
    // first test checks.
    mouse->SetFirmwareVersion(1, 0);
  }

  // asked counts the questions and each one returns answer_ok. The launcher records the path and
  // returns start_result, and the update test shows that a default Status counts as a successful
  // start.
  FirmwareCheck Check(const DeviceSettings& s, bool answer_ok) {
    return CheckFirmware(
        *link, s, "/opt/mw",
        [&] {
          ++asked;
          return answer_ok;
        },
        [&](const std::filesystem::path& p) -> Status {
          started = p;
          return start_result;
        });
  }

  MouseEmulator* mouse = nullptr;
  std::unique_ptr<DeviceLink> link;
  int asked = 0;
  std::filesystem::path started;
  Status start_result;
};

TEST_F(FirmwareTest, ExpectedVersionContinuesWithoutAsking) {
  const FirmwareCheck c = Check(test::ShippedSettings(), true);
  EXPECT_EQ(c.decision, FirmwareCheck::Decision::kContinue);
  EXPECT_EQ(asked, 0);
  ASSERT_TRUE(c.reported);
  EXPECT_EQ(c.reported->high, 1);
}

TEST_F(FirmwareTest, AnyDifferenceOffersTheUpdate) {
  mouse->SetFirmwareVersion(2, 0);  // newer counts as different too
  EXPECT_EQ(Check(test::ShippedSettings(), false).decision, FirmwareCheck::Decision::kContinue);
  EXPECT_EQ(asked, 1);
  // A no answer never calls the launcher.
  EXPECT_TRUE(started.empty());

  const FirmwareCheck ok = Check(test::ShippedSettings(), true);
  EXPECT_EQ(ok.decision, FirmwareCheck::Decision::kUpdaterStarted);
  EXPECT_EQ(started, std::filesystem::path("/opt/mw/Update/FirmLoader"));
}

TEST_F(FirmwareTest, ToolThatCannotStartIsReportedAndTheProgramGoesOn) {
  mouse->SetFirmwareVersion(0, 9);
  start_result = Error{"missing"};
  const FirmwareCheck c = Check(test::ShippedSettings(), true);
  EXPECT_EQ(c.decision, FirmwareCheck::Decision::kContinue);
  EXPECT_NE(c.error.find("FirmLoader"), std::string::npos);
}

TEST_F(FirmwareTest, NoExpectedVersionOrNoAnswerOffersNothing) {
  DeviceSettings none = test::ShippedSettings();
  // -1 in both parts means no version is expected, so the check continues without asking even
  // though 1.0 is reported.
  none.ver_h = none.ver_l = -1;
  EXPECT_EQ(Check(none, true).decision, FirmwareCheck::Decision::kContinue);
  mouse->SetFirmwareVersion(7, 7);
  // With reads failing no version is reported, and nothing is asked even though 7.7 differs from
  // the expected one.
  mouse->FailReads(true);
  EXPECT_FALSE(Check(test::ShippedSettings(), true).reported);
  EXPECT_EQ(asked, 0);
}

TEST(StartDetached, MissingProgramIsAnErrorAndARealOneStarts) {
  test::TempDir dir;
  EXPECT_FALSE(StartDetached(dir / "Update" / "FirmLoader").ok());
  const auto script = dir / "tool.sh";
  test::WriteText(script, "#!/bin/sh\ntouch \"$0.ran\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ASSERT_TRUE(StartDetached(script).ok());
  // The program runs detached, so the test polls up to 100 times at 20 ms for the marker file the
  // script creates beside itself.
  for (int i = 0; i < 100 && !std::filesystem::exists(dir / "tool.sh.ran"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(std::filesystem::exists(dir / "tool.sh.ran"));
}

}  // namespace
}  // namespace mw
