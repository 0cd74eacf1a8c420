#pragma once
// At start-up: compare the mouse's firmware version with the one Data.ini expects and, on a
// difference and the user's OK, start the firmware tool so it has the mouse to itself.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/device_settings.h"
#include "config/result.h"
#include "device/device_link.h"

namespace mw {

struct FirmwareVersion {
  int high = 0;
  int low = 0;
};

std::optional<FirmwareVersion> ReadFirmwareVersion(DeviceLink& link, const TraceSink& trace = {});

struct FirmwareCheck {
  enum class Decision { kContinue, kUpdaterStarted };
  Decision decision = Decision::kContinue;
  std::optional<FirmwareVersion> reported;
  std::string error;  // why the firmware tool could not be started (its path and the reason)
};

// Shows "update_fw_text" and returns true when the user pressed OK.
using AskToUpdate = std::function<bool()>;
using StartProgram = std::function<Status(const std::filesystem::path&)>;

std::filesystem::path FirmwareToolPath(const std::filesystem::path& exe_dir);

FirmwareCheck CheckFirmware(DeviceLink& link, const DeviceSettings& settings, const std::filesystem::path& exe_dir,
                            const AskToUpdate& ask, const StartProgram& start);
// The decision alone, for a version read elsewhere (nullopt: the read failed).
FirmwareCheck DecideFirmwareUpdate(std::optional<FirmwareVersion> reported, const DeviceSettings& settings,
                                   const std::filesystem::path& exe_dir, const AskToUpdate& ask,
                                   const StartProgram& start);

}  // namespace mw
