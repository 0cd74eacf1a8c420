// mwctl as scripts meet it: the real program against a store in a scratch folder and the
// emulated mouse. Each case says what comes out, on which stream, with which exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

#include "store/config_store.h"
#include "device/device_link.h"
#include "platform/emulator/mouse_emulator.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"
#include "tools/cli/mwctl_table.h"
#include "tools/cli/watch.h"

namespace mw {
namespace {

// Result of one mwctl run. status stays -1 unless the process exited normally; out and err hold
// the whole of what it wrote to standard output and standard error.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Reads the whole file through test::ReadBytes and copies the bytes into a string as they are,
// with no decoding or line handling.
std::string Slurp(const std::filesystem::path& p) {
  const auto bytes = test::ReadBytes(p);
  return {bytes.begin(), bytes.end()};
}

// Each test gets a fresh scratch folder, made into a store before the test body runs, so one
// test's changes never reach another. Within a test, every call runs against the same folder, so
// calls see what earlier calls saved.
class MwctlCliTest : public ::testing::Test {
 protected:
  // Gives the folder the minimum a store has here: Data.ini at the top and the Default.pbin
  // template under Data. The Data folder is created before the copy because copy_file does not
  // create parent folders.
  void SetUp() override {
    std::filesystem::copy_file(DATA_INI_PATH, dir / "Data.ini");
    std::filesystem::create_directories(dir / "Data");
    std::filesystem::copy_file(TEMPLATE_PATH, dir / "Data" / "Default.pbin");
  }

  // Runs mwctl with `args` (shell words); `input` is its standard input.
  Outcome Mwctl(const std::string& args, const std::string& input = "") {
    // Standard input always comes from a file, so an empty `input` gives mwctl an empty stdin and
    // it never reads the test runner's own stdin.
    test::WriteText(dir / "in.txt", input);
    // The string is run by /bin/sh through std::system, so `args` is split and unquoted by the
    // shell. For example, '#00FF7f' reaches mwctl without its quotes. Each run overwrites out.txt
    // and err.txt.
    const std::string command = "MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " --dir " + dir.path().string() +
                                " " + args + " <" + (dir / "in.txt").string() + " >" + (dir / "out.txt").string() + " 2>" +
                                (dir / "err.txt").string();
    const int raw = std::system(command.c_str());
    // std::system returns a wait status here. A run killed by a signal gives status -1, which
    // never matches any expected exit code.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir / "out.txt"), Slurp(dir / "err.txt")};
  }

  // mwctl with `args` alone (no --dir); standard output is caught unless `args` sends it elsewhere.
  Outcome Plain(const std::string& args) {
    // out.txt is emptied first because, when `args` carries its own redirect (such as >/dev/full),
    // this run never writes out.txt and would otherwise leave the previous run's output behind.
    // Any '>' in `args` counts, even a quoted one.
    test::WriteText(dir / "out.txt", "");
    const std::string command = "MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " " + args +
                                (args.find('>') == std::string::npos ? " >" + (dir / "out.txt").string() : "") + " 2>" +
                                (dir / "err.txt").string();
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir / "out.txt"), Slurp(dir / "err.txt")};
  }

  // The store folder and the scratch files in.txt, out.txt and err.txt all live here.
  test::TempDir dir;
};

