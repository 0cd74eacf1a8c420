#pragma once
// The narrow device interface everything above talks to. Two backends implement it: the
// hidapi/libudev one for the real mouse and the mouse emulator.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "device/wire.h"

namespace mw {

using wire::kFeatureReportSize;
using wire::kOutputReportSize;
using FeatureReport = std::array<std::uint8_t, kFeatureReportSize>;
using OutputReport = std::array<std::uint8_t, kOutputReportSize>;

// Something the device told us on its own: it arrived, it left, or a setting changed on it.
struct DeviceEvent {
  enum class Kind { kArrived, kRemoved, kReport };
  Kind kind = Kind::kReport;
  std::uint16_t code = 0;   // kReport: the event code; its high byte names the event
  std::uint16_t value = 0;  // kReport: the event's value
};

// Called from any thread; the receiver queues the event for the UI thread.
using DeviceEventSink = std::function<void(const DeviceEvent&)>;

enum class OpenResult { kOpened, kNotFound, kNoPermission };

// How the last feature read went on the wire, for traces and bug reports. The backends
// that put a byte in front of the reply (the report id) say what it was, without judging it.
struct ReplyInfo {
  int length = -1;    // bytes the device returned; -1 when unknown
  int expected = -1;  // bytes a well-formed reply has
  std::optional<std::uint8_t> lead;  // the byte in front of the 8 reply bytes
};

class HidBridge {
 public:
  virtual ~HidBridge() = default;

  virtual void SetVidPid(std::uint16_t vendor_id, std::uint16_t product_id) = 0;
  virtual void OpenDevMonitor(DeviceEventSink sink) = 0;
  virtual void CloseDevMonitor() = 0;
  virtual void OpenFeatureDevice() = 0;
  virtual void CloseFeatureDevice() = 0;
  // kOpened when the device is present and both channels are usable.
  virtual OpenResult OpenReportDevice() = 0;
  virtual void CloseReportDevice() = 0;

  virtual bool SetFeature(const FeatureReport& report) = 0;
  // `report` holds the code to read in byte 0 on the way in and the reply on success.
  virtual bool GetFeature(FeatureReport& report) = 0;
  virtual bool WriteUsb(const OutputReport& report) = 0;

  // "hidapi" or "emulated mouse": shown to the user so an emulated write is never taken for real.
  virtual std::string BackendName() const = 0;
  virtual bool IsEmulated() const = 0;
  virtual ReplyInfo LastReply() const { return {}; }
  // Which node is open and how reports are framed, e.g. "/dev/hidraw3, interface 1,
  // unnumbered reports (a 0 in front)"; empty when nothing is open.
  virtual std::string Describe() const { return {}; }
};

}  // namespace mw
