// `mwctl doctor` and `mwctl devices` as a user runs them, and the attached-node survey on a
// fake sysfs tree.
#include "tools/doctor.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "store/config_store.h"
#include "tests/platform/fake_hid.h"
#include "tests/test_support.h"

namespace mw {
namespace {

// The exit status (-1 if the program did not exit normally) and standard output; standard error is
// discarded.
struct Output {
  int status = -1;
  std::string out;
};

// `env` is a prefix of shell variable assignments placed before the program. The status is decoded
// from what `pclose` returns.
Output Mwctl(const std::string& env, const std::string& args) {
  const std::string command = env + " " + std::string(MWCTL_PATH) + " " + args + " 2>/dev/null";
  Output run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class DoctorTest : public ::testing::Test {
 protected:
  // Gives each test a store at `dir/Data` made from `Data.ini`, which the later test reads a
  // database from, plus the `Default.pbin` copied from beside the program. The results of the two
  // loads are discarded.
  void SetUp() override {
    std::filesystem::copy_file(DATA_INI_PATH, dir / "Data.ini");
    ConfigStore store(dir / "Data", mw::test::ShippedSettings(3370));
    (void)store.LoadAppState();
    (void)store.LoadAll();
    std::filesystem::copy_file(std::filesystem::path(MWCTL_PATH).parent_path() / "Data" / "Default.pbin",
                               dir / "Data" / "Default.pbin");
  }
  // `XDG_CONFIG_HOME` points into the scratch folder, so user device files written under
  // `config/mousewright/devices` are the ones read, and none from the real home.
  std::string Env(const char* device) const {
    return "XDG_CONFIG_HOME=" + (dir / "config").string() + " MOUSEWRIGHT_DEVICE=" + device;
  }
  // The trailing space lets the subcommand be appended directly.
  std::string Dir() const { return "--dir " + dir.path().string() + " "; }
  test::TempDir dir;
};

TEST_F(DoctorTest, OnTheEmulatedMouseEverythingIsInPlace) {
  // A ten-byte file with the `.damaged-` name is listed by name and size, without being treated as
  // a problem.
  test::WriteBytes(dir / "Data" / "mousewright.db.damaged-20260101-120000", std::vector<std::uint8_t>(10, 0));
  const Output text = Mwctl(Env("emulator"), Dir() + "doctor");
  EXPECT_EQ(text.status, 0) << text.out;
  EXPECT_TRUE(Has(text.out, "backend: emulated mouse")) << text.out;
  EXPECT_TRUE(Has(text.out, "connection: connected"));
  EXPECT_TRUE(Has(text.out, "firmware: 01.00 (expected 01.00)"));
  EXPECT_TRUE(Has(text.out, "from: the Data.ini beside the program"));
  EXPECT_TRUE(Has(text.out, "mousewright.db: ")) << text.out;
  EXPECT_FALSE(Has(text.out, "warning:")) << text.out;
  EXPECT_TRUE(Has(text.out, "set aside: mousewright.db.damaged-20260101-120000, 10 bytes"));
  EXPECT_TRUE(Has(text.out, "result: everything needed to configure the mouse is in place"));

  const Output json = Mwctl(Env("emulator"), Dir() + "doctor --json");
  EXPECT_EQ(json.status, 0);
  EXPECT_TRUE(json.out.starts_with("{\"ok\":true,\"device\":{\"backend\":\"emulated mouse\",\"emulated\":true,"
                                   "\"connection\":\"connected\""))
      << json.out;
  EXPECT_TRUE(Has(json.out, "\"firmware\":{\"high\":1,\"low\":0,\"expected_high\":1,\"expected_low\":0"));
  EXPECT_TRUE(Has(json.out, "\"set_aside\":[{\"name\":\"mousewright.db.damaged-20260101-120000\",\"size\":10}]"));
  EXPECT_TRUE(Has(json.out, "{\"name\":\"mousewright.db\",\"exists\":true,"));
  EXPECT_TRUE(Has(json.out, "\"problems\":[]"));
  EXPECT_EQ(json.out.back(), '\n');
  // The only newline is the last character, so the JSON report is a single line.
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1);  // one line
}

TEST_F(DoctorTest, WithoutTheMouseItSaysWhatIsMissingAndFails) {
  // The `hid` backend finds no attached mouse here: the report names the missing vendor and
  // product ids and the exit status is 1.
  const Output text = Mwctl(Env("hid"), Dir() + "doctor");
  EXPECT_EQ(text.status, 1);
  EXPECT_TRUE(Has(text.out, "connection: not found")) << text.out;
  EXPECT_TRUE(Has(text.out, "- no mouse 1209:4d57 is attached"));
  const Output json = Mwctl(Env("hid"), Dir() + "doctor --json");
  EXPECT_EQ(json.status, 1);
  EXPECT_TRUE(json.out.starts_with("{\"ok\":false,")) << json.out;
  // An unknown option is a usage error, with status 2 rather than 1.
  EXPECT_EQ(Mwctl(Env("hid"), Dir() + "doctor --yaml").status, 2);
}

// The doctor only looks: a damaged database is reported, not copied aside or rebuilt, and a
// store of the old files is not migrated.
TEST_F(DoctorTest, ItChangesNothingInTheStore) {
  const test::TempDir old;
  std::filesystem::copy_file(DATA_INI_PATH, old / "Data.ini");
  // `export-legacy` writes the old-format files into `old/Data`, making a store that has no
  // database.
  ASSERT_EQ(Mwctl(Env("emulator"), Dir() + "store export-legacy " + (old / "Data").string()).status, 0);
  const Output report = Mwctl(Env("emulator"), "--dir " + old.path().string() + " doctor");
  EXPECT_TRUE(Has(report.out, "there is no store database yet")) << report.out;
  // Reporting on the old store did not migrate it.
  EXPECT_FALSE(std::filesystem::exists(old / "Data" / "mousewright.db"));

  const std::filesystem::path db = dir / "Data" / "mousewright.db";
  std::vector<std::uint8_t> bytes = test::ReadBytes(db);
  // The database must have at least three 4096-byte pages for the overwrite below to land inside
  // it.
  ASSERT_GE(bytes.size(), 3 * 4096u);
  // Bytes 100 to 4095 of the second page are overwritten with 0xA5, leaving its first 100 bytes
  // intact.
  for (std::size_t i = 4096 + 100; i < 2 * 4096; ++i) bytes[i] = 0xA5;  // the second page
  test::WriteBytes(db, bytes);
  const Output damaged = Mwctl(Env("emulator"), Dir() + "doctor");
  EXPECT_EQ(damaged.status, 1) << damaged.out;
  EXPECT_TRUE(Has(damaged.out, "damaged")) << damaged.out;
  // The doctor reports the damage but leaves the database byte for byte as written, and makes no
  // set-aside copy.
  EXPECT_EQ(test::ReadBytes(db), bytes);
  for (const auto& e : std::filesystem::directory_iterator(dir / "Data"))
    EXPECT_EQ(e.path().filename().string().find(".damaged-"), std::string::npos) << e.path();
}

TEST_F(DoctorTest, DevicesListsTheUsersModelsBeforeTheInstalledOnes) {
  test::WriteText(dir / "config/mousewright/devices/rebranded.ini",
                  "[Default]\nName=Rebranded mouse\nVID=3554\nPID=f500\nSensor=3335\n");
  const Output text = Mwctl(Env("hid"), "devices");
  EXPECT_EQ(text.status, 0);
  // The user's model, read from the fake config home, must be listed before the installed
  // reference model.
  const auto user = text.out.find("3554:f500  Rebranded mouse");
  const auto installed = text.out.find("1209:4d57  Mousewright reference mouse");
  ASSERT_NE(user, std::string::npos) << text.out;
  ASSERT_NE(installed, std::string::npos) << text.out;
  EXPECT_LT(user, installed);
  EXPECT_TRUE(Has(text.out, "[user]"));
  const Output json = Mwctl(Env("hid"), "devices --json");
  EXPECT_TRUE(Has(json.out, "{\"ids\":\"3554:f500\",\"name\":\"Rebranded mouse\"")) << json.out;
  // In JSON the user's model is flagged `from_user`, and `attached` is false since nothing is
  // plugged in.
  EXPECT_TRUE(Has(json.out, "\"from_user\":true,\"attached\":false"));
}

TEST(Doctor, ListsTheNodesOfKnownModelsWithTheirDescriptorAndAccess) {
  test::FakeSysfs sysfs;
  // Two interfaces of one physical device `1-1` with the known ids, plus a third node with other
  // ids that must not be listed.
  sysfs.AddNode("hidraw0", "1-1", 0, 0x1209, 0x4D57, test::kMouseDescriptor);
  sysfs.AddNode("hidraw1", "1-1", 1, 0x1209, 0x4D57, test::kNumberedDescriptor);
  sysfs.AddNode("hidraw2", "3-1", 0, 0x046D, 0xC077, test::kMouseDescriptor);
  test::TempDir dev;
  // Only `hidraw1` exists under the fake `/dev`.
  test::WriteText(dev / "hidraw1", "");
  DeviceDatabase db;
  db.models.push_back({"Reference", "ref.ini", false, {}});
  const std::vector<AttachedNode> nodes = AttachedKnownNodes(db, {sysfs.root(), dev.path(), {}, {}, {}});
  // The node with other vendor and product ids is left out.
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[1].node.devnode, dev / "hidraw1");
  EXPECT_EQ(nodes[1].node.interface_number, 1);
  // The usage page and the numbered flag come from parsing that node's descriptor.
  EXPECT_EQ(nodes[1].node.info.usage_page, 0xFF00);
  EXPECT_TRUE(nodes[1].node.info.numbered);
  EXPECT_EQ(HexBytes(nodes[1].node.descriptor), "0600ff0901a101858b75089507b102c0");
  // Both interfaces report the same physical path, which ties them to one device.
  EXPECT_EQ(nodes[0].node.physical, nodes[1].node.physical);
  EXPECT_TRUE(nodes[1].may_open);
  // `hidraw0` has no file under the fake `/dev`, so it cannot be opened, and the reason holds the
  // system error text.
  EXPECT_FALSE(nodes[0].may_open);  // no such node under the fake /dev
  EXPECT_TRUE(Has(nodes[0].why_not, "No such file")) << nodes[0].why_not;
}

// The real backend over a fake hidapi: the node, its framing and the firmware reply as the
// doctor reports them, and a reply of the wrong length named as such.
TEST(Doctor, ShowsTheOpenedNodeTheReplyLeadAndARefusedReply) {
  test::TempDir dir;
  std::filesystem::copy_file(DATA_INI_PATH, dir / "Data.ini");
  for (const bool good : {true, false}) {
    SCOPED_TRACE(good ? "9-byte reply" : "8-byte reply");
    test::FakeSysfs sysfs;
    sysfs.AddNode("hidraw0", "1-1", 0, 0x1209, 0x4D57, test::kMouseDescriptor);
    sysfs.AddNode("hidraw1", "1-1", 1, 0x1209, 0x4D57, test::kUnnumberedDescriptor);
    DoctorSystem system{sysfs.root(), "/dev", {}, {}, {}};
    // Each round builds the real hidapi bridge over a fake API whose `hidraw1` answers the
    // firmware read. The good reply has 9 bytes with lead byte 0x00; the bad one is the same
    // without that lead byte, 8 bytes.
    system.make_bridge = [&](const DeviceSettings&) -> Result<std::unique_ptr<HidBridge>> {
      auto api = std::make_unique<test::FakeHidApi>();
      api->nodes["/dev/hidraw1"].reply = good ? std::vector<std::uint8_t>{0x00, 0x80, 0x01, 0x00, 0, 0, 0, 0, 0x7E}
                                              : std::vector<std::uint8_t>{0x80, 0x01, 0x00, 0, 0, 0, 0, 0x7E};
      return std::unique_ptr<HidBridge>(
          std::make_unique<HidapiBridge>(std::move(api), HidapiBridgeOptions{sysfs.root(), "/dev", false}));
    };
    const DoctorReport report = CollectDoctorReport(dir.path().string(), system);
    EXPECT_EQ(report.connection, "connected");
    // The bridge picks interface 1 with usage page 0xff00, and describes its reports as
    // unnumbered, with a 0 put in front.
    EXPECT_EQ(report.opened, "/dev/hidraw1, interface 1, usage page 0xff00, unnumbered reports (a 0 goes in front)");
    ASSERT_EQ(report.nodes.size(), 2u);
    const std::string text = DoctorText(report);
    if (good) {
      EXPECT_TRUE(report.problems.empty()) << text;
      EXPECT_TRUE(Has(text, "firmware: 01.00 (expected 01.00), reply lead byte 00")) << text;
    } else {
      // The 8-byte reply gives exactly one problem, and the JSON then reports `ok` as false.
      ASSERT_EQ(report.problems.size(), 1u) << text;
      EXPECT_EQ(report.problems[0], "the mouse answered the firmware read with 8 bytes, not 9; such a reply is refused");
      EXPECT_TRUE(Has(DoctorJson(report), "\"ok\":false"));
    }
  }
}

// The generated rule names every model of the shipped database.
TEST(UdevRule, GeneratedForEveryShippedModel) {
  // Loads only the shipped device files, with no user folder. It must find at least one model and
  // no problems.
  const DeviceDatabase db = LoadDeviceDatabase({{}, DEVICES_DIR});
  ASSERT_FALSE(db.models.empty());
  EXPECT_TRUE(db.problems.empty());
  for (const DeviceModel& m : db.models) {
    // Each model's ids must be matched by exactly one generated rule, and that rule must cover the
    // model.
    const auto rules = FindInstalledRules(m.settings.vendor_id, m.settings.product_id, {GENERATED_RULE_DIR});
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_TRUE(rules[0].covers) << m.file;
  }
}

}  // namespace
}  // namespace mw
