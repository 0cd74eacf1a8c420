/*
 * Builds a list of device models from the .ini files of a user folder and an installed folder,
 * then picks the device settings the program runs with. DeviceDatabaseDirsFor decides the two
 * folders, LoadDeviceDatabase reads the user folder first so that its models take precedence, and
 * ChooseDevice takes the first usable source: a Data.ini at the store location, a model matching
 * an attached device, the database's first model, or settings marked missing. Problems are
 * collected as strings in the database or in the chosen settings rather than raised.
 */
#include "catalogue/device_database.h"

#include <algorithm>
#include <cstdlib>

#include "config/store_files.h"

namespace mw {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDefault = "Default";

// A missing or unreadable folder only sets ec and yields no files, and an entry whose type cannot
// be read is skipped.
std::vector<fs::path> ModelFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    std::error_code type_ec;
    if (e.path().extension() == ".ini" && e.is_regular_file(type_ec)) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());  // a stable order, whatever the folder's
  return files;
}

DeviceModel ReadModel(const fs::path& file, const IniFile& ini, bool from_user) {
  DeviceModel model;
  model.file = file;
  model.from_user = from_user;
  // The Name key falls back to the file's stem, so a nameless mouse.ini is listed as "mouse".
  model.name = ini.GetString(kDefault, "Name", file.stem().string());
  model.settings = ReadDeviceSettings(ini);
  return model;
}

}  // namespace

const DeviceModel* DeviceDatabase::Find(DeviceIds ids) const {
  // Linear search returning the first match, so whichever model was pushed first for a pair of ids
  // is the one found.
  const auto it = std::find_if(models.begin(), models.end(), [&](const DeviceModel& m) { return m.ids() == ids; });
  return it == models.end() ? nullptr : &*it;
}

DeviceDatabaseDirs DeviceDatabaseDirsFor(const fs::path& exe_dir, const std::string& xdg_config_home,
                                         const std::string& home) {
  // dirs.user stays empty when neither variable is usable, and LoadDeviceDatabase then skips it.
  DeviceDatabaseDirs dirs;
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
  if (!xdg_config_home.empty() && fs::path(xdg_config_home).is_absolute())
    dirs.user = fs::path(xdg_config_home) / "mousewright" / "devices";
  else if (!home.empty())
    dirs.user = fs::path(home) / ".config" / "mousewright" / "devices";
  const fs::path beside = exe_dir / "devices";
  std::error_code ec;
  // A failed check counts as no folder, so an exe in /usr/bin without a devices folder beside it
  // falls back to /usr/share/mousewright/devices.
  dirs.installed = fs::is_directory(beside, ec) ? beside : exe_dir.parent_path() / "share" / "mousewright" / "devices";
  return dirs;
}

DeviceDatabaseDirs DeviceDatabaseDirsFromEnvironment(const fs::path& exe_dir) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // An unset variable is treated exactly like one set to an empty string.
  return DeviceDatabaseDirsFor(exe_dir, xdg ? xdg : "", home ? home : "");
}

DeviceDatabase LoadDeviceDatabase(const DeviceDatabaseDirs& dirs) {
  DeviceDatabase db;
  // The user folder comes first, so when an installed file repeats a user model's ids, db.Find
  // returns the user's model and the installed one is dropped.
  for (const auto& [dir, from_user] : {std::pair{dirs.user, true}, std::pair{dirs.installed, false}}) {
    if (dir.empty()) continue;
    for (const fs::path& file : ModelFiles(dir)) {
      const IniFile ini = IniFile::Load(file);
      // Both keys must be present; a file lacking either is reported and never becomes a model.
      if (!ini.Find(kDefault, "VID") || !ini.Find(kDefault, "PID")) {
        db.problems.push_back(file.string() + " names no VID and PID; it is not used");
        continue;
      }
      DeviceModel model = ReadModel(file, ini, from_user);
      if (const DeviceModel* known = db.Find(model.ids())) {
        // The user's file replaces the installed one quietly; two files of one folder clash.
        if (known->from_user == from_user)
          db.problems.push_back(file.string() + " has the ids of " + known->file.string() + "; it is not used");
        // from_user can differ only when the known model is the user's and this file is installed,
        // which is the quiet case.
        continue;
      }
      db.models.push_back(std::move(model));
    }
  }
  return db;
}

ChosenDevice ChooseDevice(const StoreLocation& location, const DeviceDatabase& database,
                          std::span<const DeviceIds> attached) {
  ChosenDevice chosen;
  std::error_code ec;
  // symlink_status does not follow links, so anything at the path, even a dangling link, takes
  // this branch; an error from the status call falls through to the database instead.
  if (fs::symlink_status(location.ini_path, ec).type() != fs::file_type::not_found && !ec) {
    chosen.source = ChosenDevice::Source::kPortableIni;
    chosen.file = location.ini_path;
    // A Data.ini that is there but cannot be read (no permission, a FIFO, a folder) is said,
    // never taken for an empty one.
    auto read = ReadWholeFile(location.ini_path);
    if (!read || !read->exists) {
      chosen.name = location.ini_path.filename().string();
      // A successful read that reports no file means the link points nowhere; a failed read passes
      // its own error text on.
      chosen.settings = UnreadableDeviceSettings(read ? location.ini_path.string() + " is a dangling link" : read.error());
      return chosen;
    }
    const IniFile ini = IniFile::FromText(
        std::string_view(reinterpret_cast<const char*>(read->bytes.data()), read->bytes.size()));
    chosen.source = ChosenDevice::Source::kPortableIni;
    chosen.name = ini.GetString(kDefault, "Name", location.ini_path.filename().string());
    chosen.file = location.ini_path;
    chosen.settings = ReadDeviceSettings(ini);
    return chosen;
  }
  const DeviceModel* model = nullptr;
  for (const DeviceIds& ids : attached)
    if ((model = database.Find(ids))) break;
  // The source is decided before the fallback, so taking the first model below is recorded as
  // kDefaultModel.
  chosen.source = model ? ChosenDevice::Source::kAttachedModel : ChosenDevice::Source::kDefaultModel;
  if (!model && !database.models.empty()) model = &database.models.front();
  if (!model) {
    chosen.source = ChosenDevice::Source::kNone;
    chosen.settings = MissingDeviceSettings();
    return chosen;
  }
  chosen.name = model->name;
  chosen.file = model->file;
  chosen.settings = model->settings;
  return chosen;
}

std::string DescribeSource(const ChosenDevice& chosen) {
  switch (chosen.source) {
    case ChosenDevice::Source::kPortableIni: return "the Data.ini beside the program";
    case ChosenDevice::Source::kAttachedModel: return "the device database (attached model)";
    case ChosenDevice::Source::kDefaultModel: return "the device database (no known model attached; the first one)";
    case ChosenDevice::Source::kNone: return "nothing: no Data.ini and no device description was found";
  }
  // Reached only for a source value outside the four enumerators.
  return {};
}

}  // namespace mw
