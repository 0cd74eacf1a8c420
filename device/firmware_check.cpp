/*
 * Reads the mouse's firmware version with one transfer plan. When that version differs from the
 * one the device settings expect, it asks the user and starts the updater tool under the
 * executable's folder. CheckFirmware is the read followed by the decision; DecideFirmwareUpdate
 * makes the decision alone from a version already read.
 */
#include "device/firmware_check.h"

namespace mw {

std::optional<FirmwareVersion> ReadFirmwareVersion(DeviceLink& link, const TraceSink& trace) {
  const RunReport run = link.Run(BuildFirmwareReadPlan(), trace);
  if (!run.last_reply) return std::nullopt;
  // Bytes 1 and 2 of the last reply are the high and low parts; with no reply the version stays
  // unknown.
  return FirmwareVersion{(*run.last_reply)[1], (*run.last_reply)[2]};
}

std::filesystem::path FirmwareToolPath(const std::filesystem::path& exe_dir) {
  return exe_dir / "Update" / "FirmLoader";
}

FirmwareCheck CheckFirmware(DeviceLink& link, const DeviceSettings& settings, const std::filesystem::path& exe_dir,
                            const AskToUpdate& ask, const StartProgram& start) {
  return DecideFirmwareUpdate(ReadFirmwareVersion(link), settings, exe_dir, ask, start);
}

FirmwareCheck DecideFirmwareUpdate(std::optional<FirmwareVersion> reported, const DeviceSettings& settings,
                                   const std::filesystem::path& exe_dir, const AskToUpdate& ask,
                                   const StartProgram& start) {
  FirmwareCheck check;
  check.reported = reported;
  if (!check.reported) return check;  // a failed read skips the check

  // Without an expected version there is nothing to compare with: offering a flash on
  // every start would be wrong.
  if (settings.ver_h == -1 && settings.ver_l == -1) return check;
  // Both parts must match. If only one expected part is -1, the comparison still runs.
  if (check.reported->high == settings.ver_h && check.reported->low == settings.ver_l) return check;
  if (!ask || !ask()) return check;

  const std::filesystem::path tool = FirmwareToolPath(exe_dir);
  // A failed start leaves the decision at its default and records the tool path with the error
  // text.
  if (Status started = start(tool); !started) {
    check.error = tool.string() + ": " + started.error();
    return check;
  }
  check.decision = FirmwareCheck::Decision::kUpdaterStarted;
  return check;
}

}  // namespace mw