// A folder with a two-action macro and an empty macro is prepared so that one select_macro case
// can succeed and the other fails on the empty macro.
TEST_F(MwctlCliTest, SetCases) {
  ASSERT_EQ(Mwctl("macro add-folder Fps").status, 0);
  ASSERT_EQ(Mwctl("macro write Fps/burst -", "press l_button 10ms\nrelease l_button 10ms\n").status, 0);
  ASSERT_EQ(Mwctl("macro add Fps/empty").status, 0);
  // One `set` call: its exit code, its exact standard error, and for successes the line `get` must
  // print afterwards.
  struct Case {
    std::string args;
    int status;
    std::string err;   // standard error, exactly
    std::string get;   // for status 0: what `get` of the field prints afterwards
  };
  // The cases run in order against one store, and later cases rely on earlier ones. dpi.levels 3
  // is set before the dpi.current 4 and dpi.5 cases, whose messages quote it. light.effect
  // breathing is set before the light.color case that notes it.
  const Case cases[] = {
      {"set dpi.2 1600", 0, "", "dpi.2 1600\n"},
      {"set dpi.2 10050", 0, "mwctl: note: this sensor has no 10050 DPI step: 10100 was set, the nearest in the direction of the change\n",
       "dpi.2 10100\n"},
      {"set dpi.2 20000", 1, "mwctl: dpi.2: 20000 DPI is outside what this sensor offers (50..19000)\n", ""},
      {"set dpi.levels 3", 0, "", "dpi.levels 3\n"},
      {"set dpi.current 4", 1, "mwctl: dpi.current takes 1..3; 4 is outside (dpi.levels is 3)\n", ""},
      {"set dpi.5 800", 0, "mwctl: note: level 5 is beyond dpi.levels (3): kept, but not in use\n", "dpi.5 800\n"},
      {"set dpi.1.color '#00FF7f'", 0, "", "dpi.1.color #00ff7f\n"},
      {"set report-rate 250", 0, "", "report-rate 250\n"},
      {"set report-rate 300", 1, "mwctl: report-rate takes 125, 250, 500 or 1000 (Hz), not \"300\"\n", ""},
      {"set lift-off 8", 1, "mwctl: lift-off takes 0..7; 8 is outside\n", ""},
      {"set lift-off 7", 0, "", "lift-off 7\n"},
      {"set pointer.precision on", 0, "", "pointer.precision on\n"},
      {"set light.effect breathing", 0, "", "light.effect breathing\n"},
      {"set light.color '#112233'", 0, "mwctl: note: the effect breathing does not use the effect colour; it is kept for the others\n",
       "light.color #112233\n"},
      {"set button.game.left shortcut ctrl+shift+f5", 0, "", "button.17 shortcut ctrl+shift+f5\n"},
      {"set button.left scroll", 1, "mwctl: At least one button of the active set must stay a left click.\n", ""},
      {"set button.5 select_macro fps/BURST toggle", 0, "", "button.5 macro Fps/burst toggle\n"},
      {"set button.5 select_macro Fps/empty", 1, "mwctl: This macro has no actions yet, so it cannot be given to a button.\n", ""},
      {"set button.6 select_gun Fps/x", 1, "mwctl: The recoil library is empty. Create a pattern on the Recoil tab first.\n", ""},
      {"set button.3 fire_click 3", 1, "mwctl: button.3 fire-click takes COUNT DELAY (0..255 and 1..255)\n", ""},
      {"set --profile 7 dpi.2 800", 1, "mwctl: there is no profile 7 (`mwctl profile list`)\n", ""},
      {"set bogus 1", 1, "mwctl: unknown field \"bogus\" (`mwctl help get` lists them)\n", ""},
      {"set dpi.2", 2, "mwctl: set needs FIELD VALUE...\n`mwctl help` lists the commands, `mwctl help COMMAND` tells more.\n", ""},
      {"set --trace dpi.2 800", 2, "mwctl: set does not take --trace\n`mwctl help` lists the commands, `mwctl help COMMAND` tells more.\n", ""},
  };
  for (const Case& c : cases) {
    const Outcome run = Mwctl(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.err, c.err) << c.args;
    // A rejected set has nothing to read back.
    if (c.status != 0) continue;
    std::istringstream words(c.args);
    std::string verb, field;
    words >> verb >> field;
    // The field to read back is taken from the expected output, not from the args, because get
    // prints the canonical name. For example, "set button.game.left ..." reads back as
    // "button.17", so get is asked for button.17.
    const std::string shown = c.get.substr(0, c.get.find(' '));
    // The comparison is exact, including the trailing newline.
    EXPECT_EQ(Mwctl("get " + shown).out, c.get) << c.args;
  }
}

