#pragma once
// Small helpers shared by the tests: a scratch folder and raw file access.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "store/config_store.h"
#include "catalogue/device_settings.h"
#include "catalogue/pointer_settings.h"

namespace mw::test {

// A desktop that takes every pointer setting, for tests that do not look at them.
class NoPointer : public PointerSystem {
 public:
  bool SetDoubleClickTime(int) override { return true; }
  bool SetAcceleration(bool) override { return true; }
  bool SetSpeed(int) override { return true; }
  bool SetWheelScrollLines(int) override { return true; }
};

// Data.ini as shipped (for another sensor when asked): lift-off on over 0..7 with codes 1..8,
// every button sends the user's assignment.
inline DeviceSettings ShippedSettings(int sensor = 3370) {
  DeviceSettings s;
  s.sensor_number = sensor;
  s.sensor = FindSensor(sensor);
  s.lift_off_enabled = 1;
  s.lift_off_min = 0;
  s.lift_off_max = 7;
  s.lift_off_codes = {1, 2, 3, 4, 5, 6, 7, 8};
  s.ver_h = 1;
  s.ver_l = 0;
  for (auto& b : s.ini_button_defaults) b = {0, 0, 0, 0, 1};
  return s;
}

class TempDir {
 public:
  TempDir() {
    static std::mt19937_64 rng{std::random_device{}()};
    path_ = std::filesystem::temp_directory_path() / ("mw-test-" + std::to_string(rng()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// What the store in `data_dir` holds, read by a second store as another process would read it:
// for checking what was saved rather than what is in memory.
struct Stored {
  std::vector<ProfileRecord> profiles;
  std::vector<MacroRecord> macros;
  std::vector<GunRecord> guns;
  int current_profile = -1;
  std::string unavailable;  // why nothing could be read (no database, say)
  const ProfileRecord& current() const { return profiles.at(static_cast<std::size_t>(current_profile)); }
};

inline Stored StoredContent(const std::filesystem::path& data_dir) {
  ConfigStore store(data_dir, ShippedSettings());
  store.read_only_open = true;  // creates, migrates and repairs nothing
  (void)store.Open();
  Stored out{store.profiles.records(), store.macros.records(), store.guns.records(), -1, store.unavailable_reason()};
  if (out.unavailable.empty()) out.current_profile = store.current_profile();
  return out;
}

constexpr uid_t kNobody = 65534;

inline bool IsRoot() { return ::geteuid() == 0; }

inline void GiveToNobody(const std::filesystem::path& p) { ASSERT_EQ(::lchown(p.c_str(), kNobody, kNobody), 0) << p; }

// Root passes every permission check, so as root the code under test runs as nobody, over a
// tree handed to nobody; everyone else runs it as themselves.
class AsNobodyWhenRoot {
 public:
  explicit AsNobodyWhenRoot(const std::filesystem::path& tree) : tree_(tree), active_(IsRoot()) {
    if (!active_) return;
    GiveToNobody(tree);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree)) GiveToNobody(entry.path());
    EXPECT_EQ(::seteuid(kNobody), 0);
  }
  ~AsNobodyWhenRoot() {
    if (!active_) return;
    if (::seteuid(0) != 0) std::abort();  // the following tests would run as nobody
    // The tree is root's again, as it was: a store is only opened in the user's own folder.
    std::error_code ec;
    (void)::lchown(tree_.c_str(), 0, 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree_, ec)) (void)::lchown(entry.path().c_str(), 0, 0);
  }
  AsNobodyWhenRoot(const AsNobodyWhenRoot&) = delete;
  AsNobodyWhenRoot& operator=(const AsNobodyWhenRoot&) = delete;

 private:
  std::filesystem::path tree_;
  bool active_;
};

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::filesystem::path& p, const std::string& text) {
  WriteBytes(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

#ifdef MWCTL_PATH
// mwctl run as another process on the store in `dir`, its output dropped: its exit code, -1 when
// it did not exit.
inline int Mwctl(const std::filesystem::path& dir, const std::string& args) {
  const std::string command = "MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " --dir " + dir.string() + " --create " +
                              args + " >/dev/null 2>&1";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}
#endif

}  // namespace mw::test
