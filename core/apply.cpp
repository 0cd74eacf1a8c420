/*
 * Writes a profile snapshot to the mouse and then commits the store, folding device and save
 * failures into one ApplyOutcome. It also makes the current profile follow a report the mouse sent
 * by itself. ApplyCurrentProfile only takes the snapshot and hands it to ApplyProfile.
 * FollowDeviceReport tries the report on a copy first, so a report that changes nothing leaves the
 * store untouched and unsaved.
 */
#include "core/apply.h"
#include "store/config_store.h"

#include "catalogue/sensors.h"

namespace mw {

ApplyOutcome ApplyCurrentProfile(DeviceLink& link, ConfigStore& store, const DeviceSettings& settings,
                                 const TraceSink& trace) {
  return ApplyProfile(link, store, settings, store.SnapshotCurrentProfile(), trace);
}

ApplyOutcome ApplyProfile(DeviceLink& link, ConfigStore& store, const DeviceSettings& settings,
                          const ProfileRecord& snapshot, const TraceSink& trace) {
  ApplyOutcome outcome;
  // Only a connected link gets the plan; otherwise nothing is sent, the outcome is kNoDevice, and
  // the save below still runs.
  if (link.connected() == DeviceLink::kConnected) {
    // Clamped on a copy, so the caller's snapshot keeps its codes.
    ProfileRecord sent = snapshot;
    ClampDpiCodes(settings.sensor, sent.dpi_value);  // whatever path a code came in by
    outcome.run = link.Run(BuildFullApplyPlan(sent, settings, &outcome.notices), trace);
    outcome.sent = true;
    // Checked again after the run because the mouse can drop mid-run. With 12 planned, 10 sent and
    // 3 failed, the detail reads "7 of 12".
    if (outcome.run.disconnected || link.connected() != DeviceLink::kConnected) {
      outcome.problem = ApplyOutcome::Problem::kDisconnected;
      outcome.detail = "the mouse was disconnected during the apply (" +
                       std::to_string(outcome.run.transfers - outcome.run.failed) + " of " +
                       std::to_string(outcome.run.planned) +
                       " transfers had gone out); plug it in again and apply once more";
    } else if (!outcome.run.ok()) {
      outcome.problem = ApplyOutcome::Problem::kTransfersFailed;
      outcome.detail = std::to_string(outcome.run.failed) + " of " + std::to_string(outcome.run.transfers) +
                       " transfers to the mouse failed";
    }
  } else {
    outcome.problem = ApplyOutcome::Problem::kNoDevice;
    outcome.detail = "no mouse is connected; the profile was saved but not written to the mouse";
  }

  // The store is saved whether or not the mouse took the profile.
  if (Status saved = store.Commit(kAppStateFileBit | kProfilesFileBit); !saved) {
    const std::string why = saved.error();
    outcome.save_error = why;
    // A save failure becomes the problem only when the device side succeeded; otherwise the first
    // problem stays and the save's reason is appended. save_error is set in both cases.
    if (outcome.ok()) {
      outcome.problem = ApplyOutcome::Problem::kSaveFailed;
      outcome.detail = why;
    } else {
      outcome.detail += "; " + why;
    }
  }
  return outcome;
}

std::optional<ReportEffect> FollowDeviceReport(ConfigStore& store, std::uint16_t code, std::uint16_t value) {
  ProfileRecord probe = store.SnapshotCurrentProfile();
  std::optional<ReportEffect> effect = ApplyDeviceReport(probe, code, value);
  if (!effect) return effect;
  // The same report is applied again to the stored profile, since the probe was only a copy.
  store.EditCurrentProfile([code, value](ProfileRecord& p) { (void)ApplyDeviceReport(p, code, value); });
  effect->saved = store.Commit(kProfilesFileBit);
  return effect;
}

}  // namespace mw
