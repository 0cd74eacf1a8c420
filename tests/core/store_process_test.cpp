// The store shared by real processes: mwctl is raced against itself, killed mid-change, run on
// a full disk and pointed at a database it cannot read. Each change must land whole or not at
// all, and what a command prints must come from the database, never from defaults.
//
// The races run MW_STRESS_ROUNDS rounds each (a small default keeps the suite quick; raise it to
// hunt a rare interleaving). Every round is seeded by its number, so a failure repeats.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "store/config_store.h"
#include "store/library_files.h"
#include "store/profiles.h"
#include "store/store_db.h"
#include "core/app_core.h"
#include "tests/core_access.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

// Declared so that posix_spawn hands each mwctl run this process's environment. That includes
// MOUSEWRIGHT_DEVICE, which SetUp sets before any child is started.
extern char** environ;

namespace mw {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Light brightness the window core writes in TheWindowsCoreAndMwctlBothKeepTheirChanges and then
// looks for on disk. Finding it there shows the window's first edit outlived mwctl's import and
// select.
constexpr int kMarker = 77;

// Uses MW_STRESS_ROUNDS only when atoi reads it as a positive number. Unset, "0" or text atoi
// cannot read (it gives 0) all fall back to `quick`; e.g. MW_STRESS_ROUNDS=200 gives 200 rounds
// and "abc" gives the default.
int Rounds(int quick) {
  if (const char* env = std::getenv("MW_STRESS_ROUNDS"); env && std::atoi(env) > 0) return std::atoi(env);
  return quick;
}

// What one mwctl run left behind: the status as Process::Wait maps it, whether it was killed for
// overrunning its limit, and its whole stdout and stderr.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  bool hung = false;
  std::string out, err;
  // Also true for -1, the status left when the spawn failed or waitpid errored. Any exit code of
  // 128 or more from mwctl itself would count as signalled too.
  bool Signalled() const { return status >= 128 || status < 0; }
};

