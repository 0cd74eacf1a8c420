// The store database against the old whole-file store, on a store of 100 profiles, 2,020
// macro and 2,020 recoil pattern records (20 folders of 100 items each).
// Goals: an edit of one profile writes at most 1.2x the bytes the old store wrote per edit with
// ONE profile (its whole profile.bin, 59,088 bytes) and takes at most 1.5x its time; opening and
// loading the store takes at most 1.2x the old store's load of the same content; the editing
// (UI) thread never waits for a flush (longest stall over 100 edits with a slow flush: 5 ms or
// less). Bytes are the process's write calls (/proc/self/io wchar), WAL checkpoints included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "store/config_store.h"
#include "store/legacy_store.h"
#include "catalogue/profile_defaults.h"
#include "config/store_files.h"
#include "config/text.h"
#include "core/app_core.h"

namespace {

namespace fs = std::filesystem;

constexpr int kProfiles = 100;
constexpr int kFolders = 20;
constexpr int kItemsPerFolder = 100;
constexpr int kButton5 = 4;  // slot of button.5

mw::DeviceSettings Settings3335() {
  mw::DeviceSettings s;
  s.sensor = mw::FindSensor(3335);
  return s;
}

std::u16string Numbered(const char* base, int n, int width) {
  std::string digits = std::to_string(n);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return mw::FromUtf8(base + digits);
}

// Folder records first, then each folder's items: MacroFolder01/Macro01_001 and so on.
template <class Rec>
void FillLibrary(mw::RecordList<Rec>& list, const char* folder_base, const char* item_base) {
  list.clear();
  for (int f = 1; f <= kFolders; ++f) {
    Rec folder{};
    folder.is_folder = 1;
    mw::SetText(folder.folder, Numbered(folder_base, f, 2));
    list.push_back(folder);
    for (int i = 1; i <= kItemsPerFolder; ++i) {
      Rec item{};
      mw::SetText(item.folder, Numbered(folder_base, f, 2));
      mw::SetText(item.name, Numbered(item_base, f, 2) + u"_" + Numbered("", i, 3));
      if constexpr (std::is_same_v<Rec, mw::MacroRecord>)
        item.action_count = 5;
      else
        item.bullet_count = 4;
      list.push_back(item);
    }
  }
}

// The folder holding the store (Data/mousewright.db) and the old files of the same content.
struct Fixture {
  fs::path root, data, legacy_100, legacy_1, plain;
};

const Fixture& Files() {
  static const Fixture fixture = [] {
    Fixture f;
    f.root = fs::temp_directory_path() / "mw-store-bench";
    fs::remove_all(f.root);
    f.data = f.root / "store" / "Data";
    f.legacy_100 = f.root / "legacy-100";
    f.legacy_1 = f.root / "legacy-1";
    f.plain = f.root / "plain";
    for (const fs::path& dir : {f.data, f.legacy_100, f.legacy_1, f.plain}) fs::create_directories(dir);

    mw::ConfigStore store(f.data, Settings3335());
    for (const std::string& w : store.Open()) std::fprintf(stderr, "open: %s\n", w.c_str());
    const mw::Status filled = store.Commit(mw::kAllStoreFiles, [](mw::ConfigStore& s) {
      FillLibrary(s.macros, "MacroFolder", "Macro");
      FillLibrary(s.guns, "GunFolder", "Gun");
      s.profiles.clear();
      for (int i = 1; i <= kProfiles; ++i) {
        mw::ProfileRecord p{};
        mw::BuildDefaultProfile(p, s.device);
        mw::SetText(p.name, Numbered("Profile", i, 1));
        p.buttons[kButton5].macro_index = 1;  // MacroFolder01/Macro01_001
        p.buttons[kButton5 - 1].gun_index = 1;
        s.profiles.push_back(p);
      }
      s.app_state.current_profile = 0;
    });
    if (!filled) std::fprintf(stderr, "filling the store failed: %s\n", filled.error().c_str());
    if (mw::Status s = store.ExportLegacy(f.legacy_100); !s) std::fprintf(stderr, "export: %s\n", s.error().c_str());
    mw::LegacyStore one;
    one.profiles.assign(store.profiles.begin(), store.profiles.begin() + 1);
    if (mw::Status s = mw::WriteLegacyStore(f.legacy_1, one); !s) std::fprintf(stderr, "export: %s\n", s.error().c_str());
    return f;
  }();
  return fixture;
}

// Bytes this process has passed to write calls so far.
long long WrittenBytes() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return -1;
}

