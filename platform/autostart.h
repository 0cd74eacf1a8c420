#pragma once
// Start at login through the desktop's XDG autostart folder: an entry
// <config>/autostart/<desktop id>.desktop runs the program when the user logs in. The entry
// itself is the setting: present means on, and an argument in its command line means the
// window starts hidden in the tray.
#include <filesystem>
#include <string>
#include <string_view>

#include "config/result.h"

namespace mw {

// $XDG_CONFIG_HOME/autostart/<desktop id>.desktop, else ~/.config/autostart/...; empty
// when neither is known.
std::filesystem::path AutostartEntryPath();

struct AutostartState {
  bool enabled = false;
  bool hidden = false;  // started in the tray
};

// What the entry says; a missing or unreadable entry is off.
AutostartState ReadAutostart(const std::filesystem::path& entry);

// Writes the entry for `program` (an absolute path), or removes it when `state.enabled` is
// false. A failure names the file.
Status WriteAutostart(const std::filesystem::path& entry, const std::filesystem::path& program, AutostartState state);

// One argument of an Exec line, quoted as desktop entries want it when it has to be.
std::string QuoteExecArgument(std::string_view argument);

}  // namespace mw
