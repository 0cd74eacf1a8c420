/*
 * Drives the hidapi-backed bridge through DeviceLink in two settings. One uses the real backend
 * with no matching mouse. The other uses a fake hidapi and a fake sysfs tree holding two identical
 * mice and an unrelated device. FakeMice builds that tree, hands a FakeHidApi to HidapiBridge and
 * starts the link, keeping raw pointers to the fake and to the bridge so tests can script replies
 * and inspect the frames written. The cases check that the vendor interface is picked from its
 * report descriptor, that frames gain or lose a leading 0 by whether reports are numbered, that
 * wrong reply lengths are refused and traced, and how node events, unplugs and permission errors
 * reach the link.
 */
#include "platform/hid/hidapi_bridge.h"

#include <gtest/gtest.h>

#include "store/config_store.h"
#include "core/apply.h"
#include "device/device_link.h"
#include "core/bridge_factory.h"
#include "tests/device/fixtures.h"
#include "tests/platform/fake_hid.h"

namespace mw {
namespace {

// Every node of the two mice carries this pair; the unrelated device and the absent-device test
// use other ids, so a lookup by id can miss.
constexpr std::uint16_t kVid = 0x1209, kPid = 0x4D57;

// No mouse with the test ids is attached here: the real backend must fail cleanly.
TEST(HidapiBridge, WithoutTheMouseNothingOpensAndNothingIsSent) {
  // A product id that no fake declares and none attached is expected to have, so enumeration finds
  // nothing and Start reports kNotFound.
  constexpr std::uint16_t kAbsentPid = 0x0FFE;
  EXPECT_FALSE(HidapiBridge::DevicePresent(kVid, kAbsentPid));
  DeviceLink link(std::make_unique<HidapiBridge>(), [](auto) {});
  EXPECT_EQ(link.Start(kVid, kAbsentPid), OpenResult::kNotFound);
  EXPECT_EQ(link.connected(), DeviceLink::kNeverFound);
  // The read is given a real request byte, so its failure comes from having no open device rather
  // than from an empty report.
  FeatureReport read{0x8B};
  EXPECT_FALSE(link.bridge().GetFeature(read));
  EXPECT_FALSE(link.bridge().SetFeature(FeatureReport{}));
  EXPECT_FALSE(link.bridge().WriteUsb(OutputReport{}));
  EXPECT_FALSE(link.bridge().IsEmulated());
}

TEST(BridgeFactory, ChoosesTheBackendByName) {
  const DeviceSettings settings;
  // CreateBridge returns a value or an error: "emulator" gives an emulated bridge and "auto"
  // resolves to the hidapi backend.
  auto emulator = CreateBridge("emulator", settings);
  ASSERT_TRUE(emulator.ok());
  EXPECT_TRUE(emulator.value()->IsEmulated());
  auto automatic = CreateBridge("auto", settings);
  ASSERT_TRUE(automatic.ok());
  EXPECT_EQ(automatic.value()->BackendName(), "hidapi");
  // An unknown backend name is an error, not a fallback to some default.
  EXPECT_FALSE(CreateBridge("usb", settings).ok());
}

TEST(ReportDescriptor, ReadsUsagePageAndWhetherReportsAreNumbered) {
  // ParseReportDescriptor keeps whatever it read even when it stops early; valid says whether the
  // whole buffer parsed into complete items.
  const ReportDescriptorInfo plain = ParseReportDescriptor(test::kUnnumberedDescriptor);
  EXPECT_EQ(plain.usage_page, 0xFF00);
  EXPECT_EQ(plain.usage, 1);
  EXPECT_FALSE(plain.numbered);
  EXPECT_TRUE(plain.valid);
  EXPECT_TRUE(ParseReportDescriptor(test::kNumberedDescriptor).numbered);
  EXPECT_EQ(ParseReportDescriptor(test::kMouseDescriptor).usage_page, 1);
  // Cut inside an item: what was read stands, the rest is flagged.
  const std::vector<std::uint8_t> cut = {0x05, 0x01, 0x06, 0x00};
  // The first item is complete and sets usage page 1, as the expectation shows; the next is cut
  // before its data ends, so the page read earlier stands and valid turns false.
  const ReportDescriptorInfo partial = ParseReportDescriptor(cut);
  EXPECT_EQ(partial.usage_page, 1);
  EXPECT_FALSE(partial.valid);
  // A long item is stepped over whole; one that claims more than is there is flagged.
  const std::vector<std::uint8_t> long_item = {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x06, 0x00, 0xFF, 0x85, 0x01};
  // The long item's size byte, 2, makes the parser skip its tag and both data bytes; the items
  // after it still give usage page 0xFF00 and a report id, so numbered turns true.
  const ReportDescriptorInfo stepped = ParseReportDescriptor(long_item);
  EXPECT_EQ(stepped.usage_page, 0xFF00);
  EXPECT_TRUE(stepped.numbered);
  EXPECT_TRUE(stepped.valid);
  // Here the size byte claims 9 data bytes where only one follows, so the descriptor is flagged
  // rather than read past its end.
  EXPECT_FALSE(ParseReportDescriptor(std::vector<std::uint8_t>{0xFE, 0x09, 0x10, 0xAA}).valid);
}

// Two identical mice: on each a mouse interface (0) and the vendor interface (1).
struct FakeMice {
  // Mice at 1-1 and 1-2 each expose interface 0 with the mouse descriptor and interface 1 with the
  // descriptor under test; hidraw4 has other ids and must never be chosen.
  void SetUpTree(const std::vector<std::uint8_t>& vendor_descriptor) {
    sysfs.AddNode("hidraw0", "1-1", 0, kVid, kPid, test::kMouseDescriptor);
    sysfs.AddNode("hidraw1", "1-1", 1, kVid, kPid, vendor_descriptor);
    sysfs.AddNode("hidraw2", "1-2", 0, kVid, kPid, test::kMouseDescriptor);
    sysfs.AddNode("hidraw3", "1-2", 1, kVid, kPid, vendor_descriptor);
    sysfs.AddNode("hidraw4", "3-1", 0, 0x046D, 0xC077, test::kMouseDescriptor);
  }
  // watch_udev is off, so hotplug reaches the bridge only through the OnNodeEvent calls the tests
  // make themselves.
  void Open(const std::vector<std::uint8_t>& vendor_descriptor) {
    SetUpTree(vendor_descriptor);
    auto owned = std::make_unique<test::FakeHidApi>();
    // The pointer is taken before ownership moves into the bridge, which the link then owns, so it
    // stays valid as long as link lives.
    api = owned.get();
    auto bridge = std::make_unique<HidapiBridge>(std::move(owned),
                                                 HidapiBridgeOptions{sysfs.root(), "/dev", /*watch_udev=*/false});
    hid = bridge.get();
    link = std::make_unique<DeviceLink>(std::move(bridge), [](auto) {});
    // Start must open hidraw1, the vendor interface of the first mouse in the tree.
    ASSERT_EQ(link->Start(kVid, kPid), OpenResult::kOpened);
  }
  // The fake node keyed by the path the bridge opened; tests set its reply and read back its
  // features and writes.
  test::FakeNode& Ours() { return api->nodes["/dev/hidraw1"]; }

