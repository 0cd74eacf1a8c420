/*
 * Builds the `doctor` report and the `devices` listing from the system's state, never changing any
 * of it. `CollectDoctorReport` loads the device database and picks the device description, lists
 * hidraw nodes of known models with their access, finds udev rules, opens the mouse and reads its
 * firmware, opens the store read-only, and probes the desktop's pointer settings and
 * window-in-front watcher. Every check appends to one `problems` list, whose emptiness sets the
 * `ok` field and the exit code. `DoctorText` and `DoctorJson` render the same report. A
 * `DoctorSystem` supplies the program folder, the sysfs, dev and rule roots, and optionally the
 * bridge factory.
 */
#include "tools/doctor.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "core/app_core.h"
#include "config/store_files.h"
#include "config/notice.h"
#include "config/store_location.h"
#include "config/text.h"
#include "device/device_link.h"
#include "device/firmware_check.h"
#include "core/bridge_factory.h"
#include "platform/focus/focus_watcher.h"
#include "platform/pointer/gsettings_pointer.h"

namespace mw {
namespace fs = std::filesystem;

// Printed on bad arguments, with exit status 2.
const char* const kDoctorHelp =
    "usage: mwctl [--dir DIR] doctor [--json]\n"
    "\n"
    "One report for a bug report: the device backend and whether the mouse opened (node,\n"
    "interface, report framing), the firmware version read, the device description in use and\n"
    "the known models, the attached hidraw nodes of known models with interface, usage page and\n"
    "report descriptor and whether this user may open them (and why not), the udev rule\n"
    "installed, the store's folder and files (with set-aside .bad copies), and the desktop's\n"
    "pointer settings. With --json the same as one JSON object. Exits 0 when everything needed\n"
    "to configure the mouse is in place, 1 otherwise (each problem is listed, with its fix).\n";

const char* const kDevicesHelp =
    "usage: mwctl devices [--json]\n"
    "\n"
    "Lists the known mouse models (the device database: the user's folder\n"
    "$XDG_CONFIG_HOME/mousewright/devices, default ~/.config/mousewright/devices, then the\n"
    "installed one) and the attached hidraw nodes of those models.\n";

namespace {

// Four lowercase hex digits each: vendor 0x1a2b with product 0x3 gives "1a2b:0003"; the buffer
// holds those nine characters and the terminator.
std::string Ids(std::uint16_t vid, std::uint16_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vid, pid);
  return text;
}

// 0x3f gives "0x003f".
std::string Hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}

std::string Json(std::string_view text) { return JsonString(text); }

std::string Bool(bool b) { return b ? "true" : "false"; }

// Falls back to the numeric uid or gid when no account matches. Only the permission bits, setuid,
// setgid and sticky included, are shown: st_mode 020660 gives "mode 0660".
std::string OwnerText(const struct stat& st) {
  const passwd* user = ::getpwuid(st.st_uid);
  const group* grp = ::getgrgid(st.st_gid);
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "owner " + std::string(user ? user->pw_name : std::to_string(st.st_uid)) + ":" +
         (grp ? grp->gr_name : std::to_string(st.st_gid)) + ", mode " + mode;
}

// Whether this user may open the node, and if not the kernel's answer with the node's owner.
void CheckAccess(AttachedNode& n) {
  // `access` checks the real user's read and write permission, so the answer is for the user
  // running mwctl.
  if (::access(n.node.devnode.c_str(), R_OK | W_OK) == 0) {
    n.may_open = true;
    return;
  }
  // Saved first because `stat` below may overwrite errno.
  const int error = errno;
  struct stat st {};
  // If the node cannot be stat'ed, the answer is the path with the access error, without owner
  // details.
  if (::stat(n.node.devnode.c_str(), &st) != 0) {
    n.why_not = n.node.devnode.string() + ": " + std::strerror(error);
    return;
  }
  n.why_not = std::string(std::strerror(error)) + " (" + OwnerText(st) +
              "); the udev rule gives the user at the desktop access";
}

