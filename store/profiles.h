#pragma once
// Keeping several profiles: add, rename, delete, select, reset, import and export. Every change
// that alters the list is a commit: made under the store lock on the list as it is on disk
// now, and saved at once; when the save fails, memory is what is on disk.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/device_settings.h"
#include "store/record_list.h"
#include "store/store_types.h"
#include "config/notice.h"
#include "config/result.h"

namespace mw {

class ConfigStore;

// Brings what a profile from elsewhere (an import, the template) says about the mouse into
// what this mouse takes: no DPI levels at all (every code 0) become the sensor's default
// levels, other codes are brought into the sensor's range, a lift-off distance into the
// device's range. What was replaced is returned for the user.
std::vector<Notice> FitProfileToDevice(ProfileRecord& profile, const DeviceSettings& device);

// FitProfileToDevice, then the DPI, rate, mode and lighting indexes into range; its library
// links point into another library, so they are cleared (the bindings keep their copies).
std::vector<Notice> SanitizeForeignProfile(ProfileRecord& profile, const DeviceSettings& device);

// A copy of the template named by the profile naming rule, appended and saved. Its position.
// A profile with the template's settings, called `name` (refused when taken), or with the
// next free name when `name` is empty: one transaction.
Result<int> AddProfile(ConfigStore& store, std::u16string_view name = {});
// Refuses an empty name or one another profile has (ignoring case); the name is kept to 49.
Status RenameProfile(ConfigStore& store, int index, std::u16string_view name);
// The last profile cannot be deleted. The current profile follows the list.
Status DeleteProfile(ConfigStore& store, int index);
// Makes the profile current and saves that.
Status SelectProfile(ConfigStore& store, int index);
// What a reset makes of a profile: the template under the profile's own name.
void ResetToTemplate(ProfileRecord& profile, const ProfileRecord& template_profile);
// The current profile reset (a staged edit).
void ResetCurrentProfile(ConfigStore& store);
// Appends the profile of a .pbin file under a unique name and saves. Its position; what had
// to be replaced to fit the mouse is added to `notices`.
// `adopt` runs inside the commit on the profile about to be added (the core links its buttons'
// macros and patterns to the library there).
Result<int> ImportProfile(ConfigStore& store, const std::filesystem::path& path, std::vector<Notice>* notices = nullptr,
                          const std::function<void(ConfigStore&, ProfileRecord&)>& adopt = {});
Status ExportProfile(const ConfigStore& store, int index, const std::filesystem::path& path);

}  // namespace mw
