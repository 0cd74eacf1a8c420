/*
 * Walks a TransferPlan in order and sends each feature or output report through the HidBridge. It
 * builds the state write-back from the latest successful read and sleeps each wait through the
 * Sleeper passed in. Two pieces of state link the steps: whether the last transfer succeeded,
 * which decides the conditional waits, and the last successful read. Every step goes to the
 * optional trace sink, which FormatTrace turns into one line of text.
 */
#include "device/transfer_runner.h"

#include <algorithm>
#include <thread>

namespace mw {
namespace {

// Two lowercase digits per byte, high nibble first: 0x7C becomes "7c".
template <std::size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * N);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

std::string ReplyNote(const TraceEvent& e) {
  std::string note;
  // The lead byte is shown only for a successful read. The length is shown only for a failed read
  // whose length is known and differs from the expected one.
  if (e.ok && e.reply_info.lead) note = " lead=" + Hex(std::array<std::uint8_t, 1>{*e.reply_info.lead});
  if (!e.ok && e.reply_info.length >= 0 && e.reply_info.length != e.reply_info.expected)
    note = " (" + std::to_string(e.reply_info.length) + " bytes, " + std::to_string(e.reply_info.expected) + " expected)";
  return note;
}

bool IsTransfer(const TransferStep& step) { return step.kind != TransferStep::Kind::kWait; }

}  // namespace

void RealSleep(std::chrono::milliseconds ms) {
  // A plain sleep wakes some 50-100 us late, which adds up over the seventy-odd waits of an
  // apply. Sleep to just short of the deadline, then yield until it has passed: every wait
  // is still at least as long as the mouse needs, and hardly longer.
  using Clock = std::chrono::steady_clock;
  constexpr auto kMargin = std::chrono::microseconds(250);
  const Clock::time_point deadline = Clock::now() + ms;
  // A wait of 250 µs or less only yields.
  if (ms > kMargin) std::this_thread::sleep_until(deadline - kMargin);
  while (Clock::now() < deadline) std::this_thread::yield();
}

RunReport RunTransfers(HidBridge& device, const TransferPlan& plan, const Sleeper& sleep, const TraceSink& trace,
                       const GoneCheck& gone) {
  RunReport report;
  // Counts every non-wait step, the state write-back included, so transfers falls short of planned
  // when the run stops early or the write-back is skipped.
  report.planned = static_cast<int>(std::count_if(plan.begin(), plan.end(), IsTransfer));
  bool last_ok = true;
  std::optional<FeatureReport> last_read;
  const auto emit = [&](const TraceEvent& e) {
    if (trace) trace(e);
  };
  const auto count = [&](bool ok) {
    ++report.transfers;
    if (!ok) ++report.failed;
    last_ok = ok;
  };

  for (const TransferStep& step : plan) {
    // The gone check runs before each transfer, never before a wait.
    if (gone && IsTransfer(step) && gone()) {
      report.disconnected = true;
      break;
    }
    switch (step.kind) {
      case TransferStep::Kind::kSetFeature: {
        const bool ok = device.SetFeature(step.feature);
        count(ok);
        emit({.kind = TraceEvent::Kind::kSet, .feature = step.feature, .ok = ok});
        break;
      }
      case TransferStep::Kind::kGetFeature: {
        FeatureReport buffer = step.feature;
        const bool ok = device.GetFeature(buffer);
        count(ok);
        // A failed read clears last_read so a later write-back is skipped, while report.last_reply
        // keeps the last good reply.
        last_read = ok ? std::optional(buffer) : std::nullopt;
        if (ok) report.last_reply = buffer;
        // The buffer is traced even after a failure; FormatTrace then prints FAIL in its place.
        emit({.kind = TraceEvent::Kind::kGet, .feature = step.feature, .reply = buffer, .reply_info = device.LastReply(),
              .ok = ok});
        break;
      }
      case TransferStep::Kind::kWriteOutput: {
        const bool ok = device.WriteUsb(step.output);
        count(ok);
        emit({.kind = TraceEvent::Kind::kOut, .output = step.output, .ok = ok});
        break;
      }
      case TransferStep::Kind::kWriteBackState: {
        // Writing back a state that could not be read would overwrite the mouse's own
        // settings with zeros, so the write-back is left out and counts as not sent.
        if (!last_read) {
          // A skipped write-back counts as neither a transfer nor a failure, yet it sets last_ok
          // to false so the conditional wait after it is skipped too.
          last_ok = false;
          break;
        }
        const FeatureReport packet = StateWriteBack(*last_read, step.distance_switch);
        const bool ok = device.SetFeature(packet);
        count(ok);
        emit({.kind = TraceEvent::Kind::kSet, .feature = packet, .ok = ok});
        break;
      }
      case TransferStep::Kind::kWait:
        if (step.wait_only_if_sent && !last_ok) break;
        sleep(std::chrono::milliseconds(step.wait_ms));
        emit({.kind = TraceEvent::Kind::kWait, .wait_ms = step.wait_ms});
        break;
    }
  }
  // After any failure, one more check catches a mouse that went away during the last transfers.
  if (!report.disconnected && report.failed > 0 && gone && gone()) report.disconnected = true;
  return report;
}

std::string FormatTrace(const TraceEvent& e) {
  switch (e.kind) {
    case TraceEvent::Kind::kSet: return "SET " + Hex(e.feature) + (e.ok ? "" : " FAIL");
    case TraceEvent::Kind::kGet:
      return "GET " + Hex(e.feature) + " " + (e.ok ? Hex(e.reply) : std::string("FAIL")) + ReplyNote(e);
    case TraceEvent::Kind::kOut: return "OUT " + Hex(e.output) + (e.ok ? "" : " FAIL");
    case TraceEvent::Kind::kWait: return "WAIT " + std::to_string(e.wait_ms);
  }
  // Reached only for a kind outside the enum.
  return {};
}

}  // namespace mw