  // Members are destroyed in reverse order of declaration, so declaring sysfs first makes it die
  // after link.
  test::FakeSysfs sysfs;  // outlives the link

  test::FakeHidApi* api = nullptr;
  HidapiBridge* hid = nullptr;
  std::unique_ptr<DeviceLink> link;
};

// Joins the fixture to gtest so TEST_F bodies reach the FakeMice members directly.
class HidapiFake : public ::testing::Test, public FakeMice {};

TEST_F(HidapiFake, OpensTheVendorInterfaceOfTheFirstMouse) {
  Open(test::kUnnumberedDescriptor);
  // hidraw1 is chosen over the mouse interface hidraw0 and over the second mouse's hidraw3, and
  // Describe states the framing it will use.
  EXPECT_EQ(hid->Describe(), "/dev/hidraw1, interface 1, usage page 0xff00, unnumbered reports (a 0 goes in front)");
}

// One framing case: whether the descriptor numbers reports, the raw bytes the fake returns to a
// feature read, and whether the bridge should accept them.
struct FramingCase {
  const char* name;
  bool numbered;
  std::vector<std::uint8_t> reply;  // as the device returns it
  bool accepted;
};

TEST(HidapiBridge, FramingFollowsTheDescriptorAndWrongLengthsAreRefused) {
  // Unnumbered, a good reply is a 0 and then the 8 report bytes; numbered, it is the 8 bytes
  // alone. One byte short or long in either form is refused, so a dropped leading 0 cannot shift
  // the report by a byte.
  const FramingCase cases[] = {
      {"unnumbered, id byte + 8", false, {0x00, 0x8B, 1, 2, 3, 4, 5, 6, 7}, true},
      {"unnumbered, short by one (would shift)", false, {0x8B, 1, 2, 3, 4, 5, 6, 7}, false},
      {"unnumbered, 7 bytes", false, {0x8B, 1, 2, 3, 4, 5, 6}, false},
      {"unnumbered, long", false, {0x00, 0x8B, 1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"numbered, 8 bytes", true, {0x8B, 1, 2, 3, 4, 5, 6, 7}, true},
      {"numbered, long", true, {0x8B, 0x8B, 1, 2, 3, 4, 5, 6, 7}, false},
      {"numbered, short", true, {0x8B, 1, 2, 3, 4, 5, 6}, false},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds a fresh fixture, because each needs a tree carrying its own vendor
    // descriptor.
    FakeMice mice;
    mice.Open(c.numbered ? test::kNumberedDescriptor : test::kUnnumberedDescriptor);
    HidapiBridge* hid = mice.hid;
    test::FakeNode& ours = mice.Ours();
    ours.reply = c.reply;

    const FeatureReport command{0x83, 0, 0, 0, 0, 0, 0, 0x7C};
    ASSERT_TRUE(hid->SetFeature(command));
    // Unnumbered, the bridge puts a 0 in front of the 8 bytes, 9 in all; numbered, the report goes
    // out exactly as given.
    const std::vector<std::uint8_t> expected_frame =
        c.numbered ? std::vector<std::uint8_t>(command.begin(), command.end())
                   : std::vector<std::uint8_t>{0, 0x83, 0, 0, 0, 0, 0, 0, 0x7C};
    EXPECT_EQ(ours.features.back(), expected_frame);
    ASSERT_TRUE(hid->WriteUsb(OutputReport{0xAA}));
    // The same rule holds for output: a 32-byte report goes out as 33 bytes when a 0 is prepended.
    EXPECT_EQ(ours.writes.back().size(), c.numbered ? 32u : 33u);

    FeatureReport read{0x8B};
    EXPECT_EQ(hid->GetFeature(read), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(read, (FeatureReport{0x8B, 1, 2, 3, 4, 5, 6, 7}));
    }
    // LastReply keeps the length received and the length wanted, for example 8 received against 9
    // expected in the unnumbered short case.
    EXPECT_EQ(hid->LastReply().length, static_cast<int>(c.reply.size()));
    EXPECT_EQ(hid->LastReply().expected, c.numbered ? 8 : 9);

    // The state sync writes back only what it read whole: no 0x03 from a refused reply.
    ours.features.clear();
    // The check looks for a sent feature whose report byte, found after the leading 0 when there
    // is one, is 0x03.
    mice.link->SyncDeviceState(test::DefaultProfile());
    const bool wrote_back = std::any_of(ours.features.begin(), ours.features.end(),
                                        [&](const auto& f) { return f[c.numbered ? 0 : 1] == 0x03; });
    EXPECT_EQ(wrote_back, c.accepted);
  }
}

TEST_F(HidapiFake, TraceShowsTheLeadingByteAndWhyAReadWasRefused) {
  Open(test::kUnnumberedDescriptor);
  std::vector<std::string> lines;
  // Only GET events are kept; the expected list below holds one line for each of the two syncs.
  const TraceSink trace = [&](const TraceEvent& e) {
    if (e.kind == TraceEvent::Kind::kGet) lines.push_back(FormatTrace(e));
  };
  Ours().reply = {0x5A, 0x8B, 1, 2, 3, 4, 5, 6, 7};  // a non-zero lead is shown, not judged
  link->SyncDeviceState(test::DefaultProfile(), trace);
  // Without its leading byte this reply is 8 bytes against 9 expected, so the trace shows FAIL
  // with both lengths instead of data.
  Ours().reply = {0x8B, 1, 2, 3, 4, 5, 6, 7};
  link->SyncDeviceState(test::DefaultProfile(), trace);
  // The bytes sent are shown in hex after GET; an accepted reply shows its 8 report bytes and the
  // lead byte stripped from it.
  EXPECT_EQ(lines, (std::vector<std::string>{"GET 8b00000000000074 8b01020304050607 lead=5a",
                                             "GET 8b00000000000074 FAIL (8 bytes, 9 expected)"}));
}

TEST_F(HidapiFake, OnlyTheNodeWeOpenedGoingAwayDisconnects) {
  Open(test::kUnnumberedDescriptor);
  // The second mouse, our own mouse interface and an unrelated device come and go.
  for (const char* other : {"hidraw3", "hidraw2", "hidraw0", "hidraw4"}) {
    // The node leaves sysfs before its event arrives, as a udev monitor would see it; none of
    // these four is the opened hidraw1.
    sysfs.RemoveNode(other);
    hid->OnNodeEvent("remove", other);
  }
  EXPECT_TRUE(link->TakeEvents().empty());
  // A new vendor node with our ids counts as an arrival, while hidraw6 with other ids is ignored.
  sysfs.AddNode("hidraw5", "1-3", 1, kVid, kPid, test::kUnnumberedDescriptor);
  hid->OnNodeEvent("add", "hidraw5");
  sysfs.AddNode("hidraw6", "3-2", 0, 0x046D, 0xC077, test::kMouseDescriptor);
  hid->OnNodeEvent("add", "hidraw6");
  const auto arrivals = link->TakeEvents();
  ASSERT_EQ(arrivals.size(), 1u);  // ours is an arrival (ignored while connected), the other id is not
  // Already connected, the link treats the arrival as nothing to do and stays on hidraw1.
  EXPECT_EQ(link->OnArrival(test::DefaultProfile()), DeviceLink::Change::kNone);
  EXPECT_EQ(link->connected(), DeviceLink::kConnected);

  // Removing the opened node is the one change here that yields a kRemoved event.
  sysfs.RemoveNode("hidraw1");
  hid->OnNodeEvent("remove", "hidraw1");
  const auto removal = link->TakeEvents();
  ASSERT_EQ(removal.size(), 1u);
  EXPECT_EQ(removal[0].kind, DeviceEvent::Kind::kRemoved);
}

TEST_F(HidapiFake, UnplugMidApplyIsReportedAsADisconnect) {
  Open(test::kUnnumberedDescriptor);
  Ours().reply = {0x00, 0x8B, 1, 2, 3, 4, 5, 6, 7};
  // The fake fails the transfer after twelve good ones and then runs on_fail, so the removal is
  // queued while ApplyCurrentProfile is still sending.
  Ours().fail_after = 12;
  Ours().on_fail = [this] {  // what the udev monitor sees while the apply runs
    sysfs.RemoveNode("hidraw1");
    hid->OnNodeEvent("remove", "hidraw1");
  };
  test::TempDir dir;
  // The store needs a loaded current profile for the apply to have something to send.
  ConfigStore store(dir / "Data", mw::test::ShippedSettings(3370));
  (void)store.LoadAll();
  const ApplyOutcome outcome = ApplyCurrentProfile(*link, store, test::ShippedSettings());
  // A failed transfer together with the removal of the opened node must come out as a disconnect,
  // with detail text saying so.
  EXPECT_EQ(outcome.problem, ApplyOutcome::Problem::kDisconnected) << outcome.detail;
  EXPECT_EQ(outcome.run.transfers, 13);  // twelve, then the one that met the unplug; no more
  EXPECT_NE(outcome.detail.find("the mouse was disconnected"), std::string::npos);
}

TEST_F(HidapiFake, ANodeThisUserMayNotOpenIsAPermissionProblem) {
  SetUpTree(test::kUnnumberedDescriptor);
  auto owned = std::make_unique<test::FakeHidApi>();
  // Opening hidraw1 fails with EACCES, so Start reports kNoPermission instead of kNotFound and the
  // link stays kNeverFound.
  owned->nodes["/dev/hidraw1"].deny_errno = EACCES;
  DeviceLink denied(std::make_unique<HidapiBridge>(std::move(owned), HidapiBridgeOptions{sysfs.root(), "/dev", false}),
                    [](auto) {});
  EXPECT_EQ(denied.Start(kVid, kPid), OpenResult::kNoPermission);
  EXPECT_EQ(denied.connected(), DeviceLink::kNeverFound);
}

}  // namespace
}  // namespace mw