// The `error_code` overloads keep a missing or unreadable path from throwing: it reads as not
// existing, size left at its default. A directory also counts as missing.
StoreFile Stat(const fs::path& p) {
  StoreFile f;
  f.name = p.filename().string();
  std::error_code ec;
  f.exists = fs::is_regular_file(p, ec);
  if (f.exists) f.size = fs::file_size(p, ec);
  return f;
}

// An empty `dir` means the location the window would resolve from the program's folder and the
// user's folders.
StoreLocation Locate(const std::string& dir) {
  return dir.empty() ? ResolveStoreLocation(ExecutableDir(), UserDirsFromEnvironment()) : StoreLocationInFolder(dir);
}

void InspectStore(DoctorReport& r, const StoreLocation& location) {
  r.store_dir = location.data_dir;
  // The folder is made at the first save: what counts is the nearest folder that exists.
  std::error_code ec;
  fs::path probe = location.data_dir;
  while (!probe.empty() && !fs::exists(probe, ec) && probe != probe.parent_path()) probe = probe.parent_path();
  r.store_writable = ::access(probe.c_str(), W_OK) == 0;
  // The database goes first: `front()` below relies on this order.
  r.store_files.push_back(Stat(location.data_dir / kStoreDatabaseFile));
  r.store_files.push_back(Stat(location.template_path));
  // Old files kept as a backup, and damaged databases copied aside.
  for (const char* name : {"Data.bin", "profile.bin", "macro.bin", "gun.bin"})
    if (fs::exists(location.data_dir / name, ec)) r.set_aside.push_back(Stat(location.data_dir / name));
  // With the error_code overload a missing folder gives an empty range rather than an exception.
  for (const fs::directory_entry& e : fs::directory_iterator(location.data_dir, ec))
    if (e.path().filename().string().find(".damaged-") != std::string::npos) r.set_aside.push_back(Stat(e.path()));
  // Sorted by name, because directory order varies and the output should not.
  std::sort(r.set_aside.begin(), r.set_aside.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // A missing database is only a warning: it is not a problem and does not change the exit code.
  if (!r.store_files.front().exists) {
    r.store_warnings.push_back("there is no store database yet; the program makes it at its next start");
    return;
  }
  // The doctor only looks: the core opens the database read-only, nothing is migrated or repaired.
  CoreOptions options;
  options.location = location;
  options.settings = r.device.settings;
  // `read_only` keeps the check from changing the store, and `allow_unavailable_store` lets the
  // reason be reported below instead of failing the open.
  options.read_only = true;
  options.allow_unavailable_store = true;
  auto core = AppCore::Open(std::move(options));
  // `push_back` returns void, so this adds the open error as a problem and leaves the function in
  // one statement.
  if (!core) return r.problems.push_back(core.error());
  const auto& warnings = (*core)->warnings();
  r.store_warnings.insert(r.store_warnings.end(), warnings.begin(), warnings.end());
  const StoreView& store = (*core)->store();
  if (const std::string why = store.unavailable_reason(); !why.empty()) return r.problems.push_back(why);
  // A problem when the check itself fails (its error is used) or when it returns a non-empty
  // description; an empty one means intact.
  if (const auto problem = store.CheckIntegrity(); !problem || !problem->empty())
    r.problems.push_back("the store database is damaged (" + (problem ? *problem : problem.error()) +
                         "); the window copies it aside and keeps what can be read when it next starts");
}

void InspectDevice(DoctorReport& r, const DoctorSystem& system) {
  // The caller's factory is used when one is given; otherwise the backend comes from the
  // environment.
  auto bridge = system.make_bridge ? system.make_bridge(r.device.settings) : CreateBridgeFromEnvironment(r.device.settings);
  if (!bridge) {
    r.backend = "none";
    r.connection = bridge.error();
    r.problems.push_back(bridge.error());
    return;
  }
  DeviceLink link(std::move(bridge).value());
  r.backend = link.bridge().BackendName();
  r.emulated = link.bridge().IsEmulated();
  // Opened by the ids of the chosen description, not by the nodes listed earlier.
  const OpenResult opened = link.Start(r.device.settings.vendor_id, r.device.settings.product_id);
  r.connected = opened == OpenResult::kOpened;
  r.connection = r.connected ? "connected" : opened == OpenResult::kNoPermission ? "no permission" : "not found";
  r.opened = link.bridge().Describe();
  const std::string ids = Ids(r.device.settings.vendor_id, r.device.settings.product_id);
  // Only the permission case gets fix commands, generated for this vendor and product id and the
  // rule folders.
  if (opened == OpenResult::kNoPermission) {
    r.problems.push_back("the mouse (" + ids + ") is attached but this user may not open it");
    r.fix_commands = UdevRuleFixCommands(system.exe_dir, r.device.settings.vendor_id, r.device.settings.product_id,
                                         system.rule_dirs);
  } else if (!r.connected) {
    r.problems.push_back("no mouse " + ids + " is attached");
  }
  // Without a connection the firmware read is skipped, so no firmware problem adds to the open
  // problem.
  if (!r.connected) return;
  ReplyInfo reply;
  // Records the last get reply's size information, and its lead byte when one is set, so a failed
  // read can be explained below.
  const TraceSink watch = [&](const TraceEvent& e) {
    if (e.kind != TraceEvent::Kind::kGet) return;
    reply = e.reply_info;
    if (e.reply_info.lead) r.firmware_reply_lead = e.reply_info.lead;
  };
  if (const std::optional<FirmwareVersion> v = ReadFirmwareVersion(link, watch)) {
    r.firmware_high = v->high;
    r.firmware_low = v->low;
  } else if (reply.length >= 0 && reply.length != reply.expected) {
    r.problems.push_back("the mouse answered the firmware read with " + std::to_string(reply.length) + " bytes, not " +
                         std::to_string(reply.expected) + "; such a reply is refused");
  } else {
    r.problems.push_back("the mouse did not answer the firmware read");
  }
}

}  // namespace

