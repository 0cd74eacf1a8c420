// Time from process start to the main window's first frame (offscreen, emulated mouse), and
// peak memory, beside a minimal Qt Widgets program showing one empty window, with the
// program's own start-up stages (MOUSEWRIGHT_STARTUP_TRACE) to show where the time goes.
// Goals: time within 1.5x of the minimal program, peak memory within 1.5x of it.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

extern char** environ;

namespace {

// One matched line of the child's trace.
struct Stage {
  std::string name;
  double ms = 0;  // since the process was started
  // Resident memory the child reported at that stage.
  long rss_kib = 0;
};

// One run, or the aggregate Measure builds: time from spawn to the shown stamp, and peak resident
// memory from wait4.
struct Sample {
  double ms = 0;
  long peak_kib = 0;
  std::vector<Stage> stages;
};

// The nanosecond stamps in the trace and the stamp file are subtracted from this value, so they
// are read as readings of this same clock.
long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "mousewright: startup <stage> <ns> ns <rss> KiB ..." lines of the trace.
std::vector<Stage> ReadTrace(const std::filesystem::path& file, long long start_ns) {
  std::vector<Stage> stages;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    char name[64] = {};
    long long ns = 0;
    long rss = 0;
    // Only lines that match all three fields count; %63s keeps the stage name within name's 64
    // bytes.
    if (std::sscanf(line.c_str(), "mousewright: startup %63s %lld ns %ld KiB", name, &ns, &rss) == 3)
      stages.push_back({name, static_cast<double>(ns - start_ns) / 1e6, rss});
  }
  return stages;
}

// env is taken by value and args copied so that data() yields the mutable char* that posix_spawn
// expects.
Sample RunOnce(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program;
  std::vector<std::string> arg_strings = args;
  std::vector<char*> argv = {path.data()};
  for (auto& a : arg_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  const std::filesystem::path stamp = tmp / "mw-startup-bench.stamp";
  const std::filesystem::path trace = tmp / "mw-startup-bench.trace";
  // Removing the old stamp keeps a run from reading the previous run's value.
  std::filesystem::remove(stamp);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr (descriptor 2) goes to the trace file, truncated on every run, which is
  // where the startup lines land.
  posix_spawn_file_actions_addopen(&actions, 2, trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Taken just before the spawn, so process creation counts toward the time.
  const long long start = NowNs();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn gives an empty Sample: zero time and memory, no stages.
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  long long shown_ns = 0;
  std::ifstream(stamp) >> shown_ns;
  return {static_cast<double>(shown_ns - start) / 1e6, usage.ru_maxrss, ReadTrace(trace, start)};
}

// For an even count this takes the upper middle: of four sorted values, index 2.
double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The median time (and each stage's median), the highest peak memory.
Sample Measure(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
               int runs) {
  std::vector<Sample> samples;
  // The warm-up run's result is dropped.
  RunOnce(program, args, env);  // warm the caches
  for (int i = 0; i < runs; ++i) samples.push_back(RunOnce(program, args, env));
  Sample result;
  std::vector<double> times;
  for (const Sample& s : samples) {
    times.push_back(s.ms);
    result.peak_kib = std::max(result.peak_kib, s.peak_kib);
  }
  result.ms = MedianOf(times);
  // Stage names come from the first sample only; each stage's time and memory are the medians over
  // every sample that has it, and a stage absent from the first sample is not reported.
  for (const Stage& stage : samples.front().stages) {
    std::vector<double> at;
    std::vector<double> rss;
    for (const Sample& s : samples)
      for (const Stage& t : s.stages)
        if (t.name == stage.name) {
          at.push_back(t.ms);
          rss.push_back(static_cast<double>(t.rss_kib));
        }
    result.stages.push_back({stage.name, MedianOf(at), static_cast<long>(MedianOf(rss))});
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path bin = std::filesystem::canonical("/proc/self/exe").parent_path();
  // At least one run: a non-numeric argument gives atoi 0, raised to 1; with no argument, 15.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::filesystem::path runtime = std::filesystem::temp_directory_path() / "mw-startup-bench";
  std::filesystem::create_directories(runtime);
  // Mode 0700, as an XDG_RUNTIME_DIR must be owned by the user with no access for others.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // The children get only these variables; the stamp path must match the one RunOnce removes and
  // reads.
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string(),
                                        "HOME=" + runtime.string(), "MOUSEWRIGHT_DEVICE=emulator",
                                        "MOUSEWRIGHT_STARTUP_TRACE=1",
                                        "MOUSEWRIGHT_SHOWN_STAMP=" +
                                            (std::filesystem::temp_directory_path() / "mw-startup-bench.stamp").string()};
  const Sample minimal = Measure((bin / "minimal_window").string(), {}, env, runs);
  // The labelled window is only printed and takes no part in the ratios.
  const Sample text = Measure((bin / "minimal_window").string(), {"--text"}, env, runs);
  const Sample program = Measure((bin / "mousewright").string(), {}, env, runs);
  std::printf("minimal Qt window:           %7.1f ms, peak %6ld KiB\n", minimal.ms, minimal.peak_kib);
  std::printf("  the same with one label:   %7.1f ms, peak %6ld KiB (the fonts' set-up)\n", text.ms, text.peak_kib);
  std::printf("mousewright:                 %7.1f ms, peak %6ld KiB\n", program.ms, program.peak_kib);
  std::printf("time ratio %.2fx (goal <= 1.5x), memory ratio %.2fx (goal <= 1.5x)\n", program.ms / minimal.ms,
              static_cast<double>(program.peak_kib) / static_cast<double>(minimal.peak_kib));
  for (const auto& [name, sample] : {std::pair{"minimal Qt window", &minimal}, std::pair{"mousewright", &program}}) {
    std::printf("%s by stage (median ms since the process started, resident memory then):\n", name);
    double previous = 0;
    for (const Stage& s : sample->stages) {
      // The bracketed figure is the time since the previous stage, the first measured from zero.
      std::printf("  %-16s %7.1f ms (+%6.1f) %7ld KiB\n", s.name.c_str(), s.ms, s.ms - previous, s.rss_kib);
      previous = s.ms;
    }
  }
  std::filesystem::remove_all(runtime);
  return 0;
}
