#include "config/config_store.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstring>

#include "config/functions.h"
#include "config/profile_defaults.h"
#include "config/profiles.h"

namespace mw {
namespace fs = std::filesystem;
namespace {

template <class Rec>
[[maybe_unused]] std::vector<std::uint8_t> EncodeList(const std::vector<Rec>& list) {
  std::vector<std::uint8_t> bytes(list.size() * Rec::kSize);
  for (std::size_t i = 0; i < list.size(); ++i)
    Encode(list[i], std::span<std::uint8_t, Rec::kSize>(bytes.data() + i * Rec::kSize, Rec::kSize));
  return bytes;
}

template <class Rec>
const Rec* ItemAt(const std::vector<Rec>& list, int position) {
  if (position < 0 || list.empty()) return nullptr;
  assert(static_cast<std::size_t>(position) < list.size() && "library position past the end");
  if (static_cast<std::size_t>(position) >= list.size()) return nullptr;
  return &list[static_cast<std::size_t>(position)];
}

// Keeps the damaged original beside the store so a repair never loses it.
Status KeepAside(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  const fs::path bad = path.string() + ".bad";
  fs::remove(bad, ec);
  if (::link(path.c_str(), bad.c_str()) == 0) return {};
  fs::copy_file(path, bad, fs::copy_options::overwrite_existing, ec);
  if (ec) return Error{"cannot keep the damaged " + path.string() + " aside: " + ec.message()};
  return {};
}

// The walk shared by macro and gun bindings: `link` selects the binding's index field.
template <class Visit>
bool ForEachLinkedBinding(std::vector<ProfileRecord>& profiles, std::int32_t ButtonBinding::*link, int position,
                          int current, Visit&& visit) {
  bool touched = false;
  for (std::size_t k = 0; k < profiles.size(); ++k) {
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      ButtonBinding& b = profiles[k].buttons[s];
      if (b.*link != position) continue;
      visit(b, s);
      if (static_cast<int>(k) == current) touched = true;
    }
  }
  return touched;
}

template <class Rec>
bool RemoveItem(std::vector<Rec>& list, std::vector<ProfileRecord>& profiles, std::int32_t ButtonBinding::*link,
                std::uint8_t function, int position, int current) {
  if (position < 0 || static_cast<std::size_t>(position) >= list.size()) return false;
  bool touched = false;
  for (std::size_t k = 0; k < profiles.size(); ++k) {
    for (std::size_t s = 0; s < kButtonSlots; ++s) {
      ButtonBinding& b = profiles[k].buttons[s];
      if (b.*link == position) {
        // Only a button that plays the item changes function; a stale link is just dropped.
        if (b.function == function) {
          b.function = SlotDefaultFunction(s);
          if (static_cast<int>(k) == current) touched = true;
        }
        b.*link = -1;
      } else if (b.*link > position) {
        b.*link -= 1;
      }
    }
  }
  list.erase(list.begin() + position);
  return touched;
}

}  // namespace

ConfigStore::ConfigStore(fs::path data_dir, DeviceSettings settings)
    : device(std::move(settings)), data_dir_(std::move(data_dir)) {}

// ---------------------------------------------------------------- store files

std::vector<std::string> ConfigStore::LoadAppState() {
  std::vector<std::string> warnings;
  const fs::path path = FilePath(kAppStateFile);
  RemoveStaleTemporaries(path);
  app_state = AppState{};
  auto read = ReadWholeFile(path);
  if (!read) {
    warnings.push_back(read.error());
    keep_aside_.push_back(kAppStateFile);
  } else if (!read->exists) {
    if (Status saved = SaveAppState(); !saved) warnings.push_back(saved.error());
  } else {
    if (read->bytes.size() >= AppState::kSize)
      app_state = Decode<AppState>(std::span<const std::uint8_t, AppState::kSize>(read->bytes.data(), AppState::kSize));
    if (read->bytes.size() != AppState::kSize) {
      warnings.push_back(path.string() + " has " + std::to_string(read->bytes.size()) + " bytes instead of 8; " +
                         "the original is kept as " + path.filename().string() + ".bad");
      keep_aside_.push_back(kAppStateFile);
    }
  }
  return warnings;
}

