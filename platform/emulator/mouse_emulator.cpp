/*
 * Stands in for the mouse behind HidBridge. SetFeature counts each command as a transfer, checks
 * its checksum and decodes it into EmulatorState through Command. A table command then announces
 * how many output reports WriteUsb must bring, and Payload copies each one into the table named by
 * target_. GetFeature answers only the state read and the firmware read, with a sealed reply. All
 * state sits under mutex_, and events reach the sink with the lock released so the sink may call
 * back in. Failures are armed ahead by transfer number.
 */
#include "platform/emulator/mouse_emulator.h"

#include <algorithm>

namespace mw {
namespace {

// Writes the checksum of every byte before kChecksumByte into that byte, so replies pass the same
// check SetFeature applies to commands.
void Seal(FeatureReport& r) { r[wire::kChecksumByte] = wire::Checksum(std::span(r).first<wire::kChecksumByte>()); }

// The index of a table block numbered 1..count in a command, or nothing when there is no such block.
std::optional<std::size_t> BlockIndex(std::uint8_t number, std::size_t count) {
  // For count 4, numbers 1..4 give indexes 0..3, while 0 or 5 give nothing and Command counts a
  // protocol error.
  if (number < 1 || number > count) return std::nullopt;
  return number - 1;
}

}  // namespace

// The ids are ignored, so the emulator answers whatever ids are set.
void MouseEmulator::SetVidPid(std::uint16_t, std::uint16_t) {}

void MouseEmulator::OpenDevMonitor(DeviceEventSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void MouseEmulator::CloseDevMonitor() {
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
}

// Only OpenReportDevice sets open, so every transfer fails until it has been called.
void MouseEmulator::OpenFeatureDevice() {}

void MouseEmulator::CloseFeatureDevice() {
  std::lock_guard lock(mutex_);
  state_.open = false;
}

OpenResult MouseEmulator::OpenReportDevice() {
  std::lock_guard lock(mutex_);
  // An unplugged mouse stays closed and reports kNotFound.
  state_.open = state_.present;
  return state_.present ? OpenResult::kOpened : OpenResult::kNotFound;
}

void MouseEmulator::CloseReportDevice() {
  std::lock_guard lock(mutex_);
  state_.open = false;
}

EmulatorState MouseEmulator::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void MouseEmulator::SetFirmwareVersion(std::uint8_t high, std::uint8_t low) {
  std::lock_guard lock(mutex_);
  state_.firmware_high = high;
  state_.firmware_low = low;
}

void MouseEmulator::Emit(const DeviceEvent& event, std::unique_lock<std::mutex>& lock) {
  // The copy is taken under the lock, so a CloseDevMonitor that runs during the unlocked call
  // cannot clear the callback being called.
  DeviceEventSink sink = sink_;
  lock.unlock();  // the receiver may call back into the device
  if (sink) sink(event);
  // Relocked because callers go on using state_, which another thread may have changed meanwhile.
  lock.lock();
}

void MouseEmulator::Plug() {
  std::unique_lock lock(mutex_);
  // A second Plug raises no second kArrived.
  if (state_.present) return;
  state_.present = true;
  Emit({DeviceEvent::Kind::kArrived, 0, 0}, lock);
}

void MouseEmulator::Unplug() {
  std::unique_lock lock(mutex_);
  if (!state_.present) return;
  state_.present = false;
  state_.open = false;
  Emit({DeviceEvent::Kind::kRemoved, 0, 0}, lock);
}

void MouseEmulator::SimulateReport(std::uint16_t code, std::uint16_t value) {
  std::unique_lock lock(mutex_);
  if (!state_.present) return;
  Emit({DeviceEvent::Kind::kReport, code, value}, lock);
}

void MouseEmulator::SimulateDpiLevel(std::uint16_t level) {
  {
    std::lock_guard lock(mutex_);
    // The level is cut to a byte (300 is stored as 44), while the event still carries the full
    // value.
    state_.dpi_slot = static_cast<std::uint8_t>(level);
  }
  SimulateReport(wire::Code(wire::Event::kDpiLevel), level);
}

void MouseEmulator::SimulateReportRate(std::uint16_t interval_ms) {
  {
    std::lock_guard lock(mutex_);
    state_.report_interval = static_cast<std::uint8_t>(interval_ms);
  }
  SimulateReport(wire::Code(wire::Event::kReportRate), interval_ms);
}

void MouseEmulator::SimulateButtonSet(std::uint16_t set) {
  {
    std::lock_guard lock(mutex_);
    state_.button_set = static_cast<std::uint8_t>(set);
  }
  SimulateReport(wire::Code(wire::Event::kButtonSet), set);
}

void MouseEmulator::UnplugBeforeTransfer(int n) {
  std::lock_guard lock(mutex_);
  // Counted from the transfers so far: with 5 done, n = 1 unplugs before the 6th.
  unplug_before_ = state_.transfers + n;
}

void MouseEmulator::RefuseTransfer(int n) {
  std::lock_guard lock(mutex_);
  // The refused transfer is still counted, and its mark is used once.
  refused_.insert(state_.transfers + n);
}

void MouseEmulator::FailReads(bool fail) {
  std::lock_guard lock(mutex_);
  fail_reads_ = fail;
}

bool MouseEmulator::BeginTransfer(std::unique_lock<std::mutex>& lock) {
  // Every attempt is numbered, failed ones too, so the numbers armed above match arrival order.
  const int number = ++state_.transfers;
  // The >= fires a number that is already passed at the next transfer, and while the mouse is
  // absent the unplug stays armed.
  if (unplug_before_ && number >= *unplug_before_ && state_.present) {
    unplug_before_.reset();
    state_.present = false;
    state_.open = false;
    Emit({DeviceEvent::Kind::kRemoved, 0, 0}, lock);
  }
  if (!state_.present || !state_.open) return false;
  // erase gives 1 only for a marked number, which fails this transfer and clears the mark.
  return refused_.erase(number) == 0;
}

void MouseEmulator::Expect(Target target, std::size_t index, std::size_t payloads) {
  target_ = target;
  target_index_ = index;
  payloads_expected_ = payloads;
  payloads_received_ = 0;
}

bool MouseEmulator::SetFeature(const FeatureReport& r) {
  std::unique_lock lock(mutex_);
  if (!BeginTransfer(lock)) return false;
  // A bad checksum changes nothing and leaves any owed payloads still expected.
  if (!wire::HasValidChecksum(r)) {
    ++state_.bad_checksums;
    return false;
  }
  // A command that arrives while payloads are owed counts an error, then drops them.
  if (payloads_received_ < payloads_expected_) ++state_.protocol_errors;  // payloads still owed
  Expect(Target::kNone, 0, 0);
  Command(r);
  return true;
}

void MouseEmulator::Command(const FeatureReport& r) {
  using wire::Command;
  // No default: every command of the wire must have its case here.
  switch (static_cast<Command>(r[0])) {
    case Command::kStateWrite: state_.device_state = {r[1], r[2], r[3], r[4], r[5], r[6]}; return;
    case Command::kButtonSet: state_.button_set = r[1]; return;
    case Command::kReportRate: state_.report_interval = r[1]; return;
    case Command::kDpiLevel: state_.dpi_slot = r[1]; return;
    case Command::kLightColor: state_.light_color = {r[1], r[2], r[3]}; return;
    case Command::kLightEffect:
      state_.light_mode = r[1];
      state_.light_brightness = r[2];
      state_.light_speed = r[3];
      return;
    case Command::kColorTable:
      // The size byte must match and r[1] must name one of the two tables, else the command counts
      // as an error.
      if (r[2] == wire::kColorTableSize && (r[1] == wire::kLightColorTable || r[1] == wire::kDpiColorTable)) {
        Expect(r[1] == wire::kLightColorTable ? Target::kLightTable : Target::kDpiColors, 0,
               wire::ReportsFor(wire::kColorTableSize));
        return;
      }
      break;
    case Command::kDpiTable:
      // The count is stored without any range check.
      state_.dpi_count = r[1];
      Expect(Target::kDpiTable, 0, wire::ReportsFor(wire::kDpiTableSize));
      return;
    case Command::kButtonTable:
      if (const auto block = BlockIndex(r[1], wire::kButtonBlocks); block && r[2] == wire::kButtonBlockSize) {
        Expect(Target::kButtons, *block, wire::ReportsFor(wire::kButtonBlockSize));
        return;
      }
      break;
    case Command::kMacroBlock:
      if (const auto block = BlockIndex(r[1], wire::kMacroBlocks); block && r[2] == wire::kMacroBlockSize) {
        Expect(Target::kMacro, *block, wire::ReportsFor(wire::kMacroBlockSize));
        return;
      }
      break;
    case Command::kLiftOff:
      state_.lift_off_code = r[1];
      state_.key_response_byte = r[2];
      return;
    case Command::kFinish:
      // Wrong arguments are accepted silently: no count, no error.
      if (std::equal(wire::kFinishArgs.begin(), wire::kFinishArgs.end(), r.begin() + 1)) ++state_.finish_commands;
      return;
    // Only r[2] is kept, and it sets the optional.
    case Command::kDpiRangeMask: state_.dpi_range_mask = r[2]; return;
    case Command::kStatePrepare:
    case Command::kFirmwareRead:
      return;  // prepare a read
    case Command::kStateRead:
      break;  // only ever read, never sent
  }
  ++state_.protocol_errors;  // an unknown code, or a table the mouse has no room for
}

bool MouseEmulator::GetFeature(FeatureReport& report) {
  std::unique_lock lock(mutex_);
  // Checked after BeginTransfer, so a failed read still counts as a transfer.
  if (!BeginTransfer(lock) || fail_reads_) return false;
  FeatureReport reply{};
  if (report[0] == wire::Code(wire::Command::kStateRead)) {
    reply[0] = report[0];
    std::copy(state_.device_state.begin(), state_.device_state.end(), reply.begin() + 1);
  } else if (report[0] == wire::Code(wire::Command::kFirmwareRead)) {
    // The remaining bytes stay zero before Seal.
    reply = {report[0], state_.firmware_high, state_.firmware_low};
  } else {
    return false;  // nothing else is readable
  }
  Seal(reply);
  report = reply;
  return true;
}

bool MouseEmulator::WriteUsb(const OutputReport& r) {
  std::unique_lock lock(mutex_);
  if (!BeginTransfer(lock)) return false;
  if (payloads_received_ >= payloads_expected_) {
    ++state_.protocol_errors;
    return false;
  }
  Payload(r);
  ++payloads_received_;
  return true;
}

void MouseEmulator::Payload(const OutputReport& r) {
  // The index of this report within the announced sequence, since WriteUsb increments only after
  // Payload.
  const std::size_t part = payloads_received_;
  switch (target_) {
    case Target::kLightTable: std::copy_n(r.begin(), wire::kColorTableSize, state_.light_table.begin()); break;
    case Target::kDpiColors: std::copy_n(r.begin(), wire::kColorTableSize, state_.dpi_color_table.begin()); break;
    case Target::kDpiTable: std::copy_n(r.begin(), wire::kDpiTableSize, state_.dpi_table.begin()); break;
    case Target::kButtons:
      for (std::size_t j = 0; j < wire::kEntriesPerReport; ++j) {
        // For block 1, report 2 and entry 0, the slot is kSlotsPerSet + 2 * kEntriesPerReport.
        const std::size_t slot = target_index_ * wire::kSlotsPerSet + part * wire::kEntriesPerReport + j;
        std::copy_n(r.begin() + static_cast<std::ptrdiff_t>(wire::kButtonEntrySize * j), wire::kButtonEntrySize,
                    state_.button_table[slot].begin());
      }
      break;
    case Target::kMacro:
      std::copy(r.begin(), r.end(),
                state_.macro_blocks[target_index_].begin() + static_cast<std::ptrdiff_t>(wire::kOutputReportSize * part));
      // A block counts as written only once its last report arrives, and it is recorded by its
      // number from 1.
      if (part + 1 == wire::ReportsFor(wire::kMacroBlockSize))
        state_.macro_blocks_written.insert(static_cast<int>(target_index_) + 1);
      break;
    case Target::kNone: break;
  }
}

}  // namespace mw