// What scripts rely on: each case's exact output, errors and exit code.
TEST_F(MwctlCliTest, CommandLineConventions) {
  // Every exit-2 case below ends its error with this hint.
  const std::string usage = "\n`mwctl help` lists the commands, `mwctl help COMMAND` tells more.\n";
  const std::string d = dir.path().string();
  struct Case {
    std::string args;  // after `mwctl --dir DIR`; a leading '!' runs without --dir
    int status;
    std::string out, err;
  };
  // Rows run in order. "lctrl+c" is saved, and the next row's get shows it as "ctrl+c". In this
  // table, exit 2 goes with bad commands or options, 1 with refused values or failed writes, and 3
  // with a folder that is not a store. Writing to /dev/full fails with ENOSPC, which mwctl reports
  // and exits 1.
  const Case cases[] = {
      {"!--version", 0, "mwctl " MW_VERSION "\n", ""},
      {"sett dpi.2 800", 2, "", "mwctl: unknown command sett (did you mean set?)" + usage},
      {"profile lst", 2, "", "mwctl: unknown command profile lst (did you mean profile list?)" + usage},
      {"get --jsn", 2, "", "mwctl: unknown option --jsn (did you mean --json?)" + usage},
      {"get reportrate", 1, "", "mwctl: unknown field \"reportrate\" (did you mean report-rate?)\n"},
      {"set button.4 lef-click", 1, "", "mwctl: unknown function \"lef-click\" (did you mean left-click?)\n"},
      {"set button.4 shortcut ctrl+pageup", 1, "", "mwctl: unknown key \"pageup\" (did you mean page-up?)\n"},
      {"set button.4 shortcut lctrl+c", 0, "", ""},
      {"get button.4", 0, "button.4 shortcut ctrl+c\n", ""},
      {"!--dir " + d + "/none get dpi.1", 3, "",
       "mwctl: " + d + "/none is not a Mousewright store (it holds no Data folder and no Data.ini); --create makes a new store there\n"},
      {"!--dir " + d + "/new --create get dpi.levels", 0, "dpi.levels 8\n", ""},
      {"--wait soon get", 2, "", "mwctl: --wait takes whole seconds, 0..86400, not \"soon\"\n"},
      {"!--dir " + d + " get dpi.1 >/dev/full", 1, "", "mwctl: cannot write standard output: No space left on device\n"},
      {"!--dir " + d + " config export - >/dev/full", 1, "", "mwctl: cannot write standard output: No space left on device\n"},
  };
  for (const Case& c : cases) {
    // Rows marked '!' go through Plain, which adds no --dir, so those rows name their own folder
    // or redirect their own output.
    const Outcome run = c.args[0] == '!' ? Plain(c.args.substr(1)) : Mwctl(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.out, c.out) << c.args;
    EXPECT_EQ(run.err, c.err) << c.args;
  }
  // The "none" row ran without --create and with no such folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "none"));  // a mistyped --dir made nothing
}

// A read of a store found damaged prints no defaults in place of what was lost.
TEST_F(MwctlCliTest, AReadOfADamagedStoreFailsInsteadOfPrintingDefaults) {
  // The set makes sure the database file exists before it is overwritten below.
  ASSERT_EQ(Mwctl("set dpi.2 1600").status, 0);
  // 70000 'x' bytes replace the database, so the store can no longer read what it held.
  test::WriteText(dir / "Data" / "mousewright.db", std::string(70000, 'x'));
  const Outcome run = Mwctl("get dpi.2");
  EXPECT_EQ(run.status, 1);
  // No line of defaults reaches standard output.
  EXPECT_EQ(run.out, "");
  // find, not equality, because a warning about the rebuild comes earlier on standard error.
  EXPECT_NE(run.err.find("mwctl: the store was damaged and rebuilt from what could be read (see the warning above); get would "
                         "not show your whole configuration, so it shows nothing\n"),
            std::string::npos)
      << run.err;
}

// A store another program holds is waited on, said after a second, and given up on after --wait.
TEST_F(MwctlCliTest, ABusyStoreIsSaidAndGivenUpOnWithItsOwnExitCode) {
  // This first run creates mousewright.db, so the direct sqlite3_open below opens the store's own
  // file.
  ASSERT_EQ(Mwctl("get dpi.1").status, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "Data" / "mousewright.db").c_str(), &db), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once and holds it until ROLLBACK, so mwctl's writes
  // find the store busy while reads still go through.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const Outcome waited = Mwctl("--wait 2 set dpi.2 1600");
  // Exit code 5 is what a busy store gives, both after waiting and at once.
  EXPECT_EQ(waited.status, 5);
  // With --wait 2 there are two lines: one when the wait starts and one when it is given up after
  // 2 s.
  EXPECT_EQ(waited.err,
            "mwctl: the store is busy: another program is changing it; waiting up to 2 s (--wait)\n"
            "mwctl: the store is busy: another program has been changing it for 2 s; nothing was saved, try again\n");
  const Outcome at_once = Mwctl("--wait 0 set dpi.2 1600");
  EXPECT_EQ(at_once.status, 5);
  // With --wait 0 mwctl does not wait, and a single line says nothing was saved.
  EXPECT_EQ(at_once.err, "mwctl: the store is busy: another program is changing it; nothing was saved, try again\n");
  // 800 is still there because neither busy set saved 1600.
  EXPECT_EQ(Mwctl("get dpi.2").out, "dpi.2 800\n");  // reading does not wait for a writer
  // Releasing the lock lets the same set succeed below.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(Mwctl("--wait 2 set dpi.2 1600").status, 0);
}

