/*
 * Backs HidBridge with hidraw nodes. OpenFeatureDevice picks a node from sysfs by vendor and
 * product id and opens it through HidApi. SetFeature, GetFeature and WriteUsb then add or strip
 * the framing byte under mutex_. OpenReportDevice opens a second handle on the same node for a
 * reader thread that turns event reports into DeviceEvents, while an optional udev thread feeds
 * hidraw arrivals and removals to OnNodeEvent. Both threads reach the sink only through Deliver,
 * and opened_name_, under its own lock, tells them which node is ours.
 */
#include "platform/hid/hidapi_bridge.h"

#include <hidapi/hidapi.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/hid/event_report.h"

namespace mw {
namespace {

// The operator is overloaded by pointer type, so one deleter serves all three UdevPtr kinds, each
// dropping the reference its creating call returned.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// Owns exactly one hid_device and closes it on destruction; copying is deleted so the handle is
// closed only once.
class HidapiDevice : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* device) : device_(device) {}
  ~HidapiDevice() override { hid_close(device_); }
  HidapiDevice(const HidapiDevice&) = delete;
  HidapiDevice& operator=(const HidapiDevice&) = delete;

  int SendFeature(std::span<const std::uint8_t> r) override { return hid_send_feature_report(device_, r.data(), r.size()); }
  int GetFeature(std::span<std::uint8_t> r) override { return hid_get_feature_report(device_, r.data(), r.size()); }
  int Write(std::span<const std::uint8_t> r) override { return hid_write(device_, r.data(), r.size()); }
  int Read(std::span<std::uint8_t> b, int timeout_ms) override {
    return hid_read_timeout(device_, b.data(), b.size(), timeout_ms);
  }

 private:
  hid_device* device_;
};

class Hidapi : public HidApi {
 public:
  Hidapi() { hid_init(); }
  std::unique_ptr<HidDevice> Open(const std::filesystem::path& devnode, int& error) override {
    if (hid_device* d = hid_open_path(devnode.c_str())) return std::make_unique<HidapiDevice>(d);
    // hidapi does not keep errno; asking the file system gives the same answer.
    error = ::access(devnode.c_str(), R_OK | W_OK) == 0 ? EIO : errno;
    return nullptr;
  }
};

// Only a count equal to the whole buffer counts as sent, so both -1 and a short transfer are
// failures.
bool Sent(int n, std::size_t size) { return n == static_cast<int>(size); }

}  // namespace

std::unique_ptr<HidApi> MakeHidapi() { return std::make_unique<Hidapi>(); }

HidapiBridge::HidapiBridge() : HidapiBridge(MakeHidapi(), {}) {}

HidapiBridge::HidapiBridge(std::unique_ptr<HidApi> api, HidapiBridgeOptions options)
    : api_(std::move(api)), options_(std::move(options)) {}

// CloseDevMonitor joins the udev thread and clears the sink first. Anything the reader still sees
// while CloseReportDevice stops it is therefore dropped in Deliver.
HidapiBridge::~HidapiBridge() {
  CloseDevMonitor();
  CloseReportDevice();
}

// Only scans sysfs under the default roots and opens nothing, so a node without permission still
// counts as present.
bool HidapiBridge::DevicePresent(std::uint16_t vid, std::uint16_t pid) {
  return PickConfigNode(ListHidrawNodes(), vid, pid) != nullptr;
}

void HidapiBridge::SetVidPid(std::uint16_t vendor_id, std::uint16_t product_id) {
  vendor_id_ = vendor_id;
  product_id_ = product_id;
}

// The sink runs while sink_mutex_ is held, so a sink must not call OpenDevMonitor or
// CloseDevMonitor, which take the same non-recursive lock.
void HidapiBridge::Deliver(const DeviceEvent& event) {
  std::lock_guard lock(sink_mutex_);
  if (sink_) sink_(event);
}

// The sink is replaced on every call, but the thread starts only once. If eventfd fails, there is
// no udev monitor and no error is reported.
void HidapiBridge::OpenDevMonitor(DeviceEventSink sink) {
  {
    std::lock_guard lock(sink_mutex_);
    sink_ = std::move(sink);
  }
  if (!options_.watch_udev || monitor_.joinable()) return;
  monitor_stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (monitor_stop_fd_ < 0) return;
  monitor_ = std::thread([this, fd = monitor_stop_fd_] { MonitorLoop(fd); });
}

