/*
 * Tests how model descriptions are loaded from an installed folder and a user folder, and how one
 * description is chosen for the mouse: a portable Data.ini, an attached model, the first model, or
 * none. The fixture writes two installed models into a fresh temporary folder, and each test adds
 * files before calling LoadDeviceDatabase. ChooseDevice then takes a store location, the loaded
 * database and the attached ids. The remaining tests check that the user folder follows the
 * config-home argument, and that udev rules are found and that the fix commands match what is
 * missing.
 */
#include "catalogue/device_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "config/notice.h"
#include "catalogue/udev_rule.h"
#include "tests/test_support.h"

namespace mw {
namespace {
namespace fs = std::filesystem;

// Hex ids are written without a prefix, as they appear in the files; "4d57" is later looked up as
// 0x4D57.
std::string Model(const std::string& name, const std::string& vid, const std::string& pid, int sensor) {
  return "[Default]\nName=" + name + "\nVID=" + vid + "\nPID=" + pid + "\nSensor=" + std::to_string(sensor) + "\n";
}

class DeviceDatabaseTest : public ::testing::Test {
 protected:
  // The "a-" and "b-" prefixes set the order in which the files are read; the waiting case expects
  // Reference, the a- file, as the first model.
  DeviceDatabaseTest() {
    test::WriteText(installed / "a-reference.ini", Model("Reference", "1209", "4d57", 3370));
    test::WriteText(installed / "b-other.ini", Model("Other", "1209", "4d58", 3335));
  }
  DeviceDatabaseDirs Dirs() const { return {user, installed}; }
  // The folder holds no Data.ini, so the choice falls to the database.
  StoreLocation NotPortable() const { return StoreLocationInFolder(dir / "no-ini-here"); }

  // dir must be declared before user and installed, because members are initialised in declaration
  // order and both paths are built from it.
  test::TempDir dir;
  fs::path user = dir / "config/mousewright/devices";
  fs::path installed = dir / "share/mousewright/devices";
};

TEST_F(DeviceDatabaseTest, TheAttachedModelIsChosenByItsIds) {
  const DeviceDatabase db = LoadDeviceDatabase(Dirs());
  ASSERT_EQ(db.models.size(), 2u);
  // The first id matches no model and is passed over; the second matches Other.
  const DeviceIds attached[] = {{0x046D, 0xC077}, {0x1209, 0x4D58}};
  const ChosenDevice chosen = ChooseDevice(NotPortable(), db, attached);
  EXPECT_EQ(chosen.source, ChosenDevice::Source::kAttachedModel);
  EXPECT_EQ(chosen.name, "Other");
  EXPECT_EQ(chosen.settings.sensor_number, 3335);
  // Nothing known attached: the first model, waited for.
  const ChosenDevice waiting = ChooseDevice(NotPortable(), db, {});
  EXPECT_EQ(waiting.source, ChosenDevice::Source::kDefaultModel);
  EXPECT_EQ(waiting.name, "Reference");
}

TEST_F(DeviceDatabaseTest, AUserFileAddsAModelOrReplacesTheInstalledOne) {
  test::WriteText(user / "rebranded.ini", Model("Rebranded", "3554", "f500", 3335));
  // "4D57" in upper case still matches the installed "4d57", so this file replaces Reference
  // instead of adding a model. The count is 2 installed plus the rebranded one, which makes 3.
  test::WriteText(user / "tuned.ini", Model("Tuned reference", "1209", "4D57", 3335));
  const DeviceDatabase db = LoadDeviceDatabase(Dirs());
  EXPECT_TRUE(db.problems.empty());
  ASSERT_EQ(db.models.size(), 3u);
  const DeviceModel* reference = db.Find({0x1209, 0x4D57});
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(reference->name, "Tuned reference");
  EXPECT_TRUE(reference->from_user);
  const DeviceIds rebranded[] = {{0x3554, 0xF500}};
  EXPECT_EQ(ChooseDevice(NotPortable(), db, rebranded).name, "Rebranded");
}

TEST_F(DeviceDatabaseTest, APortableDataIniWinsOverTheDatabase) {
  // This Data.ini has Reference's ids but sensor 3212 and no Name. It is chosen even though Other
  // is attached, and its own settings are used.
  test::WriteText(dir / "portable/Data.ini", "[Default]\nVID=1209\nPID=4d57\nSensor=3212\n");
  const DeviceIds attached[] = {{0x1209, 0x4D58}};
  const ChosenDevice chosen = ChooseDevice(StoreLocationInFolder(dir / "portable"), LoadDeviceDatabase(Dirs()), attached);
  EXPECT_EQ(chosen.source, ChosenDevice::Source::kPortableIni);
  EXPECT_EQ(chosen.file, dir / "portable/Data.ini");
  EXPECT_EQ(chosen.settings.sensor_number, 3212);
}

// A Data.ini that is there but cannot be read is said, with what is assumed, and never read
// as an empty one nor waited on.
TEST_F(DeviceDatabaseTest, AnUnreadableDataIniIsSaid) {
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    std::string said;
  };
  std::vector<Case> cases = {
      {"folder", [](const fs::path& p) { fs::create_directories(p); }, "not a regular file"},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"dangling link", [](const fs::path& p) { fs::create_symlink("gone.ini", p); }, "dangling link"},
  };
  // Root can read a mode-000 file, so that case only fails to read when the test does not run as
  // root.
  if (::geteuid() != 0)  // root reads any file
    cases.push_back({"mode 000",
                     [](const fs::path& p) {
                       test::WriteText(p, Model("Locked", "1209", "4d58", 3335));
                       fs::permissions(p, fs::perms::none);
                     },
                     "Permission denied"});
  for (const Case& c : cases) {
    const fs::path folder = dir / c.what;
    fs::create_directories(folder);
    c.make(folder / "Data.ini");
    // Nothing is attached, yet the portable source is still reported rather than a wait for a
    // device.
    const ChosenDevice chosen = ChooseDevice(StoreLocationInFolder(folder), LoadDeviceDatabase(Dirs()), {});
    EXPECT_EQ(chosen.source, ChosenDevice::Source::kPortableIni) << c.what;
    ASSERT_EQ(chosen.settings.problems.size(), 1u) << c.what;
    EXPECT_EQ(chosen.settings.problems[0].key, "device_unreadable_text") << c.what;
    const std::string text = EnglishText(chosen.settings.problems[0]);
    EXPECT_NE(text.find(c.said), std::string::npos) << c.what << ": " << text;
    // Every case assumes 1209:4d57. The mode-000 file holds 4d58, but its text is never read.
    EXPECT_NE(text.find("id 1209:4d57 is assumed"), std::string::npos) << text;
    EXPECT_EQ(chosen.settings.lift_off_enabled, 0) << c.what;
  }
}