TEST_F(MwctlCliTest, AStoreFolderWithoutATemplateIsNoCauseForAWarning) {
  // The template is removed before any command runs, so every command here meets a store folder
  // without it.
  std::filesystem::remove(dir / "Data" / "Default.pbin");
  for (const char* args : {"profile add Work", "get dpi.2", "profile list"}) {
    const Outcome run = Mwctl(args);
    EXPECT_EQ(run.status, 0) << args;
    EXPECT_EQ(run.err, "") << args;
  }
}

TEST_F(MwctlCliTest, GetWithoutFieldsListsEachFieldOnce) {
  // With no fields named, get prints one line per field, each starting with the field's name.
  std::istringstream in(Mwctl("get").out);
  std::set<std::string> names;
  int lines = 0;
  // A field printed twice makes insert return false and fails on that line. A line without a space
  // counts as a whole name.
  for (std::string line; std::getline(in, line); ++lines) EXPECT_TRUE(names.insert(line.substr(0, line.find(' '))).second) << line;
  // levels and current, 8 levels and 8 colours, 9 performance and pointer settings,
  // 6 lighting settings and 8 cycle colours, the button set and 32 buttons (by number only)
  EXPECT_EQ(lines, 2 + 8 + 8 + 9 + 6 + 8 + 1 + 32);
  // The count works out to 2+8+8+9+6+8+1+32 = 74 lines. Buttons are listed by number only, so
  // button.32 appears and the alias button.left does not.
  EXPECT_TRUE(names.contains("button.32"));
  EXPECT_FALSE(names.contains("button.left"));
}

TEST_F(MwctlCliTest, ProfilesByNumberOrName) {
  // The new profile gets index 1 because the store starts with Profile1 at index 0, as the JSON
  // listings below show.
  EXPECT_EQ(Mwctl("profile add Work").out, "added profile 1 \"Work\"\n");
  // Profile names clash regardless of case, so "work" is refused next to "Work".
  EXPECT_EQ(Mwctl("profile add work").err, "mwctl: another profile is called work\n");
  // --profile takes a name as well as a number.
  EXPECT_EQ(Mwctl("set --profile work dpi.levels 2").status, 0);
  EXPECT_EQ(Mwctl("get --profile 1 dpi.levels --json").out,
            "{\"profile\":1,\"name\":\"Work\",\"fields\":{\"dpi.levels\":2}}\n");
  EXPECT_EQ(Mwctl("profile rename Work Play").status, 0);
  // select finds "Play" by the lowercase "play" and prints the index it chose.
  EXPECT_EQ(Mwctl("profile select play").out, "current profile: 1\n");
  EXPECT_EQ(Mwctl("profile reset Play").status, 0);
  // After reset, Play's dpi.levels is 8 again, the level count a new store shows.
  EXPECT_EQ(Mwctl("get dpi.levels").out, "dpi.levels 8\n");
  // Another profile's setting, read and set alone, leaves the current profile where it was.
  EXPECT_EQ(Mwctl("set --profile PROFILE1 dpi.2 900").status, 0);
  EXPECT_EQ(Mwctl("get --profile 0 dpi.2 --json").out, "{\"profile\":0,\"name\":\"Profile1\",\"fields\":{\"dpi.2\":900}}\n");
  EXPECT_EQ(Mwctl("get dpi.2 --json").out, "{\"profile\":1,\"name\":\"Play\",\"fields\":{\"dpi.2\":800}}\n");
  EXPECT_EQ(Mwctl("profile list --json").out,
            "{\"current\":1,\"profiles\":[{\"index\":0,\"name\":\"Profile1\"},{\"index\":1,\"name\":\"Play\"}]}\n");
  // Deleting profile 0 renumbers Play to 0, as the list below shows. The next delete then hits the
  // last remaining profile.
  EXPECT_EQ(Mwctl("profile delete 0").status, 0);
  EXPECT_EQ(Mwctl("profile delete 0").err, "mwctl: the last profile cannot be deleted\n");
  EXPECT_EQ(Mwctl("profile list").out, "*0\tPlay\n");
  // A name cannot forge a line of output.
  EXPECT_EQ(Mwctl("profile rename 0 \"$(printf 'Two\\nLines\\t\\\\')\"").status, 0);
  // The shell's printf gives the name a real newline, a tab and a backslash. The list prints them
  // as \n, \t and \\, so the profile still takes exactly one line and one tab-separated name.
  EXPECT_EQ(Mwctl("profile list").out, "*0\tTwo\\nLines\\t\\\\\n");
  EXPECT_EQ(Mwctl("profile list --json").out, "{\"current\":0,\"profiles\":[{\"index\":0,\"name\":\"Two\\nLines\\t\\\\\"}]}\n");
}