// A file that cannot be opened reads as an empty string, because the stream then yields nothing.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The constructor spawns the child and Wait reaps it and collects its output. The destructor reaps
// any child never waited for, so no mwctl outlives the test that started it.
class Process {
 public:
  // Runs mwctl with `args`; its output goes to files read back by Wait. `input` becomes its
  // standard input; `as_user` runs it through setpriv as that uid/gid.
  Process(const fs::path& scratch, std::vector<std::string> args, const fs::path& input = {}, int as_user = -1) {
    // The serial gives each child its own out/err file names, so two children of a race never
    // write to the same file. It is function-static, so the numbers keep rising across tests.
    static int serial = 0;
    const int n = ++serial;
    out_ = scratch / ("out-" + std::to_string(n));
    err_ = scratch / ("err-" + std::to_string(n));
    std::vector<std::string> argv;
    if (as_user >= 0) {
      const std::string id = std::to_string(as_user);
      // setpriv sets real and effective uid and gid and clears supplementary groups before it
      // execs mwctl. Permission checks on the store then apply as for that uid.
      argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", MWCTL_PATH};
    } else {
      argv = {MWCTL_PATH};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // raw points into the strings of argv, so argv must stay alive until posix_spawn has run; both
    // are locals of this constructor.
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Without an input file, stdin is /dev/null, so a command given "-" reads end of input instead
    // of waiting on the test's terminal.
    posix_spawn_file_actions_addopen(&files, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // When the spawn fails pid_ stays -1. Kill then does nothing and Wait returns status -1, which
    // Signalled reports as true.
    if (posix_spawn(&pid_, raw[0], &files, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  // The moved-from object gets pid -1, so only the new owner kills or reaps the child. The two
  // output paths are copied.
  Process(Process&& other) noexcept : pid_(std::exchange(other.pid_, -1)), out_(other.out_), err_(other.err_) {}
  ~Process() {
    // This uses the default 20-second limit, so a child nobody waited for is still killed and
    // reaped rather than left running.
    if (pid_ > 0) (void)Wait();
  }
  // Sends SIGKILL only while this object still owns an unreaped child. The status comes from a
  // later Wait.
  void Kill() const {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  // A command that waits on something forever (a pipe in place of the database) is killed
  // after `limit` and reported as hung rather than hanging the suite.
  Outcome Wait(std::chrono::seconds limit = std::chrono::seconds(20)) {
    // Every return path gives an Outcome; only a reaped child fills in status and output, so the
    // early returns leave status -1.
    Outcome run;
    if (pid_ <= 0) return run;
    const auto deadline = Clock::now() + limit;
    int raw = 0;
    for (;;) {
      // Polls with WNOHANG every 300 µs so the deadline can be checked; a blocking waitpid could
      // never notice the limit.
      const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) break;
      // On a waitpid error pid_ stays set, so the destructor tries Wait again.
      if (done < 0) return run;
      if (Clock::now() > deadline && !run.hung) {
        // hung is set and SIGKILL sent only once; the loop then keeps polling until the killed
        // child is reaped, so its status ends as 128 + SIGKILL.
        run.hung = true;
        ::kill(pid_, SIGKILL);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    pid_ = -1;
    // A normal exit keeps its code; a signal becomes 128 + its number, e.g. SIGKILL (9) gives 137.
    // This is the value the kill test counts as killed while running.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = Slurp(out_);
    run.err = Slurp(err_);
    // The files are removed once read, so many rounds do not pile them up in scratch.
    fs::remove(out_);
    fs::remove(err_);
    return run;
  }

 private:
  pid_t pid_ = -1;
  fs::path out_, err_;
};

// Builds a one-line summary for failure messages, e.g. "exit 1, stderr: ..." or "exit 137 (hung),
// stderr: ...".
std::string Describe(const Outcome& run) {
  return "exit " + std::to_string(run.status) + (run.hung ? " (hung)" : "") + ", stderr: " + run.err;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// `macro list` as FOLDER/NAME (and FOLDER/ for folders), without the indexes.
std::vector<std::string> Entries(const std::string& listing) {
  // Each line keeps what follows its first tab, e.g. "3\tG/t0add" gives "G/t0add". A line without
  // a tab stays whole, because npos + 1 wraps to 0.
  std::vector<std::string> entries;
  for (const std::string& line : Lines(listing)) entries.push_back(line.substr(line.find('\t') + 1));
  return entries;
}

// names are in listed order. current is the position of the last line starting with '*', or -1
// when none does. marks counts those lines, so a test can require exactly one current profile.
struct ProfileListing {
  std::vector<std::string> names;
  int current = -1, marks = 0;
};

// A starred line records its position before its name is pushed, so current indexes that line's
// own name; names are cut after the first tab as Entries does.
ProfileListing Profiles(const std::string& listing) {
  ProfileListing p;
  for (const std::string& line : Lines(listing)) {
    if (line.starts_with("*")) {
      p.current = static_cast<int>(p.names.size());
      ++p.marks;
    }
    p.names.push_back(line.substr(line.find('\t') + 1));
  }
  return p;
}

// Used to require that an entry appears exactly once, or not at all, rather than merely being
// present.
template <class List>
long Count(const List& list, const std::string& item) {
  return std::count(list.begin(), list.end(), item);
}

// A consistency check of the database file itself, apart from what mwctl makes of it.
std::string IntegrityProblem(const fs::path& db) {
  // Opened read-only so the check cannot change the file it judges. The result is one string: the
  // open error with a prefix, the check's own error text, or whatever problem it reports. Tests
  // compare it with an empty string.
  auto opened = StoreDb::Open(db, /*read_only=*/true);
  if (!opened) return "cannot open: " + opened.error();
  auto problem = opened->IntegrityProblem();
  return problem ? *problem : problem.error();
}

class StoreProcessTest : public ::testing::Test {
 protected:
  // Sets MOUSEWRIGHT_DEVICE to "emulator" before any child starts, so every spawned mwctl inherits
  // it. It then makes the store folder and writes a profile named "Imported" to pbin for the
  // import tests.
  void SetUp() override {
    ::setenv("MOUSEWRIGHT_DEVICE", "emulator", 1);
    fs::create_directories(scratch);
    MakeStoreFolder(dir.path());
    ProfileRecord p = test::DefaultProfile();
    SetText(p.name, u"Imported");
    ASSERT_TRUE(WriteProfileFile(pbin, p));
  }
  // Data.ini and the template beside an empty Data/: mwctl makes the database on first use.
  static void MakeStoreFolder(const fs::path& folder) {
    // copy_file with default options fails if the target exists. Each store folder is therefore
    // made only once, which is why the full-disk and unreadable-database tests use fresh folders.
    fs::copy_file(DATA_INI_PATH, folder / "Data.ini");
    const fs::path shipped = fs::path(MWCTL_PATH).parent_path() / "Data" / "Default.pbin";
    fs::create_directories(folder / "Data");
    if (fs::exists(shipped)) fs::copy_file(shipped, folder / "Data" / "Default.pbin");
  }
  fs::path Input(const std::string& name, const std::string& text) {
    const fs::path file = scratch / name;
    test::WriteText(file, text);
    return file;
  }
  Process Start(std::vector<std::string> args, const fs::path& input = {}) {
    // Every run gets --dir from `store` at the moment it starts. A test may point `store` at
    // another folder first, as the full-disk and unreadable tests do.
    args.insert(args.begin(), {"--dir", store.string()});
    return Process(scratch, std::move(args), input);
  }
  Outcome Mwctl(std::vector<std::string> args, const fs::path& input = {}) { return Start(std::move(args), input).Wait(); }
  // Set-up steps of a round: these must work, or the round proves nothing.
  bool Must(std::vector<std::string> args, const fs::path& input = {}) {
    // The run uses Mwctl's 20-second limit; a hung set-up step shows here as a non-zero status
    // with "(hung)" in the message.
    const Outcome run = Mwctl(args, input);
    if (run.status == 0) return true;
    std::string line;
    for (const auto& a : args) line += " " + a;
    ADD_FAILURE() << "mwctl" << line << ": " << Describe(run);
    return false;
  }
  std::unique_ptr<ConfigStore> Load(std::vector<std::string>* warnings = nullptr) {
    // Opens the database in this process through ConfigStore, apart from mwctl. When asked, it
    // also returns the warnings Open produced.
    auto loaded = std::make_unique<ConfigStore>(dir / "Data", test::ShippedSettings(3370));
    auto w = loaded->Open();
    if (warnings) *warnings = w;
    return loaded;
  }
  std::unique_ptr<AppCore> Core(bool autosave) {
    CoreOptions options;
    options.dir = dir.path();
    options.autosave = autosave;
    // A 20 ms save delay keeps autosave quick enough for tests that wait on it.
    options.save_delay = std::chrono::milliseconds(20);
    auto core = AppCore::Open(std::move(options));
    EXPECT_TRUE(core) << (core ? "" : core.error());
    // On failure the error is recorded and null is returned, so callers must ASSERT_TRUE before
    // using the core.
    return core ? std::move(core).value() : nullptr;
  }
  // Starts `first` and, after a short seeded delay, `second` (in either order), so the two
  // overlap at a different point each round.
  std::pair<Outcome, Outcome> Race(std::mt19937& rng, std::vector<std::string> first, std::vector<std::string> second,
                                   const fs::path& first_input = {}, const fs::path& second_input = {}) {
    // The seeded rng picks both the order and a delay of 0 to 7999 µs. Round N therefore always
    // gives the same order and delay, and a failing interleaving can be run again.
    const bool swap = rng() % 2;
    const auto delay = std::chrono::microseconds(rng() % 8000);
    Process a = Start(swap ? second : first, swap ? second_input : first_input);
    std::this_thread::sleep_for(delay);
    Process b = Start(swap ? first : second, swap ? first_input : second_input);
    // The children run at once; waiting on a before b only orders the reaping.
    Outcome ra = a.Wait(), rb = b.Wait();
    // The pair is swapped back, so .first always belongs to `first` whichever started first.
    return swap ? std::pair{rb, ra} : std::pair{ra, rb};
  }

  test::TempDir dir;
  // store and the paths below are built from dir, which is declared before them and so is
  // initialised first.
  fs::path store = dir.path();
  fs::path scratch = dir / "scratch";
  fs::path pbin = dir / "scratch" / "in.pbin";
};

// --- a button bound while the library changes under it

TEST_F(StoreProcessTest, ABoundButtonPlaysTheNamedMacroWhateverTheLibraryDoes) {
  // Each round adds G/d<r>, G/t<r>, G/z<r>: the target between two others, so a binding made
  // by a stale list position lands on a neighbour and shows as such.
  struct Rival {
    // Names the rival in the trace and the figures; its first three letters also go into each
    // round's macro names.
    std::string what;
    std::function<std::vector<std::string>(const std::string&)> args;
    bool removes_target;
  };
  // Each rival races one `set`; only the third deletes the macro the set names, so only that rival
  // may make a refusal right.
  const std::vector<Rival> rivals = {
      {"adding another macro", [](const std::string& r) { return std::vector<std::string>{"macro", "add", "G/n" + r}; }, false},
      {"deleting an earlier macro", [](const std::string& r) { return std::vector<std::string>{"macro", "delete", "G/d" + r}; }, false},
      {"deleting the target", [](const std::string& r) { return std::vector<std::string>{"macro", "delete", "G/t" + r}; }, true},
  };
  ASSERT_TRUE(Must({"macro", "add-folder", "G"}));
  const fs::path text = Input("m.macro", "press m 10ms\nrelease m 10ms\n");  // only a macro with actions is bound
  const int rounds = Rounds(8);
  // Holds the last known output of `get button.5`. A refused set must leave exactly this, and it
  // moves forward after each round.
  std::string button = Mwctl({"get", "button.5"}).out;
  for (const Rival& rival : rivals) {
    int bound = 0, refused = 0;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(rival.what + ", round " + std::to_string(round));
      // Names are the round number plus the rival's first three letters, e.g. round 2 against
      // "adding another macro" gives G/d2add, G/t2add, G/z2add.
      const std::string r = std::to_string(round) + rival.what.substr(0, 3);
      // Each macro is written from the text file through "-", i.e. read from mwctl's stdin.
      for (const char* item : {"G/d", "G/t", "G/z"}) ASSERT_TRUE(Must({"macro", "write", item + r, "-"}, text));
      std::mt19937 rng(static_cast<unsigned>(round));
      // The set names its macro by folder and name while the rival changes the folder; the seeded
      // race varies the point of overlap.
      const auto [set, other] = Race(rng, {"set", "button.5", "select_macro", "G/t" + r}, rival.args(r));
      ASSERT_FALSE(set.Signalled()) << Describe(set);
      ASSERT_FALSE(other.Signalled()) << Describe(other);
      EXPECT_EQ(other.status, 0) << Describe(other);
      const Outcome got = Mwctl({"get", "button.5"});
      ASSERT_EQ(got.status, 0) << Describe(got);
      const auto entries = Entries(Mwctl({"macro", "list"}).out);
      // The target is found in the listing afterwards, and exactly once, by its full FOLDER/NAME
      // entry.
      const bool target_there = Count(entries, "G/t" + r) == 1;
      EXPECT_EQ(target_there, !rival.removes_target);
      // The only output accepted for a set that succeeded with its macro still present: the named
      // macro, played once.
      const std::string wanted = "button.5 macro G/t" + r + " once\n";
      if (set.status == 0) {
        ++bound;
        if (target_there) {
          EXPECT_EQ(got.out, wanted) << "set said it bound G/t" << r;
        } else {  // bound, then its macro deleted: the slot fell back, bound to nothing else
          EXPECT_EQ(got.out.find(" macro "), std::string::npos) << got.out;
        }
      } else {
        ++refused;
        EXPECT_EQ(set.status, 1) << Describe(set);
        EXPECT_FALSE(set.err.empty());
        // A refusal is right only when the rival deleted the target; with the target present the
        // set must succeed.
        EXPECT_TRUE(rival.removes_target) << "refused with the target there: " << Describe(set);
        EXPECT_EQ(got.out, button) << "a refused set changed the button";
      }
      button = got.out;
    }
    // The counts show how often each outcome came up, so a run that never hit the refusal path is
    // visible.
    std::printf("[ figures  ] %s: %d rounds, set bound %d, refused %d\n", rival.what.c_str(), rounds, bound, refused);
  }
}

// --- a profile renamed while a value is set on it

TEST_F(StoreProcessTest, ASetReportedAsDoneIsInTheRenamedProfile) {
  const std::vector<std::string> values = {"400", "1250", "2000", "3200"};
  // Drops "dpi.2 " (6 characters) and the newline, e.g. "dpi.2 800\n" (size 10) gives substr(6, 3)
  // = "800". The assertion keeps that value out of `values`, so a refused set can't pass for a
  // kept one.
  const std::string unset = Mwctl({"get", "--profile", "0", "dpi.2"}).out;  // new profiles are made alike
  ASSERT_EQ(std::count(values.begin(), values.end(), unset.substr(6, unset.size() - 7)), 0) << unset;
  const int rounds = Rounds(15);
  int kept = 0, refused = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The value cycles through the list, e.g. round 5 uses values[1] = "1250".
    const std::string r = std::to_string(round), value = values[static_cast<std::size_t>(round) % values.size()];
    ASSERT_TRUE(Must({"profile", "add", "P" + r}));
    std::mt19937 rng(static_cast<unsigned>(round));
    // The set names the profile by its old name, P<r>, while the other process renames it to Q<r>.
    const auto [set, rename] = Race(rng, {"set", "--profile", "P" + r, "dpi.2", value}, {"profile", "rename", "P" + r, "Q" + r});
    ASSERT_FALSE(set.Signalled()) << Describe(set);
    ASSERT_EQ(rename.status, 0) << Describe(rename);
    const Outcome got = Mwctl({"get", "--profile", "Q" + r, "dpi.2"});
    ASSERT_EQ(got.status, 0) << Describe(got);
    if (set.status == 0) {
      ++kept;
      // A set that exited 0 must have written the profile that now carries the new name.
      EXPECT_EQ(got.out, "dpi.2 " + value + "\n") << "set exited 0 but the value is not in the renamed profile";
    } else {
      ++refused;
      EXPECT_EQ(set.status, 1) << Describe(set);
      // A refusal must name the profile it could not find, P<r>.
      EXPECT_NE(set.err.find("P" + r), std::string::npos) << "the refusal should name the profile: " << set.err;
      EXPECT_EQ(got.out, unset) << "a refused set changed the profile";
    }
  }
  std::printf("[ figures  ] %d rounds: set kept %d, refused %d\n", rounds, kept, refused);
}

// A setting of the current profile reads that profile alone: a selection made meanwhile by
// another program stays, and the value lands in one of the two profiles, never nowhere.
TEST_F(StoreProcessTest, ASetOfTheCurrentProfileNeverUndoesASelection) {
  ASSERT_TRUE(Must({"profile", "add", "A"}));
  ASSERT_TRUE(Must({"profile", "add", "B"}));
  const std::vector<std::string> values = {"400", "1250", "2000", "3200"};
  const int rounds = Rounds(15);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The selection alternates each round: round 0 goes from A to B, round 1 from B to A.
    const std::string from = round % 2 ? "B" : "A", to = round % 2 ? "A" : "B";
    const std::string value = values[static_cast<std::size_t>(round) % values.size()];
    ASSERT_TRUE(Must({"profile", "select", from}));
    // Both profiles are reset to 800, which is not among `values`. Afterwards exactly one of them
    // can hold the new value.
    ASSERT_TRUE(Must({"set", "--profile", "A", "dpi.2", "800"}));
    ASSERT_TRUE(Must({"set", "--profile", "B", "dpi.2", "800"}));
    std::mt19937 rng(static_cast<unsigned>(round));
    // The set has no --profile, so it writes whichever profile is current when it runs.
    const auto [set, select] = Race(rng, {"set", "dpi.2", value}, {"profile", "select", to});
    ASSERT_EQ(set.status, 0) << Describe(set);
    ASSERT_EQ(select.status, 0) << Describe(select);
    const ProfileListing listing = Profiles(Mwctl({"profile", "list"}).out);
    // Exactly one profile must be current; the one marked must be the select's target.
    ASSERT_EQ(listing.marks, 1);
    EXPECT_EQ(listing.names.at(static_cast<std::size_t>(listing.current)), to) << "the selection was undone";
    const std::string a = Mwctl({"get", "--profile", "A", "dpi.2"}).out, b = Mwctl({"get", "--profile", "B", "dpi.2"}).out;
    // Adding the two bools counts the profiles holding the value, and exactly one must.
    EXPECT_EQ((a == "dpi.2 " + value + "\n") + (b == "dpi.2 " + value + "\n"), 1) << a << b;
  }
}

// --- the same name created twice at once

TEST_F(StoreProcessTest, TwoCreatorsOfOneNameMakeOneEntry) {
  ASSERT_TRUE(Must({"macro", "add-folder", "G"}));
  const fs::path text_a = Input("a.macro", "press a 10ms\nrelease a 10ms\n");
  const fs::path text_b = Input("b.macro", "press b 20ms\nrelease b 20ms\n");
  struct Case {
    std::string what;
    std::function<std::vector<std::string>(const std::string&)> args;
    std::vector<std::string> list;
    std::function<std::string(const std::string&)> entry;  // as the list shows it
    // Only `macro write` may let both racers exit 0, the later one updating the item; the two
    // other creators must refuse the loser.
    bool loser_may_update;
  };
  const std::vector<Case> cases = {
      {"profile add", [](const std::string& n) { return std::vector<std::string>{"profile", "add", "Same" + n}; },
       {"profile", "list"}, [](const std::string& n) { return "Same" + n; }, false},
      {"macro add-folder", [](const std::string& n) { return std::vector<std::string>{"macro", "add-folder", "F" + n}; },
       {"macro", "list"}, [](const std::string& n) { return "F" + n + "/"; }, false},
      {"macro write", [](const std::string& n) { return std::vector<std::string>{"macro", "write", "G/new" + n, "-"}; },
       {"macro", "list"}, [](const std::string& n) { return "G/new" + n; }, true},
  };
  const int rounds = Rounds(8);
  for (const Case& c : cases) {
    int both = 0, one = 0;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(c.what + ", round " + std::to_string(round));
      const std::string n = std::to_string(round);
      std::mt19937 rng(static_cast<unsigned>(round));
      // Both run the same command. The differing inputs only matter for `macro write`, where they
      // show whose text was stored.
      const auto [a, b] = Race(rng, c.args(n), c.args(n), text_a, text_b);
      ASSERT_FALSE(a.Signalled()) << Describe(a);
      ASSERT_FALSE(b.Signalled()) << Describe(b);
      const Outcome listed = Mwctl(c.list);
      ASSERT_EQ(listed.status, 0) << Describe(listed);
      // Profile listings and macro listings are shaped differently, so each is parsed with its own
      // helper before counting.
      const auto entries = c.list[0] == "profile" ? Profiles(listed.out).names : Entries(listed.out);
      EXPECT_EQ(Count(entries, c.entry(n)), 1) << listed.out;
      // Both exited 0, which only a case allowing the loser to update may do.
      if (a.status == 0 && b.status == 0) {
        ++both;
        EXPECT_TRUE(c.loser_may_update) << "both creators said they made " << c.entry(n);
      } else {
        ++one;
        EXPECT_TRUE(a.status == 0 || b.status == 0) << Describe(a) << " / " << Describe(b);
        // The loser is the one that did not exit 0; it must exit 1 and say why.
        const Outcome& loser = a.status == 0 ? b : a;
        EXPECT_EQ(loser.status, 1) << Describe(loser);
        EXPECT_FALSE(loser.err.empty()) << "the loser gave no reason";
      }
      if (c.what == "macro write") {  // the item holds one writer's text whole
        const Outcome read = Mwctl({"macro", "read", "G/new" + n});
        ASSERT_EQ(read.status, 0) << Describe(read);
        // Exactly one writer's press must be present: the item holds one text whole, never a mix
        // of a's and b's lines.
        const bool has_a = read.out.find("press a") != std::string::npos;
        const bool has_b = read.out.find("press b") != std::string::npos;
        EXPECT_NE(has_a, has_b) << read.out;
        // When a refused, the stored text must be b's; the next check is the same with the roles
        // swapped.
        if (a.status != 0) {
          EXPECT_TRUE(has_b) << read.out;
        }
        if (b.status != 0) {
          EXPECT_TRUE(has_a) << read.out;
        }
      }
    }
    std::printf("[ figures  ] %s: %d rounds, both succeeded %d, one refused %d\n", c.what.c_str(), rounds, both, one);
  }
}

TEST_F(StoreProcessTest, ConcurrentImportsAllLand) {
  ASSERT_EQ(Mwctl({"profile", "list"}).status, 0);
  // Captures the quoted name from a line such as `imported as profile 4 "..."`.
  const std::regex reported(R"re(imported as profile \d+ "([^"]*)")re");
  std::set<std::string> names;
  const int rounds = Rounds(10);
  for (int round = 0; round < rounds; ++round) {
    // The two imports of the same file start with no delay between them, so each must choose a
    // profile name while the other does.
    Process a = Start({"profile", "import", pbin.string()});
    Process b = Start({"profile", "import", pbin.string()});
    for (Outcome run : {a.Wait(), b.Wait()}) {
      ASSERT_EQ(run.status, 0) << run.err;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(run.out, m, reported)) << run.out;
      // Names are collected over all rounds, so no two imports may ever report the same name.
      EXPECT_TRUE(names.insert(m[1]).second) << "two imports reported the same name " << m[1];
    }
  }
  auto loaded = Load();
  // Each round adds two profiles to the one there before the first import, e.g. 10 rounds give 21.
  ASSERT_EQ(loaded->profiles.size(), static_cast<std::size_t>(2 * rounds + 1));
  for (const std::string& name : names) EXPECT_TRUE(loaded->ProfileNameExists(FromUtf8(name))) << name;
}

TEST_F(StoreProcessTest, TheWindowsCoreAndMwctlBothKeepTheirChanges) {
  // The same steps run once with explicit Flush and once with the saver, on a fresh core each
  // time.
  for (bool autosave : {false, true}) {
    auto core = Core(autosave);
    ASSERT_TRUE(core);
    const std::size_t before = core->store().profiles.size();
    // The window's first edit, made before mwctl imports and selects.
    core->EditProfile(0, [](ProfileRecord& p) { p.light_brightness = kMarker; });
    const Outcome imported = Mwctl({"profile", "import", pbin.string()});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // Selects index `before`, which the import must have given the new profile: it goes after all
    // the existing ones.
    const Outcome selected = Mwctl({"profile", "select", std::to_string(before)});
    ASSERT_EQ(selected.status, 0) << selected.err;
    // The window's next change lands on top of mwctl's, which stay.
    core->EditProfile(0, [](ProfileRecord& p) { p.pointer_speed = 3; });
    // Either way, both window edits must be on disk before the checks below, whether the saver is
    // stopped or Flush is called.
    if (autosave) {
      core->StopAutosave();
    } else {
      ASSERT_TRUE(core->Flush());
    }
    // Reloads what mwctl changed, so the window sees the imported profile and mwctl's selection.
    ASSERT_TRUE(core->ReloadIfChanged());
    EXPECT_EQ(core->store().profiles.size(), before + 1);
    auto disk = Load();
    ASSERT_EQ(disk->profiles.size(), before + 1);
    EXPECT_EQ(disk->current_profile(), static_cast<int>(before));  // mwctl's select
    EXPECT_EQ(disk->profiles[0].light_brightness, kMarker);
    EXPECT_EQ(disk->profiles[0].pointer_speed, 3);
    EXPECT_EQ(core->store().current_profile(), static_cast<int>(before));
  }
}

// The window's edit waits for its saver; mwctl renames the profile meanwhile (run here just
// before the save, where the old store looked the profile up by its old name and lost the edit).
TEST_F(StoreProcessTest, AWindowEditLandsInAProfileMwctlRenamedBeforeTheSave) {
  // Each round adds and selects its own profile, so a later round cannot be satisfied by an
  // earlier one's edit.
  const int rounds = Rounds(5);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::string from = "P" + std::to_string(round), to = "Q" + std::to_string(round);
    ASSERT_TRUE(Must({"profile", "add", from}));
    ASSERT_TRUE(Must({"profile", "select", from}));
    bool renamed = false;
    CoreOptions options;
    options.dir = dir.path();
    options.autosave = true;
    options.save_delay = std::chrono::milliseconds(20);
    // The hook is called before a save; exchange makes only its first call run the rename, so
    // later saves run untouched.
    options.before_save = [&] {
      if (std::exchange(renamed, true)) return;
      EXPECT_TRUE(Must({"profile", "rename", from, to}));
    };
    auto core = AppCore::Open(std::move(options));
    ASSERT_TRUE(core) << core.error();
    (*core)->EditCurrentProfile([round](ProfileRecord& p) { p.light_brightness = 100 + round; });
    // Waits at most 500 × 10 ms = 5 s for the saver to write the edit before stopping it.
    for (int wait = 0; wait < 500 && (*core)->HasUnsaved(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (*core)->StopAutosave();
    EXPECT_TRUE(renamed);
    // The edit must be found under the new name, i.e. it landed in the profile mwctl renamed.
    EXPECT_EQ(Mwctl({"get", "--profile", to, "light.brightness"}).out, "light.brightness " + std::to_string(100 + round) + "\n");
  }
}

TEST_F(StoreProcessTest, ReadersNeverBreakASave) {
  ASSERT_EQ(Mwctl({"profile", "list"}).status, 0);
  // Each of the 15 rounds races one import against a listing and a JSON dump reading the same
  // store.
  for (int round = 0; round < 15; ++round) {
    Process writer = Start({"profile", "import", pbin.string()});
    Process reader = Start({"profile", "list"});
    Process dump = Start({"dump", "--json"});
    const Outcome w = writer.Wait();
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(reader.Wait().status, 0);
    EXPECT_EQ(dump.Wait().status, 0);
  }
  // 16 is the 15 imports plus the one profile present after the first listing.
  EXPECT_EQ(Load()->profiles.size(), 16u);
}

// --- kill -9 anywhere in a change

TEST_F(StoreProcessTest, AChangeKilledAnywhereIsWholeOrAbsent) {
  // The folder K holds the macros that case 0 writes each round.
  ASSERT_TRUE(Must({"macro", "add-folder", "K"}));
  const fs::path text = Input("k.macro", "press k 10ms\nrelease k 10ms\n");
  const fs::path db = dir / "Data" / kStoreDatabaseFile;
  const int rounds = Rounds(30);
  int killed_running = 0, landed = 0;
  for (int round = 0; round < rounds; ++round) {
    std::mt19937 rng(static_cast<unsigned>(round));
    const std::string r = std::to_string(round);
    // The seeded rng picks one of five operations per round; each case sets up its own names
    // first.
    const int kind = static_cast<int>(rng() % 5);
    SCOPED_TRACE("round " + r + ", operation " + std::to_string(kind));
    std::vector<std::string> op;
    std::function<bool(const ProfileListing&, const std::vector<std::string>&)> check;  // true: the change landed
    // Taken before the operation; only the import check compares against it.
    const ProfileListing before = Profiles(Mwctl({"profile", "list"}).out);
    switch (kind) {
      case 0: {  // a macro before the bound one is deleted: the button keeps playing its own
        for (const char* item : {"K/x", "K/y"}) ASSERT_TRUE(Must({"macro", "write", item + r, "-"}, text));
        ASSERT_TRUE(Must({"set", "button.5", "select_macro", "K/y" + r}));
        op = {"macro", "delete", "K/x" + r};
        // r is captured by value; the test itself is captured by reference so the check can run
        // mwctl.
        check = [&, r](const ProfileListing&, const std::vector<std::string>& macros) {
          EXPECT_EQ(Count(macros, "K/y" + r), 1);
          EXPECT_EQ(Mwctl({"get", "button.5"}).out, "button.5 macro K/y" + r + " once\n");
          return Count(macros, "K/x" + r) == 0;
        };
        break;
      }
      case 1: {  // a profile deleted, at times the current one
        ASSERT_TRUE(Must({"profile", "add", "D" + r}));
        // Half the time the profile is made current first, so deleting the current profile is
        // killed too.
        if (rng() % 2) {
          ASSERT_TRUE(Must({"profile", "select", "D" + r}));
        }
        op = {"profile", "delete", "D" + r};
        check = [&, r](const ProfileListing& after, const std::vector<std::string>&) {
          EXPECT_LE(Count(after.names, "D" + r), 1);
          return Count(after.names, "D" + r) == 0;
        };
        break;
      }
      case 2: {
        const std::string old = Mwctl({"get", "dpi.3"}).out;
        // A value from 400 to 2350 in steps of 50, e.g. rng() % 40 = 3 gives 550.
        const std::string value = std::to_string(400 + 50 * (rng() % 40));
        op = {"set", "dpi.3", value};
        check = [&, old, value](const ProfileListing&, const std::vector<std::string>&) {
          const std::string now = Mwctl({"get", "dpi.3"}).out;
          EXPECT_TRUE(now == old || now == "dpi.3 " + value + "\n") << now;
          // Landed only when the value is new; if it equals the old one the round counts as not
          // landed.
          return now == "dpi.3 " + value + "\n" && now != old;
        };
        break;
      }
      case 3:
        op = {"macro", "add-folder", "F" + r};
        check = [r](const ProfileListing&, const std::vector<std::string>& macros) {
          EXPECT_LE(Count(macros, "F" + r + "/"), 1);
          return Count(macros, "F" + r + "/") == 1;
        };
        break;
      default:
        op = {"profile", "import", pbin.string()};
        check = [&](const ProfileListing& after, const std::vector<std::string>&) {
          EXPECT_TRUE(after.names.size() == before.names.size() || after.names.size() == before.names.size() + 1);
          return after.names.size() == before.names.size() + 1;
        };
    }
    // Killed anywhere from its start to past its likely end: a run of mwctl takes about as
    // long as the listing here, and longer on a loaded machine.
    const auto started = Clock::now();
    // Timing one listing gives the span; it also records the profile count that every operation
    // but import must not exceed.
    const ProfileListing ready = Profiles(Mwctl({"profile", "list"}).out);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    Process victim = Start(op);
    // Sleeps 0 to 2 × span µs, e.g. span 5000 gives up to 10000 µs. The kill therefore falls
    // anywhere from the start of the run to past its usual end.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (2 * span + 1)));
    victim.Kill();
    const Outcome killed = victim.Wait();
    // Counted only when the kill caught the victim running; one that had already exited shows its
    // own status.
    killed_running += killed.status == 128 + SIGKILL;
    const Outcome listed = Mwctl({"profile", "list"});
    ASSERT_EQ(listed.status, 0) << Describe(listed);
    // Any stderr from the next listing means mwctl found the store in a state it reported.
    EXPECT_EQ(listed.err, "") << "the store was not found as left";
    const ProfileListing after = Profiles(listed.out);
    // Exactly one current profile must remain, even when case 1 deleted the current one.
    ASSERT_EQ(after.marks, 1) << listed.out;
    if (kind != 4) {
      // Only the import adds a profile, so for the other kinds the count cannot grow.
      EXPECT_LE(after.names.size(), ready.names.size());
    }
    // Each check also asserts the whole-or-absent rule; its bool only counts rounds where the
    // change landed.
    landed += check(after, Entries(Mwctl({"macro", "list"}).out));
    // The database file must pass its own consistency check after every kill.
    EXPECT_EQ(IntegrityProblem(db), "");
  }
  std::printf("[ figures  ] %d rounds: killed while running %d, landed %d\n", rounds, killed_running, landed);
}

// --- a full disk

class FullDisk {
 public:
  // A tmpfs of `kib` KiB at `where`; empty reason when it is mounted.
  FullDisk(const fs::path& where, int kib) : where_(where) {
    // Only root may mount; otherwise reason_ says why and the test is skipped rather than failed.
    fs::create_directories(where);
    if (::geteuid() != 0) {
      reason_ = "mounting a small tmpfs needs root";
    } else if (::mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + std::to_string(kib) + "k").c_str()) != 0) {
      reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~FullDisk() {
    if (filler_ >= 0) ::close(filler_);
    // A detached (lazy) unmount succeeds even if something still has a file open under it.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  const std::string& reason() const { return reason_; }
  // Leaves about `bytes` free.
  bool Fill(std::uintmax_t bytes) {
    // The filler is opened once and reused for every level.
    if (filler_ < 0) filler_ = ::open((where_ / "filler").c_str(), O_RDWR | O_CREAT, 0600);
    // Truncated first, so the free space measured below leaves out the previous fill.
    if (filler_ < 0 || ::ftruncate(filler_, 0) != 0) return false;
    // statvfs reports the free blocks that go into the fill size below.
    struct statvfs s {};
    if (::statvfs(where_.c_str(), &s) != 0) return false;
    // Free bytes as an unprivileged writer sees them: available blocks × fragment size.
    const std::uintmax_t free = static_cast<std::uintmax_t>(s.f_bavail) * s.f_frsize;
    // Allocates all but `bytes`, e.g. 900 KiB free and bytes = 8192 allocates 892 KiB. When no
    // more than `bytes` is free there is nothing to fill, and it succeeds.
    return free <= bytes || ::posix_fallocate(filler_, 0, static_cast<off_t>(free - bytes)) == 0;
  }
  void Free() {
    // Releases the fill so the checks after an operation have room to run.
    if (filler_ >= 0) (void)::ftruncate(filler_, 0);
  }

 private:
  fs::path where_;
  std::string reason_;
  bool mounted_ = false;
  int filler_ = -1;
};

TEST_F(StoreProcessTest, OnAFullDiskAChangeIsMadeOrRefusedWithTheStoreAsBefore) {
  // A 1 MiB tmpfs; skipped when the mount cannot be made.
  FullDisk disk(dir / "small", 1024);
  if (!disk.reason().empty()) GTEST_SKIP() << disk.reason();
  // Start builds --dir from `store`, so every later run uses the small disk.
  store = dir / "small";
  MakeStoreFolder(store);
  ASSERT_TRUE(Must({"macro", "add-folder", "G"}));
  const fs::path text = Input("w.macro", "press w 10ms\nrelease w 10ms\n");
  std::string state = Mwctl({"dump", "--json"}).out;
  int made = 0, refused = 0;
  // Free space from 0 to 160 KiB in 8 KiB steps, 21 levels, each running all four operations.
  for (std::uintmax_t level = 0; level <= 160 * 1024; level += 8 * 1024) {
    const std::string l = std::to_string(level / 1024);
    // Set-up runs with the filler released, so it works at every level.
    ASSERT_TRUE(Must({"macro", "write", "G/m" + l, "-"}, text));
    ASSERT_TRUE(Must({"set", "button.5", "select_macro", "G/m" + l}));
    state = Mwctl({"dump", "--json"}).out;
    struct Op {
      std::vector<std::string> args;
      std::function<void()> expect_made;
    };
    const std::vector<Op> ops = {
        {{"macro", "delete", "G/m" + l},
         [&] { EXPECT_EQ(Count(Entries(Mwctl({"macro", "list"}).out), "G/m" + l), 0); }},
        {{"set", "dpi.3", std::to_string(400 + 50 * (level / 8192))},
         [&] { EXPECT_EQ(Mwctl({"get", "dpi.3"}).out, "dpi.3 " + std::to_string(400 + 50 * (level / 8192)) + "\n"); }},
        {{"profile", "add", "N" + l}, [&] { EXPECT_EQ(Count(Profiles(Mwctl({"profile", "list"}).out).names, "N" + l), 1); }},
        {{"macro", "write", "G/w" + l, "-"},
         [&] { EXPECT_NE(Mwctl({"macro", "read", "G/w" + l}).out.find("press w"), std::string::npos); }},
    };
    for (const Op& op : ops) {
      SCOPED_TRACE(op.args[0] + " " + op.args[1] + " with " + l + " KiB free");
      // The disk is filled just before each operation and freed right after, so only that run sees
      // the full disk.
      ASSERT_TRUE(disk.Fill(level));
      const Outcome run = Mwctl(op.args, text);
      disk.Free();
      EXPECT_FALSE(run.Signalled()) << Describe(run);
      const Outcome now = Mwctl({"dump", "--json"});
      ASSERT_EQ(now.status, 0) << Describe(now);
      if (run.status == 0) {
        ++made;
        // An operation reported as done must show in the dump and pass its own check.
        EXPECT_NE(now.out, state) << "exit 0 yet nothing changed";
        op.expect_made();
      } else {
        ++refused;
        // Exit 1 or 3 are the refusals accepted; a crash already failed the assertion above.
        EXPECT_TRUE(run.status == 1 || run.status == 3 || run.Signalled()) << Describe(run);  // a crash is reported above
        EXPECT_FALSE(run.err.empty());
        // A refused change must leave the dump exactly as before.
        EXPECT_EQ(now.out, state) << "refused yet the store changed: " << run.err;
      }
      // The next operation is judged against the store as it now is.
      state = now.out;
    }
  }
  std::printf("[ figures  ] full disk: made %d, refused %d\n", made, refused);
  // Together these show the levels reached both outcomes, so neither path went untested.
  EXPECT_GT(refused, 0) << "no level was full enough to refuse a change";
  EXPECT_GT(made, 0);
  EXPECT_EQ(IntegrityProblem(store / "Data" / kStoreDatabaseFile), "");
}

// --- a database that cannot be read

TEST_F(StoreProcessTest, AnUnreadableDatabaseIsReportedNeverReplacedByDefaults) {
  // Root reads a file of mode 000, so that case runs mwctl as nobody.
  const bool root = ::geteuid() == 0;
  // Dropping root needs setpriv; without it the mode-000 case is skipped when running as root.
  const bool can_drop = root && fs::exists("/usr/bin/setpriv");
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> spoil;
    bool as_nobody;
  };
  const std::vector<Case> cases = {
      {"a named pipe", [](const fs::path& db) { fs::remove(db), (void)::mkfifo(db.c_str(), 0600); }, false},
      {"a folder", [](const fs::path& db) { fs::remove(db), fs::create_directory(db); }, false},
      {"a link to itself", [](const fs::path& db) { fs::remove(db), fs::create_symlink(db.filename(), db); }, false},
      {"a database it may not read", [](const fs::path& db) { fs::permissions(db, fs::perms::none); }, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    // A non-root test runs every case as itself, since it cannot read a mode-000 file either.
    if (c.as_nobody && root && !can_drop) continue;
    store = dir / ("case" + std::to_string(i));
    fs::create_directories(store);
    MakeStoreFolder(store);
    // The first run creates the database, which each case then spoils.
    ASSERT_TRUE(Must({"profile", "list"}));
    const fs::path db = store / "Data" / kStoreDatabaseFile;
    // Runs as uid 65534 only for the mode-000 case and only as root; -1 runs mwctl as the test
    // user.
    const int user = c.as_nobody && root ? 65534 : -1;
    if (user >= 0) {
      // lchown changes a link itself rather than its target, and the whole store is handed to the
      // uid that will run mwctl.
      for (const auto& entry : fs::recursive_directory_iterator(store))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chown(store.c_str(), 65534, 65534), 0);
    }
    c.spoil(db);
    // Records the type of the spoiled entry without following it, to show at the end it was not
    // replaced.
    const auto kept = fs::symlink_status(db);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"get"}, {"get", "dpi.2"}, {"dump", "--json"}, {"profile", "list"}}) {
      std::vector<std::string> full = {"--dir", store.string()};
      full.insert(full.end(), args.begin(), args.end());
      // A 10-second limit: opening a named pipe for reading blocks until a writer appears, and
      // that would show as hung.
      const Outcome run = Process(scratch, full, {}, user).Wait(std::chrono::seconds(10));
      SCOPED_TRACE(args[0]);
      EXPECT_FALSE(run.hung) << "waited on the database";
      // Exit 3 is what every command must give for a store it cannot read, with nothing on stdout.
      EXPECT_EQ(run.status, 3) << "wanted: the store cannot be read (exit 3) with the reason; " << Describe(run);
      EXPECT_NE(run.err.find(kStoreDatabaseFile), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "") << "printed a store it could not read";
    }
    EXPECT_EQ(fs::symlink_status(db).type(), kept.type()) << "the unreadable database was replaced";
    // Nothing may be set aside under this name in place of the unreadable database.
    EXPECT_FALSE(fs::exists(store / "Data" / "mousewright.db.bad"));
  }
}

TEST_F(StoreProcessTest, HugeSparseFilesAndPipesAreRefusedAtOnce) {
  ASSERT_EQ(Mwctl({"profile", "list"}).status, 0);
  const fs::path huge = scratch / "huge.pbin";
  { std::ofstream(huge).close(); }
  // 100ull << 30 bytes that take little real space, so a refusal must come from the size, not from
  // reading it.
  fs::resize_file(huge, 100ull << 30);  // 100 GB, sparse
  const fs::path fifo = scratch / "fifo.pbin";
  // With no writer, reading the fifo would block; the 20-second limit would then show as a
  // non-zero status.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> imports = {
      {"huge import", {"profile", "import", huge.string()}, "more than"},
      {"fifo import", {"profile", "import", fifo.string()}, "not a regular file"},
      {"fifo macro import", {"macro", "import", fifo.string()}, "not a regular file"},
  };
  for (const Case& c : imports) {
    const Outcome run = Mwctl(c.args);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.what << ": " << run.err;
  }
}

TEST(StoreLocationNoHome, TheUserDatabaseOrARefusalNeverTmp) {
  test::TempDir exe;  // an installed program: no Data.ini beside it
  // No Data.ini beside the executable and empty user directories: a problem is reported and no
  // data folder is given.
  const StoreLocation refused = ResolveStoreLocation(exe.path(), UserDirs{"", ""});
  EXPECT_FALSE(refused.problem.empty());
  EXPECT_TRUE(refused.data_dir.empty());
  const char* home = std::getenv("HOME");
  const std::string saved = home ? home : "";
  ::unsetenv("HOME");
  // HOME is unset just for this call, so the home must come from the user database; it is restored
  // right after.
  const UserDirs dirs = UserDirsFromEnvironment();
  if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(dirs.home, HomeFromUserDatabase());
  const StoreLocation located = ResolveStoreLocation(exe.path(), dirs);
  if (!dirs.home.empty()) {
    // rfind(x, 0) == 0 tests for a prefix, so the data folder must sit under the home found.
    EXPECT_EQ(located.data_dir.string().rfind(dirs.home, 0), 0u) << located.data_dir;
  }
  // Whatever the home, the data folder must never start with /tmp.
  EXPECT_EQ(located.data_dir.string().rfind("/tmp", 0), std::string::npos);
}

// The window's check of the whole file runs on a connection of its own while its main one stays
// open; other programs' saves in between leave it able to read the file, and it finds it whole.
TEST(StoreCheck, AWholeStoreIsFoundWholeAfterOtherProgramsSaves) {
  // Data.ini beside the folder places the store inside this temporary directory.
  test::TempDir dir;
  fs::copy_file(DATA_INI_PATH, dir / "Data.ini");
  auto core = test::OpenTestCore(dir.path(), test::ShippedSettings());
  // Each round the window saves value − 1 and then mwctl sets value, so saves from both programs
  // alternate before the check.
  for (const int value : {12, 9}) {
    core->EditCurrentProfile([value](ProfileRecord& p) { p.key_response_ms = static_cast<std::uint8_t>(value - 1); });
    ASSERT_TRUE(core->Flush());
    ASSERT_EQ(test::Mwctl(dir.path(), "set key-response " + std::to_string(value)), 0);
  }
  core->EditCurrentProfile([](ProfileRecord& p) { p.key_response_ms = 4; });
  ASSERT_TRUE(core->Flush());
  // Runs the window store's own whole-file check; success with an empty problem means the file is
  // whole.
  const auto problem = CoreTestAccess::Store(*core).CheckIntegrity();
  ASSERT_TRUE(problem) << problem.error();
  EXPECT_EQ(*problem, "");
}

// A check that cannot open the file (for a moment something else stands at its path) says
// nothing of damage: nothing is copied aside or rebuilt, and the reason goes to the window.
TEST(StoreCheck, ACheckThatCannotRunRecoversNothing) {
  test::TempDir dir;
  fs::copy_file(DATA_INI_PATH, dir / "Data.ini");
  // Filled once by on_check_failed; the test waits on it instead of polling.
  std::promise<std::string> failed;
  bool damaged = false;
  CoreOptions options;
  options.dir = dir.path();
  options.settings = test::ShippedSettings();
  options.autosave = true;
  // Set if the core ever reports damage, which this test requires never happens.
  options.on_damaged = [&](const std::string&) { damaged = true; };
  options.on_check_failed = [&](const std::string& why) { failed.set_value(why); };
  auto core = AppCore::Open(std::move(options));
  ASSERT_TRUE(core) << core.error();
  (*core)->EditCurrentProfile([](ProfileRecord& p) { p.key_response_ms = 7; });
  ASSERT_TRUE((*core)->Flush());

  const fs::path db = dir / "Data" / "mousewright.db", aside = dir / "held";
  // The database is moved aside and a folder put at its path, so the check cannot open the file.
  fs::rename(db, aside);
  fs::create_directory(db);
  (*core)->CheckStoreInBackground();
  auto said = failed.get_future();
  // Waits at most 30 s for the check to give up and report a reason.
  ASSERT_EQ(said.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(said.get().empty());
  // The database is put back before the core is destroyed, so the file survives for the checks
  // below.
  fs::remove(db);
  fs::rename(aside, db);
  // Destroys the AppCore inside the Result, so nothing of the window touches the folder while it
  // is listed.
  core->reset();

  EXPECT_FALSE(damaged);
  std::set<std::string> files;
  for (const auto& f : fs::directory_iterator(dir / "Data")) files.insert(f.path().filename().string());
  // Only the database may be in Data: nothing copied aside or rebuilt.
  EXPECT_EQ(files, (std::set<std::string>{"mousewright.db"})) << "nothing copied aside";
  EXPECT_EQ(test::Mwctl(dir.path(), "get key-response"), 0);
  // The value saved before the failed check is still read back, by mwctl and by a new core.
  EXPECT_EQ(CoreTestAccess::Store(*test::OpenTestCore(dir.path(), test::ShippedSettings())).CurrentProfile().key_response_ms, 7);
}

}  // namespace
}  // namespace mw
