#pragma once
// The real mouse through hidapi (hidraw) for reports and libudev for arrival and removal.
// Which node to open and how its reports are framed come from sysfs; the reports themselves
// go through a small I/O seam so tests can stand a fake device and a fake sysfs tree in.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "device/hid_bridge.h"
#include "platform/hid/hidraw_sysfs.h"

namespace mw {

// One open hidraw node. Each call returns the byte count, or -1 on failure.
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  virtual int SendFeature(std::span<const std::uint8_t> report) = 0;
  // report[0] holds the report id on the way in.
  virtual int GetFeature(std::span<std::uint8_t> report) = 0;
  virtual int Write(std::span<const std::uint8_t> report) = 0;
  virtual int Read(std::span<std::uint8_t> buffer, int timeout_ms) = 0;
};

class HidApi {
 public:
  virtual ~HidApi() = default;
  // nullptr when the node cannot be opened, with `error` set to the errno value.
  virtual std::unique_ptr<HidDevice> Open(const std::filesystem::path& devnode, int& error) = 0;
};

std::unique_ptr<HidApi> MakeHidapi();

struct HidapiBridgeOptions {
  std::filesystem::path sysfs_root = "/sys";
  std::filesystem::path dev_root = "/dev";
  bool watch_udev = true;  // tests feed node events through OnNodeEvent instead
};

class HidapiBridge : public HidBridge {
 public:
  HidapiBridge();
  HidapiBridge(std::unique_ptr<HidApi> api, HidapiBridgeOptions options);
  ~HidapiBridge() override;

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
  std::string BackendName() const override { return "hidapi"; }
  bool IsEmulated() const override { return false; }
  ReplyInfo LastReply() const override;
  std::string Describe() const override;

  // A hidraw node came or went ("add" or "remove", node name such as "hidraw3"). Only an
  // arrival of our ids and the removal of the node we opened are reported.
  void OnNodeEvent(std::string_view action, const std::string& node_name);

  // True when a device with the ids is attached (whether or not it can be opened).
  static bool DevicePresent(std::uint16_t vendor_id, std::uint16_t product_id);

 private:
  void MonitorLoop(int stop_fd);
  void ReaderLoop(std::unique_ptr<HidDevice> reader);
  void StopReader();
  void Deliver(const DeviceEvent& event);

  std::unique_ptr<HidApi> api_;
  HidapiBridgeOptions options_;
  std::uint16_t vendor_id_ = 0;
  std::uint16_t product_id_ = 0;

  mutable std::mutex mutex_;  // guards everything below up to the sink
  std::unique_ptr<HidDevice> device_;
  HidrawNode node_;  // the node opened, or the one last tried
  OpenResult open_result_ = OpenResult::kNotFound;
  ReplyInfo last_reply_;

  // The name of the node open now, apart from the device lock so that a removal is seen
  // while a transfer is still blocked on the vanished node.
  mutable std::mutex opened_mutex_;
  std::string opened_name_;

  std::mutex sink_mutex_;
  DeviceEventSink sink_;
  std::thread monitor_;
  int monitor_stop_fd_ = -1;
  std::thread reader_;
  std::atomic<bool> reader_stop_{false};
};

}  // namespace mw
