/*
 * Keeps the store's list of profiles. Each change to the list is a closure handed to
 * ConfigStore::Commit, together with the bits of the store files it touches. The closure finds its
 * target again by name and position on the list it is given, because that list may differ from the
 * one the caller saw. A refusal decided inside a closure is kept in a local Status and reported
 * after the commit; a failed commit's own error comes first. Imported profiles are fitted to the
 * connected mouse and lose their library links before being named uniquely inside the commit.
 */
#include "store/profiles.h"
#include "store/config_store.h"

#include "catalogue/settings_catalogue.h"

#include <algorithm>

#include "store/library_files.h"
#include "catalogue/light_effects.h"
#include "catalogue/report_rates.h"
#include "catalogue/sensors.h"

namespace mw {

// Only the case of no levels at all is replaced and reported. Codes that are merely out of range
// are clamped below without a notice, and the sensor's defaults pass through the same clamp.
std::vector<Notice> FitProfileToDevice(ProfileRecord& p, const DeviceSettings& device) {
  std::vector<Notice> notices;
  const bool no_levels = std::all_of(p.dpi_value.begin(), p.dpi_value.end(), [](std::int32_t c) { return c == 0; });
  if (no_levels && device.sensor) {
    p.dpi_value = DefaultDpiCodes(device.sensor);
    // The spare set is made equal, so both sets start from the sensor's defaults.
    p.dpi_value_spare = p.dpi_value;
    std::string levels;
    for (std::int32_t code : p.dpi_value) {
      const std::string figure = DpiText(device.sensor, code);
      // Each level is shown as the sensor's DPI text, or as its raw code when there is no text for
      // it; three levels with texts 400, 800 and 1600 give the argument "400, 800, 1600".
      levels += (levels.empty() ? "" : ", ") + (figure.empty() ? std::to_string(code) : figure);
    }
    notices.push_back({"import_dpi_defaults_text", {levels}});
  }
  ClampDpiCodes(device.sensor, p.dpi_value);
  p.lift_off_distance = LiftOffEntry(device, p.lift_off_distance);
  return notices;
}

// Index fields are clamped to the tables this build knows, so a file from elsewhere cannot point
// past them: a report_rate_index of 9 with a table of 4 rates becomes 3.
std::vector<Notice> SanitizeForeignProfile(ProfileRecord& p, const DeviceSettings& device) {
  std::vector<Notice> notices = FitProfileToDevice(p, device);
  p.dpi_index = std::clamp(p.dpi_index, 0, static_cast<std::int32_t>(kDpiLevels) - 1);
  p.report_rate_index = std::clamp(p.report_rate_index, 0, static_cast<int>(ReportRateTable().size()) - 1);
  p.button_mode = std::clamp(p.button_mode, 0, 1);
  // A file saying 0 levels still leaves one level active.
  p.dpi_count = std::clamp<std::uint8_t>(p.dpi_count, 1, static_cast<std::uint8_t>(kDpiLevels));
  p.light_mode = std::clamp(p.light_mode, 0, static_cast<int>(LightEffectTable().size()) - 1);
  p.light_color_mode = std::clamp(p.light_color_mode, 0, 1);
  // Every number the catalogue declares into its range, as the window's sliders and mwctl take it.
  for (const NumberSetting& s : NumberSettings()) s.set(p, std::clamp(s.get(p), s.low, s.high));
  ClampCounts(p);
  // These positions refer to the libraries of wherever the file came from; left as they are, they
  // would point at unrelated items here.
  for (ButtonBinding& b : p.buttons) {
    b.macro_index = -1;
    b.gun_index = -1;
  }
  return notices;
}

namespace {

// The position of the profile called `name` once a commit is done, or the commit's error.
Result<int> PositionAfter(const ConfigStore& store, Status committed, const std::u16string& name) {
  // The position is looked up by name, ignoring case, on the list the commit left in memory; a
  // failed commit's error is passed through.
  if (!committed) return Error{committed.error()};
  for (std::size_t i = 0; i < store.profiles.size(); ++i)
    if (EqualsNoCase(GetText(store.profiles[i].name), name)) return static_cast<int>(i);
  return Error{"the profile " + ToUtf8(name) + " is gone"};
}

}  // namespace

Result<int> AddProfile(ConfigStore& store, std::u16string_view wanted) {
  // The name is shortened first, so the uniqueness test and the stored name agree.
  std::u16string name = Truncated(wanted);
  Status refused;
  Status added = store.Commit(kProfilesFileBit, [&](ConfigStore& s) {
    // A given name is refused when taken; the closure then returns without touching the list.
    if (!name.empty() && s.ProfileNameExists(name)) return void(refused = Error{"another profile is called " + ToUtf8(name)});
    ProfileRecord profile = s.profile_template;
    if (wanted.empty()) name = s.NextProfileName();  // chosen on the list as stored now: never taken twice
    SetText(profile.name, name);
    s.profiles.push_back(profile);
  });
  // The commit went through but the closure refused, so the refusal is the result. A failed commit
  // falls through to PositionAfter, which returns its error.
  if (added && !refused) return Error{refused.error()};
  return PositionAfter(store, added, name);
}

Status RenameProfile(ConfigStore& store, int index, std::u16string_view name) {
  if (index < 0 || static_cast<std::size_t>(index) >= store.profiles.size()) return Error{"there is no such profile"};
  const std::u16string wanted = Truncated(name);
  if (wanted.empty()) return Error{"a profile needs a name"};
  // Index and old name come from memory; inside the commit FindProfile locates the same profile on
  // the list as stored, where it may have moved.
  const std::u16string old = GetText(store.profiles[static_cast<std::size_t>(index)].name);
  Status refused;
  Status committed = store.Commit(kProfilesFileBit, [&](ConfigStore& s) {
    ProfileRecord* profile = s.FindProfile(old, index);
    if (!profile) return void(refused = Error{"the profile " + ToUtf8(old) + " is gone"});
    // The profile itself is skipped, so a change of letter case alone, "Work" to "work", is
    // allowed.
    for (const ProfileRecord& other : s.profiles)
      if (&other != profile && EqualsNoCase(GetText(other.name), wanted))
        return void(refused = Error{"another profile is called " + ToUtf8(wanted)});
    SetText(profile->name, wanted);
  });
  // A failed commit wins; otherwise the closure's refusal, which is empty when the rename went
  // through.
  return committed ? refused : committed;
}

Status DeleteProfile(ConfigStore& store, int index) {
  // Checked here for a quick answer and again inside the commit, where the list on disk may
  // already have shrunk.
  if (store.profiles.size() < 2) return Error{"the last profile cannot be deleted"};
  if (index < 0 || static_cast<std::size_t>(index) >= store.profiles.size()) return Error{"there is no such profile"};
  const std::u16string old = GetText(store.profiles[static_cast<std::size_t>(index)].name);
  Status refused;
  // The app state is saved too, because the current index may shift.
  Status committed = store.Commit(kProfilesFileBit | kAppStateFileBit, [&](ConfigStore& s) {
    if (s.profiles.size() < 2) return void(refused = Error{"the last profile cannot be deleted"});
    ProfileRecord* profile = s.FindProfile(old, index);
    if (!profile) return;  // already gone
    const int at = static_cast<int>(profile - s.profiles.data());
    s.profiles.erase(s.profiles.begin() + at);
    const int current = s.current_profile();
    // The current index keeps to its profile. With A, B, C and C current (2), deleting A (at 0)
    // makes it 1. Deleting C itself (at 2 of 3) makes it 2 >= size 2, so it moves to 1, the new
    // last; deleting a current profile that was not last leaves the index on the one that
    // followed.
    if (current > at || current >= static_cast<int>(s.profiles.size())) s.app_state.current_profile = current - 1;
  });
  return committed ? refused : committed;
}

Status SelectProfile(ConfigStore& store, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= store.profiles.size()) return Error{"there is no such profile"};
  const std::u16string name = GetText(store.profiles[static_cast<std::size_t>(index)].name);
  Status refused;
  // Only the app-state file is saved; the list is unchanged.
  Status committed = store.Commit(kAppStateFileBit, [&](ConfigStore& s) {
    ProfileRecord* profile = s.FindProfile(name, index);
    if (!profile) return void(refused = Error{"the profile " + ToUtf8(name) + " is gone"});
    s.SelectProfile(static_cast<int>(profile - s.profiles.data()));
  });
  return committed ? refused : committed;
}