// Nodes are kept only when their vendor and product ids match a model, and each kept node gets its
// access checked.
std::vector<AttachedNode> AttachedKnownNodes(const DeviceDatabase& database, const DoctorSystem& system) {
  std::vector<AttachedNode> attached;
  for (const HidrawNode& node : ListHidrawNodes(system.sysfs_root, system.dev_root)) {
    const DeviceModel* model = database.Find({node.vendor_id, node.product_id});
    if (!model) continue;
    AttachedNode n{node, model->name, false, {}};
    CheckAccess(n);
    attached.push_back(std::move(n));
  }
  return attached;
}

DoctorReport CollectDoctorReport(const std::string& dir, const DoctorSystem& system) {
  DoctorReport r;
  const StoreLocation location = Locate(dir);
  // The database and the description are loaded first, because the node, rule, device and store
  // checks all use `r.device.settings`.
  r.database_dirs = DeviceDatabaseDirsFromEnvironment(system.exe_dir);
  const DeviceDatabase database = LoadDeviceDatabase(r.database_dirs);
  r.models = database.models;
  r.database_problems = database.problems;
  r.device = ChooseDeviceFromEnvironment(location, database);
  r.expected_high = r.device.settings.ver_h;
  r.expected_low = r.device.settings.ver_l;
  // The problems list keeps the order of the checks, and the text lists it in that order.
  if (r.device.source == ChosenDevice::Source::kNone)
    r.problems.push_back("no device description: neither a Data.ini beside the program nor a model in " +
                         r.database_dirs.user.string() + " or " + r.database_dirs.installed.string());
  // The portable Data.ini's model counts as known too, so its nodes are listed.
  DeviceDatabase known = database;
  if (!known.Find({r.device.settings.vendor_id, r.device.settings.product_id}))
    known.models.push_back({r.device.name, r.device.file, false, r.device.settings});
  r.nodes = AttachedKnownNodes(known, system);
  r.rules = FindInstalledRules(r.device.settings.vendor_id, r.device.settings.product_id, system.rule_dirs);
  // Any one covering rule is enough.
  r.rule_covers_device = std::any_of(r.rules.begin(), r.rules.end(), [](const InstalledRule& x) { return x.covers; });
  // The device check runs before the store check, and the store is opened with the chosen
  // settings.
  InspectDevice(r, system);
  InspectStore(r, location);
  // Checked after `InspectStore`, which sets `store_writable` from the nearest existing folder.
  if (!r.store_writable) r.problems.push_back("the store folder " + r.store_dir.string() + " cannot be written");
  const GSettingsPointer pointer_system;
  const PointerBackendState pointer = pointer_system.Probe();
  r.pointer_desktop = pointer_system.desktop();
  r.pointer_desktop_reads = pointer_system.desktop_reads();
  r.pointer_speed = pointer.speed;
  r.pointer_acceleration = pointer.acceleration;
  r.pointer_double_click = pointer.double_click;
  const FocusWatcherChoice focus = OpenFocusWatcher();
  // An empty name means no watcher was found; `why_none` then explains.
  r.focus_watcher = focus.watcher ? focus.watcher->name() : std::string();
  r.focus_why_none = focus.why_none;
  return r;
}

