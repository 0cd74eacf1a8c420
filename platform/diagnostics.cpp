/*
 * Writes diagnostic lines to standard error when environment switches ask for them. Each switch is
 * read once per process, and only the exact value "1" turns it on. Startup marks print the stage,
 * monotonic nanoseconds, resident memory and the milliseconds since the previous mark.
 */
#include "platform/diagnostics.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mw {
namespace {

bool EnvironmentSays(const char* name) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, "1") == 0;
}

long long MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds are scaled to nanoseconds before the fraction is added.
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Resident set now, from /proc/self/statm (in pages).
long ResidentKib() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  long size = 0, resident = 0;
  const bool read = std::fscanf(statm, "%ld %ld", &size, &resident) == 2;
  std::fclose(statm);
  // The second statm field counts resident pages, e.g. 1000 pages of 4096 bytes give 4000 KiB; a
  // failed open or read gives 0.
  return read ? resident * (::sysconf(_SC_PAGESIZE) / 1024) : 0;
}

}  // namespace

bool VerboseOutput() {
  // The static local reads the environment on the first call only.
  static const bool verbose = EnvironmentSays("MOUSEWRIGHT_VERBOSE");
  return verbose;
}

void DebugLine(std::string_view text) {
  if (VerboseOutput()) std::fprintf(stderr, "mousewright: %.*s\n", static_cast<int>(text.size()), text.data());
}

__attribute__((noinline)) void StartupMark(const char* stage) {
  static const bool tracing = EnvironmentSays("MOUSEWRIGHT_STARTUP_TRACE");
  if (!tracing) return;
  // The first mark has no predecessor and prints +0.0 ms.
  static long long previous = 0;
  const long long now = MonotonicNs();
  std::fprintf(stderr, "mousewright: startup %s %lld ns %ld KiB (+%.1f ms)\n", stage, now, ResidentKib(),
               previous ? static_cast<double>(now - previous) / 1e6 : 0.0);
  previous = now;
}

}  // namespace mw