// What the old store wrote per edit of a one-profile store: its whole profile.bin.
constexpr double kOldEditBytes = mw::ProfileRecord::kSize;

void CountBytes(benchmark::State& state, long long before) {
  const double per_edit = static_cast<double>(WrittenBytes() - before) / static_cast<double>(state.iterations());
  state.counters["bytes_per_edit"] = per_edit;
  state.counters["x_old_edit_bytes"] = per_edit / kOldEditBytes;
}

// Each benchmark opens its own connection and closes it at its end, so a closing connection is
// the last one and checkpoints as a program's would.
std::unique_ptr<mw::ConfigStore> OpenStore() {
  auto store = std::make_unique<mw::ConfigStore>(Files().data, Settings3335());
  for (const std::string& w : store->Open()) std::fprintf(stderr, "open: %s\n", w.c_str());
  return store;
}

// One DPI level of one profile, committed (what `mwctl set dpi.2` writes), on an open store.
void ProfileEdit(benchmark::State& state) {
  auto store = OpenStore();
  int n = 0;
  const long long before = WrittenBytes();
  for (auto _ : state) {
    const int dpi = ++n % 2 ? 800 : 1600;
    if (!store->Commit(mw::kProfilesFileBit, [dpi](mw::ConfigStore& s) { s.profiles[0].dpi_value[1] = dpi; }))
      state.SkipWithError("commit failed");
  }
  CountBytes(state, before);
}

// A button of one profile bound to another macro, committed.
void ButtonEdit(benchmark::State& state) {
  auto store = OpenStore();
  int n = 0;
  const long long before = WrittenBytes();
  for (auto _ : state) {
    const int macro = ++n % 2 ? 2 : 3;  // MacroFolder01/Macro01_002 and _003
    if (!store->Commit(mw::kProfilesFileBit, [macro](mw::ConfigStore& s) { s.profiles[0].buttons[kButton5].macro_index = macro; }))
      state.SkipWithError("commit failed");
  }
  CountBytes(state, before);
}

// What one `mwctl set` does to the store: open and load it, commit one edit, close (the last
// connection checkpoints the WAL into the database file).
void OpenEditClose(benchmark::State& state) {
  (void)Files();
  int n = 0;
  const long long before = WrittenBytes();
  for (auto _ : state) {
    mw::ConfigStore store(Files().data, Settings3335());
    if (!store.Open().empty()) state.SkipWithError("open gave warnings");
    const int dpi = ++n % 2 ? 800 : 1600;
    if (!store.Commit(mw::kProfilesFileBit, [dpi](mw::ConfigStore& s) { s.profiles[1].dpi_value[1] = dpi; }))
      state.SkipWithError("commit failed");
  }
  CountBytes(state, before);
}

// Opening and loading the whole store.
void OpenLoad(benchmark::State& state) {
  (void)Files();
  std::size_t profiles = 0, macros = 0;
  for (auto _ : state) {
    mw::ConfigStore store(Files().data, Settings3335());
    benchmark::DoNotOptimize(store.Open());
    profiles = store.profiles.size(), macros = store.macros.size();
  }
  if (profiles != kProfiles || macros != kFolders * (kItemsPerFolder + 1)) state.SkipWithError("load lost records");
}

// The old store: all four files read (argument: profiles in it, 1 or 100 with the libraries).
void LegacyLoad(benchmark::State& state) {
  const fs::path dir = state.range(0) == 1 ? Files().legacy_1 : Files().legacy_100;
  for (auto _ : state) {
    auto read = mw::ReadLegacyStore(dir);
    if (!read || !read->warnings.empty()) state.SkipWithError("old store not read whole");
    benchmark::DoNotOptimize(read);
  }
}

