#pragma once
// The full apply shared by the window's apply worker and mwctl: snapshot the current
// profile, write it to the mouse when one is connected, then save the store.
#include <string>
#include <vector>

#include "config/config_store.h"
#include "config/device_settings.h"
#include "config/notice.h"
#include "device/device_link.h"

namespace mw {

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

}  // namespace mw
