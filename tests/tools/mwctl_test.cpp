// Runs the real mwctl against the emulated mouse and reads its trace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <numeric>
#include <sstream>

#include "store/config_store.h"
#include "catalogue/functions.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {

// status holds the exit code of a normally exited process, or -1 when popen failed or the process
// ended by a signal. lines holds the captured output split at newlines.
struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Standard output only, unless with_errors: then standard error too, in the order written.
ToolRun Mwctl(const std::string& args, const std::string& environment = "", bool with_errors = false) {
  // Runs through the shell: environment is placed before the variables as assignments, and the
  // device is set to the emulator so no hardware is touched. args goes in as shell words, so it
  // must already be split and quoted as the shell expects.
  const std::string command = environment + " MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " " + args +
                              (with_errors ? " 2>&1" : " 2>/dev/null");
  ToolRun run;
  // When popen fails, the result keeps status -1 and no lines.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  const int raw = ::pclose(pipe);
  // pclose returns a wait status; only a normal exit yields its code (0 to 255).
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream in(text);
  // A trailing newline adds no empty last line, and a final line without a newline is still kept.
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

// Adds the numbers after each "WAIT " line: "WAIT 20", "SET ...", "WAIT 10" gives 30. A WAIT line
// with no number makes stoi throw.
int WaitTotal(const std::vector<std::string>& lines) {
  return std::accumulate(lines.begin(), lines.end(), 0, [](int sum, const std::string& l) {
    return l.starts_with("WAIT ") ? sum + std::stoi(l.substr(5)) : sum;
  });
}

// Each test gets a fresh temporary directory holding the shipped Data.ini and a store over
// dir/"Data" built with the shipped settings for sensor 3370. dir is declared before store, so it
// is constructed first and destroyed last.
class MwctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(DATA_INI_PATH, dir / "Data.ini");
    // The load results are discarded, so SetUp does not fail on them.
    store = std::make_unique<ConfigStore>(dir / "Data", mw::test::ShippedSettings(3370));
    (void)store->LoadAppState();
    (void)store->LoadAll();
  }
  test::TempDir dir;
  std::unique_ptr<ConfigStore> store;
};

// Applies the untouched default profile and checks fixed leading lines, the first button block,
// the last six lines and the sum of every WAIT.
TEST_F(MwctlTest, TraceOfTheDefaultProfile) {
  const ToolRun run = Mwctl("--dir " + dir.path().string() + " apply --trace");
  ASSERT_EQ(run.status, 0);
  ASSERT_GT(run.lines.size(), 10u);
  EXPECT_EQ(run.lines[0], "SET 830000000000007c");
  EXPECT_EQ(run.lines[1], "GET 8b00000000000074 8b01020040050626");
  EXPECT_EQ(run.lines[2], "SET 03010200400506ae");  // lift-off switch off in the default profile
  EXPECT_EQ(run.lines[4], "SET 02010000000000fc");
  // First button block: click, menu, scroll, forward, backward, dpi up, dpi down, off.
  const auto block = std::find(run.lines.begin(), run.lines.end(), "SET 12014000000000ac");
  // Asserted before dereferencing, since block + 2 from end() would be undefined.
  ASSERT_NE(block, run.lines.end());
  // The payload sits two lines after its SET.
  EXPECT_EQ(*(block + 2), "OUT 0100f0000100f1000100f2000100f4000100f300070001000700020000000000");
  // The earlier ASSERT_GT (more than 10 lines) guarantees the six lines this slice needs.
  const std::vector<std::string> tail(run.lines.end() - 6, run.lines.end());
  // Lift-off entry 0 (code 1); level 8 is 12000 DPI, above code 200, so its mask bit is set.
  EXPECT_EQ(tail, (std::vector<std::string>{"SET 04010800000000f2", "WAIT 20",
                                            "SET 08aaccee00000093", "WAIT 20", "SET 0700800000000078", "WAIT 20"}));
  // Sums waits over the whole trace, including the three "WAIT 20" of the tail.
  EXPECT_EQ(WaitTotal(run.lines), 360);
}