TEST_F(MwctlCliTest, TextFormsRoundTripThroughTheProgram) {
  // Macro text is one action per line, each with a duration, after a leading loop count.
  const std::string macro = "loop 3\npress left-ctrl 10ms\npress c 25ms\nrelease c 10ms\nrelease left-ctrl 10ms\nmove -5 12 30ms\n";
  // Recoil pattern text is one bullet per line: dx, dy and interval, as the JSON form below names
  // them.
  const std::string pattern = "0 3 10\n-1 4 12\n2 5 1270\n";
  test::WriteText(dir / "copy.macro", macro);
  ASSERT_EQ(Mwctl("macro add-folder Office").status, 0);
  // A macro can be written from a file path, and below, with "-", from standard input.
  ASSERT_EQ(Mwctl("macro write Office/copy " + (dir / "copy.macro").string()).status, 0);
  // The lookup ignores case in both folder and name, but the text comes back exactly as written.
  EXPECT_EQ(Mwctl("macro read office/COPY").out, macro);
  ASSERT_EQ(Mwctl("gun add-folder Rifles").status, 0);
  ASSERT_EQ(Mwctl("gun write Rifles/m4 -", pattern).status, 0);
  EXPECT_EQ(Mwctl("gun read Rifles/m4").out, pattern);
  EXPECT_EQ(Mwctl("gun read Rifles/m4 --json").out,
            "{\"folder\":\"Rifles\",\"name\":\"m4\",\"bullets\":[{\"dx\":0,\"dy\":3,\"interval\":10},"
            "{\"dx\":-1,\"dy\":4,\"interval\":12},{\"dx\":2,\"dy\":5,\"interval\":1270}]}\n");

  // A bad text names its line and changes nothing.
  const Outcome bad = Mwctl("macro write Office/copy -", "loop 2\npress c 10ms\nprees c 10ms\n");
  // The error names the line (3) and the failed write leaves the earlier macro untouched, as the
  // next read checks.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "mwctl: standard input: line 3: \"prees\" is not an action (press, release, move or loop)\n");
  EXPECT_EQ(Mwctl("macro read Office/copy").out, macro);
  EXPECT_EQ(Mwctl("macro write Nowhere/copy -", "press a\n").err,
            "mwctl: there is no folder Nowhere (`mwctl macro add-folder`)\n");
  // A folder given as the source file is refused by name.
  EXPECT_EQ(Mwctl("macro write Office/copy " + dir.path().string()).err, "mwctl: " + dir.path().string() + " is a folder\n");

  // A button that plays the macro takes the new text with it.
  ASSERT_EQ(Mwctl("set button.4 select_macro Office/copy").status, 0);
  ASSERT_EQ(Mwctl("macro write Office/copy -", "press a 10ms\nrelease a 10ms\n").status, 0);
  // The store is opened directly, as the windowed program opens it, to see what the button holds.
  // The load results are ignored.
  ConfigStore store(dir / "Data", test::ShippedSettings());
  (void)store.LoadAppState();
  (void)store.LoadAll();
  // buttons[3] is button.4. Its item_count 2 matches the two lines of the rewritten text, not the
  // six of the earlier one.
  EXPECT_EQ(store.CurrentProfile().buttons[3].item_count, 2);
  EXPECT_EQ(store.CurrentProfile().buttons[3].item_param, 1);
}

TEST_F(MwctlCliTest, SetThenApplyShowsTheBytes) {
  // These three sets change what apply sends, so the trace below must contain their commands.
  ASSERT_EQ(Mwctl("set report-rate 1000").status, 0);
  ASSERT_EQ(Mwctl("set dpi.1 1600").status, 0);
  ASSERT_EQ(Mwctl("set button.6 shortcut ctrl+shift+f5").status, 0);
  const Outcome run = Mwctl("apply --trace");
  // apply --trace prints the traffic to the emulated mouse as SET, WAIT and OUT lines.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("SET 01010000000000fd\n"), std::string::npos);  // report interval 1 ms
  // DPI table: level 1 at 1600 DPI is code 32, which this sensor takes as 0x1f.
  EXPECT_NE(run.out.find("SET 11080800000000de\nWAIT 20\nOUT 1f"), std::string::npos) << run.out;
  // Button 6 (entry 5 of the first block): no function byte, modifiers 03, key usage 0x3e (F5).
  EXPECT_NE(run.out.find("OUT 0100f0000100f1000100f2000100f4000100f30000033e00"), std::string::npos) << run.out;
}

