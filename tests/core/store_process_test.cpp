// The store shared by real processes: mwctl runs beside the core as the window uses it, is
// raced against itself and killed mid-save; strange files are put where the store is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "config/library_files.h"
#include "config/profiles.h"
#include "core/app_core.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

extern char** environ;

namespace mw {
namespace {
namespace fs = std::filesystem;

constexpr int kMarker = 77;

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

class Process {
 public:
  // Runs mwctl with `args`; its output goes to files read back by Wait. `as_user` runs it
  // through setpriv as that uid/gid.
  Process(const fs::path& scratch, std::vector<std::string> args, int as_user = -1) {
    static int serial = 0;
    const int n = ++serial;
    out_ = scratch / ("out-" + std::to_string(n));
    err_ = scratch / ("err-" + std::to_string(n));
    std::vector<std::string> argv;
    if (as_user >= 0) {
      const std::string id = std::to_string(as_user);
      argv = {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", MWCTL_PATH};
    } else {
      argv = {MWCTL_PATH};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, raw[0], &files, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  pid_t pid() const { return pid_; }
  Outcome Wait() {
    Outcome run;
    int raw = 0;
    if (pid_ > 0 && ::waitpid(pid_, &raw, 0) == pid_)
      run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = Slurp(out_);
    run.err = Slurp(err_);
    return run;
  }

 private:
  static std::string Slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  pid_t pid_ = -1;
  fs::path out_, err_;
};

class StoreProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("MOUSEWRIGHT_DEVICE", "emulator", 1);
    fs::copy_file(DATA_INI_PATH, dir / "Data.ini");
    fs::create_directories(scratch);
    ProfileRecord p = test::DefaultProfile();
    SetText(p.name, u"Imported");
    ASSERT_TRUE(WriteProfileFile(pbin, p));
  }
  Outcome Mwctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"--dir", dir.path().string()});
    return Process(scratch, std::move(args)).Wait();
  }
  std::unique_ptr<ConfigStore> Load(std::vector<std::string>* warnings = nullptr) {
    auto store = std::make_unique<ConfigStore>(dir / "Data", test::ShippedSettings(3370));
    auto w = store->Open();
    if (warnings) *warnings = w;
    return store;
  }
  std::unique_ptr<AppCore> Core(bool autosave) {
    CoreOptions options;
    options.dir = dir.path();
    options.autosave = autosave;
    options.save_delay = std::chrono::milliseconds(20);
    auto core = AppCore::Open(std::move(options));
    EXPECT_TRUE(core) << (core ? "" : core.error());
    return core ? std::move(core).value() : nullptr;
  }

  test::TempDir dir;
  fs::path scratch = dir / "scratch";
  fs::path pbin = dir / "scratch" / "in.pbin";
};