template <class Rec>
void ConfigStore::LoadList(const char* file, std::vector<Rec>& list, std::vector<std::string>& warnings) {
  const fs::path path = FilePath(file);
  RemoveStaleTemporaries(path);
  list.clear();
  std::vector<std::uint8_t> encoded;  // only for hosts whose memory layout differs from the file's
  auto read = ReadFileInto(path, [&](std::uintmax_t size) {
    const std::size_t count = size / Rec::kSize;
    if constexpr (kLayoutIsNative) {
      list.resize(count);
      return std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(list.data()), count * Rec::kSize);
    } else {
      encoded.resize(count * Rec::kSize);
      return std::span<std::uint8_t>(encoded);
    }
  });
  if (!read) {
    list.clear();
    warnings.push_back(read.error() + "; the file is kept as " + path.filename().string() + ".bad");
    keep_aside_.push_back(file);
    return;
  }
  if (!read->has_value()) return;  // missing: an empty list
  const std::uintmax_t size = **read;
  if constexpr (!kLayoutIsNative) {
    for (std::size_t i = 0; i < encoded.size() / Rec::kSize; ++i)
      list.push_back(Decode<Rec>(std::span<const std::uint8_t, Rec::kSize>(encoded.data() + i * Rec::kSize, Rec::kSize)));
  }
  bool clamped = false;
  for (Rec& record : list) clamped |= ClampCounts(record);
  if (const std::uintmax_t tail = size % Rec::kSize; tail != 0) {
    warnings.push_back(path.string() + " ends in " + std::to_string(tail) + " bytes of an incomplete record; " +
                       std::to_string(list.size()) + " whole records were loaded and the original is kept as " +
                       path.filename().string() + ".bad");
    keep_aside_.push_back(file);
  } else if (clamped) {
    warnings.push_back(path.string() + " holds counts beyond their records' room; they were clamped and the " +
                       "original is kept as " + path.filename().string() + ".bad");
    keep_aside_.push_back(file);
  }
}

std::vector<std::string> ConfigStore::LoadAll() {
  std::vector<std::string> warnings;
  LoadList(kProfilesFile, profiles, warnings);
  if (profiles.empty()) {
    if (Status created = CreateDefaultProfile(); !created) warnings.push_back(created.error());
  }
  LoadList(kMacrosFile, macros, warnings);
  LoadList(kGunsFile, guns, warnings);
  RepairCurrentProfile(warnings);
  return warnings;
}

void ConfigStore::RepairCurrentProfile(std::vector<std::string>& warnings) {
  if (profiles.empty()) {
    if (Status created = CreateDefaultProfile(); !created) warnings.push_back(created.error());
  }
  const int count = static_cast<int>(profiles.size());
  if (app_state.current_profile >= 0 && app_state.current_profile < count) return;
  warnings.push_back("current profile " + std::to_string(app_state.current_profile) + " does not exist; the first " +
                     "profile is selected");
  app_state.current_profile = 0;
  if (Status saved = SaveAppState(); !saved) warnings.push_back(saved.error());
}

std::vector<std::string> ConfigStore::LoadTemplate(const fs::path& pbin) {
  profile_template = ProfileRecord{};
  auto read = ReadWholeFile(pbin);
  if (!read) return {read.error()};
  if (!read->exists) {
    // Without a template new profiles still need buttons and DPI levels: the built-in defaults.
    BuildDefaultProfile(profile_template, device);
    SetText(profile_template.name, u"Default");
    return {"template profile " + pbin.string() + " is missing; new profiles get the built-in defaults"};
  }
  std::vector<std::uint8_t> bytes = std::move(read->bytes);
  const bool short_file = bytes.size() < ProfileRecord::kSize;
  bytes.resize(ProfileRecord::kSize, 0);
  profile_template = Decode<ProfileRecord>(std::span<const std::uint8_t, ProfileRecord::kSize>(bytes.data(), bytes.size()));
  ClampCounts(profile_template);
  // The template may have been made for another model of the database.
  FitProfileToDevice(profile_template, device);
  if (short_file) return {"template profile " + pbin.string() + " is shorter than a profile; the rest is zero"};
  return {};
}

