/*
 * Profile operations on a ConfigStore. Each change to store.profiles or the current index is made
 * under store.mutex() and then written with SaveProfiles, whose status is returned. ImportProfile
 * reads a profile file and passes it through SanitizeForeignProfile, which applies
 * FitProfileToDevice and then clamps indices into range. It then gives the profile a unique name
 * and appends it. The Notice values from these steps tell the user what was changed.
 */
#include "config/profiles.h"

#include <algorithm>

#include "config/library_files.h"
#include "config/light_effects.h"
#include "config/report_rates.h"
#include "config/sensors.h"

namespace mw {

std::vector<Notice> FitProfileToDevice(ProfileRecord& p, const DeviceSettings& device) {
  std::vector<Notice> notices;
  // A profile whose eight DPI codes are all zero has no levels of its own. Only then, and only
  // with a sensor, the sensor's defaults fill both the codes and their spare copy.
  const bool no_levels = std::all_of(p.dpi_value.begin(), p.dpi_value.end(), [](std::int32_t c) { return c == 0; });
  if (no_levels && device.sensor) {
    p.dpi_value = DefaultDpiCodes(device.sensor);
    p.dpi_value_spare = p.dpi_value;
    std::string levels;
    for (std::int32_t code : p.dpi_value) {
      const std::string figure = DpiText(device.sensor, code);
      // Each level is shown as DpiText's figure, or as the raw code when that is empty, and the
      // levels are joined by ", ".
      levels += (levels.empty() ? "" : ", ") + (figure.empty() ? std::to_string(code) : figure);
    }
    notices.push_back({"import_dpi_defaults_text", {levels}});
  }
  // Runs whether or not defaults were filled in above.
  ClampDpiCodes(device.sensor, p.dpi_value);
  p.lift_off_distance = LiftOffEntry(device, p.lift_off_distance);
  return notices;
}

std::vector<Notice> SanitizeForeignProfile(ProfileRecord& p, const DeviceSettings& device) {
  std::vector<Notice> notices = FitProfileToDevice(p, device);
  // Indices read from another file are forced into their tables' ranges, so a dpi_index of 9
  // becomes 7 and -3 becomes 0.
  p.dpi_index = std::clamp(p.dpi_index, 0, 7);
  p.report_rate_index = std::clamp(p.report_rate_index, 0, static_cast<int>(ReportRateTable().size()) - 1);
  p.button_mode = std::clamp(p.button_mode, 0, 1);
  // The uint8_t clamp turns a count of 0 into 1 and 200 into 8.
  p.dpi_count = std::clamp<std::uint8_t>(p.dpi_count, 1, 8);
  p.light_mode = std::clamp(p.light_mode, 0, static_cast<int>(LightEffectTable().size()) - 1);
  p.light_color_mode = std::clamp(p.light_color_mode, 0, 1);
  ClampCounts(p);
  for (ButtonBinding& b : p.buttons) {
    // Macro and gun indices are set to -1 on every binding, so no binding refers by position to
    // this store's library.
    b.macro_index = -1;
    b.gun_index = -1;
  }
  return notices;
}

Result<int> AddProfile(ConfigStore& store) {
  ProfileRecord profile = store.profile_template;
  SetText(profile.name, store.NextProfileName());
  {
    std::lock_guard lock(store.mutex());
    store.profiles.push_back(profile);
  }
  if (Status saved = store.SaveProfiles(); !saved) return Error{saved.error()};
  return static_cast<int>(store.profiles.size()) - 1;
}

Status RenameProfile(ConfigStore& store, int index, std::u16string_view name) {
  if (index < 0 || static_cast<std::size_t>(index) >= store.profiles.size()) return Error{"there is no such profile"};
  // A name that is empty after Truncated is refused.
  const std::u16string wanted = Truncated(name);
  if (wanted.empty()) return Error{"a profile needs a name"};
  // The clash check ignores case and skips the profile itself, so changing only the case of its
  // own name is allowed.
  for (std::size_t i = 0; i < store.profiles.size(); ++i)
    if (static_cast<int>(i) != index && EqualsNoCase(GetText(store.profiles[i].name), wanted))
      return Error{"another profile is called " + ToUtf8(wanted)};
  {
    std::lock_guard lock(store.mutex());
    SetText(store.profiles[static_cast<std::size_t>(index)].name, wanted);
  }
  return store.SaveProfiles();
}

Status DeleteProfile(ConfigStore& store, int index) {
  // Deletion is refused below two profiles, so it never leaves the list empty.
  if (store.profiles.size() < 2) return Error{"the last profile cannot be deleted"};
  if (index < 0 || static_cast<std::size_t>(index) >= store.profiles.size()) return Error{"there is no such profile"};
  {
    std::lock_guard lock(store.mutex());
    store.profiles.erase(store.profiles.begin() + index);
    const int current = store.current_profile();
    // The current index moves down when an earlier profile goes, or when the current one was the
    // last. With three profiles and current 2, deleting 2 leaves current 1. Deleting the current
    // profile in the middle leaves the index on the profile that followed it.
    if (current > index || current >= static_cast<int>(store.profiles.size())) store.app_state.current_profile = current - 1;
  }
  return store.SaveProfiles();
}

void ResetCurrentProfile(ConfigStore& store) {
  store.EditCurrentProfile([&](ProfileRecord& p) {
    // The name is kept aside first, because assigning the template overwrites it.
    const TextField name = p.name;
    p = store.profile_template;
    SetText(p.name, GetText(name));
  });
}

Result<int> ImportProfile(ConfigStore& store, const std::filesystem::path& path, std::vector<Notice>* notices) {
  auto read = ReadProfileFile(path);
  if (!read) return Error{read.error()};
  ProfileRecord profile = *read;
  const std::vector<Notice> fitted = SanitizeForeignProfile(profile, store.device);
  const std::u16string base = GetText(profile.name);
  // The file's stored name is used when it has one, otherwise the file's base name, and the result
  // is made unique against existing profile names.
  SetText(profile.name, UniqueName(base.empty() ? BaseNameOf(path) : base,
                                   [&](std::u16string_view n) { return store.ProfileNameExists(n); }));
  {
    std::lock_guard lock(store.mutex());
    store.profiles.push_back(profile);
  }
  // Saved at once: nothing is saved at exit, so an unsaved import would be lost.
  if (Status saved = store.SaveProfiles(); !saved) {
    std::lock_guard lock(store.mutex());
    // The appended profile is taken back out so that memory matches what was saved.
    store.profiles.pop_back();
    return Error{saved.error()};
  }
  // Notices reach the caller only on success, and only when a pointer is given.
  if (notices) notices->insert(notices->end(), fitted.begin(), fitted.end());
  return static_cast<int>(store.profiles.size()) - 1;
}

Status ExportProfile(const ConfigStore& store, int index, const std::filesystem::path& path) {
  if (index < 0 || static_cast<std::size_t>(index) >= store.profiles.size()) return Error{"there is no such profile"};
  return WriteProfileFile(path, store.profiles[static_cast<std::size_t>(index)]);
}

}  // namespace mw