// What a new user's first Apply sends: a store made from nothing but the shipped Data.ini and
// template, in a home of its own.
TEST(MwctlFresh, FirstApplySendsSensibleLevelsLiftOffAndALeftClick) {
  // Uses no fixture, so no ConfigStore writes anything first; the home holds only Data.ini and the
  // template copied as Data/Default.pbin.
  test::TempDir home;
  std::filesystem::copy_file(DATA_INI_PATH, home.path() / "Data.ini");
  std::filesystem::create_directories(home.path() / "Data");
  std::filesystem::copy_file(TEMPLATE_PATH, home.path() / "Data" / "Default.pbin");
  // HOME points at the temporary directory, so anything the tool looks up under HOME lands there.
  const ToolRun run = Mwctl("--dir " + home.path().string() + " apply --trace", "HOME=" + home.path().string());
  ASSERT_EQ(run.status, 0);
  const auto dpi = std::find(run.lines.begin(), run.lines.end(), "SET 11080800000000de");
  ASSERT_NE(dpi, run.lines.end());
  // 400, 800, 1200, 1600, 2400, 3200, 6400 and 12000 DPI as sensor 3370 takes them.
  EXPECT_EQ(*(dpi + 2), "OUT 070f171f2f3f7f77" + std::string(48, '0'));
  const auto lift = std::find_if(run.lines.begin(), run.lines.end(), [](const std::string& l) { return l.starts_with("SET 04"); });
  ASSERT_NE(lift, run.lines.end());
  // substr(4, 4) skips "SET " and takes the next four hex digits.
  EXPECT_EQ(lift->substr(4, 4), "0401");  // entry 0 of Distance_Value 1..8
  const auto block = std::find(run.lines.begin(), run.lines.end(), "SET 12014000000000ac");
  ASSERT_NE(block, run.lines.end());
  // Only slot 0 is checked, and the message prints the actual line.
  EXPECT_TRUE((block + 2)->starts_with("OUT 0100f000")) << *(block + 2);  // slot 0 is a left click
}

TEST_F(MwctlTest, TraceOfAProfileWithAMacroAndAGun) {
  ProfileRecord& p = store->CurrentProfile();
  // Gives button 2 a macro and button 3 the gun function; SaveProfiles writes them out so the
  // separately run tool reads them.
  test::GiveMacro(p.buttons[2], 2, {test::Press(0x04, 20), test::Release(0x04, 300)});
  p.buttons[3].function = kFunctionGun;
  ASSERT_TRUE(store->SaveProfiles());

  const ToolRun run = Mwctl("--dir " + dir.path().string() + " apply --trace");
  ASSERT_EQ(run.status, 0);
  const auto block = std::find(run.lines.begin(), run.lines.end(), "SET 12014000000000ac");
  ASSERT_NE(block, run.lines.end());
  // 20 characters is "SET " plus 16 hex digits.
  EXPECT_EQ(block->size(), 20u);
  // Offset 20 skips "OUT " and the first 16 hex digits, which hold slots 0 and 1 at 8 digits each,
  // so the next 16 digits are slots 2 and 3.
  EXPECT_EQ((block + 2)->substr(4 + 16, 16), "0900010008000400");  // buttons 2 and 3
  const auto macro = std::find(run.lines.begin(), run.lines.end(), "SET 130180000000006b");
  ASSERT_NE(macro, run.lines.end());
  // The macro's SET is followed by a WAIT and then its OUT payload.
  EXPECT_EQ(*(macro + 1), "WAIT 10");
  EXPECT_EQ((macro + 2)->substr(0, 4 + 20), "OUT 00020b0480040001001e");
  // The macro adds 50 to the default profile's total of 360.
  EXPECT_EQ(WaitTotal(run.lines), 360 + 50);
}

