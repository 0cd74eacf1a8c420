/*
 * Tests drive a DeviceLink over an emulated mouse. They cover connection state, device reports,
 * full profile applies and trace output, checking each against the emulator's recorded state and
 * the files the ConfigStore saves. The LinkTest fixture hands the emulator to the link but keeps a
 * raw pointer to it, so tests can unplug it, refuse transfers or read its state. The link's wait
 * callback only adds to a counter. Each fixture builds a new store in a temporary directory from
 * the shipped settings, so every test starts from the same saved content.
 */
#include "device/device_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/apply.h"
#include "platform/emulator/mouse_emulator.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {
using namespace std::chrono_literals;

// A link to an emulated mouse whose waits are only counted, so the tests run at full speed.
class LinkTest : public ::testing::Test {
 protected:
  // Waits the link asks for are summed in milliseconds into slept instead of being slept, so tests
  // can assert exact wait totals. The store is loaded before any test reads CurrentProfile, and
  // the load results are ignored.
  LinkTest() {
    auto owned = std::make_unique<MouseEmulator>();
    mouse = owned.get();
    link = std::make_unique<DeviceLink>(std::move(owned), [this](std::chrono::milliseconds ms) { slept += ms.count(); });
    store = std::make_unique<ConfigStore>(dir.path() / "Data", mw::test::ShippedSettings(3370));
    (void)store->LoadAppState();
    (void)store->LoadAll();
  }

  // The current profile as saved, read back from the store.
  std::vector<std::uint8_t> SavedProfile() const {
    // Reads what is on disk rather than the store's memory, so comparing it with the in-memory
    // profile shows whether a save happened; an empty vector means no profile was saved.
    const test::Stored saved = test::StoredContent(dir / "Data");
    return saved.profiles.empty() ? std::vector<std::uint8_t>{} : EncodeToBytes(saved.current());
  }

  test::TempDir dir;
  MouseEmulator* mouse = nullptr;
  std::unique_ptr<DeviceLink> link;
  std::unique_ptr<ConfigStore> store;
  std::atomic<long> slept{0};
};

// device_ready reads 1 after Start whether or not the mouse was found, and drops to 0 only after a
// removal, as the state table test shows.
TEST_F(LinkTest, StartWithAndWithoutAMouse) {
  EXPECT_EQ(link->Start(0x1209, 0x4D57), OpenResult::kOpened);
  EXPECT_EQ(link->connected(), DeviceLink::kConnected);
  EXPECT_EQ(link->device_ready(), 1);

  auto absent = std::make_unique<MouseEmulator>();
  absent->Unplug();
  DeviceLink none(std::move(absent), [](auto) {});
  EXPECT_EQ(none.Start(0x1209, 0x4D57), OpenResult::kNotFound);
  EXPECT_EQ(none.connected(), DeviceLink::kNeverFound);
  EXPECT_EQ(none.device_ready(), 1);
}

TEST_F(LinkTest, ArrivalAndRemovalStateTable) {
  mouse->Unplug();
  link->Start(0x1209, 0x4D57);
  mouse->Plug();
  const auto events = link->TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, DeviceEvent::Kind::kArrived);

  EXPECT_EQ(link->OnArrival(store->CurrentProfile()), DeviceLink::Change::kArrived);
  EXPECT_EQ(slept, 500 + 20);  // settle, then the sync's wait
  EXPECT_EQ(link->connected(), DeviceLink::kConnected);
  EXPECT_EQ(mouse->state().transfers, 3);  // 0x83, read, 0x03

  // A repeated arrival while connected does nothing: no wait, no reopen.
  EXPECT_EQ(link->OnArrival(store->CurrentProfile()), DeviceLink::Change::kNone);
  EXPECT_EQ(slept, 520);

  mouse->Unplug();
  EXPECT_EQ(link->OnRemoval(), DeviceLink::Change::kRemoved);
  EXPECT_EQ(link->connected(), DeviceLink::kRemoved);
  EXPECT_EQ(link->device_ready(), 0);
  // Removal is taken only once: a second OnRemoval reports kNone, just as a repeated arrival did.
  EXPECT_EQ(link->OnRemoval(), DeviceLink::Change::kNone);
}

// An arrival notice while the mouse is still unplugged yields kArrivalFailed and leaves the link
// unconnected, and a later arrival once plugged still connects, so a failed attempt does not block
// retrying.
TEST_F(LinkTest, ArrivalOfAnUnopenableDeviceIsNotAConnection) {
  mouse->Unplug();
  link->Start(0x1209, 0x4D57);
  EXPECT_EQ(link->OnArrival(store->CurrentProfile()), DeviceLink::Change::kArrivalFailed);
  EXPECT_NE(link->connected(), DeviceLink::kConnected);
  mouse->Plug();
  EXPECT_EQ(link->OnArrival(store->CurrentProfile()), DeviceLink::Change::kArrived);
}