TEST_F(DeviceDatabaseTest, FilesThatCannotNameAModelAreSkippedAndSaidSo) {
  // c-no-ids names no ids, and d-copy repeats Reference's ids, so both are skipped and reported.
  // notes.txt is not read as a model and adds no problem, which leaves 2 models and 2 problems.
  test::WriteText(installed / "c-no-ids.ini", "[Default]\nName=Nameless\nSensor=3370\n");
  test::WriteText(installed / "d-copy.ini", Model("Copy", "1209", "4d57", 3370));
  test::WriteText(installed / "notes.txt", "not a model");
  const DeviceDatabase db = LoadDeviceDatabase(Dirs());
  EXPECT_EQ(db.models.size(), 2u);
  ASSERT_EQ(db.problems.size(), 2u);
  EXPECT_NE(db.problems[0].find("c-no-ids.ini names no VID and PID"), std::string::npos) << db.problems[0];
  EXPECT_NE(db.problems[1].find("d-copy.ini has the ids of"), std::string::npos) << db.problems[1];
  // No description anywhere: said, with defaults that configure nothing.
  EXPECT_EQ(ChooseDevice(NotPortable(), LoadDeviceDatabase({dir / "none", dir / "none"}), {}).source,
            ChosenDevice::Source::kNone);
}

// An absolute config home is used as given. An empty or relative one falls back to home/.config,
// and the installed folder is the binary folder's parent followed by share.
TEST(DeviceDatabaseDirs, UserFolderFollowsXdgConfigHome) {
  EXPECT_EQ(DeviceDatabaseDirsFor("/opt/mw/bin", "/cfg", "/home/u").user, fs::path("/cfg/mousewright/devices"));
  EXPECT_EQ(DeviceDatabaseDirsFor("/opt/mw/bin", "", "/home/u").user, fs::path("/home/u/.config/mousewright/devices"));
  EXPECT_EQ(DeviceDatabaseDirsFor("/opt/mw/bin", "relative", "/home/u").user,
            fs::path("/home/u/.config/mousewright/devices"));
  EXPECT_EQ(DeviceDatabaseDirsFor("/opt/mw/bin", "", "/home/u").installed, fs::path("/opt/mw/share/mousewright/devices"));
}

TEST(UdevRule, FoundWhereUdevReadsItAndTheFixFitsWhatIsMissing) {
  test::TempDir dir;
  const std::vector<fs::path> dirs = {dir / "etc", dir / "lib"};
  const std::string line =
      "KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"1209\", ATTRS{idProduct}==\"4d57\", TAG+=\"uaccess\"\n";
  // Only the bin folder holds the rule file at first, so udev's folders have nothing yet.
  test::WriteText(dir / "bin" / kUdevRuleName, "# shipped\n" + line);

  EXPECT_TRUE(FindInstalledRules(0x1209, 0x4D57, dirs).empty());
  const std::string install = UdevRuleFixCommands(dir / "bin", 0x1209, 0x4D57, dirs);
  EXPECT_NE(install.find("sudo install -m 644 '" + (dir / "bin" / kUdevRuleName).string() + "' /etc/udev/rules.d/"),
            std::string::npos)
      << install;
  EXPECT_NE(install.find("sudo udevadm trigger"), std::string::npos);
  // A model only the user knows gets a line of its own, in a file that masks nothing.
  const std::string own = UdevRuleFixCommands(dir / "bin", 0x3554, 0xF500, dirs);
  EXPECT_NE(own.find("ATTRS{idVendor}==\"3554\", ATTRS{idProduct}==\"f500\""), std::string::npos) << own;
  EXPECT_NE(own.find(kUdevLocalRuleName), std::string::npos);

  test::WriteText(dir / "lib" / kUdevRuleName, line);
  const auto found = FindInstalledRules(0x1209, 0x4D57, dirs);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found[0].covers);
  // The same file is found for 4d58, but its line does not cover that id.
  EXPECT_FALSE(FindInstalledRules(0x1209, 0x4D58, dirs)[0].covers);
  // Installed and covering: only udev needs to read it again.
  EXPECT_EQ(UdevRuleFixCommands(dir / "bin", 0x1209, 0x4D57, dirs).find("install"), std::string::npos);
}

}  // namespace
}  // namespace mw
