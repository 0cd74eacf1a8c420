#include "platform/hid/hidapi_bridge.h"

#include <hidapi/hidapi.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/hid/event_report.h"

namespace mw {
namespace {

// Report id 0 goes in front of every report: the mouse does not number its reports.
constexpr std::size_t kFeatureWithId = kFeatureReportSize + 1;
constexpr std::size_t kOutputWithId = kOutputReportSize + 1;

struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// HID_ID of a hid device reads "bus:vendor:product", e.g. "0003:00001209:00004D57".
bool HidIdMatches(const char* hid_id, std::uint16_t vid, std::uint16_t pid) {
  unsigned bus = 0, v = 0, p = 0;
  return hid_id && std::sscanf(hid_id, "%x:%x:%x", &bus, &v, &p) == 3 && v == vid && p == pid;
}

// The interface that carries the configuration reports: the vendor-defined usage page when
// the descriptor names one, else interface 1, else the first one found.
std::string PickInterface(std::uint16_t vid, std::uint16_t pid) {
  hid_device_info* list = hid_enumerate(vid, pid);
  std::string vendor_page, second, first;
  for (hid_device_info* d = list; d; d = d->next) {
    if (first.empty()) first = d->path;
    if (d->usage_page >= 0xFF00 && vendor_page.empty()) vendor_page = d->path;
    if (d->interface_number == 1 && second.empty()) second = d->path;
  }
  hid_free_enumeration(list);
  return !vendor_page.empty() ? vendor_page : !second.empty() ? second : first;
}

}  // namespace

void HidapiBridge::HidCloser::operator()(hid_device_* d) const { hid_close(d); }

HidapiBridge::HidapiBridge() { hid_init(); }

HidapiBridge::~HidapiBridge() {
  CloseDevMonitor();
  CloseReportDevice();
  hid_exit();
}

bool HidapiBridge::DevicePresent(std::uint16_t vid, std::uint16_t pid) {
  hid_init();
  hid_device_info* list = hid_enumerate(vid, pid);
  const bool present = list != nullptr;
  hid_free_enumeration(list);
  return present;
}

void HidapiBridge::SetVidPid(std::uint16_t vendor_id, std::uint16_t product_id) {
  vendor_id_ = vendor_id;
  product_id_ = product_id;
}

void HidapiBridge::Deliver(const DeviceEvent& event) {
  std::lock_guard lock(sink_mutex_);
  if (sink_) sink_(event);
}

void HidapiBridge::OpenDevMonitor(DeviceEventSink sink) {
  {
    std::lock_guard lock(sink_mutex_);
    sink_ = std::move(sink);
  }
  if (monitor_.joinable()) return;
  monitor_stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (monitor_stop_fd_ < 0) return;
  monitor_ = std::thread([this, fd = monitor_stop_fd_] { MonitorLoop(fd); });
}

void HidapiBridge::CloseDevMonitor() {
  if (monitor_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(monitor_stop_fd_, &one, sizeof one);
    monitor_.join();
  }
  if (monitor_stop_fd_ >= 0) ::close(monitor_stop_fd_);
  monitor_stop_fd_ = -1;
  std::lock_guard lock(sink_mutex_);
  sink_ = nullptr;
}

void HidapiBridge::MonitorLoop(int stop_fd) {
  UdevPtr<udev> context(udev_new());
  if (!context) return;
  UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(context.get(), "udev"));
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0)
    return;
  pollfd fds[2] = {{udev_monitor_get_fd(monitor.get()), POLLIN, 0}, {stop_fd, POLLIN, 0}};
  while (true) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    UdevPtr<udev_device> dev(udev_monitor_receive_device(monitor.get()));
    if (!dev) continue;
    const char* action = udev_device_get_action(dev.get());
    const char* node = udev_device_get_devnode(dev.get());
    if (!action || !node) continue;
    if (std::strcmp(action, "add") == 0) {
      udev_device* hid = udev_device_get_parent_with_subsystem_devtype(dev.get(), "hid", nullptr);
      if (!hid || !HidIdMatches(udev_device_get_property_value(hid, "HID_ID"), vendor_id_, product_id_)) continue;
      {
        std::lock_guard lock(mutex_);
        known_nodes_.insert(node);
      }
      Deliver({DeviceEvent::Kind::kArrived, 0, 0});
    } else if (std::strcmp(action, "remove") == 0) {
      bool ours = false;
      {
        std::lock_guard lock(mutex_);
        ours = known_nodes_.erase(node) > 0 || device_path_ == node;
      }
      if (ours) Deliver({DeviceEvent::Kind::kRemoved, 0, 0});
    }
  }
}