// The device's level report counts from one: level 3 selects dpi_index 2, and the effect's
// dpi_code is that slot's value, 33 from the table set here. The profile is then saved, so the
// file matches memory.
TEST_F(LinkTest, DeviceReportsChangeTheCurrentProfileAndSaveIt) {
  link->Start(0x1209, 0x4D57);
  store->CurrentProfile().dpi_value = {11, 22, 33, 44, 55, 66, 77, 88};
  mouse->SimulateDpiLevel(3);
  const auto events = link->TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  const auto effect = FollowDeviceReport(*store, events[0].code, events[0].value);
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->kind, ReportEffect::Kind::kDpiLevel);
  EXPECT_EQ(store->CurrentProfile().dpi_index, 2);
  EXPECT_EQ(effect->dpi_code, 33);
  EXPECT_TRUE(effect->saved);
  EXPECT_EQ(SavedProfile(), EncodeToBytes(store->CurrentProfile()));
}

TEST(DeviceReport, EventTable) {
  struct Case {
    std::uint16_t code, value;
    bool accepted;
    int dpi_index, rate_index, button_mode;
  };
  // Row by row: 0x0700 maps values 1 to 8 onto dpi_index 0 to 7 and rejects 0 and 9, and 0x0712
  // with 2 also gives dpi_index 1. 0x0500 maps 8, 4 and 1 onto rate indexes 0, 1 and 3 and rejects
  // 3. 0x0800 with 2 sets button_mode 1, and 0x0600 is rejected. Every rejected row leaves the
  // default profile's 0, 2 and 0 untouched.
  const Case cases[] = {
      {0x0700, 1, true, 0, 2, 0}, {0x0700, 8, true, 7, 2, 0}, {0x0700, 9, false, 0, 2, 0},
      {0x0700, 0, false, 0, 2, 0}, {0x0712, 2, true, 1, 2, 0}, {0x0500, 8, true, 0, 0, 0},
      {0x0500, 4, true, 0, 1, 0}, {0x0500, 1, true, 0, 3, 0}, {0x0500, 3, false, 0, 2, 0},
      {0x0800, 2, true, 0, 2, 1}, {0x0800, 3, false, 0, 2, 0}, {0x0600, 1, false, 0, 2, 0},
  };
  for (const Case& c : cases) {
    ProfileRecord p = test::DefaultProfile();
    const auto effect = ApplyDeviceReport(p, c.code, c.value);
    // The code and value are streamed in hex so a failing row can be told apart from the others.
    EXPECT_EQ(effect.has_value(), c.accepted) << std::hex << c.code << " " << c.value;
    EXPECT_EQ(p.dpi_index, c.dpi_index);
    EXPECT_EQ(p.report_rate_index, c.rate_index);
    EXPECT_EQ(p.button_mode, c.button_mode);
  }
}

TEST_F(LinkTest, RejectedReportSavesNothing) {
  link->Start(0x1209, 0x4D57);
  const auto before = SavedProfile();
  store->CurrentProfile().pointer_speed = 9;  // an unsaved edit must not reach the file
  // Value 9 is out of range for 0x0700 according to the table test, so the result is empty and the
  // bytes on disk must stay as they were.
  EXPECT_FALSE(FollowDeviceReport(*store, 0x0700, 9));
  EXPECT_EQ(SavedProfile(), before);
}

// ----------------------------------------------------------------------- full apply

