#pragma once
// The user's settings file: "name=value" lines ($XDG_CONFIG_HOME/mousewright/settings.conf).
// Each setting is read and written on its own; lines the program does not know are kept.
#include <filesystem>
#include <string>
#include <string_view>

#include "config/result.h"

namespace mw::qt {

// $XDG_CONFIG_HOME/mousewright/settings.conf, else ~/.config/mousewright/settings.conf.
std::filesystem::path UserSettingsPath();

// The value of `name` (blanks around it trimmed); empty when unset, unreadable or too large.
// When a name appears twice the last one counts, as a person editing the file would expect.
std::string ReadSetting(const std::filesystem::path& file, std::string_view name);

// Sets `name` to `value`, or removes it when `value` is empty; every other line stays.
Status WriteSetting(const std::filesystem::path& file, std::string_view name, std::string_view value);

}  // namespace mw::qt
