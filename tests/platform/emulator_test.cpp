/*
 * Checks the mouse emulator against what the protocol code expects of it. The tests cover
 * checksums, state and version reads, payload announcements, injected failures and unplugs, and
 * the events the emulator raises. End to end, a full apply plan run through RunTransfers must
 * leave its button table and macro blocks exactly as the encoder builds them. A last test checks
 * ParseEventReport on raw input reports.
 */
#include "platform/emulator/mouse_emulator.h"

#include <gtest/gtest.h>

#include "device/protocol.h"
#include "device/transfer_runner.h"
#include "platform/hid/event_report.h"
#include "tests/device/fixtures.h"

namespace mw {
namespace {

class EmulatorTest : public ::testing::Test {
 protected:
  // The device monitor is opened first so that the removal raised by an unplug lands in events. A
  // report device that fails to open stops each test here.
  void SetUp() override {
    mouse.OpenDevMonitor([this](const DeviceEvent& e) { events.push_back(e); });
    mouse.OpenFeatureDevice();
    ASSERT_EQ(mouse.OpenReportDevice(), OpenResult::kOpened);
  }
  MouseEmulator mouse;
  std::vector<DeviceEvent> events;
};

TEST_F(EmulatorTest, RefusesABadChecksumLikeTheMouse) {
  FeatureReport bad = Command(0x02, {2});
  // Flipping one bit of byte 7 breaks the checksum. The command is refused and counted, and
  // button_set keeps its starting value of 1.
  bad[7] ^= 1;
  EXPECT_FALSE(mouse.SetFeature(bad));
  EXPECT_EQ(mouse.state().bad_checksums, 1);
  EXPECT_EQ(mouse.state().button_set, 1);
  EXPECT_TRUE(mouse.SetFeature(Command(0x02, {2})));
  EXPECT_EQ(mouse.state().button_set, 2);
}

TEST_F(EmulatorTest, AnswersTheStateAndVersionReads) {
  mouse.SetFirmwareVersion(3, 7);
  // Bytes 1 and 2 of the 0x80 reply carry the version set above, with a valid checksum. An id such
  // as 0x42 gets no answer.
  FeatureReport version{0x80};
  ASSERT_TRUE(mouse.GetFeature(version));
  EXPECT_EQ(version[1], 3);
  EXPECT_EQ(version[2], 7);
  EXPECT_TRUE(ChecksumValid(version));
  FeatureReport other{0x42};
  EXPECT_FALSE(mouse.GetFeature(other));
}

TEST_F(EmulatorTest, PayloadsMustBeAnnouncedAndDelivered) {
  OutputReport payload{};
  EXPECT_FALSE(mouse.WriteUsb(payload));  // nothing announced it
  EXPECT_TRUE(mouse.SetFeature(Command(0x12, {1, 0x40})));
  EXPECT_TRUE(mouse.WriteUsb(payload));
  // The write taken after the announcement still leaves one payload owed. This command is accepted
  // but counted as an error, which makes two with the earlier unannounced write.
  EXPECT_TRUE(mouse.SetFeature(Command(0x08, {0xAA, 0xCC, 0xEE})));  // one payload still owed
  EXPECT_EQ(mouse.state().protocol_errors, 2);
}

TEST_F(EmulatorTest, FailsOnRequest) {
  // The second transfer from here is refused and changes nothing, so report_interval comes from
  // the third command.
  mouse.RefuseTransfer(2);
  EXPECT_TRUE(mouse.SetFeature(Command(0x01, {4})));
  EXPECT_FALSE(mouse.SetFeature(Command(0x01, {8})));
  EXPECT_TRUE(mouse.SetFeature(Command(0x01, {1})));
  EXPECT_EQ(mouse.state().report_interval, 1);

  mouse.FailReads(true);
  FeatureReport read{0x8B};
  EXPECT_FALSE(mouse.GetFeature(read));
  mouse.FailReads(false);

  // The next transfer unplugs the mouse. It fails, the monitor reports one removal, and the report
  // device can no longer be found.
  mouse.UnplugBeforeTransfer(1);
  EXPECT_FALSE(mouse.SetFeature(Command(0x01, {2})));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, DeviceEvent::Kind::kRemoved);
  EXPECT_EQ(mouse.OpenReportDevice(), OpenResult::kNotFound);
}

TEST_F(EmulatorTest, RaisesTheMouseOwnEvents) {
  mouse.SimulateDpiLevel(3);
  mouse.SimulateReportRate(4);
  mouse.SimulateButtonSet(2);
  ASSERT_EQ(events.size(), 3u);
  // Only the high byte of each code is checked: 0x07 for a level change and 0x05 for a report
  // rate.
  EXPECT_EQ(events[0].code & 0xFF00, 0x0700);
  EXPECT_EQ(events[0].value, 3);
  EXPECT_EQ(events[1].code & 0xFF00, 0x0500);
  EXPECT_EQ(events[2].value, 2);
}

// The encoder and the emulator read the same wire description; this is where they must also
// agree on where every slot and every block lands, up to the last macro block.
TEST_F(EmulatorTest, AFullApplyLeavesEveryTableWhereTheEncoderPutIt) {
  ProfileRecord p = test::DefaultProfile();
  // One more macro button than there are blocks, in both sets, each macro different.
  for (std::size_t k = 0; k <= wire::kMacroBlocks; ++k) {
    // The first six macros take slots 2 to 7 of the first set and the rest take slot k of the
    // second set. With kMacroBlocks + 1 macros the last one gets no block, so MacroButtons must
    // list exactly kMacroBlocks buttons.
    const std::size_t slot = k < 6 ? k + 2 : k + wire::kSlotsPerSet;
    const auto key = static_cast<std::uint8_t>(4 + k);
    test::GiveMacro(p.buttons[slot], static_cast<std::uint16_t>(k + 1), {test::Press(key, 10), test::Release(key, 10)});
  }
  const DeviceSettings settings = test::ShippedSettings();
  const TransferPlan plan = BuildFullApplyPlan(p, settings);

  // The sleep callback does nothing, so the run never waits between transfers.
  const RunReport run = RunTransfers(mouse, plan, [](std::chrono::milliseconds) {});
  EXPECT_EQ(run.failed, 0);
  const EmulatorState s = mouse.state();
  EXPECT_EQ(s.protocol_errors, 0);
  EXPECT_EQ(s.bad_checksums, 0);
  EXPECT_EQ(s.finish_commands, 1);
  const ButtonTable table = EncodeButtonTable(p, settings);
  for (std::size_t slot = 0; slot < wire::kButtonSlots; ++slot) EXPECT_EQ(s.button_table[slot], table[slot]) << slot;
  const std::vector<std::size_t> macro_buttons = MacroButtons(p);
  ASSERT_EQ(macro_buttons.size(), wire::kMacroBlocks);
  EXPECT_EQ(s.macro_blocks_written.size(), wire::kMacroBlocks);
  for (std::size_t k = 0; k < wire::kMacroBlocks; ++k)
    EXPECT_EQ(s.macro_blocks[k], EncodeMacroBlock(p.buttons[macro_buttons[k]])) << "block " << k + 1;
}

TEST(EventReport, LayoutOfTheMouseInputReport) {
  // Code 0x0700 comes from byte 1 and the value 3 from byte 3. A report with another first byte,
  // or cut to three bytes, yields nothing.
  const std::uint8_t dpi[] = {0xA0, 0x07, 0x00, 0x03, 0, 0, 0, 0};
  const auto event = ParseEventReport(dpi);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->code, 0x0700);
  EXPECT_EQ(event->value, 3);
  const std::uint8_t motion[] = {0x01, 0x00, 0x05, 0xFB};
  EXPECT_FALSE(ParseEventReport(motion));
  EXPECT_FALSE(ParseEventReport(std::span(dpi, 3)));
}

}  // namespace
}  // namespace mw
