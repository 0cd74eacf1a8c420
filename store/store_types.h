#pragma once
// What the store's operations report, for every layer: front ends see these results without
// seeing the store itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/result.h"

namespace mw {

// What a library change did to the bindings, and whether the library file was saved.
struct LibraryChange {
  bool current_profile_touched = false;
  Status saved;
};

// The store's parts as bits, for saying what a change touches.
enum StoreFileBits : unsigned {
  kAppStateFileBit = 1,
  kProfilesFileBit = 2,
  kMacrosFileBit = 4,
  kGunsFileBit = 8,
  kAllStoreFiles = 15,
};

// What a save made by the saver thread found and did.
struct StagedSave {
  bool saved_any = false;
  bool outside_change = false;  // another process had changed the store: memory must reload
  Status status;
};

// A rule of following the application in front: what it matches (each text given must match;
// empty ones are not compared) and the profile it brings, by its row, so a rename keeps it.
struct FollowRule {
  std::string app;    // the Wayland app id, or either string of X11's WM_CLASS
  std::string exe;    // the executable: its name, or its whole path when this holds a '/'
  std::string title;  // a text the window's title contains
  std::int64_t profile = 0;     // the profile's row; 0 once that profile was deleted
  std::u16string profile_name;  // its name now, or its last name when it was deleted
  bool enabled = true;
  bool operator==(const FollowRule&) const = default;
};

struct FollowRules {
  std::vector<FollowRule> rules;  // in order: the first enabled rule that matches wins
  // Without a match: this profile's row (0 once it was deleted), or none to keep the current one.
  std::optional<std::int64_t> fallback;
  std::u16string fallback_name;
  bool operator==(const FollowRules&) const = default;
};

}  // namespace mw
