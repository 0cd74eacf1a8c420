/*
 * Runs `mwctl watch`: a loop that waits with `poll` on the store folder watcher and on a
 * self-pipe, prints device events as they are taken, and prints store changes by comparing
 * snapshots. Both the device link's notifier and the SIGINT/SIGTERM handler write a byte into the
 * pipe, and the loop empties it. Each store reload is compared with the last `StoreReading`
 * through `DescribeStoreChange`, and the new reading replaces it. A local `Cleanup` object
 * detaches the notifier and closes the pipe on every return.
 */
#include "tools/cli/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "store/store_watch.h"
#include "device/device_link.h"
#include "tools/cli/session.h"

namespace mw::cli {
namespace {

// Globals because the signal handler can reach nothing else; atomics because it runs
// asynchronously to the loop.
std::atomic<bool> g_stop{false};
std::atomic<int> g_wake_fd{-1};

// `write` is one of the calls allowed in a signal handler, and the pipe is non-blocking, so this
// never stalls.
void Wake(int fd) {
  const char byte = 1;
  (void)!::write(fd, &byte, 1);  // a full pipe already wakes the wait
}

// The fd is read once into a local, so the check and the write use the same value even if
// `Cleanup` resets it meanwhile.
extern "C" void StopWatching(int) {
  g_stop = true;
  if (const int fd = g_wake_fd; fd >= 0) Wake(fd);
}

// Text form "source event value"; JSON form with `json_extra` and `json_value` inserted raw, so
// both must already be JSON and `json_extra` must begin with a comma.
// `Line("device","dpi.current","2","2")` gives "device dpi.current 2" and
// {"source":"device","event":"dpi.current","value":2}. `source` is not escaped.
WatchLine Line(const std::string& source, const std::string& event, const std::string& text_value,
               const std::string& json_value, const std::string& json_extra = "") {
  return {source + " " + event + (text_value.empty() ? "" : " " + text_value),
          "{\"source\":\"" + source + "\",\"event\":" + JsonString(event) + json_extra +
              (json_value.empty() ? "" : ",\"value\":" + json_value) + "}"};
}

// Record-by-record byte comparison: a reorder with the same contents also counts as a change.
template <class Rec>
bool SameLibrary(const std::vector<Rec>& a, const std::vector<Rec>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (EncodeToBytes(a[i]) != EncodeToBytes(b[i])) return false;
  return true;
}

}  // namespace

// Copied under the store's mutex, so the profile index and the three vectors come from one state.
StoreReading StoreReading::Of(const mw::StoreView& store) {
  std::lock_guard lock(store.mutex());
  return {store.current_profile(), store.profiles, store.macros, store.guns};
}

// A report is applied to a copy of the current profile, so the store is untouched. The changed
// value is then read back through the same field getter that `mwctl get` uses.
std::optional<WatchLine> DescribeDeviceEvent(const DeviceEvent& event, const ProfileRecord& current) {
  switch (event.kind) {
    case DeviceEvent::Kind::kArrived: return Line("device", "connected", "", "");
    case DeviceEvent::Kind::kRemoved: return Line("device", "removed", "", "");
    case DeviceEvent::Kind::kReport: break;
  }
  ProfileRecord profile = current;
  const auto effect = ApplyDeviceReport(profile, event.code, event.value);
  if (!effect) return std::nullopt;
  // An empty context: the fields read below get no device settings or libraries.
  FieldContext context;
  switch (effect->kind) {
    case ReportEffect::Kind::kDpiLevel: {
      // The effect's index counts from 0 and users count from 1; index 1 prints "2".
      const std::string level = std::to_string(effect->index + 1);
      return Line("device", "dpi.current", level, level);
    }
    case ReportEffect::Kind::kReportRate: {
      // Dereferenced without a check: these names must stay rows of the field table.
      const FieldValue v = FindField("report-rate")->field->get(profile, 0, context);
      return Line("device", "report-rate", v.text, v.json);
    }
    case ReportEffect::Kind::kButtonMode: {
      const FieldValue v = FindField("buttons.set")->field->get(profile, 0, context);
      return Line("device", "buttons.set", v.text, v.json);
    }
  }
  return std::nullopt;
}

std::vector<WatchLine> DescribeStoreChange(const StoreReading& before, const StoreReading& after, const FieldContext& context) {
  std::vector<WatchLine> lines;
  if (before.current_profile != after.current_profile) {
    const std::string n = std::to_string(after.current_profile);
    lines.push_back(Line("store", "current-profile", n, n));
  }
  if (before.profiles.size() != after.profiles.size()) {
    const std::string n = std::to_string(after.profiles.size());
    lines.push_back(Line("store", "profiles", n, n));
  }
  // The old profile is read against the old libraries, so a field that shows a library item shows
  // it as it was.
  const FieldContext before_context = [&] {
    FieldContext c = context;
    c.macros = before.macros;
    c.guns = before.guns;
    return c;
  }();
  // Profiles are paired by position, and those past the shorter list are reported only by the
  // count line. Deleting profile 0 of three compares the old 1 and 2 against the new 0 and 1.
  for (std::size_t i = 0; i < std::min(before.profiles.size(), after.profiles.size()); ++i) {
    const ProfileRecord& a = before.profiles[i];
    const ProfileRecord& b = after.profiles[i];
    // Byte-equal profiles are skipped without reading any field.
    if (EncodeToBytes(a) == EncodeToBytes(b)) continue;
    const std::string profile = "profile " + std::to_string(i);
    const std::string where = ",\"profile\":" + std::to_string(i);
    if (GetText(a.name) != GetText(b.name)) {
      const std::string name = ToUtf8(GetText(b.name));
      lines.push_back(Line("store", profile + " name", Shown(name), JsonString(name), where + ",\"field\":\"name\""));
    }
    bool described = false;
    for (const std::string& name : FieldNames()) {
      const FieldRef ref = *FindField(name);
      if (ref.name != name) continue;  // a button by its slot name: the numbered row tells it
      const FieldValue old_value = ref.field->get(a, ref.n, before_context);
      const FieldValue new_value = ref.field->get(b, ref.n, context);
      // Only the text forms are compared; a field that reads the same text in both is not printed.
      if (old_value.text == new_value.text) continue;
      lines.push_back(Line("store", profile + " " + name, new_value.text, new_value.json, where + ",\"field\":" + JsonString(name)));
      described = true;
    }
    // A profile whose bytes differ in no field and not in its name still gets one line.
    if (!described && GetText(a.name) == GetText(b.name))
      lines.push_back(Line("store", profile, "changed", "", where));  // bytes no field shows
  }
  // The libraries get one line each, without saying which item changed.
  if (!SameLibrary(before.macros, after.macros)) lines.push_back(Line("store", "macro library", "changed", ""));
  if (!SameLibrary(before.guns, after.guns)) lines.push_back(Line("store", "gun library", "changed", ""));
  return lines;
}

int Watch(Session& session, bool json) {
  // Line buffering flushes each printed line at once when stdout is a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // One pipe wakes the wait: the device link writes to it after queueing an event, and so
  // does a signal, which could otherwise come just before the wait and go unseen.
  int wake[2];
  // Non-blocking so neither the handler's write nor the drain loop's read can block; close-on-exec
  // keeps the fds out of children.
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::fprintf(stderr, "mwctl: cannot wait for events: %s\n", std::strerror(errno));
    return 1;
  }
  // Published before the handlers are installed, so a signal arriving right after `sigaction` can
  // already wake the wait.
  g_wake_fd = wake[1];
  struct sigaction action{};
  action.sa_handler = StopWatching;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  auto print = [json](const WatchLine& line) { std::printf("%s\n", json ? line.json.c_str() : line.text.c_str()); };
  // Declared before the first early return, so the pipe is closed on every path. The notifier is
  // removed before the fds it writes to are closed.
  struct Cleanup {
    DeviceLink* link = nullptr;
    int fds[2];
    ~Cleanup() {
      if (link) link->SetEventNotifier(nullptr);
      g_wake_fd = -1;
      ::close(fds[0]);
      ::close(fds[1]);
    }
  } cleanup{nullptr, {wake[0], wake[1]}};