// Writing 1 makes the eventfd readable, which wakes the thread's poll. The join comes before
// close, so the thread never polls a closed descriptor.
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

// Any setup failure ends the thread silently, leaving only the reader to notice a removal.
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
    // The stop descriptor is checked before a pending udev event is received, so a stop request
    // wins.
    if (fds[1].revents) return;
    UdevPtr<udev_device> dev(udev_monitor_receive_device(monitor.get()));
    if (!dev) continue;
    const char* action = udev_device_get_action(dev.get());
    const char* name = udev_device_get_sysname(dev.get());
    if (action && name) OnNodeEvent(action, name);
  }
}

// On "add", the node's ids can only be read from sysfs, so the tree is rescanned. On "remove", the
// sysfs entry is already gone, so only the name is compared.
void HidapiBridge::OnNodeEvent(std::string_view action, const std::string& node_name) {
  if (action == "add") {
    const std::vector<HidrawNode> nodes = ListHidrawNodes(options_.sysfs_root, options_.dev_root);
    const bool ours = std::any_of(nodes.begin(), nodes.end(), [&](const HidrawNode& n) {
      return n.name == node_name && n.vendor_id == vendor_id_ && n.product_id == product_id_;
    });
    if (ours) Deliver({DeviceEvent::Kind::kArrived, 0, 0});
  } else if (action == "remove") {
    // A second mouse of the same model, or any other node, may come and go: only the node
    // we talk to going away disconnects us.
    bool ours = false;
    {
      std::lock_guard lock(opened_mutex_);
      // An empty opened_name_ means nothing is open, so no removal is reported.
      ours = !opened_name_.empty() && opened_name_ == node_name;
    }
    if (ours) Deliver({DeviceEvent::Kind::kRemoved, 0, 0});
  }
}

// The outcome is kept in open_result_ for OpenReportDevice to return. The lock order is mutex_
// then opened_mutex_, both here and in CloseFeatureDevice.
void HidapiBridge::OpenFeatureDevice() {
  std::lock_guard lock(mutex_);
  if (device_) return;
  const std::vector<HidrawNode> nodes = ListHidrawNodes(options_.sysfs_root, options_.dev_root);
  const HidrawNode* pick = PickConfigNode(nodes, vendor_id_, product_id_);
  if (!pick) {
    node_ = {};
    open_result_ = OpenResult::kNotFound;
    return;
  }
  node_ = *pick;
  int error = 0;
  device_ = api_->Open(node_.devnode, error);
  if (device_) {
    open_result_ = OpenResult::kOpened;
    std::lock_guard opened(opened_mutex_);
    opened_name_ = node_.name;
  } else  // present but not openable: most often the udev rule is not installed
    open_result_ = error == EACCES || error == EPERM ? OpenResult::kNoPermission : OpenResult::kNotFound;
}

// The devnode is copied so the second open happens outside mutex_. If that open fails, the result
// is still kOpened, just without a reader.
OpenResult HidapiBridge::OpenReportDevice() {
  std::filesystem::path devnode;
  {
    std::lock_guard lock(mutex_);
    if (!device_) return open_result_;
    devnode = node_.devnode;
  }
  // Events come in on a second handle of the same node, so reading never races a command.
  if (!reader_.joinable()) {
    int error = 0;
    if (std::unique_ptr<HidDevice> reader = api_->Open(devnode, error)) {
      // Reset before the thread starts, so a flag left set by an earlier StopReader cannot end the
      // new loop at once.
      reader_stop_ = false;
      reader_ = std::thread([this, r = std::move(reader)]() mutable { ReaderLoop(std::move(r)); });
    }
  }
  return OpenResult::kOpened;
}