std::string DoctorText(const DoctorReport& r) {
  // Sections appear in a fixed order: device, description, attached nodes, udev rule, store,
  // desktop pointer settings, window in front, then the result and the fix.
  std::ostringstream out;
  out << "device\n  backend: " << r.backend << (r.emulated ? " (no real mouse is written)" : "") << '\n'
      << "  connection: " << r.connection << '\n';
  if (!r.opened.empty()) out << "  opened: " << r.opened << '\n';
  char version[64] = "not read";
  // `firmware_low` is set together with `firmware_high`, so checking one is enough; high 0x01 and
  // low 0x23 print "01.23".
  if (r.firmware_high) std::snprintf(version, sizeof version, "%02x.%02x", *r.firmware_high, *r.firmware_low);
  out << "  firmware: " << version;
  // A negative expected high version means the description gives none; masking to a byte keeps
  // each value to two hex digits.
  if (r.expected_high >= 0) {
    char expected[32];
    std::snprintf(expected, sizeof expected, " (expected %02x.%02x)", r.expected_high & 0xFF, r.expected_low & 0xFF);
    out << expected;
  }
  if (r.firmware_reply_lead) {
    char lead[8];
    std::snprintf(lead, sizeof lead, "%02x", *r.firmware_reply_lead);
    out << ", reply lead byte " << lead;
  }
  out << "\ndescription\n  using: " << (r.device.name.empty() ? "-" : r.device.name) << ", "
      << (r.device.file.empty() ? "-" : r.device.file.string()) << "\n  from: " << DescribeSource(r.device) << '\n'
      << "  ids: " << Ids(r.device.settings.vendor_id, r.device.settings.product_id)
      << ", sensor " << r.device.settings.sensor_number << '\n';
  for (const Notice& problem : r.device.settings.problems) out << "  problem: " << EnglishText(problem) << '\n';
  out << "  database: " << r.database_dirs.user.string() << " (user), " << r.database_dirs.installed.string()
      << " (installed)\n";
  for (const DeviceModel& m : r.models)
    out << "    " << Ids(m.settings.vendor_id, m.settings.product_id) << "  " << m.name << "  " << m.file.string()
        << (m.from_user ? "  [user]" : "") << '\n';
  for (const std::string& p : r.database_problems) out << "    skipped: " << p << '\n';
  out << "attached nodes of known models\n";
  if (r.nodes.empty()) out << "  none\n";
  for (const AttachedNode& n : r.nodes) {
    out << "  " << n.node.devnode.string() << "  " << Ids(n.node.vendor_id, n.node.product_id) << " " << n.model
        << ", interface " << n.node.interface_number << ", usage page " << Hex4(n.node.info.usage_page) << ", "
        << (n.node.info.numbered ? "numbered reports (the command byte is the report id)"
                                 : "unnumbered reports (a 0 goes in front)")
        << "\n    device: " << n.node.physical << "\n    may open: " << (n.may_open ? "yes" : "no, " + n.why_not)
        << "\n    report descriptor: " << HexBytes(n.node.descriptor) << '\n';
  }
  out << "udev rule\n";
  if (r.rules.empty()) out << "  not installed\n";
  for (const InstalledRule& rule : r.rules)
    out << "  " << rule.path.string() << (rule.covers ? " (covers this mouse)" : " (does not name this mouse)") << '\n';
  out << "store\n  folder: " << r.store_dir.string() << (r.store_writable ? "" : " (not writable)") << '\n';
  for (const StoreFile& f : r.store_files)
    out << "  " << f.name << ": " << (f.exists ? std::to_string(f.size) + " bytes" : std::string("missing")) << '\n';
  for (const StoreFile& f : r.set_aside) out << "  set aside: " << f.name << ", " << f.size << " bytes\n";
  for (const std::string& w : r.store_warnings) out << "  warning: " << w << '\n';
  out << "desktop pointer settings (GSettings " << GSettingsPointer::kSchema << ")\n"
      << "  desktop: " << (r.pointer_desktop.empty() ? "not named (XDG_CURRENT_DESKTOP is not set)" : r.pointer_desktop)
      << (r.pointer_desktop_reads ? "" : "; it does not read these settings: they stay in the profile") << '\n'
      << "  speed: " << (r.pointer_speed ? "yes" : "no") << ", acceleration: " << (r.pointer_acceleration ? "yes" : "no")
      << ", double-click time: " << (r.pointer_double_click ? "yes" : "no") << '\n';
  out << "window in front (profiles by application)\n  "
      << (r.focus_watcher.empty() ? "not seen: " + r.focus_why_none : "seen through " + r.focus_watcher) << '\n';
  // The same test as the exit status of `RunDoctor`.
  if (r.problems.empty()) {
    out << "result: everything needed to configure the mouse is in place\n";
  } else {
    out << "result: " << r.problems.size() << (r.problems.size() == 1 ? " problem\n" : " problems\n");
    for (const std::string& p : r.problems) out << "  - " << p << '\n';
  }
  // Present only after the permission problem, since only `InspectDevice` fills it.
  if (!r.fix_commands.empty())
    out << "fix: run these commands, then unplug the mouse and plug it in again:\n" << r.fix_commands;
  return out.str();
}

