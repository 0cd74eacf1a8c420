#pragma once
// Sends a transfer plan through a device and sleeps its waits.
#include <chrono>
#include <functional>

#include "device/protocol.h"
#include "device/hid_bridge.h"

namespace mw {

// One thing that happened on the wire, for traces and bug reports.
struct TraceEvent {
  enum class Kind { kSet, kGet, kOut, kWait };
  Kind kind = Kind::kWait;
  FeatureReport feature{};  // kSet, kGet (the request)
  FeatureReport reply{};    // kGet
  ReplyInfo reply_info{};   // kGet: length and leading byte as the backend saw them
  OutputReport output{};    // kOut
  bool ok = true;
  int wait_ms = 0;
};
using TraceSink = std::function<void(const TraceEvent&)>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

void RealSleep(std::chrono::milliseconds ms);

struct RunReport {
  int transfers = 0;
  int failed = 0;
  std::optional<FeatureReport> last_reply;  // the last successful read
  bool disconnected = false;  // the mouse went away; the rest of the plan was not sent
  int planned = 0;            // transfers in the plan
  bool ok() const { return failed == 0 && !disconnected; }
};

// True once the mouse has gone away.
using GoneCheck = std::function<bool()>;

// A failed transfer neither stops the plan nor is retried; only the waits marked
// "only if sent" are skipped after it. Once `gone` says the mouse went away the plan stops:
// sending the rest into nothing only hides what happened.
RunReport RunTransfers(HidBridge& device, const TransferPlan& plan, const Sleeper& sleep, const TraceSink& trace = {},
                       const GoneCheck& gone = {});

// "SET 83000000000000007c", "GET <out> <reply>" or "GET <out> FAIL", "OUT <64 hex>", "WAIT 20".
// A read through a backend that puts a byte in front of the reply ends in " lead=XX"; a read
// refused for its length ends in " (N bytes, M expected)".
std::string FormatTrace(const TraceEvent& event);

}  // namespace mw