// The 100 ms timeout bounds how long StopReader's join waits for reader_stop_ to be seen. The
// reader handle belongs to this thread and closes when the loop returns.
void HidapiBridge::ReaderLoop(std::unique_ptr<HidDevice> reader) {
  std::vector<std::uint8_t> buffer(64);
  while (!reader_stop_) {
    const int n = reader->Read(buffer, 100);
    if (n < 0) {
      // Without a udev monitor (some containers) this is the only sign the mouse is gone.
      std::string name;
      {
        std::lock_guard lock(opened_mutex_);
        name = opened_name_;
      }
      std::error_code ec;
      // After a read error, kRemoved is sent only when the node's sysfs entry is gone; otherwise
      // the reader just stops.
      if (!name.empty() && !std::filesystem::exists(options_.sysfs_root / "class" / "hidraw" / name, ec))
        Deliver({DeviceEvent::Kind::kRemoved, 0, 0});
      return;
    }
    // A return of 0 is a timeout, not a report.
    if (n == 0) continue;
    if (auto event = ParseEventReport(std::span(buffer.data(), static_cast<std::size_t>(n)))) Deliver(*event);
  }
}

void HidapiBridge::StopReader() {
  reader_stop_ = true;
  if (reader_.joinable()) reader_.join();
}

// The reader's handle is separate and stays open here; CloseReportDevice stops the reader first.
void HidapiBridge::CloseFeatureDevice() {
  std::lock_guard lock(mutex_);
  device_.reset();
  std::lock_guard opened(opened_mutex_);
  opened_name_.clear();
}

void HidapiBridge::CloseReportDevice() {
  StopReader();
  CloseFeatureDevice();
}

// Framing: with numbered reports the command byte is the report id and goes out as is;
// without, a 0 goes in front and the device's reply comes back behind one leading byte.
bool HidapiBridge::SetFeature(const FeatureReport& report) {
  std::lock_guard lock(mutex_);
  if (!device_) return false;
  // Unnumbered example: the bytes 0 followed by the report go out, and success needs
  // kFeatureReportSize + 1 bytes sent.
  if (node_.info.numbered) return Sent(device_->SendFeature(report), report.size());
  std::array<std::uint8_t, kFeatureReportSize + 1> buffer{};
  std::copy(report.begin(), report.end(), buffer.begin() + 1);
  return Sent(device_->SendFeature(buffer), buffer.size());
}

bool HidapiBridge::GetFeature(FeatureReport& report) {
  std::lock_guard lock(mutex_);
  // Cleared first, so LastReply describes only this call, even when no device is open.
  last_reply_ = {};
  if (!device_) return false;
  const std::size_t lead = node_.info.numbered ? 0 : 1;
  std::array<std::uint8_t, kFeatureReportSize + 1> buffer{};
  const std::span<std::uint8_t> frame(buffer.data(), kFeatureReportSize + lead);
  // Numbered: the code to read is the report id. Unnumbered: the device answers the read
  // the command before it announced (0x83 before 0x8B, 0x80 before 0x80).
  frame[0] = lead ? 0 : report[0];
  const int n = device_->GetFeature(frame);
  // n may be -1, which is recorded as it is.
  last_reply_.length = n;
  last_reply_.expected = static_cast<int>(frame.size());
  if (n > 0 && lead) last_reply_.lead = frame[0];
  // A reply of any other length would be these bytes shifted; it is no reply.
  if (n != static_cast<int>(frame.size())) return false;
  // Skips the leading byte when unnumbered, so report receives exactly kFeatureReportSize bytes.
  std::copy(frame.begin() + static_cast<std::ptrdiff_t>(lead), frame.end(), report.begin());
  return true;
}

// Uses the same framing as SetFeature, sized by kOutputReportSize.
bool HidapiBridge::WriteUsb(const OutputReport& report) {
  std::lock_guard lock(mutex_);
  if (!device_) return false;
  if (node_.info.numbered) return Sent(device_->Write(report), report.size());
  std::array<std::uint8_t, kOutputReportSize + 1> buffer{};
  std::copy(report.begin(), report.end(), buffer.begin() + 1);
  return Sent(device_->Write(buffer), buffer.size());
}

ReplyInfo HidapiBridge::LastReply() const {
  std::lock_guard lock(mutex_);
  return last_reply_;
}

std::string HidapiBridge::Describe() const {
  std::lock_guard lock(mutex_);
  if (!device_) return {};
  char page[16];
  // The usage page is printed as four hex digits, so page 1 prints as "0x0001".
  std::snprintf(page, sizeof page, "0x%04x", node_.info.usage_page);
  return node_.devnode.string() + ", interface " + std::to_string(node_.interface_number) + ", usage page " + page +
         (node_.info.numbered ? ", numbered reports (the command byte is the report id)"
                              : ", unnumbered reports (a 0 goes in front)");
}

}  // namespace mw
