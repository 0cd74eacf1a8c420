// What a script pays per command as the store grows: the real mwctl, run as a shell loop runs it,
// on a store whose macro library holds N items (made by `config apply`, one command).
// Goals: `macro write` of one item at N = 2,000 takes at most 1.3x its time at N = 20; deleting
// a folder of N items and applying a configuration of N items grow linearly with N.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Scratch {
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "mw-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

void Run(const std::string& command, benchmark::State& state) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

std::string Mwctl(const fs::path& store) { return std::string(MWCTL_PATH) + " --dir " + store.string() + " --create "; }

// A configuration of `items` macros in folder F.
fs::path Library(const fs::path& dir, int items) {
  const fs::path file = dir / ("library" + std::to_string(items) + ".conf");
  std::ofstream out(file);
  out << "mousewright-configuration 1\n";
  for (int i = 1; i <= items; ++i) out << "[macro F m" << i << "]\npress a 1ms\nrelease a 1ms\n";
  return file;
}

void MacroWrite(benchmark::State& state) {
  Scratch scratch;
  const fs::path store = scratch.dir / "store";
  Run(Mwctl(store) + "config apply " + Library(scratch.dir, static_cast<int>(state.range(0))).string(), state);
  std::ofstream(scratch.dir / "macro.txt") << "press b 1ms\nrelease b 1ms\n";
  int n = 0;
  for (auto _ : state)
    Run(Mwctl(store) + "macro write F/new" + std::to_string(++n) + " " + (scratch.dir / "macro.txt").string(), state);
}
BENCHMARK(MacroWrite)->Arg(20)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void DeleteFolder(benchmark::State& state) {
  Scratch scratch;
  const fs::path store = scratch.dir / "store";
  const fs::path library = Library(scratch.dir, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    Run(Mwctl(store) + "config apply " + library.string(), state);
    state.ResumeTiming();
    Run(Mwctl(store) + "macro delete-folder F", state);
  }
}
BENCHMARK(DeleteFolder)->Arg(200)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

void ConfigApply(benchmark::State& state) {
  Scratch scratch;
  const fs::path library = Library(scratch.dir, static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) Run(Mwctl(scratch.dir / ("store" + std::to_string(++n))) + "config apply " + library.string(), state);
}
BENCHMARK(ConfigApply)->Arg(200)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