// A child process whose standard output is read line by line.
class Child {
 public:
  // Runs `command` through /bin/sh with its standard output on a pipe. Standard error is not
  // redirected, so callers add 2>&1 when they want it in the pipe. If pipe() fails, pid_ and fd_
  // stay -1.
  explicit Child(const std::string& command) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      // The "exec" makes the shell replace itself with the command, so pid_ is the program's own
      // pid and Signal() reaches it and not a shell around it.
      const std::string line = "exec " + command;
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent keeps only the read end. With the write end closed here, read() sees end of file
    // once the child exits.
    fd_ = fds[0];
  }
  // A child not yet waited for is killed with SIGKILL and then reaped, so no process outlives the
  // test or stays a zombie.
  ~Child() {
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL), (void)Wait();
    if (fd_ >= 0) ::close(fd_);
  }
  // The next line, or empty after `ms` without one.
  std::string Line(int ms) {
    // One deadline covers every poll and read of this call, however many chunks it takes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (buffer_.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      // An empty string means a timeout, a poll failure or the end of output. A truly empty line
      // looks the same.
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
      char chunk[512];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return "";
      // Reads can bring in more than one line. The rest stays in buffer_ for the next call; for
      // example, buffer "a\nb" returns "a" and keeps "b".
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    const std::string line = buffer_.substr(0, buffer_.find('\n'));
    // The +1 also drops the newline itself.
    buffer_.erase(0, line.size() + 1);
    return line;
  }
  // Sends the signal to the program; Wait() then collects how it ended.
  void Signal(int sig) { ::kill(pid_, sig); }
  // Blocks until the child ends. It returns its exit code, or -1 if a signal ended it, so Wait()
  // == 0 after SIGINT or SIGTERM means the watch exited cleanly.
  int Wait() {
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    reaped_ = true;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string buffer_;
};

TEST_F(MwctlCliTest, TheWindowsStoreAndWatchSeeAChangeMadeByMwctl) {
  ASSERT_EQ(Mwctl("get dpi.2").status, 0);  // the store exists before the watch starts
  ConfigStore window_store(dir / "Data", test::ShippedSettings());  // opened as the window opens it
  (void)window_store.LoadAppState();
  (void)window_store.LoadAll();

  // Each says on standard error when it watches; that line comes first here.
  const std::string watch_command =
      "env MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " --dir " + dir.path().string() + " watch";
  // Two watches, one for text and one for JSON, both with standard error merged into the pipe so
  // their "Watching" line can be read.
  Child watch(watch_command + " 2>&1");
  Child watch_json(watch_command + " --json 2>&1");
  // Up to 10 s is allowed for startup. Every later line has 5 s.
  EXPECT_TRUE(watch.Line(10000).starts_with("Watching the emulated mouse and "));
  EXPECT_TRUE(watch_json.Line(10000).starts_with("Watching the emulated mouse and "));
  ASSERT_EQ(Mwctl("set dpi.2 1200").status, 0);
  // Profile indexes in watch lines start at 0, so "profile 0" is the store's first profile.
  EXPECT_EQ(watch.Line(5000), "store profile 0 dpi.2 1200");
  EXPECT_EQ(watch_json.Line(5000),
            "{\"source\":\"store\",\"event\":\"profile 0 dpi.2\",\"profile\":0,\"field\":\"dpi.2\",\"value\":1200}");
  ASSERT_EQ(Mwctl("profile add").status, 0);
  // "profile add" with no name still adds one, and the watch gives the new count.
  EXPECT_EQ(watch.Line(5000), "store profiles 2");
  ASSERT_EQ(Mwctl("profile select 1").status, 0);
  EXPECT_EQ(watch.Line(5000), "store current-profile 1");
  ASSERT_EQ(Mwctl("macro add-folder Games").status, 0);
  // Only the JSON watch's first line is checked; from here on the text watch carries the checks.
  EXPECT_EQ(watch.Line(5000), "store macro library changed");

  (void)window_store.LoadAll();  // what the window does when its folder watch fires
  // Reloading from disk shows the profile mwctl added.
  EXPECT_EQ(window_store.profiles.size(), 2u);
  // Index 1 of dpi_value is dpi.2, and 24 is what it holds after "set dpi.2 1200".
  EXPECT_EQ(window_store.profiles[0].dpi_value[1], 24);

  // SIGINT and SIGTERM both end a watch with exit code 0.
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Wait(), 0);
  watch_json.Signal(SIGTERM);
  EXPECT_EQ(watch_json.Wait(), 0);
}

