// mwctl: the scripting and bug-report front end over the same libraries as the window.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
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
#include "core/fields.h"
#include "tools/cli/mwctl_table.h"
#include "tools/doctor.h"

namespace {

using mw::AppCore;
using mw::StoreView;

// Every command goes through the application core: mwctl never opens the store or the device
// itself.
std::unique_ptr<AppCore> Load(const std::string& dir) {
  // Only the folder is set here; an empty dir leaves the core to use the usual place. A nullptr
  // result is what callers turn into kExitStore.
  mw::CoreOptions options;
  options.dir = dir;
  auto core = AppCore::Open(std::move(options));
  if (!core) {
    std::cerr << "mwctl: " << core.error() << '\n';
    return nullptr;
  }
  // Warnings go to standard error and do not stop the command, so standard output holds only what
  // the command itself prints.
  for (const auto& w : (*core)->warnings()) std::cerr << "mwctl: warning: " << w << '\n';
  return std::move(core).value();
}

// The device link, or nullptr after saying why there is none.
mw::DeviceLink* OpenDevice(AppCore& core) {
  auto link = core.OpenDevice();
  // On failure the reason is printed once here; callers then only map nullptr to kExitNoMouse.
  if (!link) {
    std::cerr << "mwctl: " << link.error() << '\n';
    return nullptr;
  }
  return *link;
}

// A name as text output: control characters are escaped, so a name cannot forge a line.
std::string Shown(std::u16string_view text) { return mw::Shown(mw::ToUtf8(text)); }

std::string ConnectionText(const mw::DeviceLink& link) {
  // The connected state is checked first; a link that is not connected but whose last open was
  // refused for permission is reported as found, which tells an attached but unopenable mouse
  // apart from an absent one.
  if (link.connected() == mw::DeviceLink::kConnected) return "connected";
  if (link.last_open_result() == mw::OpenResult::kNoPermission)
    return "found, but this user may not open it (no udev rule gives access)";
  return "not connected";
}

// The commands are built from the executable's folder and the vendor and product ids in the
// settings; `out` lets Status print them to standard output and Apply to standard error.
void PrintPermissionFix(FILE* out, const AppCore& c) {
  std::fprintf(out, "fix: run these commands, then unplug the mouse and plug it in again:\n%s",
               mw::UdevRuleFixCommands(mw::ExecutableDir(), c.settings().vendor_id, c.settings().product_id).c_str());
}

std::string ProfileName(const StoreView& store) { return Shown(mw::GetText(store.CurrentProfile().name)); }

// Exits with kExitStore when the store cannot be loaded and kExitNoMouse when no link can be made.
// Once a link exists it reports and returns 0 even when the mouse is not connected; the ids print
// as four hex digits each, 0x46d as 046d.
int Status(const std::string& dir) {
  auto core = Load(dir);
  if (!core) return mw::cli::kExitStore;
  AppCore& c = *core;
  mw::DeviceLink* link = OpenDevice(c);
  if (!link) return mw::cli::kExitNoMouse;
  std::printf("device: %s, %s (id %04x:%04x)\n", link->bridge().BackendName().c_str(), ConnectionText(*link).c_str(),
              c.settings().vendor_id, c.settings().product_id);
  // The fix is shown only when the last open was refused for permission, not when the mouse is
  // simply absent.
  if (link->last_open_result() == mw::OpenResult::kNoPermission) PrintPermissionFix(stdout, c);
  if (link->connected() == mw::DeviceLink::kConnected) {
    // The firmware is asked for only over a connected link; a missing answer is reported as a line
    // of output, not as a failure.
    if (auto v = mw::ReadFirmwareVersion(*link))
      std::printf("firmware: %02x.%02x\n", v->high, v->low);
    else
      std::printf("firmware: the mouse did not answer\n");
  }
  std::printf("store: %s\n", c.store().database_path().c_str());
  // The backup line appears only when the store says it was moved from somewhere.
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

// Exit code 1 marks a library operation that was tried and failed, apart from 2 for a form the
// table should not have let through.
int Fail(const std::string& message) {
  std::fprintf(stderr, "mwctl: %s\n", message.c_str());
  return 1;
}

// a[0] is the command word and a[1] the verb, so the sizes count both: "list" is 2 words, "export
// FOLDER FILE" is 4 (the whole folder), "export FOLDER NAME FILE" is 5 (one item), and "import
// FILE [FOLDER]" is 3 or 4.
template <class Rec>
int Library(const std::string& dir, const std::vector<std::string>& a) {
  auto core = Load(dir);
  if (!core) return mw::cli::kExitStore;
  const std::vector<Rec>& library = core->store().Library<Rec>().records();
  const std::string verb = a.size() > 1 ? a[1] : "";
  if (verb == "list" && a.size() == 2) {
    // Indices are positions in the records; a folder entry ends with "/", as "3\tWork/", and an
    // item shows its folder and name, as "4\tWork/Copy".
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
    // Folder entries are skipped, and both folder and name compare without regard to case; the
    // first match is written.
    const auto it = std::find_if(library.begin(), library.end(), [&](const Rec& r) {
      return !r.is_folder && mw::EqualsNoCase(mw::GetText(r.folder), folder) && mw::EqualsNoCase(mw::GetText(r.name), name);
    });
    // The message repeats the words as the user typed them.
    if (it == library.end()) return Fail("there is no " + a[3] + " in " + a[2]);
    if (mw::Status w = mw::WriteItemFile(a[4], *it); !w) return Fail(w.error());
    return 0;
  }
  if (verb == "import" && (a.size() == 3 || a.size() == 4)) {
    const std::filesystem::path file = a[2];
    const std::string suffix = file.extension().string();
    // The extension includes its dot: ".mbins" and ".gbins" have six characters and end in "s", so
    // they are folder files, while ".mbin" has five and ends in "n", so it is read as a single
    // item.
    if (suffix.size() == 6 || suffix.ends_with("s") || suffix.ends_with("S")) {  // .mbins / .gbins
      // A folder file always becomes a folder of its own, so naming a FOLDER too is refused.
      if (a.size() == 4) return Fail("a folder file becomes a folder of its own; leave out FOLDER");
      auto folder = core->ImportLibraryFolder<Rec>(file);
      if (!folder) return Fail(folder.error());
      std::printf("imported as folder \"%s\"\n", Shown(*folder).c_str());
      return 0;
    }
    std::optional<std::u16string> folder;
    if (a.size() == 4) folder = mw::FromUtf8(a[3]);
    // With no FOLDER argument the optional stays empty and the folder is left to
    // ImportLibraryItem.
    auto index = core->ImportLibraryItem<Rec>(file, folder);
    if (!index) return Fail(index.error());
    const Rec& r = library[static_cast<std::size_t>(*index)];
    std::printf("imported as %s/%s\n", Shown(mw::GetText(r.folder)).c_str(), Shown(mw::GetText(r.name)).c_str());
    return 0;
  }
  return 2;  // the command table lets no other form through
}

// Load and link failures exit as in Status; settings problems are only warnings here. Progress,
// notes and failures go to standard error, so with --trace standard output carries only the trace
// lines.
int Apply(const std::string& dir, bool trace) {
  auto core = Load(dir);
  if (!core) return mw::cli::kExitStore;
  mw::DeviceLink* link = OpenDevice(*core);
  if (!link) return mw::cli::kExitNoMouse;
  for (const mw::Notice& problem : core->settings().problems)
    std::fprintf(stderr, "mwctl: warning: %s: %s\n",
                 core->device().file.empty() ? "no mouse description" : core->device().file.c_str(),
                 mw::EnglishText(problem).c_str());
  std::fprintf(stderr, "Applying profile \"%s\" to the %s...\n", ProfileName(core->store()).c_str(),
               link->bridge().IsEmulated() ? "emulated mouse" : "mouse");
  const auto start = std::chrono::steady_clock::now();
  mw::TraceSink sink;
  // An empty sink means no trace; only with --trace is each event formatted onto its own line of
  // standard output.
  if (trace) sink = [](const mw::TraceEvent& e) { std::printf("%s\n", mw::FormatTrace(e).c_str()); };
  // The core receives the desktop pointer writer along with the device, so one Apply covers both.
  mw::GSettingsPointer pointer;
  const mw::CoreApplyOutcome outcome = core->Apply(pointer, sink);
  // The trace is flushed before any of the notes below are written to standard error, so trace
  // lines that are still buffered come out before them.
  std::fflush(stdout);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The desktop's refusals are told whatever the mouse did; the values stay in the profile.
  if (!outcome.refused.empty()) {
    const mw::LanguageTexts& english = mw::LanguageTexts::English();
    std::string names;
    // The first name is led by a space and later ones by ", ", so two refused keys X and Y give "
    // X, Y" after the note text; each key is shown in its English wording.
    for (const std::string& key : outcome.refused) names += (names.empty() ? " " : ", ") + english.Text(key);
    std::fprintf(stderr, "mwctl: note: %s%s\n", english.Text("pointer_not_applied_text").c_str(), names.c_str());
  }
  // On failure the device's notices come before the failure detail. The exit code is 1 when the
  // mouse is connected and kExitNoMouse otherwise, so a script can tell a failed write from an
  // absent mouse.
  if (!outcome.ok()) {
    for (const mw::Notice& notice : outcome.device.notices) std::fprintf(stderr, "mwctl: note: %s\n", mw::EnglishText(notice).c_str());
    std::fprintf(stderr, "mwctl: apply failed: %s\n", outcome.device.detail.c_str());
    if (link->last_open_result() == mw::OpenResult::kNoPermission) {
      std::fprintf(stderr, "mwctl: the mouse is attached but this user may not open it\n");
      PrintPermissionFix(stderr, *core);
    }
    return link->connected() == mw::DeviceLink::kConnected ? 1 : mw::cli::kExitNoMouse;
  }
  // Notices are printed on success as well, followed by the transfer count and the elapsed
  // milliseconds.
  for (const mw::Notice& notice : outcome.device.notices) std::fprintf(stderr, "mwctl: note: %s\n", mw::EnglishText(notice).c_str());
  std::fprintf(stderr, "Done: %d transfers in %lld ms; the store is saved.\n", outcome.device.run.transfers,
               static_cast<long long>(ms.count()));
  return 0;
}


// A folder mwctl --dir may use without --create: one that holds a store (Data/) or the
// description of a mouse (Data.ini) a store is made beside.
bool IsStoreFolder(const std::filesystem::path& dir) {
  // Both checks share one error code; an error makes a check false, so a folder that cannot be
  // examined does not count as a store.
  std::error_code ec;
  return std::filesystem::is_directory(dir / "Data", ec) || std::filesystem::is_regular_file(dir / "Data.ini", ec);
}

// main, outside this namespace, calls Run before its definition, hence the declaration here.
int Run(const mw::cli::Invocation& inv);

// Standard output that could not be written (a full disk) fails the command: a script must not
// take a cut listing for a whole one. (A closed pipe ends the program by SIGPIPE, as usual.)
int Finish(int code) {
  // Either a failed flush or the stream's error flag counts. A success becomes kExitRefused, while
  // an earlier failure keeps its own code.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mwctl: cannot write standard output: %s\n", std::strerror(errno));
    return code == mw::cli::kExitOk ? mw::cli::kExitRefused : code;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  const mw::cli::Table& table = mw::cli::MwctlTable();
  const std::vector<std::string> raw(argv + 1, argv + argc);
  // With no arguments the general help goes to standard error with a usage exit, unlike `mwctl
  // help`, which prints to standard output and exits with kExitOk.
  if (raw.empty()) {
    std::fputs(mw::cli::HelpText(table, nullptr).c_str(), stderr);
    return mw::cli::kExitUsage;
  }
  // --version alone is answered before parsing, so it needs no entry in the command table.
  if (raw.size() == 1 && raw[0] == "--version") {
    std::printf("mwctl %s\n", MW_VERSION);
    return Finish(mw::cli::kExitOk);
  }
  const auto parsed = mw::cli::Parse(table, raw);
  if (!parsed) {
    std::fprintf(stderr, "mwctl: %s\n`mwctl help` lists the commands, `mwctl help COMMAND` tells more.\n",
                 parsed.error().c_str());
    return mw::cli::kExitUsage;
  }
  // Every parsed command's exit code passes through Finish, so a failed write to standard output
  // is never reported as success.
  return Finish(Run(*parsed));
}

namespace {

int Run(const mw::cli::Invocation& inv) {
  const mw::cli::Table& table = mw::cli::MwctlTable();
  if (inv.help) {
    std::fputs(mw::cli::HelpText(table, inv.command, inv.help_topic).c_str(), stdout);
    return mw::cli::kExitOk;
  }
  // The core's own busy wait is kept unless --wait replaces it.
  int wait_ms = AppCore::busy_wait_ms();
  if (const auto wait = inv.Value("--wait")) {
    int seconds = -1;
    const auto [end, ec] = std::from_chars(wait->data(), wait->data() + wait->size(), seconds);
    // from_chars must consume the whole text: "5s" stops at the "s" and is refused, and "-1"
    // parses but fails the range. The cap of 86400 s keeps seconds * 1000 inside int.
    if (ec != std::errc() || end != wait->data() + wait->size() || seconds < 0 || seconds > 86400) {
      std::fprintf(stderr, "mwctl: --wait takes whole seconds, 0..86400, not \"%s\"\n", wait->c_str());
      return mw::cli::kExitUsage;
    }
    wait_ms = seconds * 1000;
  }
  // The message states the wait in whole seconds, worked out from the final wait_ms.
  AppCore::SetBusyWait(wait_ms, [wait_s = wait_ms / 1000] {
    std::fprintf(stderr, "mwctl: the store is busy: another program is changing it; waiting up to %d s (--wait)\n", wait_s);
  });
  const std::string dir = inv.Value("--dir").value_or("");
  const std::string& command_path = inv.command->path;
  // These four commands work without a store, so the --dir checks below are skipped for them.
  const bool needs_store = command_path != "keys" && command_path != "functions" && command_path != "devices" &&
                           command_path != "doctor";
  if (!dir.empty() && needs_store) {
    // The status is asked for only its error: a missing Data folder is allowed (Data.ini or
    // --create may still make a store), but any other error, such as no permission, stops here,
    // before IsStoreFolder could report it as "not a store".
    std::error_code ec;
    (void)std::filesystem::status(std::filesystem::path(dir) / "Data", ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      std::fprintf(stderr, "mwctl: cannot look into %s: %s\n", dir.c_str(), ec.message().c_str());
      return mw::cli::kExitStore;
    }
  }
  if (!dir.empty() && needs_store && !inv.Has("--create") && !IsStoreFolder(dir)) {
    std::fprintf(stderr, "mwctl: %s is not a Mousewright store (it holds no Data folder and no Data.ini); --create makes a new store there\n",
                 dir.c_str());
    return mw::cli::kExitStore;
  }
  // The command table runs the commands it knows; it returns no value for those handled below.
  if (const auto code = mw::cli::RunCommand(inv, dir)) return *code;

  // The commands that run here take their words as before: the path, the arguments, the flags.
  std::vector<std::string> args;
  // The path is split on spaces and the arguments follow, so path "macro list" with no arguments
  // gives {"macro", "list"}, the two-word form that Library accepts as list.
  std::istringstream path(inv.command->path);
  for (std::string w; path >> w;) args.push_back(w);
  args.insert(args.end(), inv.arguments.begin(), inv.arguments.end());
  // --json becomes a plain trailing word, which is the form RunDoctor and RunDevices receive.
  if (inv.Has("--json")) args.emplace_back("--json");
  const std::string& command = args[0];
  if (command == "macro") return Library<mw::MacroRecord>(dir, args);
  if (command == "gun") return Library<mw::GunRecord>(dir, args);
  if (command == "doctor") return mw::RunDoctor(dir, args);
  if (command == "devices") return mw::RunDevices(dir, args);
  if (command == "status") return Status(dir);
  if (command == "apply") return Apply(dir, inv.Has("--trace"));
  // This is reached only by a command that is in the table but is handled neither there nor here.
  std::fprintf(stderr, "mwctl: %s is not handled\n", inv.command->path.c_str());
  return mw::cli::kExitUsage;
}

}  // namespace
