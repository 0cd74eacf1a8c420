#pragma once
// The mouse's command protocol as pure data: a profile and the Data.ini settings become a
// list of transfers and waits, which the transfer runner sends.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "config/device_settings.h"
#include "config/records.h"
#include "platform/hid/hid_bridge.h"

namespace mw {

struct TransferStep {
  enum class Kind {
    kSetFeature,       // send `feature`
    kGetFeature,       // read with `feature` as the request
    kWriteOutput,      // send `output`
    kWriteBackState,   // send the 0x03 built from the last read (skipped when that read failed)
    kWait,             // sleep wait_ms
  };
  Kind kind = Kind::kWait;
  FeatureReport feature{};
  OutputReport output{};
  int wait_ms = 0;
  bool wait_only_if_sent = false;  // kWait: skipped when the transfer before it failed
  bool distance_switch = false;    // kWriteBackState
};

using TransferPlan = std::vector<TransferStep>;

// Macro blocks the mouse has room for; macro buttons beyond these are sent switched off.
inline constexpr int kMacroBlocks = 10;
inline constexpr std::size_t kMacroBlockSize = 128;

// byte 7 = 0xFF - (sum of bytes 0..6), so the eight bytes add up to 0xFF.
std::uint8_t Checksum(std::span<const std::uint8_t, 7> bytes);
FeatureReport Command(std::uint8_t code, std::array<std::uint8_t, 6> args = {});
bool ChecksumValid(const FeatureReport& report);

// The eight DPI table bytes for a sensor (slot flags honoured for the sensors that use them).
std::array<std::uint8_t, 8> EncodeDpiCodes(int sensor_model, const std::array<std::int32_t, 8>& dpi_value,
                                           const std::array<std::uint8_t, 8>& dpi_slot_on);
// The report interval in ms sent for a report-rate option.
std::uint8_t ReportInterval(std::int32_t report_rate_index);
std::uint8_t DpiRangeMask(int sensor_model, const std::array<std::int32_t, 8>& dpi_value);

using ButtonTable = std::array<std::array<std::uint8_t, 4>, kButtonSlots>;
// The 4-byte entries of all 32 buttons, with macro and recoil-pattern slots numbered.
ButtonTable EncodeButtonTable(const ProfileRecord& profile, const DeviceSettings& settings);
// One macro block; whole actions only, never past the block.
std::array<std::uint8_t, kMacroBlockSize> EncodeMacroBlock(const ButtonBinding& binding);
// The buttons (in order) whose macros get blocks 1..n.
std::vector<std::size_t> MacroButtons(const ProfileRecord& profile);
// How many bytes a macro's encoding takes in its block (loop count included).
std::size_t MacroEncodedSize(std::span<const MacroAction> actions);

FeatureReport StateWriteBack(const FeatureReport& reply, bool distance_switch);

TransferPlan BuildSyncPlan(const ProfileRecord& profile);
// 0x80 command, 30 ms, the 0x80 read, and 30 ms after a successful read.
TransferPlan BuildFirmwareReadPlan();
TransferPlan BuildFullApplyPlan(const ProfileRecord& profile, const DeviceSettings& settings);

// Total of the waits that a plan sleeps when every transfer succeeds.
int PlannedWaitMs(const TransferPlan& plan);

}  // namespace mw