// Two changes in a row are two lines, each once and in order; a folder put in place of the
// store's is followed (never made meanwhile) and a change there is reported.
TEST_F(MwctlCliTest, WatchReportsEachChangeOnceAndFollowsAReplacedFolder) {
  // The store exists before the watch starts.
  ASSERT_EQ(Mwctl("get dpi.2").status, 0);
  Child watch("env MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " --dir " + dir.path().string() +
              " watch --json 2>&1");
  ASSERT_TRUE(watch.Line(10000).starts_with("Watching the emulated mouse and "));
  // Builds the exact JSON line the watch prints when a profile 0 DPI level changes.
  const auto change = [](int level, int dpi) {
    const std::string field = "dpi." + std::to_string(level);
    return "{\"source\":\"store\",\"event\":\"profile 0 " + field + "\",\"profile\":0,\"field\":\"" + field +
           "\",\"value\":" + std::to_string(dpi) + "}";
  };
  ASSERT_EQ(Mwctl("set dpi.2 1200").status, 0);
  ASSERT_EQ(Mwctl("set dpi.3 1600").status, 0);
  EXPECT_EQ(watch.Line(5000), change(2, 1200));
  EXPECT_EQ(watch.Line(5000), change(3, 1600));
  // Half a second with no line shows that neither change was reported twice.
  EXPECT_EQ(watch.Line(500), "");  // each once

  // Another store made in a folder beside, then swapped in as a user would.
  const std::filesystem::path other = dir / "other";
  // A complete second store, with its own Data.ini and template, so mwctl accepts it as a store.
  std::filesystem::create_directories(other / "Data");
  std::filesystem::copy_file(DATA_INI_PATH, other / "Data.ini");
  std::filesystem::copy_file(TEMPLATE_PATH, other / "Data" / "Default.pbin");
  const std::string other_set =
      "MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " --dir " + other.string() + " set dpi.2 400 >/dev/null 2>&1";
  // Its dpi.2 differs from the watched store's, which gives the swap a change to report.
  ASSERT_EQ(std::system(other_set.c_str()), 0);
  std::filesystem::rename(other / "Data", dir / "Data.new");
  // The two moves happen in one shell call, so for a moment no Data folder exists at all.
  const std::string swap = "cd " + dir.path().string() + " && mv Data Data.old && mv Data.new Data";
  ASSERT_EQ(std::system(swap.c_str()), 0);
  // After the swap the watch reads the new folder and reports its different dpi.2.
  EXPECT_EQ(watch.Line(5000), change(2, 400));  // the folder put in place is read
  EXPECT_TRUE(std::filesystem::exists(dir / "Data" / "mousewright.db"));
  // Had anything re-created Data between the two moves, "mv Data.new Data" would have put Data.new
  // inside it. This check shows that did not happen.
  EXPECT_FALSE(std::filesystem::exists(dir / "Data" / "Data.new"));
  ASSERT_EQ(Mwctl("set dpi.4 3200").status, 0);
  std::string line = watch.Line(5000);
  while (!line.empty() && line != change(4, 3200)) line = watch.Line(5000);  // the swap's other differences
  EXPECT_EQ(line, change(4, 3200));

  watch.Signal(SIGTERM);
  EXPECT_EQ(watch.Wait(), 0);
}

// The shell blocks of the README's scripting section, run as written.
std::vector<std::string> ScriptingExamples() {
  // The README is read as it stands at README_PATH.
  const std::string readme = Slurp(README_PATH);
  const std::size_t start = readme.find("### Scripting");
  // The section ends at the next "## " or "### " heading, whichever comes first. If there is
  // neither, find gives npos and the rest of the file counts.
  const std::size_t end = std::min(readme.find("\n## ", start), readme.find("\n### ", start + 1));
  std::vector<std::string> blocks;
  // Each "```sh" fence inside the section starts a block. The loop also stops once find returns
  // npos.
  for (std::size_t at = readme.find("```sh\n", start); at < end; at = readme.find("```sh\n", at)) {
    // 6 is the length of "```sh\n", so the block starts on the line after the fence.
    at += 6;
    const std::size_t close = readme.find("```", at);
    blocks.push_back(readme.substr(at, close - at));
    // The search for the next fence starts past this block's closing fence.
    at = close + 3;
  }
  return blocks;
}

