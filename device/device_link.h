#pragma once
// The mouse as the program sees it: the bridge, the connection state, one lock that keeps
// sequences from interleaving, the queue of device events and what those events do.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "config/records.h"
#include "config/result.h"
#include "device/transfer_runner.h"
#include "device/hid_bridge.h"

namespace mw {

// What a device report changed in the current profile; the UI mirrors it.
struct ReportEffect {
  enum class Kind { kDpiLevel, kReportRate, kButtonMode };
  Kind kind;
  int index;                 // dpi_index, report_rate_index or button_mode
  std::int32_t dpi_code = 0;  // kDpiLevel: the level's code, for the DPI popup
  Status saved;              // profile.bin saved after the change
};

// Applies a device report to a profile; nullopt for unknown codes and values out of range.
std::optional<ReportEffect> ApplyDeviceReport(ProfileRecord& profile, std::uint16_t code, std::uint16_t value);

class DeviceLink {
 public:
  enum Connection { kNeverFound = 0, kConnected = 1, kRemoved = 2 };

  explicit DeviceLink(std::unique_ptr<HidBridge> bridge, Sleeper sleep = RealSleep);
  ~DeviceLink();
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  HidBridge& bridge() { return *bridge_; }
  int connected() const { return connected_.load(); }
  int device_ready() const { return device_ready_.load(); }
  // Why the last open failed (no mouse, or no permission to open it).
  OpenResult last_open_result() const { return last_open_.load(); }

  // Start-up: ids, monitor, both channels; device_ready becomes 1 either way.
  OpenResult Start(std::uint16_t vendor_id, std::uint16_t product_id);

  // Runs a whole plan under the device lock so two sequences never interleave.
  RunReport Run(const TransferPlan& plan, const TraceSink& trace = {});
  RunReport SyncDeviceState(const ProfileRecord& profile, const TraceSink& trace = {});

  // Device events arrive on any thread; `notify` (if set) is called after each is queued so
  // the UI thread can come and take them.
  void SetEventNotifier(std::function<void()> notify);
  std::vector<DeviceEvent> TakeEvents();

  // The arrival and removal state table. Arrival waits 500 ms, opens and syncs.
  enum class Change { kNone, kArrived, kArrivalFailed, kRemoved };
  Change OnArrival(const ProfileRecord& current);
  Change OnRemoval();

 private:
  void Queue(const DeviceEvent& event);

  std::unique_ptr<HidBridge> bridge_;
  Sleeper sleep_;
  std::atomic<int> connected_{kNeverFound};
  std::atomic<int> device_ready_{0};
  std::atomic<OpenResult> last_open_{OpenResult::kNotFound};
  // Set the moment the backend reports a removal, before the UI thread gets to it, so a
  // running plan stops at once; cleared when a mouse is opened again.
  std::atomic<bool> removal_seen_{false};
  std::mutex device_mutex_;

  std::mutex events_mutex_;
  std::deque<DeviceEvent> events_;
  std::function<void()> notify_;
};

}  // namespace mw