// Matches a substring of any line, not a whole line.
bool Says(const ToolRun& run, const std::string& text) {
  return std::any_of(run.lines.begin(), run.lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST_F(MwctlTest, ApplyTellsEveryMacroCut) {
  ProfileRecord& p = store->CurrentProfile();
  test::GiveMacro(p.buttons[2], 1, {});
  SetText(p.buttons[2].item_name, u"long");
  p.buttons[2].item_count = 40;
  for (std::size_t i = 0; i < 40; ++i)
    p.buttons[2].macro_actions[i] = i % 2 ? test::Release(0x04, 300) : test::Press(0x04, 300);
  ASSERT_TRUE(store->SaveProfiles());
  // with_errors is set so the note, which may go to standard error, is captured; cutting a macro
  // still exits 0.
  const ToolRun run = Mwctl("--dir " + dir.path().string() + " apply", "", true);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Says(run, "note: Macro \"long\" plays 20 of 40 actions on the mouse")) << run.lines.front();
  // What it says is sentences, never the language file's keys (the desktop's refusals were).
  for (const std::string& line : run.lines) EXPECT_EQ(line.find("_text"), std::string::npos) << line;
}

TEST_F(MwctlTest, StatusAndApplyTellTheDescriptionsProblems) {
  std::filesystem::remove(dir / "Data.ini");
  // The replacement names an unknown sensor and has no [BUTTON] section. Both status and apply
  // must report this and still exit 0, and apply must leave out the DPI SET.
  test::WriteText(dir / "Data.ini", "[Default]\nVID=1209\nPID=4d57\nSensor=4242\nDistance=0\n");
  const ToolRun status = Mwctl("--dir " + dir.path().string() + " status");
  EXPECT_EQ(status.status, 0);
  EXPECT_TRUE(Says(status, "settings problem: It names sensor 4242, which this program does not know"));
  EXPECT_TRUE(Says(status, "settings problem: It has no [BUTTON] section; every button sends its assignment."));
  const ToolRun apply = Mwctl("--dir " + dir.path().string() + " apply --trace", "", true);
  EXPECT_EQ(apply.status, 0);
  EXPECT_TRUE(Says(apply, "note: The DPI levels were not sent"));
  EXPECT_FALSE(Says(apply, "SET 1108"));
  // Without a [BUTTON] section every button sends the profile's: the left click goes out.
  EXPECT_TRUE(Says(apply, "OUT 0100f0000100f100"));
  // One that cannot be read is said, not read as empty nor waited on.
  std::filesystem::remove(dir / "Data.ini");
  // A named pipe stands in for Data.ini; opening it for reading would block until some writer
  // appeared, so the tool must refuse it as not a regular file instead of hanging.
  ASSERT_EQ(::mkfifo((dir / "Data.ini").c_str(), 0600), 0);
  const ToolRun fifo = Mwctl("--dir " + dir.path().string() + " status");
  EXPECT_EQ(fifo.status, 0);
  EXPECT_TRUE(Says(fifo, "settings problem: The mouse description cannot be read (")) << fifo.lines.front();
  EXPECT_TRUE(Says(fifo, "is not a regular file"));
}

// Each help form exits 0; an unknown command, an unknown option or an empty command line exits 2.
TEST_F(MwctlTest, HelpAndBadArguments) {
  EXPECT_EQ(Mwctl("--help").status, 0);
  EXPECT_EQ(Mwctl("apply --help").status, 0);
  EXPECT_EQ(Mwctl("help status").status, 0);
  for (const char* command : {"profile", "macro", "gun", "dump"}) EXPECT_EQ(Mwctl(std::string(command) + " --help").status, 0);
  EXPECT_EQ(Mwctl("frobnicate").status, 2);
  EXPECT_EQ(Mwctl("apply --bogus").status, 2);
  EXPECT_EQ(Mwctl("").status, 2);
}

TEST_F(MwctlTest, ProfilesMacrosAndGunsFromTheCommandLine) {
  // A folder entry "Fps" plus one macro "burst" inside it.
  MacroRecord folder{}, macro{};
  SetText(folder.folder, u"Fps"), folder.is_folder = 1;
  SetText(macro.folder, u"Fps"), SetText(macro.name, u"burst"), macro.loop_count = 1, macro.action_count = 1;
  store->macros = {folder, macro};
  ASSERT_TRUE(store->SaveMacros());
  const std::string d = "--dir " + dir.path().string() + " ";
  const std::string out = (dir / "out").string();
  std::filesystem::create_directories(out);

  EXPECT_EQ(Mwctl(d + "profile export 0 " + out + "/p.pbin").status, 0);
  // Importing under an existing name adds the "_1" suffix; the list marks the current profile with
  // '*'.
  const ToolRun imported = Mwctl(d + "profile import " + out + "/p.pbin");
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(Mwctl(d + "profile list").lines, (std::vector<std::string>{"*0\tProfile1", " 1\tProfile1_1"}));
  EXPECT_EQ(Mwctl(d + "profile select 1").status, 0);
  // Selecting index 7 of two profiles is a refused value, exit 1.
  EXPECT_EQ(Mwctl(d + "profile select 7").status, 1);
  EXPECT_EQ(Mwctl(d + "profile show Profile1_1").lines.front(), "name Profile1_1");

  EXPECT_EQ(Mwctl(d + "macro export Fps burst " + out + "/b.mbin").status, 0);
  // Exporting a whole folder by the lowercase name "fps" must still succeed.
  EXPECT_EQ(Mwctl(d + "macro export fps " + out + "/pack.mbins").status, 0);
  // The imported macro takes its name from the file stem "b".
  EXPECT_EQ(Mwctl(d + "macro import " + out + "/b.mbin Fps").lines, (std::vector<std::string>{"imported as Fps/b"}));
  // The pack lands in a new folder "Fps_1" because "Fps" already exists.
  EXPECT_EQ(Mwctl(d + "macro import " + out + "/pack.mbins").lines, (std::vector<std::string>{"imported as folder \"Fps_1\""}));
  EXPECT_EQ(Mwctl(d + "macro list").lines,
            (std::vector<std::string>{"0\tFps/", "1\tFps/burst", "2\tFps/b", "3\tFps_1/", "4\tFps_1/burst"}));
  // A ten-byte file of zeros is refused with exit 1 and adds no gun.
  test::WriteBytes(dir / "out" / "bad.gbin", std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(Mwctl(d + "gun import " + out + "/bad.gbin").status, 1);
  EXPECT_EQ(Mwctl(d + "gun list").lines.size(), 0u);

  const ToolRun dump = Mwctl(d + "dump --json");
  ASSERT_EQ(dump.status, 0);
  ASSERT_EQ(dump.lines.size(), 1u);
  // In user units, versioned, with all a backup needs: the macros' actions too.
  EXPECT_TRUE(dump.lines[0].starts_with("{\"format\":\"mousewright-dump\",\"version\":2,\"current_profile\":\"Profile1_1\",")) << dump.lines[0];
  // Pieces are found by substring, so key order past the prefix does not matter.
  for (const char* part : {"\"dpi.1\":400,", "\"dpi.1.color\":\"#ff0000\"", "\"report-rate\":500,", "\"distance\":false,",
                           "\"button.1\":{\"function\":\"left-click\"}", "\"folders\":[\"Fps\",\"Fps_1\"]",
                           "{\"folder\":\"Fps\",\"name\":\"burst\",\"loop\":1,\"actions\":[{\"kind\":\"move\",\"dx\":0,\"dy\":0,\"delay\":0}]}",
                           "\"recoil_patterns\":{\"folders\":[],\"items\":[]}", "\"rules\":{\"rules\":[],\"fallback\":null}"})
    EXPECT_NE(dump.lines[0].find(part), std::string::npos) << part;
  EXPECT_EQ(Mwctl(d + "dump").lines, dump.lines);  // JSON is its only form
}

TEST_F(MwctlTest, ControlCharactersInNamesCannotForgeLines) {
  // Names hold newline, tab and escape; listed output must show them as escapes, so each entry
  // stays one line with one tab separator.
  SetText(store->profiles[0].name, u"a\nb\tc\x1b");
  MacroRecord folder{};
  SetText(folder.folder, u"x\ny"), folder.is_folder = 1;
  store->macros = {folder};
  ASSERT_TRUE(store->SaveProfiles());
  ASSERT_TRUE(store->SaveMacros());
  const std::string d = "--dir " + dir.path().string() + " ";
  EXPECT_EQ(Mwctl(d + "profile list").lines, (std::vector<std::string>{"*0\ta\\nb\\tc\\x1b"}));
  EXPECT_EQ(Mwctl(d + "macro list").lines, (std::vector<std::string>{"0\tx\\ny/"}));
}

TEST_F(MwctlTest, ApplyWithoutAMouseFailsWithItsOwnExitCode) {
  // Calls system directly because Mwctl always appends the emulator setting, which would override
  // hid; all output is discarded.
  const std::string command = "MOUSEWRIGHT_DEVICE=hid " + std::string(MWCTL_PATH) + " --dir " + dir.path().string() +
                              " apply >/dev/null 2>&1";
  const int raw = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 4);  // not 1, a refused value: a script can tell them apart
  // Compares the encoded bytes of profile 0 on disk with those the fixture loaded, so the failed
  // apply must leave the store unchanged.
  const test::Stored stored = test::StoredContent(dir / "Data");  // the store is whole and as it was
  ASSERT_EQ(stored.profiles.size(), 1u);
  EXPECT_EQ(EncodeToBytes(stored.profiles[0]), EncodeToBytes(store->profiles[0]));
}

}  // namespace
}  // namespace mw