// Written by hand: strings go through `JsonString`, numbers are written raw, and absent optionals
// become null. The expected versions are written raw, negative values included.
std::string DoctorJson(const DoctorReport& r) {
  std::ostringstream out;
  auto opt = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("null"); };
  out << "{\"ok\":" << Bool(r.problems.empty()) << ",\"device\":{\"backend\":" << Json(r.backend)
      << ",\"emulated\":" << Bool(r.emulated) << ",\"connection\":" << Json(r.connection)
      << ",\"opened\":" << Json(r.opened) << ",\"firmware\":{\"high\":" << opt(r.firmware_high)
      << ",\"low\":" << opt(r.firmware_low) << ",\"expected_high\":" << r.expected_high
      << ",\"expected_low\":" << r.expected_low << ",\"reply_lead\":"
      << (r.firmware_reply_lead ? std::to_string(*r.firmware_reply_lead) : std::string("null")) << "}}"
      << ",\"description\":{\"name\":" << Json(r.device.name) << ",\"file\":" << Json(r.device.file.string())
      << ",\"from\":" << Json(DescribeSource(r.device))
      << ",\"ids\":" << Json(Ids(r.device.settings.vendor_id, r.device.settings.product_id))
      << ",\"sensor\":" << r.device.settings.sensor_number << ",\"problems\":[";
  // The `(i ? "," : "")` pattern writes a comma before every element but the first; the arrays
  // below use it too.
  for (std::size_t i = 0; i < r.device.settings.problems.size(); ++i)
    out << (i ? "," : "") << Json(EnglishText(r.device.settings.problems[i]));
  out << "]},\"database\":{\"user_dir\":"
      << Json(r.database_dirs.user.string()) << ",\"installed_dir\":" << Json(r.database_dirs.installed.string())
      << ",\"models\":[";
  for (std::size_t i = 0; i < r.models.size(); ++i) {
    const DeviceModel& m = r.models[i];
    out << (i ? "," : "") << "{\"ids\":" << Json(Ids(m.settings.vendor_id, m.settings.product_id))
        << ",\"name\":" << Json(m.name) << ",\"file\":" << Json(m.file.string()) << ",\"from_user\":" << Bool(m.from_user)
        << "}";
  }
  out << "],\"skipped\":[";
  for (std::size_t i = 0; i < r.database_problems.size(); ++i) out << (i ? "," : "") << Json(r.database_problems[i]);
  out << "]},\"nodes\":[";
  for (std::size_t i = 0; i < r.nodes.size(); ++i) {
    const AttachedNode& n = r.nodes[i];
    out << (i ? "," : "") << "{\"node\":" << Json(n.node.devnode.string())
        << ",\"ids\":" << Json(Ids(n.node.vendor_id, n.node.product_id)) << ",\"model\":" << Json(n.model)
        << ",\"interface\":" << n.node.interface_number << ",\"usage_page\":" << n.node.info.usage_page
        << ",\"numbered_reports\":" << Bool(n.node.info.numbered) << ",\"device\":" << Json(n.node.physical)
        << ",\"may_open\":" << Bool(n.may_open) << ",\"why_not\":" << Json(n.why_not)
        << ",\"report_descriptor\":" << Json(HexBytes(n.node.descriptor)) << "}";
  }
  out << "],\"udev_rules\":[";
  for (std::size_t i = 0; i < r.rules.size(); ++i)
    out << (i ? "," : "") << "{\"path\":" << Json(r.rules[i].path.string()) << ",\"covers\":" << Bool(r.rules[i].covers)
        << "}";
  out << "],\"store\":{\"folder\":" << Json(r.store_dir.string()) << ",\"writable\":" << Bool(r.store_writable)
      << ",\"files\":[";
  for (std::size_t i = 0; i < r.store_files.size(); ++i)
    out << (i ? "," : "") << "{\"name\":" << Json(r.store_files[i].name) << ",\"exists\":" << Bool(r.store_files[i].exists)
        << ",\"size\":" << r.store_files[i].size << "}";
  out << "],\"set_aside\":[";
  for (std::size_t i = 0; i < r.set_aside.size(); ++i)
    out << (i ? "," : "") << "{\"name\":" << Json(r.set_aside[i].name) << ",\"size\":" << r.set_aside[i].size << "}";
  out << "],\"warnings\":[";
  for (std::size_t i = 0; i < r.store_warnings.size(); ++i) out << (i ? "," : "") << Json(r.store_warnings[i]);
  out << "]},\"pointer\":{\"backend\":" << Json(std::string("GSettings ") + GSettingsPointer::kSchema)
      << ",\"desktop\":" << Json(r.pointer_desktop) << ",\"desktop_reads\":" << Bool(r.pointer_desktop_reads)
      << ",\"speed\":" << Bool(r.pointer_speed) << ",\"acceleration\":" << Bool(r.pointer_acceleration)
      << ",\"double_click\":" << Bool(r.pointer_double_click) << "},\"window_in_front\":{\"watcher\":"
      << Json(r.focus_watcher) << ",\"why_none\":" << Json(r.focus_why_none) << "},\"problems\":[";
  for (std::size_t i = 0; i < r.problems.size(); ++i) out << (i ? "," : "") << Json(r.problems[i]);
  out << "],\"fix_commands\":" << Json(r.fix_commands) << "}";
  return out.str();
}