void HidapiBridge::OpenFeatureDevice() {
  std::lock_guard lock(mutex_);
  if (device_) return;
  device_path_ = PickInterface(vendor_id_, product_id_);
  if (device_path_.empty()) {
    open_result_ = OpenResult::kNotFound;
    return;
  }
  known_nodes_.insert(device_path_);
  device_.reset(hid_open_path(device_path_.c_str()));
  if (device_) {
    open_result_ = OpenResult::kOpened;
  } else {
    // Present but not openable: most often the udev rule that grants the desktop user
    // access is not installed.
    open_result_ = (::access(device_path_.c_str(), R_OK | W_OK) != 0 && errno == EACCES) ? OpenResult::kNoPermission
                                                                                       : OpenResult::kNotFound;
  }
}

OpenResult HidapiBridge::OpenReportDevice() {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    if (!device_) return open_result_;
    path = device_path_;
  }
  // Events come in on a second handle of the same node, so reading never races a command.
  if (!reader_.joinable()) {
    DevicePtr reader(hid_open_path(path.c_str()));
    if (reader) {
      reader_stop_ = false;
      reader_ = std::thread([this, r = std::move(reader)]() mutable { ReaderLoop(std::move(r)); });
    }
  }
  return OpenResult::kOpened;
}

void HidapiBridge::ReaderLoop(DevicePtr reader) {
  std::vector<std::uint8_t> buffer(64);
  while (!reader_stop_) {
    const int n = hid_read_timeout(reader.get(), buffer.data(), buffer.size(), 100);
    if (n < 0) return;  // the device went away; the monitor reports the removal
    if (n == 0) continue;
    if (auto event = ParseEventReport(std::span(buffer.data(), static_cast<std::size_t>(n)))) Deliver(*event);
  }
}

void HidapiBridge::StopReader() {
  reader_stop_ = true;
  if (reader_.joinable()) reader_.join();
}

void HidapiBridge::CloseFeatureDevice() {
  std::lock_guard lock(mutex_);
  device_.reset();
}

void HidapiBridge::CloseReportDevice() {
  StopReader();
  std::lock_guard lock(mutex_);
  device_.reset();
}

bool HidapiBridge::SetFeature(const FeatureReport& report) {
  std::lock_guard lock(mutex_);
  if (!device_) return false;
  std::uint8_t buffer[kFeatureWithId] = {0};
  std::memcpy(buffer + 1, report.data(), report.size());
  return hid_send_feature_report(device_.get(), buffer, sizeof buffer) >= static_cast<int>(kFeatureReportSize);
}

bool HidapiBridge::GetFeature(FeatureReport& report) {
  std::lock_guard lock(mutex_);
  if (!device_) return false;
  // The code to read was announced by the command sent before the read (0x83 before 0x8B,
  // 0x80 before 0x80); the request itself carries the report id.
  std::uint8_t buffer[kFeatureWithId] = {0};
  const int n = hid_get_feature_report(device_.get(), buffer, sizeof buffer);
  // Backends differ: some return the report id in front (9 bytes), some only the data (8).
  if (n == static_cast<int>(kFeatureWithId)) {
    std::memcpy(report.data(), buffer + 1, kFeatureReportSize);
  } else if (n == static_cast<int>(kFeatureReportSize)) {
    std::memcpy(report.data(), buffer, kFeatureReportSize);
  } else {
    return false;  // a short answer is no answer
  }
  return true;
}

bool HidapiBridge::WriteUsb(const OutputReport& report) {
  std::lock_guard lock(mutex_);
  if (!device_) return false;
  std::uint8_t buffer[kOutputWithId] = {0};
  std::memcpy(buffer + 1, report.data(), report.size());
  return hid_write(device_.get(), buffer, sizeof buffer) >= static_cast<int>(kOutputReportSize);
}

}  // namespace mw