Status ConfigStore::SaveFile(const char* file, std::span<const std::uint8_t> bytes) {
  const fs::path path = FilePath(file);
  if (Status made = EnsureDirectory(data_dir_); !made) return made;
  const auto aside = std::find(keep_aside_.begin(), keep_aside_.end(), file);
  if (aside != keep_aside_.end()) {
    if (Status kept = KeepAside(path); !kept) return kept;
  }
  Status written = WriteFileAtomically(path, bytes, before_replace_hook);
  if (written && aside != keep_aside_.end()) keep_aside_.erase(aside);
  return written;
}

template <class Rec>
Status ConfigStore::SaveList(const char* file, const std::vector<Rec>& list) {
  if constexpr (kLayoutIsNative)
    return SaveFile(file, std::span(reinterpret_cast<const std::uint8_t*>(list.data()), list.size() * Rec::kSize));
  else
    return SaveFile(file, EncodeList(list));
}

Status ConfigStore::SaveAppState() { return SaveFile(kAppStateFile, EncodeToBytes(app_state)); }

Status ConfigStore::SaveProfiles() {
  std::vector<ProfileRecord> copy;
  {
    std::lock_guard lock(mutex_);  // the apply worker saves while the UI may edit
    copy = profiles;
  }
  return SaveList(kProfilesFile, copy);
}

Status ConfigStore::SaveMacros() { return SaveList(kMacrosFile, macros); }
Status ConfigStore::SaveGuns() { return SaveList(kGunsFile, guns); }

// ---------------------------------------------------------------- current profile

ProfileRecord& ConfigStore::CurrentProfile() {
  if (profiles.empty()) {
    assert(false && "no profile loaded");
    profiles.emplace_back();
    BuildDefaultProfile(profiles.back(), device);
  }
  if (app_state.current_profile < 0 || static_cast<std::size_t>(app_state.current_profile) >= profiles.size())
    app_state.current_profile = 0;
  return profiles[static_cast<std::size_t>(app_state.current_profile)];
}

const ProfileRecord& ConfigStore::CurrentProfile() const {
  assert(!profiles.empty());
  const auto index = static_cast<std::size_t>(app_state.current_profile);
  return index < profiles.size() ? profiles[index] : profiles.front();
}

void ConfigStore::SelectProfile(int index) {
  assert(index >= 0 && static_cast<std::size_t>(index) < profiles.size());
  if (index < 0 || static_cast<std::size_t>(index) >= profiles.size()) return;
  app_state.current_profile = index;
}

ProfileRecord ConfigStore::SnapshotCurrentProfile() const {
  std::lock_guard lock(mutex_);
  return CurrentProfile();
}

// ---------------------------------------------------------------- positions and names

MacroRecord* ConfigStore::MacroAt(int position) { return const_cast<MacroRecord*>(ItemAt(macros, position)); }
const MacroRecord* ConfigStore::MacroAt(int position) const { return ItemAt(macros, position); }
GunRecord* ConfigStore::GunAt(int position) { return const_cast<GunRecord*>(ItemAt(guns, position)); }
const GunRecord* ConfigStore::GunAt(int position) const { return ItemAt(guns, position); }

bool ConfigStore::ProfileNameExists(std::u16string_view name) const {
  return std::any_of(profiles.begin(), profiles.end(),
                     [name](const ProfileRecord& p) { return EqualsNoCase(GetText(p.name), name); });
}

template <class Rec>
bool ConfigStore::NameInList(const std::vector<Rec>& list, std::u16string_view folder) {
  return std::any_of(list.begin(), list.end(), [folder](const Rec& r) { return EqualsNoCase(GetText(r.folder), folder); });
}

template <class Rec>
bool ConfigStore::PairInList(const std::vector<Rec>& list, std::u16string_view folder, std::u16string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const Rec& r) {
    return EqualsNoCase(GetText(r.folder), folder) && EqualsNoCase(GetText(r.name), name);
  });
}

