// mwctl: the scripting and bug-report front end over the same libraries as the window.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "store/library_files.h"
#include "config/language_texts.h"
#include "config/notice.h"
#include "catalogue/udev_rule.h"
#include "core/app_core.h"
#include "device/device_link.h"
#include "device/firmware_check.h"
#include "platform/pointer/gsettings_pointer.h"
#include "tools/cli/commands.h"
#include "tools/cli/fields.h"
#include "tools/cli/mwctl_table.h"
#include "tools/doctor.h"

namespace {

using mw::AppCore;
using mw::StoreView;

// Every command goes through the application core: mwctl never opens the store or the device
// itself.
std::unique_ptr<AppCore> Load(const std::string& dir) {
  mw::CoreOptions options;
  options.dir = dir;
  auto core = AppCore::Open(std::move(options));
  if (!core) {
    std::cerr << "mwctl: " << core.error() << '\n';
    return nullptr;
  }
  for (const auto& w : (*core)->warnings()) std::cerr << "mwctl: warning: " << w << '\n';
  return std::move(core).value();
}

// The device link, or nullptr after saying why there is none.
mw::DeviceLink* OpenDevice(AppCore& core) {
  auto link = core.OpenDevice();
  if (!link) {
    std::cerr << "mwctl: " << link.error() << '\n';
    return nullptr;
  }
  return *link;
}

// A name as text output: control characters are escaped, so a name cannot forge a line.
std::string Shown(std::u16string_view text) { return mw::cli::Shown(mw::ToUtf8(text)); }

std::string ConnectionText(const mw::DeviceLink& link) {
  if (link.connected() == mw::DeviceLink::kConnected) return "connected";
  if (link.last_open_result() == mw::OpenResult::kNoPermission)
    return "found, but this user may not open it (no udev rule gives access)";
  return "not connected";
}

void PrintPermissionFix(FILE* out, const AppCore& c) {
  std::fprintf(out, "fix: run these commands, then unplug the mouse and plug it in again:\n%s",
               mw::UdevRuleFixCommands(mw::ExecutableDir(), c.settings().vendor_id, c.settings().product_id).c_str());
}

std::string ProfileName(const StoreView& store) { return Shown(mw::GetText(store.CurrentProfile().name)); }

int Status(const std::string& dir) {
  auto core = Load(dir);
  if (!core) return mw::cli::kExitStore;
  AppCore& c = *core;
  mw::DeviceLink* link = OpenDevice(c);
  if (!link) return 2;
  std::printf("device: %s, %s (id %04x:%04x)\n", link->bridge().BackendName().c_str(), ConnectionText(*link).c_str(),
              c.settings().vendor_id, c.settings().product_id);
  if (link->last_open_result() == mw::OpenResult::kNoPermission) PrintPermissionFix(stdout, c);
  if (link->connected() == mw::DeviceLink::kConnected) {
    if (auto v = mw::ReadFirmwareVersion(*link))
      std::printf("firmware: %02x.%02x\n", v->high, v->low);
    else
      std::printf("firmware: the mouse did not answer\n");
  }
  std::printf("store: %s\n", c.store().database_path().c_str());
  if (const std::string from = c.store().migrated_from(); !from.empty())
    std::printf("backup: the files the store was moved from (%s) are kept unchanged in %s\n", from.c_str(),
                c.location().data_dir.c_str());
  if (const std::string why = c.store().read_only_reason(); !why.empty()) std::printf("store is read-only: %s\n", why.c_str());
  std::printf("settings: %s, %s (sensor %d), from %s\n", c.device().name.c_str(), c.device().file.c_str(),
              c.settings().sensor_number, mw::DescribeSource(c.device()).c_str());
  for (const mw::Notice& problem : c.settings().problems) std::printf("settings problem: %s\n", mw::EnglishText(problem).c_str());
  std::printf("profiles: %zu, current: %d \"%s\"\n", c.store().profiles.size(), c.store().current_profile(),
              ProfileName(c.store()).c_str());
  std::printf("macros: %zu entries, guns: %zu entries\n", c.store().macros.size(), c.store().guns.size());
  return 0;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "mwctl: %s\n", message.c_str());
  return 1;
}