TEST_F(StoreProcessTest, ConcurrentImportsAllLand) {
  ASSERT_EQ(Mwctl({"profile", "list"}).status, 0);
  const std::regex reported(R"re(imported as profile \d+ "([^"]*)")re");
  std::set<std::string> names;
  for (int round = 0; round < 50; ++round) {
    Process a(scratch, {"--dir", dir.path().string(), "profile", "import", pbin.string()});
    Process b(scratch, {"--dir", dir.path().string(), "profile", "import", pbin.string()});
    for (Outcome run : {a.Wait(), b.Wait()}) {
      ASSERT_EQ(run.status, 0) << run.err;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(run.out, m, reported)) << run.out;
      EXPECT_TRUE(names.insert(m[1]).second) << "two imports reported the same name " << m[1];
    }
  }
  auto store = Load();
  ASSERT_EQ(store->profiles.size(), 101u);
  for (const std::string& name : names) EXPECT_TRUE(store->ProfileNameExists(FromUtf8(name))) << name;
}

TEST_F(StoreProcessTest, TheWindowsCoreAndMwctlBothKeepTheirChanges) {
  for (bool autosave : {false, true}) {
    auto core = Core(autosave);
    ASSERT_TRUE(core);
    const std::size_t before = core->store().profiles.size();
    core->EditProfile(0, [](ProfileRecord& p) { p.light_brightness = kMarker; });
    const Outcome imported = Mwctl({"profile", "import", pbin.string()});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Outcome selected = Mwctl({"profile", "select", std::to_string(before)});
    ASSERT_EQ(selected.status, 0) << selected.err;
    // The window's next change lands on top of mwctl's, which stay.
    core->EditProfile(0, [](ProfileRecord& p) { p.pointer_speed = 3; });
    if (autosave) {
      core->StopAutosave();
    } else {
      ASSERT_TRUE(core->Flush());
    }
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

TEST_F(StoreProcessTest, ReadersNeverBreakASave) {
  ASSERT_EQ(Mwctl({"profile", "list"}).status, 0);
  for (int round = 0; round < 15; ++round) {
    Process writer(scratch, {"--dir", dir.path().string(), "profile", "import", pbin.string()});
    Process reader(scratch, {"--dir", dir.path().string(), "profile", "list"});
    Process dump(scratch, {"--dir", dir.path().string(), "dump", "--json"});
    const Outcome w = writer.Wait();
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(reader.Wait().status, 0);
    EXPECT_EQ(dump.Wait().status, 0);
  }
  EXPECT_EQ(Load()->profiles.size(), 16u);
}

TEST_F(StoreProcessTest, AWriterKilledAtAnyMomentLeavesOldOrNew) {
  {
    auto store = Load();
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(AddProfile(*store));  // saves long enough to be hit
  }
  std::mt19937 rng(12);
  std::size_t count = Load()->profiles.size();
  for (int round = 0; round < 20; ++round) {
    Process writer(scratch, {"--dir", dir.path().string(), "profile", "import", pbin.string()});
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
    ::kill(writer.pid(), SIGKILL);
    (void)writer.Wait();
    std::vector<std::string> warnings;
    auto store = Load(&warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_TRUE(store->profiles.size() == count || store->profiles.size() == count + 1) << store->profiles.size();
    count = store->profiles.size();
  }
  // Temporaries of killed saves are swept by the next writer, under the lock.
  ASSERT_EQ(Mwctl({"profile", "import", pbin.string()}).status, 0);
  for (const auto& entry : fs::directory_iterator(dir / "Data"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(StoreProcessTest, AnUnreadableFileIsNeverReplaced) {
  // As a user who may not read it: root reads anything, so root runs mwctl as nobody.
  const bool root = ::geteuid() == 0;
  if (root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to drop root";
  const int user = root ? 65534 : -1;
  ASSERT_EQ(Mwctl({"profile", "list"}).status, 0);
  const fs::path file = dir / "Data" / "profile.bin";
  const auto bytes = test::ReadBytes(file);
  if (root) {
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(scratch, fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  }
  fs::permissions(file, fs::perms::none);
  for (int run = 0; run < 2; ++run) {  // twice: the second start finds what the first left
    Outcome list = Process(scratch, {"--dir", dir.path().string(), "profile", "list"}, user).Wait();
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.err.find("read-only"), std::string::npos) << list.err;
    Outcome import = Process(scratch, {"--dir", dir.path().string(), "profile", "import", pbin.string()}, user).Wait();
    EXPECT_EQ(import.status, 1);
    EXPECT_NE(import.err.find("read-only and was not saved"), std::string::npos) << import.err;
  }
  EXPECT_FALSE(fs::exists(dir / "Data" / "profile.bin.bad"));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(test::ReadBytes(file), bytes);
}

TEST_F(StoreProcessTest, HugeSparseFilesAndPipesAreRefusedAtOnce) {
  ASSERT_EQ(Mwctl({"profile", "list"}).status, 0);
  const fs::path huge = scratch / "huge.pbin";
  { std::ofstream(huge).close(); }
  fs::resize_file(huge, 100ull << 30);  // 100 GB, sparse
  const fs::path fifo = scratch / "fifo.pbin";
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
  // In place of store files: the store opens read-only and says why; nothing waits.
  const fs::path profiles = dir / "Data" / "profile.bin";
  const fs::path state = dir / "Data" / "Data.bin";
  fs::rename(profiles, scratch / "kept.bin");
  fs::rename(huge, profiles);
  fs::remove(state);
  ASSERT_EQ(::mkfifo(state.c_str(), 0600), 0);
  fs::remove(dir / "Data.ini");
  ASSERT_EQ(::mkfifo((dir / "Data.ini").c_str(), 0600), 0);
  const Outcome list = Mwctl({"profile", "list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.err.find("more than"), std::string::npos) << list.err;
  EXPECT_NE(list.err.find("not a regular file"), std::string::npos) << list.err;
  EXPECT_EQ(fs::file_size(profiles), 100ull << 30);  // never replaced
}

TEST(StoreLocationNoHome, TheUserDatabaseOrARefusalNeverTmp) {
  test::TempDir exe;  // an installed program: no Data.ini beside it
  const StoreLocation refused = ResolveStoreLocation(exe.path(), UserDirs{"", ""});
  EXPECT_FALSE(refused.problem.empty());
  EXPECT_TRUE(refused.data_dir.empty());
  const char* home = std::getenv("HOME");
  const std::string saved = home ? home : "";
  ::unsetenv("HOME");
  const UserDirs dirs = UserDirsFromEnvironment();
  if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(dirs.home, HomeFromUserDatabase());
  const StoreLocation located = ResolveStoreLocation(exe.path(), dirs);
  if (!dirs.home.empty()) {
    EXPECT_EQ(located.data_dir.string().rfind(dirs.home, 0), 0u) << located.data_dir;
  }
  EXPECT_EQ(located.data_dir.string().rfind("/tmp", 0), std::string::npos);
}

}  // namespace
}  // namespace mw