template bool ConfigStore::NameInList(const std::vector<MacroRecord>&, std::u16string_view);
template bool ConfigStore::NameInList(const std::vector<GunRecord>&, std::u16string_view);
template bool ConfigStore::PairInList(const std::vector<MacroRecord>&, std::u16string_view, std::u16string_view);
template bool ConfigStore::PairInList(const std::vector<GunRecord>&, std::u16string_view, std::u16string_view);

// ---------------------------------------------------------------- profiles

std::u16string ConfigStore::NextProfileName() const {
  std::u16string candidate = profile_base_name + FromUtf8(std::to_string(profiles.size() + 1));
  // Suffixes accumulate on purpose: a taken "Profile3" tries "Profile3_1", then "Profile3_1_2".
  for (int k = 1; ProfileNameExists(Truncated(candidate)); ++k) {
    candidate += u'_';
    candidate += FromUtf8(std::to_string(k));
  }
  return Truncated(candidate);
}

Status ConfigStore::CreateDefaultProfile() {
  ProfileRecord record{};
  BuildDefaultProfile(record, device);
  SetText(record.name, NextProfileName());
  profiles.push_back(record);
  return SaveProfiles();
}

// ---------------------------------------------------------------- library links

bool ConfigStore::SyncMacroIntoProfiles(int m, int current, bool reset) {
  if (m < 0) return false;  // -1 is "no macro": it must never match the unassigned bindings
  const bool exists = static_cast<std::size_t>(m) < macros.size();
  return ForEachLinkedBinding(profiles, &ButtonBinding::macro_index, m, current, [&](ButtonBinding& b, std::size_t s) {
    if (!reset && exists) {
      const MacroRecord& macro = macros[static_cast<std::size_t>(m)];
      b.item_count = std::min<std::uint16_t>(macro.action_count, kMaxMacroActions);
      b.macro_actions = macro.actions;
      b.item_param = macro.loop_count;
      b.item_name = macro.name;
    } else {
      b.function = SlotDefaultFunction(s);
    }
  });
}

bool ConfigStore::SyncGunIntoProfiles(int g, int current, bool reset) {
  if (g < 0) return false;
  const bool exists = static_cast<std::size_t>(g) < guns.size();
  if (!reset && !exists) return false;  // a gun that is gone leaves every binding as it is
  return ForEachLinkedBinding(profiles, &ButtonBinding::gun_index, g, current, [&](ButtonBinding& b, std::size_t s) {
    if (reset) {
      b.function = SlotDefaultFunction(s);
      return;
    }
    const GunRecord& gun = guns[static_cast<std::size_t>(g)];
    b.item_count = std::min<std::uint8_t>(gun.bullet_count, kMaxGunSteps);
    b.gun_steps = gun.steps;
    b.item_param = gun.gun_param;
    b.item_name = gun.name;
  });
}

bool ConfigStore::RemoveMacro(int position, int current) {
  return RemoveItem(macros, profiles, &ButtonBinding::macro_index, kFunctionMacro, position, current);
}

bool ConfigStore::RemoveGun(int position, int current) {
  return RemoveItem(guns, profiles, &ButtonBinding::gun_index, kFunctionGun, position, current);
}

LibraryChange ConfigStore::DeleteMacroFolder(std::u16string_view folder, int current) {
  LibraryChange change;
  for (int i = static_cast<int>(macros.size()) - 1; i >= 0; --i) {
    if (EqualsNoCase(GetText(macros[static_cast<std::size_t>(i)].folder), folder))
      change.current_profile_touched |= RemoveMacro(i, current);
  }
  change.saved = SaveMacros();
  return change;
}

LibraryChange ConfigStore::DeleteGunFolder(std::u16string_view folder, int current) {
  LibraryChange change;
  for (int i = static_cast<int>(guns.size()) - 1; i >= 0; --i) {
    if (EqualsNoCase(GetText(guns[static_cast<std::size_t>(i)].folder), folder))
      change.current_profile_touched |= RemoveGun(i, current);
  }
  change.saved = SaveGuns();
  return change;
}

}  // namespace mw