template <class Rec>
int Library(const std::string& dir, const std::vector<std::string>& a) {
  auto core = Load(dir);
  if (!core) return mw::cli::kExitStore;
  const std::vector<Rec>& library = core->store().Library<Rec>().records();
  const std::string verb = a.size() > 1 ? a[1] : "";
  if (verb == "list" && a.size() == 2) {
    for (std::size_t i = 0; i < library.size(); ++i) {
      const Rec& r = library[i];
      if (r.is_folder)
        std::printf("%zu\t%s/\n", i, Shown(mw::GetText(r.folder)).c_str());
      else
        std::printf("%zu\t%s/%s\n", i, Shown(mw::GetText(r.folder)).c_str(), Shown(mw::GetText(r.name)).c_str());
    }
    return 0;
  }
  if (verb == "export" && (a.size() == 4 || a.size() == 5)) {
    const std::u16string folder = mw::FromUtf8(a[2]);
    if (a.size() == 4) {
      if (mw::Status w = mw::WriteFolderFile(a[3], library, folder); !w) return Fail(w.error());
      return 0;
    }
    const std::u16string name = mw::FromUtf8(a[3]);
    const auto it = std::find_if(library.begin(), library.end(), [&](const Rec& r) {
      return !r.is_folder && mw::EqualsNoCase(mw::GetText(r.folder), folder) && mw::EqualsNoCase(mw::GetText(r.name), name);
    });
    if (it == library.end()) return Fail("there is no " + a[3] + " in " + a[2]);
    if (mw::Status w = mw::WriteItemFile(a[4], *it); !w) return Fail(w.error());
    return 0;
  }
  if (verb == "import" && (a.size() == 3 || a.size() == 4)) {
    const std::filesystem::path file = a[2];
    const std::string suffix = file.extension().string();
    if (suffix.size() == 6 || suffix.ends_with("s") || suffix.ends_with("S")) {  // .mbins / .gbins
      if (a.size() == 4) return Fail("a folder file becomes a folder of its own; leave out FOLDER");
      auto folder = core->ImportLibraryFolder<Rec>(file);
      if (!folder) return Fail(folder.error());
      std::printf("imported as folder \"%s\"\n", Shown(*folder).c_str());
      return 0;
    }
    std::optional<std::u16string> folder;
    if (a.size() == 4) folder = mw::FromUtf8(a[3]);
    auto index = core->ImportLibraryItem<Rec>(file, folder);
    if (!index) return Fail(index.error());
    const Rec& r = library[static_cast<std::size_t>(*index)];
    std::printf("imported as %s/%s\n", Shown(mw::GetText(r.folder)).c_str(), Shown(mw::GetText(r.name)).c_str());
    return 0;
  }
  return 2;  // the command table lets no other form through
}

std::string Json(std::u16string_view text) { return mw::JsonString(mw::ToUtf8(text)); }

template <class Range>
std::string JsonArray(const Range& values) {
  std::ostringstream out;
  out << '[';
  for (std::size_t i = 0; i < std::size(values); ++i) out << (i ? "," : "") << values[i];
  out << ']';
  return out.str();
}

int Dump(const std::string& dir, const std::vector<std::string>& a) {
  (void)a;  // JSON is the only form
  auto core = Load(dir);
  if (!core) return mw::cli::kExitStore;
  const StoreView& s = core->store();
  std::ostringstream out;
  out << "{\"current_profile\":" << s.current_profile() << ",\"sensor_model\":" << s.device.sensor_number << ",\"profiles\":[";
  for (std::size_t i = 0; i < s.profiles.size(); ++i) {
    const mw::ProfileRecord& p = s.profiles[i];
    std::vector<int> functions, macros, guns;
    for (const auto& b : p.buttons) functions.push_back(b.function), macros.push_back(b.macro_index), guns.push_back(b.gun_index);
    out << (i ? "," : "") << "{\"name\":" << Json(mw::GetText(p.name)) << ",\"pointer_speed\":" << p.pointer_speed
        << ",\"scroll_lines\":" << p.scroll_lines << ",\"double_click_speed\":" << p.double_click_speed
        << ",\"enhance_precision\":" << p.enhance_precision << ",\"scroll_by_page\":" << p.scroll_by_page
        << ",\"report_rate_index\":" << p.report_rate_index << ",\"dpi_count\":" << int{p.dpi_count}
        << ",\"dpi_index\":" << p.dpi_index << ",\"dpi_value\":" << JsonArray(p.dpi_value)
        << ",\"dpi_color\":" << JsonArray(p.dpi_color) << ",\"light_mode\":" << p.light_mode
        << ",\"light_brightness\":" << p.light_brightness << ",\"light_speed\":" << p.light_speed
        << ",\"light_color_mode\":" << p.light_color_mode << ",\"light_color\":" << p.light_color
        << ",\"light_colors\":" << JsonArray(p.light_colors) << ",\"lift_off_distance\":" << p.lift_off_distance
        << ",\"key_response_ms\":" << int{p.key_response_ms} << ",\"button_mode\":" << p.button_mode
        << ",\"button_functions\":" << JsonArray(functions) << ",\"macro_index\":" << JsonArray(macros)
        << ",\"gun_index\":" << JsonArray(guns) << "}";
  }
  out << "],\"macros\":[";
  for (std::size_t i = 0; i < s.macros.size(); ++i) {
    const mw::MacroRecord& m = s.macros[i];
    out << (i ? "," : "") << "{\"folder\":" << Json(mw::GetText(m.folder)) << ",\"name\":" << Json(mw::GetText(m.name))
        << ",\"is_folder\":" << m.is_folder << ",\"loop_count\":" << m.loop_count << ",\"action_count\":" << m.action_count
        << "}";
  }
  out << "],\"guns\":[";
  for (std::size_t i = 0; i < s.guns.size(); ++i) {
    const mw::GunRecord& g = s.guns[i];
    out << (i ? "," : "") << "{\"folder\":" << Json(mw::GetText(g.folder)) << ",\"name\":" << Json(mw::GetText(g.name))
        << ",\"is_folder\":" << g.is_folder << ",\"bullet_count\":" << int{g.bullet_count} << "}";
  }
  out << "]}";
  std::printf("%s\n", out.str().c_str());
  return 0;
}

