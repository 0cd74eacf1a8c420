#pragma once
// `mwctl doctor` and `mwctl devices`: what is attached, what this program can and cannot
// reach and why, and what it would use. The first thing a bug report needs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/device_database.h"
#include "config/result.h"
#include "device/hid_bridge.h"
#include "catalogue/udev_rule.h"
#include "platform/hid/hidraw_sysfs.h"

namespace mw {

// Where to look; tests point these at a fake tree.
struct DoctorSystem {
  std::filesystem::path sysfs_root = "/sys";
  std::filesystem::path dev_root = "/dev";
  std::vector<std::filesystem::path> rule_dirs = UdevRuleDirs();
  std::filesystem::path exe_dir;
  // The device backend; empty: the one MOUSEWRIGHT_DEVICE chooses.
  std::function<Result<std::unique_ptr<HidBridge>>(const DeviceSettings&)> make_bridge;
};

struct AttachedNode {
  HidrawNode node;
  std::string model;  // display name of the known model
  bool may_open = false;
  std::string why_not;  // empty when it may be opened
};

// Attached hidraw nodes of the models in the database, with whether this user may open them.
std::vector<AttachedNode> AttachedKnownNodes(const DeviceDatabase& database, const DoctorSystem& system);

struct StoreFile {
  std::string name;
  bool exists = false;
  std::uintmax_t size = 0;
};

struct DoctorReport {
  // the device
  std::string backend;
  bool emulated = false;
  bool connected = false;
  std::string connection;  // "connected", "no permission", "not found"
  std::string opened;      // the node and its report framing, when the backend says
  std::optional<int> firmware_high, firmware_low;
  std::optional<std::uint8_t> firmware_reply_lead;
  int expected_high = -1, expected_low = -1;
  // what is known
  ChosenDevice device;
  std::vector<DeviceModel> models;
  std::vector<std::string> database_problems;
  DeviceDatabaseDirs database_dirs;
  std::vector<AttachedNode> nodes;
  // access
  std::vector<InstalledRule> rules;
  bool rule_covers_device = false;
  std::string fix_commands;  // set when the mouse cannot be opened for lack of permission
  // the store
  std::filesystem::path store_dir;
  bool store_writable = false;
  std::vector<StoreFile> store_files;
  std::vector<StoreFile> set_aside;  // *.bad copies of damaged files
  std::vector<std::string> store_warnings;
  // the desktop
  bool pointer_speed = false, pointer_acceleration = false, pointer_double_click = false;
  std::string pointer_desktop;         // XDG_CURRENT_DESKTOP
  bool pointer_desktop_reads = false;  // whether that desktop reads the settings written
  // What sees the window in front for rules of following the application; or why nothing can.
  std::string focus_watcher, focus_why_none;
  // what stands between the user and a configured mouse; empty when all is in place
  std::vector<std::string> problems;
};

DoctorReport CollectDoctorReport(const std::string& dir, const DoctorSystem& system);
std::string DoctorText(const DoctorReport& report);
std::string DoctorJson(const DoctorReport& report);

// The command-line entry points; `dir` is mwctl's --dir (empty: the usual place).
int RunDoctor(const std::string& dir, const std::vector<std::string>& args);
int RunDevices(const std::string& dir, const std::vector<std::string>& args);

extern const char* const kDoctorHelp;
extern const char* const kDevicesHelp;

}  // namespace mw
