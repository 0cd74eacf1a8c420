#pragma once
// The mouse's command protocol as pure data: a profile and the Data.ini settings become a
// list of transfers and waits, which the transfer runner sends.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "catalogue/device_settings.h"
#include "config/notice.h"
#include "config/records.h"
#include "device/wire.h"
#include "device/hid_bridge.h"

namespace mw {

struct TransferStep {
  enum class Kind {
    kSetFeature,       // send `feature`
    kGetFeature,       // read with `feature` as the request
    kWriteOutput,      // send `output`
    kWriteBackState,   // send the state write built from the last read (skipped when that read failed)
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
using wire::kMacroBlocks;
using wire::kMacroBlockSize;

// A feature report with the code, its arguments and the checksum.
FeatureReport Command(wire::Command code, std::array<std::uint8_t, 6> args = {});
// The same from a raw code, for sending what the command list does not name.
FeatureReport Command(std::uint8_t code, std::array<std::uint8_t, 6> args = {});
bool ChecksumValid(const FeatureReport& report);

using ButtonTable = std::array<std::array<std::uint8_t, 4>, kButtonSlots>;
// The 4-byte entries of all 32 buttons, with macro and recoil-pattern slots numbered. A
// button set the description's fixed buttons would leave without a left click keeps the
// user's left click instead (said in `notices`).
ButtonTable EncodeButtonTable(const ProfileRecord& profile, const DeviceSettings& settings,
                              std::vector<Notice>* notices = nullptr);

// One macro block. A macro longer than its block is cut after the last action where nothing
// is held, or where the releases of what is held still fit; those releases end the block.
struct EncodedMacro {
  std::array<std::uint8_t, kMacroBlockSize> block{};
  std::size_t kept = 0;            // actions played on the mouse
  std::size_t total = 0;           // actions of the macro
  std::size_t releases_added = 0;  // releases appended after a cut
};
EncodedMacro EncodeMacro(const ButtonBinding& binding);
std::array<std::uint8_t, kMacroBlockSize> EncodeMacroBlock(const ButtonBinding& binding);
// What the user is told about a cut macro; nothing when it was sent whole.
std::optional<Notice> MacroCutNotice(const ButtonBinding& binding, const EncodedMacro& macro);
// The buttons (in order) whose macros get blocks 1..n.
std::vector<std::size_t> MacroButtons(const ProfileRecord& profile);
// How many bytes a macro's encoding takes in its block (loop count included).
std::size_t MacroEncodedSize(std::span<const MacroAction> actions);
// How many of a macro's actions the mouse plays (all when the macro fits its block).
std::size_t MacroActionsThatFit(std::span<const MacroAction> actions);

FeatureReport StateWriteBack(const FeatureReport& reply, bool distance_switch);

TransferPlan BuildSyncPlan(const ProfileRecord& profile);
// The firmware read command, 30 ms, the read, and 30 ms after a successful read.
TransferPlan BuildFirmwareReadPlan();
// Everything the user should know about what was sent (a macro cut, DPI levels not sent, a
// left click kept) is added to `notices`.
TransferPlan BuildFullApplyPlan(const ProfileRecord& profile, const DeviceSettings& settings,
                                std::vector<Notice>* notices = nullptr);

// Total of the waits that a plan sleeps when every transfer succeeds.
int PlannedWaitMs(const TransferPlan& plan);

}  // namespace mw