void ResetToTemplate(ProfileRecord& profile, const ProfileRecord& template_profile) {
  // The name is copied out before the assignment overwrites the whole record, name field included.
  const TextField name = profile.name;
  profile = template_profile;
  SetText(profile.name, GetText(name));
}

void ResetCurrentProfile(ConfigStore& store) {
  // The template is captured by value, so the staged edit does not depend on the store's template
  // later.
  store.EditCurrentProfile([template_profile = store.profile_template](ProfileRecord& p) { ResetToTemplate(p, template_profile); });
}

Result<int> ImportProfile(ConfigStore& store, const std::filesystem::path& path, std::vector<Notice>* notices,
                          const std::function<void(ConfigStore&, ProfileRecord&)>& adopt) {
  auto read = ReadProfileFile(path);
  if (!read) return Error{read.error()};
  ProfileRecord profile = *read;
  const std::vector<Notice> fitted = SanitizeForeignProfile(profile, store.device);
  const std::u16string stored = GetText(profile.name);
  // A profile stored without a name is named after the file's base name.
  const std::u16string base = stored.empty() ? BaseNameOf(path) : stored;
  // Filled inside the commit and read by PositionAfter afterwards. With adopt, the macro and gun
  // files are saved as well, since the callback may change the libraries.
  std::u16string name;
  // The unique name is chosen under the store lock, on the list as it is on disk now.
  Status imported = store.Commit(kProfilesFileBit | (adopt ? kMacrosFileBit | kGunsFileBit : 0u), [&](ConfigStore& s) {
    name = UniqueName(base, [&](std::u16string_view n) { return s.ProfileNameExists(n); });
    SetText(profile.name, name);
    ProfileRecord adopted = profile;  // a commit tried again starts from the file's profile
    if (adopt) adopt(s, adopted);
    s.profiles.push_back(adopted);
  });
  // Fitting notices are passed on only when the import was saved.
  if (imported && notices) notices->insert(notices->end(), fitted.begin(), fitted.end());
  return PositionAfter(store, imported, name);
}

Status ExportProfile(const ConfigStore& store, int index, const std::filesystem::path& path) {
  if (index < 0 || static_cast<std::size_t>(index) >= store.profiles.size()) return Error{"there is no such profile"};
  // Written from memory as it stands; nothing is committed.
  return WriteProfileFile(path, store.profiles[static_cast<std::size_t>(index)]);
}

}  // namespace mw