TEST_F(LinkTest, FullApplyLeavesTheProfileInTheMouse) {
  link->Start(0x1209, 0x4D57);
  ProfileRecord& p = store->CurrentProfile();
  p.dpi_value = {20, 40, 60, 80, 100, 150, 200, 300};
  p.dpi_count = 6;
  p.dpi_index = 2;
  p.light_mode = 9;
  p.key_response_ms = 2;
  p.lift_off_distance = 1;
  store->macros.resize(1);  // the library entry the button links to, so the link is stored
  test::GiveMacro(p.buttons[5], 3, {test::Press(4, 20), test::Release(4, 20)});
  p.buttons[6].function = kFunctionGun;

  // Besides sending, the apply saves the profile, which the last check confirms by comparing the
  // file with memory.
  const ApplyOutcome outcome = ApplyCurrentProfile(*link, *store, test::ShippedSettings());
  ASSERT_TRUE(outcome.ok()) << outcome.detail;
  const EmulatorState s = mouse->state();
  EXPECT_EQ(s.protocol_errors, 0);
  EXPECT_EQ(s.bad_checksums, 0);
  EXPECT_EQ(s.dpi_count, 6);
  // dpi_index 2 reaches the mouse as slot 3, counting from one, and each table entry is the
  // profile value minus one, so 20 goes out as 19.
  EXPECT_EQ(s.dpi_slot, 3);
  // 300 is beyond the sensor's 290 and goes out as 290 (code 189).
  EXPECT_EQ(s.dpi_table, (std::array<std::uint8_t, 8>{19, 39, 59, 79, 99, 149, 199, 189}));
  EXPECT_EQ(s.dpi_range_mask, 0x80);
  EXPECT_EQ(s.light_mode, 9);
  EXPECT_EQ(s.lift_off_code, 2);
  EXPECT_EQ(s.key_response_byte, 6);
  // Button 5 carries the macro link set by GiveMacro and button 6 the gun function; each is
  // compared as a whole four-byte entry.
  EXPECT_EQ(s.button_table[5], (std::array<std::uint8_t, 4>{0x09, 0x00, 0x01, 0x00}));
  EXPECT_EQ(s.button_table[6], (std::array<std::uint8_t, 4>{0x08, 0x00, 0x04, 0x00}));
  EXPECT_EQ(s.button_table[16], (std::array<std::uint8_t, 4>{0x0C, 0x00, 0x00, 0x00}));
  EXPECT_EQ(s.macro_blocks_written, (std::set<int>{1}));
  EXPECT_EQ((std::vector<std::uint8_t>(s.macro_blocks[0].begin(), s.macro_blocks[0].begin() + 6)),
            (std::vector<std::uint8_t>{0x00, 0x03, 0x0B, 0x04, 0x8B, 0x04}));
  EXPECT_EQ(s.finish_commands, 1);
  // This is the sum of every wait in the full plan; the refused-transfer and failed-read tests
  // subtract from the same 340 + 20 baseline.
  EXPECT_EQ(slept, 340 + 20 + 50);
  EXPECT_EQ(SavedProfile(), EncodeToBytes(store->CurrentProfile()));
}

TEST_F(LinkTest, ApplyWithoutAMouseStillSavesAndSaysSo) {
  mouse->Unplug();
  link->Start(0x1209, 0x4D57);
  store->CurrentProfile().pointer_speed = 2;
  // This first proves the edit is not yet on disk, so the match after the apply shows that the
  // apply saved it even with no mouse.
  ASSERT_NE(SavedProfile(), EncodeToBytes(store->CurrentProfile()));
  const ApplyOutcome outcome = ApplyCurrentProfile(*link, *store, test::ShippedSettings());
  EXPECT_EQ(outcome.problem, ApplyOutcome::Problem::kNoDevice);
  EXPECT_FALSE(outcome.sent);
  EXPECT_EQ(SavedProfile(), EncodeToBytes(store->CurrentProfile()));
  EXPECT_EQ(mouse->state().transfers, 0);
}

TEST_F(LinkTest, UnplugMidApplyStopsThePlanAndSaysDisconnected) {
  link->Start(0x1209, 0x4D57);
  store->CurrentProfile().light_mode = 7;
  // The emulator disconnects just before the tenth transfer. The run counts that one as its only
  // failure and stops, one kRemoved event is queued, and the detail names the disconnect rather
  // than generic transfer failures.
  mouse->UnplugBeforeTransfer(10);
  const ApplyOutcome outcome = ApplyCurrentProfile(*link, *store, test::ShippedSettings());
  EXPECT_EQ(outcome.problem, ApplyOutcome::Problem::kDisconnected);
  EXPECT_TRUE(outcome.run.disconnected);
  EXPECT_EQ(outcome.run.failed, 1);  // the one in flight; nothing more was sent into nothing
  EXPECT_EQ(mouse->state().transfers, 10);
  EXPECT_NE(outcome.detail.find("the mouse was disconnected"), std::string::npos) << outcome.detail;
  EXPECT_EQ(outcome.detail.find("transfers to the mouse failed"), std::string::npos) << outcome.detail;
  const auto events = link->TakeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, DeviceEvent::Kind::kRemoved);
  EXPECT_EQ(SavedProfile(), EncodeToBytes(store->CurrentProfile()));  // saved though the mouse went away

  // Plugged in again, the next apply goes through whole.
  link->OnRemoval();
  // With the removal acknowledged by the OnRemoval call above, replugging lets OnArrival report
  // kArrived and a full apply succeed again.
  mouse->Plug();
  EXPECT_EQ(link->OnArrival(store->CurrentProfile()), DeviceLink::Change::kArrived);
  EXPECT_TRUE(ApplyCurrentProfile(*link, *store, test::ShippedSettings()).ok());
}

