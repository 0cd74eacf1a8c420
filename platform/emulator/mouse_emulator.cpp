#include "platform/emulator/mouse_emulator.h"

#include <algorithm>
#include <numeric>

namespace mw {
namespace {

bool ValidChecksum(const FeatureReport& r) {
  const unsigned sum = std::accumulate(r.begin(), r.end(), 0u);
  return (sum & 0xFF) == 0xFF;
}

void Seal(FeatureReport& r) {
  const unsigned sum = std::accumulate(r.begin(), r.begin() + 7, 0u);
  r[7] = static_cast<std::uint8_t>((0xFF - sum) & 0xFF);
}

}  // namespace

void MouseEmulator::SetVidPid(std::uint16_t, std::uint16_t) {}

void MouseEmulator::OpenDevMonitor(DeviceEventSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void MouseEmulator::CloseDevMonitor() {
  std::lock_guard lock(mutex_);
  sink_ = nullptr;
}

void MouseEmulator::OpenFeatureDevice() {}

void MouseEmulator::CloseFeatureDevice() {
  std::lock_guard lock(mutex_);
  state_.open = false;
}

OpenResult MouseEmulator::OpenReportDevice() {
  std::lock_guard lock(mutex_);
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
  DeviceEventSink sink = sink_;
  lock.unlock();  // the receiver may call back into the device
  if (sink) sink(event);
  lock.lock();
}

void MouseEmulator::Plug() {
  std::unique_lock lock(mutex_);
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
    state_.dpi_slot = static_cast<std::uint8_t>(level);
  }
  SimulateReport(0x0700, level);
}

void MouseEmulator::SimulateReportRate(std::uint16_t interval_ms) {
  {
    std::lock_guard lock(mutex_);
    state_.report_interval = static_cast<std::uint8_t>(interval_ms);
  }
  SimulateReport(0x0500, interval_ms);
}

void MouseEmulator::SimulateButtonSet(std::uint16_t set) {
  {
    std::lock_guard lock(mutex_);
    state_.button_set = static_cast<std::uint8_t>(set);
  }
  SimulateReport(0x0800, set);
}

void MouseEmulator::UnplugBeforeTransfer(int n) {
  std::lock_guard lock(mutex_);
  unplug_before_ = state_.transfers + n;
}

void MouseEmulator::RefuseTransfer(int n) {
  std::lock_guard lock(mutex_);
  refused_.insert(state_.transfers + n);
}

void MouseEmulator::FailReads(bool fail) {
  std::lock_guard lock(mutex_);
  fail_reads_ = fail;
}

bool MouseEmulator::BeginTransfer(std::unique_lock<std::mutex>& lock) {
  const int number = ++state_.transfers;
  if (unplug_before_ && number >= *unplug_before_ && state_.present) {
    unplug_before_.reset();
    state_.present = false;
    state_.open = false;
    Emit({DeviceEvent::Kind::kRemoved, 0, 0}, lock);
  }
  if (!state_.present || !state_.open) return false;
  return refused_.erase(number) == 0;
}

void MouseEmulator::Expect(Target target, int index, int payloads) {
  target_ = target;
  target_index_ = index;
  payloads_expected_ = payloads;
  payloads_received_ = 0;
}

bool MouseEmulator::SetFeature(const FeatureReport& r) {
  std::unique_lock lock(mutex_);
  if (!BeginTransfer(lock)) return false;
  if (!ValidChecksum(r)) {
    ++state_.bad_checksums;
    return false;
  }
  if (payloads_received_ < payloads_expected_) ++state_.protocol_errors;  // payloads still owed
  Expect(Target::kNone, 0, 0);
  Command(r);
  return true;
}

void MouseEmulator::Command(const FeatureReport& r) {
  switch (r[0]) {
    case 0x03:
      state_.device_state = {r[1], r[2], r[3], r[4], r[5], r[6]};
      break;
    case 0x02: state_.button_set = r[1]; break;
    case 0x01: state_.report_interval = r[1]; break;
    case 0x0B: state_.dpi_slot = r[1]; break;
    case 0x0C: state_.light_color = {r[1], r[2], r[3]}; break;
    case 0x0D:
      state_.light_mode = r[1];
      state_.light_brightness = r[2];
      state_.light_speed = r[3];
      break;
    case 0x10:
      if (r[2] == 0x18 && r[1] <= 1) Expect(r[1] == 0 ? Target::kLightTable : Target::kDpiColors, 0, 1);
      else ++state_.protocol_errors;
      break;
    case 0x11:
      state_.dpi_count = r[1];
      Expect(Target::kDpiTable, 0, 1);
      break;
    case 0x12:
      if ((r[1] == 1 || r[1] == 2) && r[2] == 0x40) Expect(Target::kButtons, r[1] - 1, 2);
      else ++state_.protocol_errors;
      break;
    case 0x13:
      if (r[1] >= 1 && r[1] <= 10 && r[2] == 0x80) Expect(Target::kMacro, r[1] - 1, 4);
      else ++state_.protocol_errors;
      break;
    case 0x04:
      state_.lift_off_code = r[1];
      state_.key_response_byte = r[2];
      break;
    case 0x08:
      if (r[1] == 0xAA && r[2] == 0xCC && r[3] == 0xEE) ++state_.finish_commands;
      break;
    case 0x07: state_.dpi_range_mask = r[2]; break;
    case 0x83:
    case 0x80:
      break;  // prepare a read
    default:
      ++state_.protocol_errors;
      break;
  }
}

bool MouseEmulator::GetFeature(FeatureReport& report) {
  std::unique_lock lock(mutex_);
  if (!BeginTransfer(lock) || fail_reads_) return false;
  FeatureReport reply{};
  if (report[0] == 0x8B) {
    reply[0] = 0x8B;
    std::copy(state_.device_state.begin(), state_.device_state.end(), reply.begin() + 1);
  } else if (report[0] == 0x80) {
    reply = {0x80, state_.firmware_high, state_.firmware_low};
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
  const int part = payloads_received_;
  switch (target_) {
    case Target::kLightTable: std::copy_n(r.begin(), 24, state_.light_table.begin()); break;
    case Target::kDpiColors: std::copy_n(r.begin(), 24, state_.dpi_color_table.begin()); break;
    case Target::kDpiTable: std::copy_n(r.begin(), 8, state_.dpi_table.begin()); break;
    case Target::kButtons:
      for (int j = 0; j < 8; ++j) {
        auto& entry = state_.button_table[static_cast<std::size_t>(target_index_ * 16 + part * 8 + j)];
        std::copy_n(r.begin() + 4 * j, 4, entry.begin());
      }
      break;
    case Target::kMacro:
      std::copy(r.begin(), r.end(), state_.macro_blocks[static_cast<std::size_t>(target_index_)].begin() + 32 * part);
      if (part == 3) state_.macro_blocks_written.insert(target_index_ + 1);
      break;
    case Target::kNone: break;
  }
}

}  // namespace mw
