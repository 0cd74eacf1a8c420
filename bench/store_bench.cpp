// Store load and save against plain stream I/O of the same bytes.
// Goals: save (with flush, rename and folder sync) within 3x of the plain write,
// load within 2x of the plain read.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "config/config_store.h"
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
