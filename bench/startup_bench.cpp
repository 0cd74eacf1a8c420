// Time from process start to the main window first painted (offscreen, emulated mouse), and
// peak memory, beside a minimal Qt Widgets program showing one empty window.
// Goals: time within 1.5x of the minimal program, peak memory within 1.5x of it.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double ms = 0;
  long peak_kib = 0;
};

Sample RunOnce(const std::string& program, std::vector<std::string> env) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  const std::filesystem::path stamp = std::filesystem::temp_directory_path() / "mw-startup-bench.stamp";
  std::filesystem::remove(stamp);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return {};
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  long long shown_ns = 0;
  std::ifstream(stamp) >> shown_ns;
  const auto shown = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(shown_ns));
  return {std::chrono::duration<double, std::milli>(shown - start).count(), usage.ru_maxrss};
}

Sample Median(const std::string& program, const std::vector<std::string>& env, int runs) {
  std::vector<Sample> samples;
  RunOnce(program, env);  // warm the caches
  for (int i = 0; i < runs; ++i) samples.push_back(RunOnce(program, env));
  std::sort(samples.begin(), samples.end(), [](auto& a, auto& b) { return a.ms < b.ms; });
  Sample median = samples[samples.size() / 2];
  median.peak_kib = std::max_element(samples.begin(), samples.end(), [](auto& a, auto& b) {
                      return a.peak_kib < b.peak_kib;
                    })->peak_kib;
  return median;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path bin = std::filesystem::canonical("/proc/self/exe").parent_path();
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::filesystem::path runtime = std::filesystem::temp_directory_path() / "mw-startup-bench";
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string(),
                                        "HOME=" + runtime.string(), "MOUSEWRIGHT_DEVICE=emulator",
                                        "MOUSEWRIGHT_SHOWN_STAMP=" +
                                            (std::filesystem::temp_directory_path() / "mw-startup-bench.stamp").string()};
  const Sample minimal = Median((bin / "minimal_window").string(), env, runs);
  const Sample program = Median((bin / "mousewright").string(), env, runs);
  std::printf("minimal Qt window: %7.1f ms, peak %6ld KiB\n", minimal.ms, minimal.peak_kib);
  std::printf("mousewright:       %7.1f ms, peak %6ld KiB\n", program.ms, program.peak_kib);
  std::printf("time ratio %.2fx (goal <= 1.5x), memory ratio %.2fx (goal <= 1.5x)\n", program.ms / minimal.ms,
              static_cast<double>(program.peak_kib) / static_cast<double>(minimal.peak_kib));
  std::filesystem::remove_all(runtime);
  return 0;
}
