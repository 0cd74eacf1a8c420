#pragma once
// `mwctl watch`: what the mouse reports and what other programs change in the store, one line
// each, until interrupted.
#include <optional>
#include <string>
#include <vector>

#include "core/store_view.h"
#include "device/hid_bridge.h"
#include "core/fields.h"

namespace mw::cli {

class Session;

struct WatchLine {
  std::string text;
  std::string json;  // one object
};

// What watch compares between two reads of the store.
struct StoreReading {
  int current_profile = 0;
  std::vector<ProfileRecord> profiles;
  std::vector<MacroRecord> macros;
  std::vector<GunRecord> guns;
  static StoreReading Of(const mw::StoreView& store);
};

// A device event as a line; nullopt for reports that change nothing the window shows.
std::optional<WatchLine> DescribeDeviceEvent(const DeviceEvent& event, const ProfileRecord& current);
// What changed between two reads of the store: the current profile, profiles added or removed,
// each changed setting by its field name, and library changes.
std::vector<WatchLine> DescribeStoreChange(const StoreReading& before, const StoreReading& after, const FieldContext& context);

// Runs until SIGINT or SIGTERM; 0 then.
int Watch(Session& session, bool json);

}  // namespace mw::cli
