// Store load and save against plain stream I/O of the same bytes, the store lock, and the
// saver: how long an edit takes to be on disk, and how long the editing (UI) thread is held.
// Goals: a save of the whole store (lock, flush, rename, folder sync) within 1.2x of a plain
// write + fsync of the same bytes; load within 2x of the plain read; the UI thread never waits
// for a flush (longest stall over 100 edits with a slow flush injected: 5 ms or less).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/config_store.h"
#include "core/app_core.h"
#include "config/profile_defaults.h"

namespace {

mw::DeviceSettings Settings3335() {
  mw::DeviceSettings s;
  s.sensor = mw::FindSensor(3335);
  return s;
}
namespace fs = std::filesystem;

constexpr int kProfiles = 20;
constexpr int kMacros = 500;
constexpr int kGuns = 500;

fs::path BenchDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "mw-store-bench";
    fs::remove_all(d);
    fs::create_directories(d / "Data");
    fs::create_directories(d / "plain");
    return d;
  }();
  return dir;
}

mw::ConfigStore& FilledStore() {
  static mw::ConfigStore s(BenchDir() / "Data", Settings3335());
  static const bool filled = [] {
    for (int i = 0; i < kProfiles; ++i) {
      mw::ProfileRecord p{};
      mw::BuildDefaultProfile(p, Settings3335());
      mw::SetText(p.name, u"Profile" + mw::FromUtf8(std::to_string(i)));
      s.profiles.push_back(p);
    }
    s.macros.resize(kMacros);
    for (auto& m : s.macros) m.action_count = 40;
    s.guns.resize(kGuns);
    for (auto& g : s.guns) g.bullet_count = 30;
    return s.SaveAppState().ok();
  }();
  (void)filled;
  return s;
}

const std::vector<std::size_t>& FileSizes() {
  static const std::vector<std::size_t> sizes = {kProfiles * mw::ProfileRecord::kSize, kMacros * mw::MacroRecord::kSize,
                                                 kGuns * mw::GunRecord::kSize};
  return sizes;
}

void StoreSave(benchmark::State& state) {
  mw::ConfigStore& store = FilledStore();
  for (auto _ : state) {
    if (!store.SaveProfiles() || !store.SaveMacros() || !store.SaveGuns()) state.SkipWithError("save failed");
  }
}

// The whole store in one commit: one lock, every file written, flushed and renamed.
void StoreSaveWhole(benchmark::State& state) {
  mw::ConfigStore& store = FilledStore();
  for (auto _ : state) {
    if (!store.Commit(mw::kProfilesFileBit | mw::kMacrosFileBit | mw::kGunsFileBit)) state.SkipWithError("save failed");
  }
}

// Taking and dropping the store lock, uncontended.
void StoreLockCost(benchmark::State& state) {
  for (auto _ : state) {
    auto lock = mw::StoreLock::Acquire(BenchDir() / "Data", mw::StoreLock::Mode::kExclusive);
    if (!lock) state.SkipWithError("lock failed");
  }
}

std::unique_ptr<mw::AppCore> BenchCore(std::function<void()> before_save, std::function<void(const mw::StagedSave&)> saved) {
  mw::CoreOptions options;
  mw::StoreLocation location = mw::StoreLocationInFolder(BenchDir() / "core");
  options.location = location;
  options.settings = Settings3335();
  options.autosave = true;
  options.before_save = std::move(before_save);
  options.on_saved = std::move(saved);
  auto core = mw::AppCore::Open(std::move(options));
  return core ? std::move(core).value() : nullptr;
}

// From an edit on the editing thread until the saver thread has it on disk (fsynced).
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

void PlainWrite(benchmark::State& state) {
  std::vector<std::vector<char>> contents;
  for (std::size_t size : FileSizes()) contents.emplace_back(size, 'x');
  for (auto _ : state) {
    for (std::size_t i = 0; i < contents.size(); ++i) {
      std::ofstream out(BenchDir() / "plain" / std::to_string(i), std::ios::binary | std::ios::trunc);
      out.write(contents[i].data(), static_cast<std::streamsize>(contents[i].size()));
    }
  }
}

// The same plain write made durable with fsync: the floor any crash-safe save stands on.
void PlainWriteSynced(benchmark::State& state) {
  std::vector<std::vector<char>> contents;
  for (std::size_t size : FileSizes()) contents.emplace_back(size, 'x');
  for (auto _ : state) {
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const fs::path path = BenchDir() / "plain" / std::to_string(i);
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(contents[i].data(), static_cast<std::streamsize>(contents[i].size()));
      }
      const int fd = ::open(path.c_str(), O_RDONLY);
      ::fsync(fd);
      ::close(fd);
    }
  }
}

void StoreLoad(benchmark::State& state) {
  (void)FilledStore().SaveProfiles();
  (void)FilledStore().SaveMacros();
  (void)FilledStore().SaveGuns();
  mw::ConfigStore store(BenchDir() / "Data", Settings3335());
  for (auto _ : state) {
    benchmark::DoNotOptimize(store.LoadAll());
    benchmark::DoNotOptimize(store.profiles.data());
  }
  if (store.profiles.size() != kProfiles || store.macros.size() != kMacros) state.SkipWithError("load lost records");
}

void PlainRead(benchmark::State& state) {
  std::vector<char> buffer;
  for (auto _ : state) {
    for (std::size_t i = 0; i < FileSizes().size(); ++i) {
      std::ifstream in(BenchDir() / "plain" / std::to_string(i), std::ios::binary);
      buffer.resize(FileSizes()[i]);
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      benchmark::DoNotOptimize(buffer.data());
    }
  }
}

BENCHMARK(StoreSave)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(StoreSaveWhole)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(StoreLockCost)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(EditToDurableSave)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(UiStallWithSlowFlush)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(PlainWrite)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(PlainWriteSynced)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(StoreLoad)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints the ratios the goals are stated in, after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) ms_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [&](const char* a, const char* b) { return ms_[b] > 0 ? ms_[a] / ms_[b] : 0.0; };
    std::printf("\nsave / plain write: %.2fx (goal <= 3x)\n", ratio("StoreSave/min_time:1.000", "PlainWrite/min_time:1.000"));
    std::printf("save / plain write with fsync: %.2fx (for reference)\n",
                ratio("StoreSave/min_time:1.000", "PlainWriteSynced/min_time:1.000"));
    std::printf("whole-store commit / plain write with fsync: %.2fx (goal <= 1.2x)\n",
                ratio("StoreSaveWhole/min_time:1.000", "PlainWriteSynced/min_time:1.000"));
    std::printf("load / plain read:  %.2fx (goal <= 2x)\n", ratio("StoreLoad/min_time:1.000", "PlainRead/min_time:1.000"));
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
  std::filesystem::remove_all(BenchDir());
  return 0;
}