TEST_F(LinkTest, RefusedTransferSkipsOnlyItsOwnWait) {
  link->Start(0x1209, 0x4D57);
  mouse->RefuseTransfer(4);  // 0x83, read, 0x03, then 0x02
  const ApplyOutcome outcome = ApplyCurrentProfile(*link, *store, test::ShippedSettings());
  EXPECT_EQ(outcome.problem, ApplyOutcome::Problem::kTransfersFailed);
  EXPECT_EQ(outcome.run.failed, 1);
  // The normal 340 + 20, minus the 20 ms wait that would have followed the refused fourth
  // transfer; every other wait still happens.
  EXPECT_EQ(slept, 340 + 20 - 20);
  EXPECT_EQ(mouse->state().finish_commands, 1);  // the sequence went on
}

TEST_F(LinkTest, FailedStateReadWritesNoStateBack) {
  link->Start(0x1209, 0x4D57);
  const auto state_before = mouse->state().device_state;
  // When the state read fails, nothing is written back: the emulator's state bytes stay unchanged
  // and the apply reports failed transfers.
  mouse->FailReads(true);
  const ApplyOutcome outcome = ApplyCurrentProfile(*link, *store, test::ShippedSettings());
  EXPECT_EQ(outcome.problem, ApplyOutcome::Problem::kTransfersFailed);
  EXPECT_EQ(mouse->state().device_state, state_before);
  EXPECT_EQ(slept, 340 + 20 - 20);  // the write-back's wait is skipped with it
}

TEST_F(LinkTest, ASyncDuringAnApplyNeverInterleaves) {
  // The link is replaced by one whose waits yield, so the sync thread can run between an apply's
  // transfers. mouse belongs to the replaced link, so the new emulator is reached through
  // bridge().
  link = std::make_unique<DeviceLink>(std::make_unique<MouseEmulator>(), [](std::chrono::milliseconds) {
    std::this_thread::yield();
  });
  auto& emulated = static_cast<MouseEmulator&>(link->bridge());
  link->Start(0x1209, 0x4D57);
  // p is a copy that carries the macro; it is written into the store and also used by the sync
  // thread, so both sides work from the same profile.
  ProfileRecord p = store->CurrentProfile();
  test::GiveMacro(p.buttons[3], 1, {test::Press(4, 10)});
  store->CurrentProfile() = p;

  std::atomic<bool> done{false};
  std::thread syncing([&] {
    while (!done) link->SyncDeviceState(p);
  });
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(ApplyCurrentProfile(*link, *store, test::ShippedSettings()).ok());
  done = true;
  syncing.join();
  // Zero protocol errors after 20 applies with syncs running means the transfers never mixed, and
  // button 3 ends with the macro link the apply sent.
  EXPECT_EQ(emulated.state().protocol_errors, 0);
  EXPECT_EQ(emulated.state().button_table[3], (std::array<std::uint8_t, 4>{0x09, 0x00, 0x01, 0x00}));
}

TEST_F(LinkTest, TraceLinesFollowTheWire) {
  link->Start(0x1209, 0x4D57);
  std::vector<std::string> lines;
  (void)ApplyCurrentProfile(*link, *store, test::ShippedSettings(),
                            [&](const TraceEvent& e) { lines.push_back(FormatTrace(e)); });
  // The trace begins with the SET, GET and SET of the 0x83, read, 0x03 order, then a 20 ms wait,
  // and the apply also ends on a wait.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "SET 830000000000007c");
  EXPECT_EQ(lines[1], "GET 8b00000000000074 8b01020040050626");
  EXPECT_EQ(lines[2], "SET 03010200400506ae");
  EXPECT_EQ(lines[3], "WAIT 20");
  EXPECT_EQ(lines.back(), "WAIT 20");
  mouse->FailReads(true);
  lines.clear();
  // With reads failing, the sync stops at the failed GET, so no SET and no wait are traced after
  // it.
  link->SyncDeviceState(store->CurrentProfile(), [&](const TraceEvent& e) { lines.push_back(FormatTrace(e)); });
  EXPECT_EQ(lines, (std::vector<std::string>{"SET 830000000000007c", "GET 8b00000000000074 FAIL"}));
}

}  // namespace
}  // namespace mw