// The old store's edit: its whole profile.bin replaced (temporary, fdatasync, rename, folder sync).
void LegacyProfileWrite(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)) * mw::ProfileRecord::kSize, 1);
  const long long before = WrittenBytes();
  for (auto _ : state)
    if (!mw::WriteFileAtomically(Files().plain / mw::LegacyStore::kProfilesFile, bytes)) state.SkipWithError("write failed");
  CountBytes(state, before);
}

std::unique_ptr<mw::AppCore> BenchCore(std::function<void()> before_save, std::function<void(const mw::StagedSave&)> saved) {
  mw::CoreOptions options;
  options.location = mw::StoreLocationInFolder(Files().data.parent_path());
  options.settings = Settings3335();
  options.autosave = true;
  options.before_save = std::move(before_save);
  options.on_saved = std::move(saved);
  auto core = mw::AppCore::Open(std::move(options));
  return core ? std::move(core).value() : nullptr;
}

// From an edit on the editing thread until the saver thread has it on disk (synced).
void EditToDurableSave(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable done;
  int saves = 0;
  auto core = BenchCore({}, [&](const mw::StagedSave&) {
    std::lock_guard lock(mutex);
    ++saves;
    done.notify_all();
  });
  if (!core) return state.SkipWithError("core did not open");
  int speed = 0;
  for (auto _ : state) {
    int before = 0;
    {
      std::lock_guard lock(mutex);
      before = saves;
    }
    core->EditCurrentProfile([v = ++speed % 11 + 1](mw::ProfileRecord& p) { p.pointer_speed = v; });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return saves > before; });
    state.PauseTiming();
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(310));  // past the saver's 300 ms spacing
    state.ResumeTiming();
  }
}

// 100 edits a millisecond apart while every flush takes 50 ms: the longest any edit call held
// the editing thread.
void UiStallWithSlowFlush(benchmark::State& state) {
  auto core = BenchCore([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }, {});
  if (!core) return state.SkipWithError("core did not open");
  double longest_ms = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const auto start = std::chrono::steady_clock::now();
      core->EditCurrentProfile([i](mw::ProfileRecord& p) { p.light_speed = i % 5; });
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      longest_ms = std::max(longest_ms, took.count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  state.counters["longest_stall_ms"] = longest_ms;
}

BENCHMARK(ProfileEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(ButtonEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenEditClose)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(LegacyLoad)->Arg(1)->Arg(kProfiles)->Unit(benchmark::kMillisecond);
BENCHMARK(LegacyProfileWrite)->Arg(1)->Arg(kProfiles)->Unit(benchmark::kMillisecond);
BENCHMARK(EditToDurableSave)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(UiStallWithSlowFlush)->Unit(benchmark::kMillisecond)->Iterations(1);

// Prints the time ratios the goals are stated in, after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      ms_[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [&](const std::string& a, const std::string& b) { return ms_[b] > 0 ? ms_[a] / ms_[b] : 0.0; };
    std::printf("\nprofile edit / old edit, 1 profile:   %.2fx (goal <= 1.5x)\n", ratio("ProfileEdit", "LegacyProfileWrite/1"));
    std::printf("profile edit / old edit, 100 profiles: %.2fx (for reference)\n", ratio("ProfileEdit", "LegacyProfileWrite/100"));
    std::printf("button edit / old edit, 1 profile:    %.2fx (goal <= 1.5x)\n", ratio("ButtonEdit", "LegacyProfileWrite/1"));
    std::printf("open+edit+close / old load+edit, 1 profile: %.2fx (goal <= 1.5x)\n",
                ms_["OpenEditClose"] / (ms_["LegacyLoad/1"] + ms_["LegacyProfileWrite/1"]));
    std::printf("load / old load, same content:        %.2fx (goal <= 1.2x)\n", ratio("OpenLoad", "LegacyLoad/100"));
  }

 private:
  std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(std::filesystem::temp_directory_path() / "mw-store-bench");
  return 0;
}
