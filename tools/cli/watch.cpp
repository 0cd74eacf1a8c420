#include "tools/cli/watch.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "device/device_link.h"
#include "tools/cli/session.h"

namespace mw::cli {
namespace {

std::atomic<bool> g_stop{false};

extern "C" void StopWatching(int) { g_stop = true; }

WatchLine Line(const std::string& source, const std::string& event, const std::string& text_value,
               const std::string& json_value, const std::string& json_extra = "") {
  return {source + " " + event + (text_value.empty() ? "" : " " + text_value),
          "{\"source\":\"" + source + "\",\"event\":" + JsonString(event) + json_extra +
              (json_value.empty() ? "" : ",\"value\":" + json_value) + "}"};
}

// The identity of each store file as last seen: a save replaces the file, so any save shows.
struct Stamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const Stamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
  }
};

Stamp StampOf(const std::filesystem::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::array<Stamp, 4> StoreStamps(const std::filesystem::path& dir) {
  return {StampOf(dir / ConfigStore::kAppStateFile), StampOf(dir / ConfigStore::kProfilesFile),
          StampOf(dir / ConfigStore::kMacrosFile), StampOf(dir / ConfigStore::kGunsFile)};
}

std::unique_ptr<ConfigStore> Reload(const ConfigStore& like) {
  auto store = std::make_unique<ConfigStore>(like.data_dir(), like.device);
  store->profile_template = like.profile_template;
  (void)store->LoadAppState();  // a damaged file was told about at start; watch only reads
  (void)store->LoadAll();
  return store;
}

template <class Rec>
bool SameLibrary(const std::vector<Rec>& a, const std::vector<Rec>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (EncodeToBytes(a[i]) != EncodeToBytes(b[i])) return false;
  return true;
}

}  // namespace

std::optional<WatchLine> DescribeDeviceEvent(const DeviceEvent& event, const ProfileRecord& current) {
  switch (event.kind) {
    case DeviceEvent::Kind::kArrived: return Line("device", "connected", "", "");
    case DeviceEvent::Kind::kRemoved: return Line("device", "removed", "", "");
    case DeviceEvent::Kind::kReport: break;
  }
  ProfileRecord profile = current;
  const auto effect = ApplyDeviceReport(profile, event.code, event.value);
  if (!effect) return std::nullopt;
  FieldContext context;
  switch (effect->kind) {
    case ReportEffect::Kind::kDpiLevel: {
      const std::string level = std::to_string(effect->index + 1);
      return Line("device", "dpi.current", level, level);
    }
    case ReportEffect::Kind::kReportRate: {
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

std::vector<WatchLine> DescribeStoreChange(const ConfigStore& before, const ConfigStore& after, const FieldContext& context) {
  std::vector<WatchLine> lines;
  if (before.current_profile() != after.current_profile()) {
    const std::string n = std::to_string(after.current_profile());
    lines.push_back(Line("store", "current-profile", n, n));
  }
  if (before.profiles.size() != after.profiles.size()) {
    const std::string n = std::to_string(after.profiles.size());
    lines.push_back(Line("store", "profiles", n, n));
  }
  const FieldContext before_context = [&] {
    FieldContext c = context;
    c.macros = before.macros;
    c.guns = before.guns;
    return c;
  }();
  for (std::size_t i = 0; i < std::min(before.profiles.size(), after.profiles.size()); ++i) {
    const ProfileRecord& a = before.profiles[i];
    const ProfileRecord& b = after.profiles[i];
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
      if (old_value.text == new_value.text) continue;
      lines.push_back(Line("store", profile + " " + name, new_value.text, new_value.json, where + ",\"field\":" + JsonString(name)));
      described = true;
    }
    if (!described && GetText(a.name) == GetText(b.name))
      lines.push_back(Line("store", profile, "changed", "", where));  // bytes no field shows
  }
  if (!SameLibrary(before.macros, after.macros)) lines.push_back(Line("store", "macro library", "changed", ""));
  if (!SameLibrary(before.guns, after.guns)) lines.push_back(Line("store", "gun library", "changed", ""));
  return lines;
}

int Watch(Session& session, bool json) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  struct sigaction action{};
  action.sa_handler = StopWatching;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  auto print = [json](const WatchLine& line) { std::printf("%s\n", json ? line.json.c_str() : line.text.c_str()); };

  auto opened = session.OpenDevice();
  if (!opened) {
    std::fprintf(stderr, "mwctl: %s\n", opened.error().c_str());
    return 1;
  }
  std::unique_ptr<DeviceLink> link = std::move(opened).value();
  const std::filesystem::path dir = session.store().data_dir();
  std::unique_ptr<ConfigStore> seen = Reload(session.store());
  std::array<Stamp, 4> stamps = StoreStamps(dir);
  std::fprintf(stderr, "Watching the %s and %s; Ctrl+C ends.\n",
               link->bridge().IsEmulated() ? "emulated mouse" : "mouse", dir.c_str());

  while (!g_stop) {
    for (const DeviceEvent& e : link->TakeEvents()) {
      if (e.kind == DeviceEvent::Kind::kArrived) link->OnArrival(seen->CurrentProfile());  // as the window: open and sync
      if (e.kind == DeviceEvent::Kind::kRemoved) link->OnRemoval();
      if (const auto line = DescribeDeviceEvent(e, seen->CurrentProfile())) print(*line);
    }
    if (const auto now = StoreStamps(dir); now != stamps) {
      // Give a writer that replaces several files a moment to finish, then read them once.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stamps = StoreStamps(dir);
      std::unique_ptr<ConfigStore> fresh = Reload(*seen);
      FieldContext context = session.Context();
      context.macros = fresh->macros;
      context.guns = fresh->guns;
      for (const WatchLine& line : DescribeStoreChange(*seen, *fresh, context)) print(line);
      seen = std::move(fresh);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}

}  // namespace mw::cli
