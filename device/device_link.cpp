/*
 * Keeps the link to the mouse. Start opens the event monitor and both channels, and Run serialises
 * each transfer plan under device_mutex_. Backend events are queued under a second lock and handed
 * to whoever takes them. OnArrival and OnRemoval move connected_ between never found, connected
 * and removed, opening or closing the channels. removal_seen_ is set the moment a removal is
 * queued so that a running plan can stop early. ApplyDeviceReport maps a report from the mouse
 * onto the profile's DPI level, report rate or button set.
 */
#include "device/device_link.h"

#include "catalogue/report_rates.h"
#include "device/wire.h"

namespace mw {

// Wire values are 1-based and profile indices 0-based. A DPI-level report of 3 sets dpi_index 2
// and returns the code in dpi_value[2]. A value of 0 or one above wire::kDpiLevels gives nullopt
// and leaves the profile unchanged.
std::optional<ReportEffect> ApplyDeviceReport(ProfileRecord& profile, std::uint16_t code, std::uint16_t value) {
  switch (wire::EventOf(code)) {
    case wire::Event::kDpiLevel:  // DPI level changed on the mouse
      if (value < 1 || value > wire::kDpiLevels) return std::nullopt;
      profile.dpi_index = value - 1;
      return ReportEffect{ReportEffect::Kind::kDpiLevel, profile.dpi_index, profile.dpi_value[value - 1], {}};
    case wire::Event::kReportRate: {  // report rate changed; the value is the interval in ms
      // The interval is looked up among the rate options, and the profile keeps the row's index,
      // not the interval.
      const ReportRateRow* rate = ReportRateOfInterval(value);
      if (!rate) return std::nullopt;  // 3, 5, 6, 7 name no rate option
      const int index = rate->index;
      profile.report_rate_index = index;
      return ReportEffect{ReportEffect::Kind::kReportRate, index, 0, {}};
    }
    case wire::Event::kButtonSet:  // button set switched on the mouse
      if (value < 1 || value > wire::kButtonSets) return std::nullopt;
      profile.button_mode = value - 1;
      return ReportEffect{ReportEffect::Kind::kButtonMode, profile.button_mode, 0, {}};
    default:
      return std::nullopt;
  }
}

DeviceLink::DeviceLink(std::unique_ptr<HidBridge> bridge, Sleeper sleep)
    : bridge_(std::move(bridge)), sleep_(std::move(sleep)) {}

// The monitor is closed first, since its callback calls Queue on this object. The channels are
// closed under the device lock, so a running plan ends before they go.
DeviceLink::~DeviceLink() {
  bridge_->CloseDevMonitor();
  std::lock_guard lock(device_mutex_);
  bridge_->CloseFeatureDevice();
  bridge_->CloseReportDevice();
}

OpenResult DeviceLink::Start(std::uint16_t vendor_id, std::uint16_t product_id) {
  std::lock_guard lock(device_mutex_);
  bridge_->SetVidPid(vendor_id, product_id);
  bridge_->OpenDevMonitor([this](const DeviceEvent& e) { Queue(e); });
  bridge_->OpenFeatureDevice();
  const OpenResult opened = bridge_->OpenReportDevice();
  last_open_ = opened;
  removal_seen_ = false;
  // device_ready_ becomes 1 even when no mouse was found; connected_ is what tells the two cases
  // apart.
  device_ready_ = 1;
  connected_ = opened == OpenResult::kOpened ? kConnected : kNeverFound;
  return opened;
}

RunReport DeviceLink::Run(const TransferPlan& plan, const TraceSink& trace) {
  std::lock_guard lock(device_mutex_);
  // The stop check reads removal_seen_, which Queue sets without this lock, so a removal can cut a
  // running plan short while the lock is held.
  return RunTransfers(*bridge_, plan, sleep_, trace, [this] { return removal_seen_.load(); });
}

RunReport DeviceLink::SyncDeviceState(const ProfileRecord& profile, const TraceSink& trace) {
  return Run(BuildSyncPlan(profile), trace);
}

void DeviceLink::SetEventNotifier(std::function<void()> notify) {
  std::lock_guard lock(events_mutex_);
  notify_ = std::move(notify);
}

// The notifier is copied under events_mutex_ and called outside it, so a notifier that calls
// TakeEvents does not block on the same mutex.
void DeviceLink::Queue(const DeviceEvent& event) {
  if (event.kind == DeviceEvent::Kind::kRemoved) removal_seen_ = true;
  std::function<void()> notify;
  {
    std::lock_guard lock(events_mutex_);
    events_.push_back(event);
    notify = notify_;
  }
  if (notify) notify();
}

std::vector<DeviceEvent> DeviceLink::TakeEvents() {
  std::lock_guard lock(events_mutex_);
  // Copying and clearing happen under one lock, so no event is taken twice or lost between the two
  // steps.
  std::vector<DeviceEvent> taken(events_.begin(), events_.end());
  events_.clear();
  return taken;
}

DeviceLink::Change DeviceLink::OnArrival(const ProfileRecord& current) {
  if (connected_ == kConnected) return Change::kNone;  // a repeated arrival does nothing
  sleep_(std::chrono::milliseconds(500));               // let the device settle
  OpenResult opened;
  {
    std::lock_guard lock(device_mutex_);
    bridge_->OpenFeatureDevice();
    opened = bridge_->OpenReportDevice();
  }
  last_open_ = opened;
  // Only a device whose channels opened counts as connected; otherwise an apply would be
  // sent into nothing and the next arrival would be ignored.
  if (opened != OpenResult::kOpened) return Change::kArrivalFailed;
  removal_seen_ = false;
  connected_ = kConnected;
  device_ready_ = 1;
  SyncDeviceState(current);
  return Change::kArrived;
}

DeviceLink::Change DeviceLink::OnRemoval() {
  if (connected_ == kRemoved) return Change::kNone;
  // connected_ turns kRemoved before the lock is taken, so readers see the removal while a running
  // sequence is still finishing.
  connected_ = kRemoved;
  {
    std::lock_guard lock(device_mutex_);  // waits for a running sequence to end
    bridge_->CloseFeatureDevice();
    bridge_->CloseReportDevice();
  }
  device_ready_ = 0;
  return Change::kRemoved;
}

}  // namespace mw
