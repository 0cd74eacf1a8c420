#pragma once
// The full apply shared by the window's apply worker and mwctl: snapshot the current
// profile, write it to the mouse when one is connected, then save the store. And the other way:
// a change the mouse made on its own (a DPI button) followed by the profile and saved. The
// device layer only talks to the mouse; these are where it meets the store.
#include <optional>
#include <string>
#include <vector>

#include "catalogue/device_settings.h"
#include "config/records.h"
#include "config/notice.h"
#include "device/device_link.h"

namespace mw {

class ConfigStore;

struct ApplyOutcome {
  enum class Problem { kNone, kNoDevice, kDisconnected, kTransfersFailed, kSaveFailed };
  Problem problem = Problem::kNone;
  bool sent = false;  // the profile went out to a connected mouse
  RunReport run;
  std::string detail;      // readable reason when problem != kNone (English, for mwctl and logs)
  std::string save_error;  // why the store could not be saved; empty when it was
  // What the mouse got differs from the profile (a macro cut, DPI levels not sent, ...).
  std::vector<Notice> notices;
  bool ok() const { return problem == Problem::kNone; }
};

// Runs on whichever thread calls it; the profile is copied under the store lock first so
// edits made meanwhile never mix into the packets.
ApplyOutcome ApplyCurrentProfile(DeviceLink& link, ConfigStore& store, const DeviceSettings& settings,
                                 const TraceSink& trace = {});
// The same with a snapshot the caller already took.
ApplyOutcome ApplyProfile(DeviceLink& link, ConfigStore& store, const DeviceSettings& settings,
                          const ProfileRecord& snapshot, const TraceSink& trace = {});

// A report the mouse sent of itself: the current profile follows it and is saved at once.
// None when the report is not one that changes the profile (nothing is saved then).
std::optional<ReportEffect> FollowDeviceReport(ConfigStore& store, std::uint16_t code, std::uint16_t value);

}  // namespace mw
