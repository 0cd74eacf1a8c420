#pragma once
// Keys are stored and sent as USB HID keyboard usages (page 0x07), plus mouse pseudo-codes
// from 240 up. The capture table turns a virtual-key code into a usage; the name table
// turns a usage into the language key of its caption.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace mw {

struct CaptureEntry {
  int virtual_key;
  int usage;
  int scan_code;  // set-1 make code; filled for usages 4..69 only
};

inline constexpr std::size_t kCaptureEntries = 111;
const std::array<CaptureEntry, kCaptureEntries>& CaptureTable();

// The scan code of a virtual key under the current keyboard layout; nullopt when unknown.
using ScanCodeOf = std::function<std::optional<int>(int virtual_key)>;
// The US layout's answer: the scan code the capture table gives the key.
std::optional<int> UsScanCodeOf(int virtual_key);

struct UsageResult {
  bool found = false;
  int usage = 0;
};

// For letters, digits and the keys up to F12 the usage follows the physical key position:
// the key's scan code under the current layout picks the entry.
UsageResult UsageFromKey(int virtual_key, const ScanCodeOf& scan_code_of = UsScanCodeOf);

// The language key of a usage's caption; empty for usages without a name.
std::string_view KeyName(int usage);

}  // namespace mw
