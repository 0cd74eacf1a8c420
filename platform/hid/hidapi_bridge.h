#pragma once
// The real mouse through hidapi (hidraw) for reports and libudev for arrival and removal.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/hid/hid_bridge.h"

struct hid_device_;

namespace mw {

class HidapiBridge : public HidBridge {
 public:
  HidapiBridge();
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

  // True when a device with the ids is attached (whether or not it can be opened).
  static bool DevicePresent(std::uint16_t vendor_id, std::uint16_t product_id);

 private:
  struct HidCloser {
    void operator()(hid_device_* d) const;
  };
  using DevicePtr = std::unique_ptr<hid_device_, HidCloser>;

  void MonitorLoop(int stop_fd);
  void ReaderLoop(DevicePtr reader);
  void StopReader();
  void Deliver(const DeviceEvent& event);

  std::uint16_t vendor_id_ = 0;
  std::uint16_t product_id_ = 0;

  std::mutex mutex_;  // guards the handles and the known nodes
  DevicePtr device_;
  std::string device_path_;
  OpenResult open_result_ = OpenResult::kNotFound;
  std::set<std::string> known_nodes_;  // hidraw nodes of our mouse, to recognise removals

  std::mutex sink_mutex_;
  DeviceEventSink sink_;
  std::thread monitor_;
  int monitor_stop_fd_ = -1;
  std::thread reader_;
  std::atomic<bool> reader_stop_{false};
};

}  // namespace mw
