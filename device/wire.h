#pragma once
// What travels between the program and the mouse, in one place: command and event codes,
// report sizes, the checksum and the layout of the tables sent in blocks. The encoder, the
// link, the device interface and the mouse emulator all read it, so the emulator cannot
// quietly agree with a mistake of the encoder. Header only, so the platform side includes it
// without depending on device/'s code; the counts a profile record holds too are the record's.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/records.h"

namespace mw::wire {

// --- reports
// A command is one 8-byte feature report: code, six argument bytes, checksum.
inline constexpr std::size_t kFeatureReportSize = 8;
inline constexpr std::size_t kChecksumByte = kFeatureReportSize - 1;
// A table goes out in output reports of this many bytes after the command announcing it.
inline constexpr std::size_t kOutputReportSize = 32;

// The checksum byte makes the eight bytes of a feature report add up to 0xFF.
constexpr std::uint8_t Checksum(std::span<const std::uint8_t, kChecksumByte> bytes) {
  unsigned sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint8_t>((0xFF - sum) & 0xFF);
}
constexpr bool HasValidChecksum(std::span<const std::uint8_t, kFeatureReportSize> report) {
  return report[kChecksumByte] == Checksum(report.first<kChecksumByte>());
}

// --- commands (byte 0 of a feature report)
enum class Command : std::uint8_t {
  kReportRate = 0x01,       // arg: report interval in ms
  kButtonSet = 0x02,        // arg: active button set 1..kButtonSets
  kStateWrite = 0x03,       // args: the state read back, with the lift-off switch set
  kLiftOff = 0x04,          // args: lift-off code, key response ms + kKeyResponseOffset
  kDpiRangeMask = 0x07,     // args: 0, the sensor's range mask
  kFinish = 0x08,           // args: kFinishArgs; the mouse takes what was sent
  kDpiLevel = 0x0B,         // arg: active DPI level 1..kDpiLevels
  kLightColor = 0x0C,       // args: R, G, B
  kLightEffect = 0x0D,      // args: effect, brightness, speed
  kColorTable = 0x10,       // args: kLightColorTable or kDpiColorTable, kColorTableSize
  kDpiTable = 0x11,         // args: DPI count, kDpiTableSize
  kButtonTable = 0x12,      // args: block 1..kButtonBlocks, kButtonBlockSize
  kMacroBlock = 0x13,       // args: block 1..kMacroBlocks, kMacroBlockSize
  kFirmwareRead = 0x80,     // sent, then read: the reply carries the version in bytes 1 and 2
  kStatePrepare = 0x83,     // sent before the state read
  kStateRead = 0x8B,        // read only: the reply carries the state in bytes 1..6
};
constexpr std::uint8_t Code(Command c) { return static_cast<std::uint8_t>(c); }

inline constexpr std::array<std::uint8_t, 3> kFinishArgs = {0xAA, 0xCC, 0xEE};
// Bit of state byte 3 that switches the lift-off distance on.
inline constexpr std::uint8_t kStateLiftOffBit = 0x08;
inline constexpr int kKeyResponseOffset = 4;

// --- tables announced by a command and sent as output reports
// Colour tables: 8 RGB colours, the light effect's cycle or the DPI levels' colours.
inline constexpr std::uint8_t kLightColorTable = 0;
inline constexpr std::uint8_t kDpiColorTable = 1;
inline constexpr std::size_t kTableColors = 8;
inline constexpr std::size_t kColorTableSize = 3 * kTableColors;  // 0x18

// The DPI table: one code per level.
inline constexpr std::size_t kDpiLevels = mw::kDpiLevels;
inline constexpr std::size_t kDpiTableSize = kDpiLevels;

// Buttons: two sets of 16 slots, a set per block, 4 bytes per slot. Slots 14 and 15 of a
// set are the wheel's up and down.
inline constexpr std::size_t kButtonSets = 2;
inline constexpr std::size_t kSlotsPerSet = 16;
inline constexpr std::size_t kButtonSlots = kButtonSets * kSlotsPerSet;
static_assert(kButtonSlots == mw::kButtonSlots, "a profile holds a binding for every slot on the wire");
inline constexpr std::size_t kWheelUpSlot = 14;
inline constexpr std::size_t kWheelDownSlot = 15;
inline constexpr std::size_t kButtonEntrySize = 4;
inline constexpr std::size_t kButtonBlocks = kButtonSets;
inline constexpr std::size_t kButtonBlockSize = kSlotsPerSet * kButtonEntrySize;  // 0x40
inline constexpr std::size_t kEntriesPerReport = kOutputReportSize / kButtonEntrySize;
// The same button's slot in the other set.
constexpr std::size_t OtherSetSlot(std::size_t slot) {
  return slot < kSlotsPerSet ? slot + kSlotsPerSet : slot - kSlotsPerSet;
}

// Macros: one block per macro button, numbered from 1.
inline constexpr std::size_t kMacroBlocks = 10;
inline constexpr std::size_t kMacroBlockSize = 128;  // 0x80

// How many output reports a table of `size` bytes takes.
constexpr std::size_t ReportsFor(std::size_t size) { return (size + kOutputReportSize - 1) / kOutputReportSize; }

static_assert(kColorTableSize <= kOutputReportSize && kDpiTableSize <= kOutputReportSize);
static_assert(kButtonBlockSize % kOutputReportSize == 0 && kMacroBlockSize % kOutputReportSize == 0);
static_assert(kButtonBlockSize <= 0xFF && kMacroBlockSize <= 0xFF, "a block's size travels in one byte");

// --- events the mouse raises on its own
// The high byte of an event code names the event; the low byte is passed through.
enum class Event : std::uint16_t {
  kReportRate = 0x0500,  // value: report interval in ms
  kDpiLevel = 0x0700,    // value: DPI level 1..kDpiLevels
  kButtonSet = 0x0800,   // value: button set 1..kButtonSets
};
constexpr Event EventOf(std::uint16_t code) { return static_cast<Event>(code & 0xFF00); }
constexpr std::uint16_t Code(Event e) { return static_cast<std::uint16_t>(e); }

}  // namespace mw::wire
