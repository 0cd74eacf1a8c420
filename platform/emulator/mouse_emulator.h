#pragma once
// A model of the mouse's firmware behind the device interface. It checks checksums, decodes
// every command and payload into its own state, answers the state and version reads, raises
// the mouse's own events, and fails on request.
#include <mutex>
#include <optional>
#include <set>

#include "device/wire.h"
#include "device/hid_bridge.h"

namespace mw {

struct EmulatorState {
  bool present = true;
  bool open = false;
  std::uint8_t firmware_high = 1;
  std::uint8_t firmware_low = 0;
  // Bytes 1..6 of the state read; bit 3 of byte 3 is the lift-off switch.
  std::array<std::uint8_t, 6> device_state = {0x01, 0x02, 0x00, 0x40, 0x05, 0x06};

  std::uint8_t button_set = 1;       // kButtonSet
  std::uint8_t report_interval = 2;  // kReportRate
  std::uint8_t dpi_slot = 1;         // kDpiLevel
  std::array<std::uint8_t, 3> light_color{};  // kLightColor
  std::uint8_t light_mode = 0, light_brightness = 0, light_speed = 0;  // kLightEffect
  std::array<std::uint8_t, wire::kColorTableSize> light_table{};      // kColorTable, kLightColorTable
  std::array<std::uint8_t, wire::kColorTableSize> dpi_color_table{};  // kColorTable, kDpiColorTable
  std::uint8_t dpi_count = 0;                                         // kDpiTable
  std::array<std::uint8_t, wire::kDpiTableSize> dpi_table{};
  std::array<std::array<std::uint8_t, wire::kButtonEntrySize>, wire::kButtonSlots> button_table{};  // kButtonTable
  std::array<std::array<std::uint8_t, wire::kMacroBlockSize>, wire::kMacroBlocks> macro_blocks{};   // kMacroBlock
  std::set<int> macro_blocks_written;                      // numbered from 1
  std::uint8_t lift_off_code = 0, key_response_byte = 0;  // kLiftOff
  std::optional<std::uint8_t> dpi_range_mask;              // kDpiRangeMask
  int finish_commands = 0;                                 // kFinish with kFinishArgs

  int transfers = 0;       // every transfer attempted
  int bad_checksums = 0;   // refused commands
  int protocol_errors = 0; // payload without announcement, command before the payloads it owed
};

class MouseEmulator : public HidBridge {
 public:
  MouseEmulator() = default;

  // --- the device interface
  void SetVidPid(std::uint16_t vendor_id, std::uint16_t product_id) override;
  void OpenDevMonitor(DeviceEventSink sink) override;
  void CloseDevMonitor() override;
  void OpenFeatureDevice() override;
  void CloseFeatureDevice() override;
  OpenResult OpenReportDevice() override;
  void CloseReportDevice() override;
  bool SetFeature(const FeatureReport& report) override;
  bool GetFeature(FeatureReport& report) override;
  bool WriteUsb(const OutputReport& report) override;
  std::string BackendName() const override { return "emulated mouse"; }
  bool IsEmulated() const override { return true; }

  // --- what a test or the demo does to the mouse
  EmulatorState state() const;
  void SetFirmwareVersion(std::uint8_t high, std::uint8_t low);
  void Plug();
  void Unplug();
  void SimulateDpiLevel(std::uint16_t level);         // pressed the DPI button: level 1..8
  void SimulateReportRate(std::uint16_t interval_ms);  // 8, 4, 2 or 1
  void SimulateButtonSet(std::uint16_t set);           // 1 or 2
  void SimulateReport(std::uint16_t code, std::uint16_t value);

  // --- failures on request; transfers are numbered from 1 in the order they arrive
  void UnplugBeforeTransfer(int n);
  void RefuseTransfer(int n);
  void FailReads(bool fail);

 private:
  enum class Target { kNone, kLightTable, kDpiColors, kDpiTable, kButtons, kMacro };
  // Counts the transfer; false when it must fail (gone, closed, refused). Needs the lock.
  bool BeginTransfer(std::unique_lock<std::mutex>& lock);
  void Emit(const DeviceEvent& event, std::unique_lock<std::mutex>& lock);
  void Expect(Target target, std::size_t index, std::size_t payloads);
  void Command(const FeatureReport& r);
  void Payload(const OutputReport& r);

  mutable std::mutex mutex_;
  EmulatorState state_;
  DeviceEventSink sink_;
  std::optional<int> unplug_before_;
  std::set<int> refused_;
  bool fail_reads_ = false;

  Target target_ = Target::kNone;
  std::size_t target_index_ = 0;  // the block the payloads fill
  std::size_t payloads_expected_ = 0;
  std::size_t payloads_received_ = 0;
};

}  // namespace mw