  // The folder is watched, never made: one moved away is waited for under its name.
  auto watcher = StoreWatch::Start(session.store().data_dir());
  if (!watcher) {
    std::fprintf(stderr, "mwctl: %s\n", watcher.error().c_str());
    return 1;
  }
  auto opened = session.OpenDevice();
  if (!opened) {
    std::fprintf(stderr, "mwctl: %s\n", opened.error().c_str());
    return 1;
  }
  DeviceLink& link = **opened;
  cleanup.link = &link;
  // Captures the write end by value, so the notifier does not depend on `g_wake_fd`.
  link.SetEventNotifier([fd = wake[1]] { Wake(fd); });
  // The baseline the first reload is compared with.
  StoreReading seen = StoreReading::Of(session.store());
  std::fprintf(stderr, "Watching the %s and %s; Ctrl+C ends.\n",
               link.bridge().IsEmulated() ? "emulated mouse" : "mouse", session.store().data_dir().c_str());

  bool read_store = true;  // a change made between opening and watching is shown too
  std::string last_error;
  while (!g_stop) {
    for (const DeviceEvent& e : link.TakeEvents()) {
      // On arrival the device is opened and synced with the current profile before the event is
      // described.
      if (e.kind == DeviceEvent::Kind::kArrived) link.OnArrival(session.store().CurrentProfile());  // as the window: open and sync
      if (e.kind == DeviceEvent::Kind::kRemoved) link.OnRemoval();
      if (const auto line = DescribeDeviceEvent(e, session.store().CurrentProfile())) print(*line);
    }
    if (read_store) {
      // Read under the store lock, so a change is seen whole; busy is tried again shortly.
      const auto reloaded = session.ReloadIfChanged();
      // On failure `read_store` stays true, and the 100 ms poll timeout below retries the reload.
      read_store = !reloaded;
      // A repeated error is printed once; `last_error` is cleared after a successful reload, so
      // the same error later prints again.
      if (!reloaded && reloaded.error() != last_error) std::fprintf(stderr, "mwctl: %s\n", reloaded.error().c_str());
      last_error = reloaded ? "" : reloaded.error();
      // Zero means no file was reloaded, so nothing is compared.
      if (reloaded && *reloaded != 0) {
        StoreReading fresh = StoreReading::Of(session.store());
        FieldContext context = session.Context();
        for (const WatchLine& line : DescribeStoreChange(seen, fresh, context)) print(line);
        seen = std::move(fresh);
      }
    }
    pollfd waits[2] = {{watcher->fd(), POLLIN, 0}, {wake[0], POLLIN, 0}};
    // With a retry pending the wait is 100 ms, otherwise unbounded; EINTR from a signal is not an
    // error, since `g_stop` ends the loop next.
    if (::poll(waits, 2, read_store ? 100 : -1) < 0 && errno != EINTR) {
      std::fprintf(stderr, "mwctl: waiting for events failed: %s\n", std::strerror(errno));
      return 1;
    }
    // The pipe is emptied until `read` fails with EAGAIN, so wake-ups that arrive together cost
    // one pass of the loop.
    if (waits[1].revents & POLLIN) {
      char drained[64];
      while (::read(wake[0], drained, sizeof drained) > 0) {
      }
    }
    if (waits[0].revents & POLLIN) {
      const auto changes = watcher->Drain();
      if (!changes) {
        std::fprintf(stderr, "mwctl: %s\n", changes.error().c_str());
        return 1;
      }
      // Only changes to the store's files ask for a reload; a pending retry stays pending.
      read_store = read_store || changes->store;
    }
  }
  // Reached only after SIGINT or SIGTERM set `g_stop`.
  return 0;
}

}  // namespace mw::cli
