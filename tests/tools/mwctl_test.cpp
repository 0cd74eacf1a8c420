// Runs the real mwctl against the emulated mouse and reads its trace.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <numeric>
#include <sstream>

#include "config/config_store.h"
#include "config/functions.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
};

ToolRun Mwctl(const std::string& args) {
  const std::string command = "MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " " + args + " 2>/dev/null";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  const int raw = ::pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) run.lines.push_back(line);
  return run;
}

int WaitTotal(const std::vector<std::string>& lines) {
  return std::accumulate(lines.begin(), lines.end(), 0, [](int sum, const std::string& l) {
    return l.starts_with("WAIT ") ? sum + std::stoi(l.substr(5)) : sum;
  });
}

class MwctlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(DATA_INI_PATH, dir / "Data.ini");
    store = std::make_unique<ConfigStore>(dir / "Data", 3370);
    (void)store->LoadAppState();
    (void)store->LoadAll();
  }
  test::TempDir dir;
  std::unique_ptr<ConfigStore> store;
};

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
  ASSERT_NE(block, run.lines.end());
  EXPECT_EQ(*(block + 2), "OUT 0100f0000100f1000100f2000100f4000100f300070001000700020000000000");
  const std::vector<std::string> tail(run.lines.end() - 6, run.lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"SET 04000800000000f3", "WAIT 20",
                                            "SET 08aaccee00000093", "WAIT 20", "SET 07000000000000f8", "WAIT 20"}));
  EXPECT_EQ(WaitTotal(run.lines), 360);
}

TEST_F(MwctlTest, TraceOfAProfileWithAMacroAndAGun) {
  ProfileRecord& p = store->CurrentProfile();
  test::GiveMacro(p.buttons[2], 2, {test::Press(0x04, 20), test::Release(0x04, 300)});
  p.buttons[3].function = kFunctionGun;
  ASSERT_TRUE(store->SaveProfiles());

  const ToolRun run = Mwctl("--dir " + dir.path().string() + " apply --trace");
  ASSERT_EQ(run.status, 0);
  const auto block = std::find(run.lines.begin(), run.lines.end(), "SET 12014000000000ac");
  ASSERT_NE(block, run.lines.end());
  EXPECT_EQ(block->size(), 20u);
  EXPECT_EQ((block + 2)->substr(4 + 16, 16), "0900010008000400");  // buttons 2 and 3
  const auto macro = std::find(run.lines.begin(), run.lines.end(), "SET 130180000000006b");
  ASSERT_NE(macro, run.lines.end());
  EXPECT_EQ(*(macro + 1), "WAIT 10");
  EXPECT_EQ((macro + 2)->substr(0, 4 + 20), "OUT 00020b0480040001001e");
  EXPECT_EQ(WaitTotal(run.lines), 360 + 50);
}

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
  MacroRecord folder{}, macro{};
  SetText(folder.folder, u"Fps"), folder.is_folder = 1;
  SetText(macro.folder, u"Fps"), SetText(macro.name, u"burst"), macro.loop_count = 1, macro.action_count = 1;
  store->macros = {folder, macro};
  ASSERT_TRUE(store->SaveMacros());
  const std::string d = "--dir " + dir.path().string() + " ";
  const std::string out = (dir / "out").string();
  std::filesystem::create_directories(out);

  EXPECT_EQ(Mwctl(d + "profile export 0 " + out + "/p.pbin").status, 0);
  const ToolRun imported = Mwctl(d + "profile import " + out + "/p.pbin");
  EXPECT_EQ(imported.status, 0);
  EXPECT_EQ(Mwctl(d + "profile list").lines, (std::vector<std::string>{"*0\tProfile1", " 1\tProfile1_1"}));
  EXPECT_EQ(Mwctl(d + "profile select 1").status, 0);
  EXPECT_EQ(Mwctl(d + "profile select 7").status, 1);
  EXPECT_EQ(Mwctl(d + "profile show 1").lines.front(), "name: Profile1_1");

  EXPECT_EQ(Mwctl(d + "macro export Fps burst " + out + "/b.mbin").status, 0);
  EXPECT_EQ(Mwctl(d + "macro export fps " + out + "/pack.mbins").status, 0);
  EXPECT_EQ(Mwctl(d + "macro import " + out + "/b.mbin Fps").lines, (std::vector<std::string>{"imported as Fps/b"}));
  EXPECT_EQ(Mwctl(d + "macro import " + out + "/pack.mbins").lines, (std::vector<std::string>{"imported as folder \"pack\""}));
  EXPECT_EQ(Mwctl(d + "macro list").lines,
            (std::vector<std::string>{"0\tFps/", "1\tFps/burst", "2\tFps/b", "3\tpack/", "4\tpack/burst"}));
  test::WriteBytes(dir / "out" / "bad.gbin", std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(Mwctl(d + "gun import " + out + "/bad.gbin").status, 1);
  EXPECT_EQ(Mwctl(d + "gun list").lines.size(), 0u);

  const ToolRun dump = Mwctl(d + "dump --json");
  ASSERT_EQ(dump.status, 0);
  ASSERT_EQ(dump.lines.size(), 1u);
  EXPECT_TRUE(dump.lines[0].starts_with("{\"current_profile\":1,"));
  EXPECT_NE(dump.lines[0].find("\"name\":\"burst\""), std::string::npos);
  EXPECT_EQ(Mwctl(d + "dump").status, 2);
}

TEST_F(MwctlTest, ControlCharactersInNamesCannotForgeLines) {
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

TEST_F(MwctlTest, ApplyWithoutAMouseFails) {
  const std::string command = "MOUSEWRIGHT_DEVICE=hid " + std::string(MWCTL_PATH) + " --dir " + dir.path().string() +
                              " apply >/dev/null 2>&1";
  const int raw = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "Data" / "Data.bin"));  // the store is still saved
}

}  // namespace
}  // namespace mw