int Apply(const std::string& dir, bool trace) {
  auto core = Load(dir);
  if (!core) return mw::cli::kExitStore;
  mw::DeviceLink* link = OpenDevice(*core);
  if (!link) return 2;
  for (const mw::Notice& problem : core->settings().problems)
    std::fprintf(stderr, "mwctl: warning: %s: %s\n",
                 core->device().file.empty() ? "no mouse description" : core->device().file.c_str(),
                 mw::EnglishText(problem).c_str());
  std::fprintf(stderr, "Applying profile \"%s\" to the %s...\n", ProfileName(core->store()).c_str(),
               link->bridge().IsEmulated() ? "emulated mouse" : "mouse");
  const auto start = std::chrono::steady_clock::now();
  mw::TraceSink sink;
  if (trace) sink = [](const mw::TraceEvent& e) { std::printf("%s\n", mw::FormatTrace(e).c_str()); };
  mw::GSettingsPointer pointer;
  const mw::CoreApplyOutcome outcome = core->Apply(pointer, sink);
  std::fflush(stdout);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The desktop's refusals are told whatever the mouse did; the values stay in the profile.
  if (!outcome.refused.empty()) {
    const mw::LanguageTexts& english = mw::LanguageTexts::English();
    std::string names;
    for (const std::string& key : outcome.refused) names += (names.empty() ? " " : ", ") + english.Text(key);
    std::fprintf(stderr, "mwctl: note: %s%s\n", english.Text("pointer_not_applied_text").c_str(), names.c_str());
  }
  if (!outcome.ok()) {
    for (const mw::Notice& notice : outcome.device.notices) std::fprintf(stderr, "mwctl: note: %s\n", mw::EnglishText(notice).c_str());
    std::fprintf(stderr, "mwctl: apply failed: %s\n", outcome.device.detail.c_str());
    if (link->last_open_result() == mw::OpenResult::kNoPermission) {
      std::fprintf(stderr, "mwctl: the mouse is attached but this user may not open it\n");
      PrintPermissionFix(stderr, *core);
    }
    return 1;
  }
  for (const mw::Notice& notice : outcome.device.notices) std::fprintf(stderr, "mwctl: note: %s\n", mw::EnglishText(notice).c_str());
  std::fprintf(stderr, "Done: %d transfers in %lld ms; the store is saved.\n", outcome.device.run.transfers,
               static_cast<long long>(ms.count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const mw::cli::Table& table = mw::cli::MwctlTable();
  const std::vector<std::string> raw(argv + 1, argv + argc);
  if (raw.empty()) {
    std::fputs(mw::cli::HelpText(table, nullptr).c_str(), stderr);
    return mw::cli::kExitUsage;
  }
  const auto parsed = mw::cli::Parse(table, raw);
  if (!parsed) {
    std::fprintf(stderr, "mwctl: %s\n`mwctl help` lists the commands, `mwctl help COMMAND` tells more.\n",
                 parsed.error().c_str());
    return mw::cli::kExitUsage;
  }
  const mw::cli::Invocation& inv = *parsed;
  if (inv.help) {
    std::fputs(mw::cli::HelpText(table, inv.command, inv.help_topic).c_str(), stdout);
    return mw::cli::kExitOk;
  }
  const std::string dir = inv.Value("--dir").value_or("");
  if (const auto code = mw::cli::RunCommand(inv, dir)) return *code;

  // The commands that run here take their words as before: the path, the arguments, the flags.
  std::vector<std::string> args;
  std::istringstream path(inv.command->path);
  for (std::string w; path >> w;) args.push_back(w);
  args.insert(args.end(), inv.arguments.begin(), inv.arguments.end());
  if (inv.Has("--json")) args.emplace_back("--json");
  const std::string& command = args[0];
  if (command == "macro") return Library<mw::MacroRecord>(dir, args);
  if (command == "gun") return Library<mw::GunRecord>(dir, args);
  if (command == "dump") return Dump(dir, args);
  if (command == "doctor") return mw::RunDoctor(dir, args);
  if (command == "devices") return mw::RunDevices(dir, args);
  if (command == "status") return Status(dir);
  if (command == "apply") return Apply(dir, inv.Has("--trace"));
  std::fprintf(stderr, "mwctl: %s is not handled\n", inv.command->path.c_str());
  return mw::cli::kExitUsage;
}