TEST_F(MwctlCliTest, TheReadmesScriptingExamplesWork) {
  const auto examples = ScriptingExamples();
  // The count pins the examples, so a block added or removed in that section fails here.
  ASSERT_EQ(examples.size(), 3u);
  // `mwctl` on the PATH speaks to this store and the emulated mouse.
  test::WriteText(dir / "bin" / "mwctl", "#!/bin/sh\nMOUSEWRIGHT_DEVICE=emulator exec " + std::string(MWCTL_PATH) + " --dir " +
                                             dir.path().string() + " \"$@\"\n");
  // owner_all replaces the file's permissions with read, write and execute for the owner, which
  // lets bash run it as a command.
  std::filesystem::permissions(dir / "bin" / "mwctl", std::filesystem::perms::owner_all);
  // The examples expect a second profile called Second to exist, as the checks below show.
  ASSERT_EQ(Mwctl("profile add Second").status, 0);
  for (std::size_t i = 0; i < examples.size(); ++i) {
    test::WriteText(dir / "example.sh", examples[i]);
    // PATH is prefixed with the scratch bin folder, so `mwctl` in the examples finds the wrapper.
    // Standard output is discarded, and standard error is kept to explain a failure.
    const std::string command = "cd " + dir.path().string() + " && PATH=" + (dir / "bin").string() +
                                ":$PATH bash example.sh >/dev/null 2>" + (dir / "example.err").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << examples[i] << Slurp(dir / "example.err");
  }
  // From here on the checks read what all three examples together left in the store and in the
  // macros folder.
  EXPECT_EQ(Mwctl("get --profile 0 dpi.2").out, "dpi.2 1600\n");
  EXPECT_EQ(Mwctl("get --profile Second dpi.2").out, "dpi.2 1600\n");
  EXPECT_EQ(Mwctl("get report-rate light.effect button.6").out,
            "report-rate 1000\nlight.effect breathing\nbutton.6 shortcut ctrl+shift+f5\n");
  EXPECT_EQ(Mwctl("profile list").out, " 0\tProfile1\n 1\tSecond\n*2\tGaming\n");
  EXPECT_EQ(Slurp(dir / "macros" / "reload.macro"), "loop 1\npress r 10ms\nrelease r 50ms\n");
}

// The README's table of fields is the one `mwctl help get` is made from: a field added,
// renamed or reworded without running the generator fails here.
TEST(ReadmeFields, TheTableIsMadeFromMwctlsFields) {
  const std::string readme = Slurp(README_PATH);
  // The README is rebuilt with a freshly generated field table. Equality means the table committed
  // in the README is already the generated one.
  const auto made = mw::cli::WithFieldsMarkdown(readme);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(*made, readme) << "run `mwctl_docs --readme README.md` from the build folder";
  // Spot checks of generated rows, including an escaped '|' inside a cell.
  EXPECT_NE(readme.find("| `key-response` | `0..20` |"), std::string::npos);
  EXPECT_NE(readme.find("| `dpi.N` (N = 1..8) | `DPI` |"), std::string::npos);
  EXPECT_NE(readme.find("| `pointer.precision` | `on\\|off` |"), std::string::npos);
  // Text with no table gives an error rather than a copy.
  EXPECT_FALSE(mw::cli::WithFieldsMarkdown("no table here"));
}

TEST(WatchLines, DeviceEventsOfTheMouse) {
  auto emulator = std::make_unique<MouseEmulator>();
  MouseEmulator& mouse = *emulator;
  // DeviceLink gets a function that ignores the delay it is given, so no waits are spent during
  // the test.
  DeviceLink link(std::move(emulator), [](std::chrono::milliseconds) {});
  link.Start(test::ShippedSettings().vendor_id, test::ShippedSettings().product_id);
  const ProfileRecord profile = test::DefaultProfile();
  (void)link.TakeEvents();
  // The simulations run in this order and the events come out in the same order.
  // SimulateReportRate(1) shows as report-rate 1000, and SimulateButtonSet(2) as "game".
  mouse.SimulateDpiLevel(3);
  mouse.SimulateReportRate(1);
  mouse.SimulateButtonSet(2);
  mouse.Unplug();
  std::vector<std::string> text, json;
  for (const DeviceEvent& e : link.TakeEvents())
    if (const auto line = cli::DescribeDeviceEvent(e, profile)) text.push_back(line->text), json.push_back(line->json);
  EXPECT_EQ(text, (std::vector<std::string>{"device dpi.current 3", "device report-rate 1000", "device buttons.set game",
                                            "device removed"}));
  EXPECT_EQ(json[1], "{\"source\":\"device\",\"event\":\"report-rate\",\"value\":1000}");
  EXPECT_EQ(json[2], "{\"source\":\"device\",\"event\":\"buttons.set\",\"value\":\"game\"}");
}

}  // namespace
}  // namespace mw