int RunDoctor(const std::string& dir, const std::vector<std::string>& args) {
  // `args[0]` is the command word, so only "doctor" or "doctor --json" is accepted.
  const bool json = args.size() == 2 && args[1] == "--json";
  if (args.size() > 2 || (args.size() == 2 && !json)) {
    std::fputs(kDoctorHelp, stderr);
    return 2;
  }
  DoctorSystem system;
  system.exe_dir = ExecutableDir();
  const DoctorReport report = CollectDoctorReport(dir, system);
  // JSON gets a final newline; the text already ends with one.
  const std::string text = json ? DoctorJson(report) + "\n" : DoctorText(report);
  std::fputs(text.c_str(), stdout);
  // 1 when any problem was listed, warnings not counted.
  return report.problems.empty() ? 0 : 1;
}

// The store folder is not used: only the device database and the hidraw nodes are read, and the
// portable Data.ini model is not added as `CollectDoctorReport` adds it.
int RunDevices(const std::string&, const std::vector<std::string>& args) {
  const bool json = args.size() == 2 && args[1] == "--json";
  if (args.size() > 2 || (args.size() == 2 && !json)) {
    std::fputs(kDevicesHelp, stderr);
    return 2;
  }
  DoctorSystem system;
  system.exe_dir = ExecutableDir();
  const DeviceDatabaseDirs dirs = DeviceDatabaseDirsFromEnvironment(system.exe_dir);
  const DeviceDatabase database = LoadDeviceDatabase(dirs);
  const std::vector<AttachedNode> nodes = AttachedKnownNodes(database, system);
  std::ostringstream out;
  if (json) {
    out << "{\"user_dir\":" << Json(dirs.user.string()) << ",\"installed_dir\":" << Json(dirs.installed.string())
        << ",\"models\":[";
    for (std::size_t i = 0; i < database.models.size(); ++i) {
      const DeviceModel& m = database.models[i];
      // A model counts as attached when any listed node has its vendor and product id.
      const bool attached = std::any_of(nodes.begin(), nodes.end(), [&](const AttachedNode& n) {
        return n.node.vendor_id == m.settings.vendor_id && n.node.product_id == m.settings.product_id;
      });
      out << (i ? "," : "") << "{\"ids\":" << Json(Ids(m.settings.vendor_id, m.settings.product_id))
          << ",\"name\":" << Json(m.name) << ",\"file\":" << Json(m.file.string())
          << ",\"from_user\":" << Bool(m.from_user) << ",\"attached\":" << Bool(attached) << "}";
    }
    out << "],\"attached\":[";
    for (std::size_t i = 0; i < nodes.size(); ++i)
      out << (i ? "," : "") << "{\"node\":" << Json(nodes[i].node.devnode.string())
          << ",\"ids\":" << Json(Ids(nodes[i].node.vendor_id, nodes[i].node.product_id))
          << ",\"model\":" << Json(nodes[i].model) << ",\"interface\":" << nodes[i].node.interface_number
          << ",\"may_open\":" << Bool(nodes[i].may_open) << "}";
    out << "],\"skipped\":[";
    for (std::size_t i = 0; i < database.problems.size(); ++i) out << (i ? "," : "") << Json(database.problems[i]);
    out << "]}\n";
  } else {
    out << "known models (" << dirs.user.string() << ", then " << dirs.installed.string() << "):\n";
    if (database.models.empty()) out << "  none\n";
    for (const DeviceModel& m : database.models)
      out << "  " << Ids(m.settings.vendor_id, m.settings.product_id) << "  " << m.name << "  " << m.file.string()
          << (m.from_user ? "  [user]" : "") << '\n';
    for (const std::string& p : database.problems) out << "  skipped: " << p << '\n';
    out << "attached:\n";
    if (nodes.empty()) out << "  none\n";
    for (const AttachedNode& n : nodes)
      out << "  " << Ids(n.node.vendor_id, n.node.product_id) << "  " << n.model << "  " << n.node.devnode.string()
          << ", interface " << n.node.interface_number << (n.may_open ? "" : ", this user may not open it") << '\n';
  }
  std::fputs(out.str().c_str(), stdout);
  // 0 whatever was found; only bad arguments give 2.
  return 0;
}

}  // namespace mw
