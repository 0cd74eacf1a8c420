/*
 * Turns a profile and the device settings into a TransferPlan: a flat list of feature reports,
 * output reports, a state write-back and waits that a runner sends in order. BuildFullApplyPlan
 * first embeds BuildSyncPlan, which reads the mouse's state and writes it back with the lift-off
 * switch. It then sends the single-report settings, the two colour tables, the DPI table, the
 * button blocks from EncodeButtonTable and one block per macro button from EncodeMacro. It ends
 * with lift-off, the finish command and the DPI range mask. Whatever the user should hear about is
 * appended to the optional notices list, and no state is kept between calls.
 */
#include "device/protocol.h"

#include <algorithm>

#include "catalogue/functions.h"
#include "catalogue/report_rates.h"
#include "config/text.h"

namespace mw {
namespace {

using Bytes4 = std::array<std::uint8_t, wire::kButtonEntrySize>;

static_assert(kButtonSlots == wire::kButtonSlots, "the profile keeps one binding per slot of the mouse");

// Keeps the low 8 bits, so negative values wrap as two's complement: Low(-3) is 0xFD, which is how
// a negative dx or dy travels, and Low(c >> 8) picks a colour's second byte.
std::uint8_t Low(std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); }
// A size or count that travels in one byte.
constexpr std::uint8_t Byte(std::size_t n) { return static_cast<std::uint8_t>(n); }

// The runner skips a wait marked only_if_sent when the transfer run just before it failed.
void AddWait(TransferPlan& plan, int ms, bool only_if_sent = false) {
  TransferStep step;
  step.kind = TransferStep::Kind::kWait;
  step.wait_ms = ms;
  step.wait_only_if_sent = only_if_sent;
  plan.push_back(step);
}

void AddSet(TransferPlan& plan, const FeatureReport& report) {
  TransferStep step;
  step.kind = TransferStep::Kind::kSetFeature;
  step.feature = report;
  plan.push_back(step);
}

// Copies at most one output report. A shorter span, such as the 24-byte colour table, leaves the
// rest of the report zero because step.output starts zeroed.
void AddOutput(TransferPlan& plan, std::span<const std::uint8_t> bytes) {
  TransferStep step;
  step.kind = TransferStep::Kind::kWriteOutput;
  std::copy_n(bytes.begin(), std::min(bytes.size(), kOutputReportSize), step.output.begin());
  plan.push_back(step);
}

// The bytes of one action.
std::vector<std::uint8_t> EncodeAction(const MacroAction& a) {
  // Delays up to 254 ms use a short form whose first byte carries delay / 2 next to the kind bits.
  // Longer delays put delay / 10 in two bytes, high first, and (delay % 10 + 1) / 2 in the first
  // byte. Example: a press after 40 ms is {0x15, code}, while a press after 1000 ms has q = 100
  // and h = 0 and becomes {0x00, code, 0x00, 0x01, 0x00, 0x64}. A kind other than 0, 1 or 2 yields
  // no bytes and takes no room.
  const std::uint16_t delay = a.delay;
  if (delay <= 254) {
    const auto half = static_cast<std::uint8_t>(delay / 2);
    if (a.kind == 0) return {half, 0xFA, Low(a.dx), Low(a.dy)};
    if (a.kind == 1) return {static_cast<std::uint8_t>(half | 0x01), a.code};
    if (a.kind == 2) return {static_cast<std::uint8_t>(half | 0x81), a.code};
    return {};
  }
  const std::uint16_t q = delay / 10;
  const auto h = static_cast<std::uint8_t>((delay % 10 + 1) / 2);
  const auto qh = static_cast<std::uint8_t>(q >> 8);
  const auto ql = static_cast<std::uint8_t>(q & 0xFF);
  if (a.kind == 0) return {0x00, 0xFA, Low(a.dx), Low(a.dy), 0x00, 0x01, qh, ql};
  if (a.kind == 1) return {h, a.code, 0x00, 0x01, qh, ql};
  if (a.kind == 2) return {static_cast<std::uint8_t>(h | 0x80), a.code, 0x00, 0x01, qh, ql};
  return {};
}

// A release without delay: what a cut macro ends with for every key or button it holds.
constexpr std::size_t kReleaseSize = 2;

// Keys and buttons held after a run of actions, in the order they were pressed.
void Track(std::vector<std::uint8_t>& held, const MacroAction& a) {
  // A repeated press is recorded once, and a release removes the code wherever it stands, so the
  // list keeps first-press order. Releasing something not held changes nothing.
  if (a.kind == 1) {
    if (std::find(held.begin(), held.end(), a.code) == held.end()) held.push_back(a.code);
  } else if (a.kind == 2) {
    held.erase(std::remove(held.begin(), held.end(), a.code), held.end());
  }
}

std::string Utf8Name(const TextField& name) { return ToUtf8(GetText(name)); }

}  // namespace

// Byte 0 is the code, bytes 1..6 are the arguments (missing ones are zero), and byte 7 is the
// checksum over the first seven.
FeatureReport Command(std::uint8_t code, std::array<std::uint8_t, 6> args) {
  FeatureReport r{};
  r[0] = code;
  std::copy(args.begin(), args.end(), r.begin() + 1);
  r[wire::kChecksumByte] = wire::Checksum(std::span(r).first<wire::kChecksumByte>());
  return r;
}

FeatureReport Command(wire::Command code, std::array<std::uint8_t, 6> args) { return Command(wire::Code(code), args); }

bool ChecksumValid(const FeatureReport& report) { return wire::HasValidChecksum(report); }

namespace {

// The slots the "one left click" rule looks at in each button set (set 0 leaves out its wheel).
constexpr std::array<std::pair<std::size_t, std::size_t>, wire::kButtonSets> kLeftClickSlots = {
    {{0, wire::kWheelUpSlot - 1}, {wire::kSlotsPerSet, 2 * wire::kSlotsPerSet - 1}}};
static_assert(wire::kWheelDownSlot == wire::kWheelUpSlot + 1 && wire::kWheelDownSlot == wire::kSlotsPerSet - 1,
              "set 0's left-click slots end where its wheel begins");

// Compares the whole 4-byte entry with every function-table row marked as a left click, so an
// entry whose parameter bytes differ from the row's does not count.
bool IsLeftClickEntry(const Bytes4& e) {
  for (const FunctionRow& row : FunctionTable())
    if (row.left_click && row.bytes == e) return true;
  return false;
}

}  // namespace

// Works in three passes: the user's entry for each slot, then the description's fixed entries,
// then the per-set left-click rescue.
ButtonTable EncodeButtonTable(const ProfileRecord& profile, const DeviceSettings& settings, std::vector<Notice>* notices) {
  ButtonTable assigned{};
  std::size_t macro_slot = 1;
  int gun_slot = 0;
  for (std::size_t i = 0; i < kButtonSlots; ++i) {
    const ButtonBinding& b = profile.buttons[i];
    const FunctionRow* row = FindFunction(b.function);
    // An unknown function gives an all-zero entry with no parameters.
    Bytes4 e = row ? row->bytes : Bytes4{};
    switch (row ? row->param : FunctionParam::kNone) {
      case FunctionParam::kNone: break;
      case FunctionParam::kShortcut:
        e[1] = b.shortcut_modifiers;
        e[2] = b.shortcut_key;
        break;
      case FunctionParam::kFireClick:
        e[1] = 0xF0;
        e[2] = Low(b.fire_delay);
        e[3] = Low(b.fire_time);
        break;
      case FunctionParam::kMacro: e[1] = Low(b.repeat_mode); break;
      // Byte 2 of each kGun entry is raised by that entry's position among kGun entries in slot
      // order: the first keeps the table's value, and the second gets +1.
      case FunctionParam::kGun: e[2] = static_cast<std::uint8_t>(e[2] + gun_slot++); break;
    }
    // Entries whose first byte is 0x09 are numbered 1..kMacroBlocks (10) in slot order. The
    // eleventh such slot and any later ones are zeroed.
    if (e[0] == 0x09) {
      if (macro_slot <= kMacroBlocks) {
        e[2] = Byte(macro_slot++);
      } else {
        e = {};  // the mouse has no block for it: sent switched off rather than pointing nowhere
      }
    }
    assigned[i] = e;
  }
  ButtonTable table{};
  for (std::size_t i = 0; i < kButtonSlots; ++i) {
    const auto& fixed = settings.ini_button_defaults[i];
    // fixed[4] == 1 marks a slot the user may set; any other value sends the description's four
    // bytes whatever the profile holds.
    table[i] = fixed[4] == 1 ? assigned[i] : Bytes4{fixed[0], fixed[1], fixed[2], fixed[3]};
  }
  // The description's fixed buttons must not take away every left click the user kept.
  for (std::size_t set = 0; set < kLeftClickSlots.size(); ++set) {
    // Set 0 checks slots 0..13 and set 1 checks slots 16..31. The user's left clicks are put back,
    // into the slots where the user had them, only when the finished set has none at all. The
    // notice names the set counted from 1. If the user had none either, the set goes out without
    // one and no notice is added.
    const auto [first, last] = kLeftClickSlots[set];
    bool has_click = false;
    for (std::size_t i = first; i <= last; ++i) has_click |= IsLeftClickEntry(table[i]);
    if (has_click) continue;
    bool restored = false;
    for (std::size_t i = first; i <= last; ++i)
      if (IsLeftClickEntry(assigned[i])) table[i] = assigned[i], restored = true;
    if (restored && notices) notices->push_back({"left_click_kept_text", {std::to_string(set + 1)}});
  }
  return table;
}

std::vector<std::size_t> MacroButtons(const ProfileRecord& profile) {
  std::vector<std::size_t> buttons;
  // Stops at kMacroBlocks buttons, so any later macro button gets no block.
  for (std::size_t i = 0; i < kButtonSlots && buttons.size() < kMacroBlocks; ++i)
    if (profile.buttons[i].function == kFunctionMacro) buttons.push_back(i);
  return buttons;
}

EncodedMacro EncodeMacro(const ButtonBinding& binding) {
  EncodedMacro m;
  // Actions beyond kMaxMacroActions are neither sent nor counted in total.
  const std::size_t count = std::min<std::size_t>(binding.item_count, kMaxMacroActions);
  m.total = count;
  std::vector<std::uint8_t> out;
  // Two header bytes, with the high byte of item_param first; an empty macro gets zeros.
  if (count > 0) out = {Low(binding.item_param >> 8), Low(binding.item_param)};
  else out = {0, 0};

  // A macro that fits is sent whole. One that does not keeps the longest run of whole actions
  // that fits together with the releases of what that run still holds.
  std::size_t whole = out.size();
  // The full encoding's size. The cut search below applies only when this exceeds the block.
  for (std::size_t i = 0; i < count; ++i) whole += EncodeAction(binding.macro_actions[i]).size();
  std::vector<std::vector<std::uint8_t>> encoded;
  std::vector<std::uint8_t> held, held_at_cut;
  std::size_t size = out.size();
  for (std::size_t i = 0; i < count; ++i) {
    encoded.push_back(EncodeAction(binding.macro_actions[i]));
    size += encoded.back().size();
    Track(held, binding.macro_actions[i]);
    // Once the whole macro is too big, an action is a valid cut point only if the bytes so far
    // plus two per held key fit. Example: at 124 bytes with one key held the cut fits (126). A
    // further press reaches 126 bytes with two held (130), so it is passed over but the search
    // goes on. The next action that takes size past 128 ends the search, and kept stays at the
    // earlier point.
    if (whole > kMacroBlockSize && size + kReleaseSize * held.size() > kMacroBlockSize) {
      if (size > kMacroBlockSize) break;
      continue;  // fits only without its releases: a later action may release and fit
    }
    m.kept = i + 1;
    held_at_cut = held;
  }
  for (std::size_t i = 0; i < m.kept; ++i) out.insert(out.end(), encoded[i].begin(), encoded[i].end());
  // Only a cut macro gets releases. The pair {0x81, code} is what EncodeAction gives for a release
  // with zero delay.
  if (m.kept < m.total) {
    // Released in the reverse order of pressing, as a hand lets go of Shift after the key.
    for (auto code = held_at_cut.rbegin(); code != held_at_cut.rend(); ++code) out.insert(out.end(), {0x81, *code});
    m.releases_added = held_at_cut.size();
  }
  // The rest of the block stays zero. A cut block never exceeds 128 bytes because the kept prefix
  // was checked together with its releases.
  std::copy(out.begin(), out.end(), m.block.begin());
  return m;
}

std::array<std::uint8_t, kMacroBlockSize> EncodeMacroBlock(const ButtonBinding& binding) {
  return EncodeMacro(binding).block;
}

std::optional<Notice> MacroCutNotice(const ButtonBinding& binding, const EncodedMacro& m) {
  if (m.kept >= m.total) return std::nullopt;
  // The notice names the macro, the actions kept and the total, and uses a different text when
  // releases were appended.
  return Notice{m.releases_added ? "macro_cut_released_text" : "macro_cut_text",
                {Utf8Name(binding.item_name), std::to_string(m.kept), std::to_string(m.total)}};
}

// Counts every action given, without EncodeMacro's cap on their number.
std::size_t MacroEncodedSize(std::span<const MacroAction> actions) {
  std::size_t size = 2;  // loop count
  for (const MacroAction& a : actions) size += EncodeAction(a).size();
  return size;
}

std::size_t MacroActionsThatFit(std::span<const MacroAction> actions) {
  // The scratch binding's header value is left at its default, which does not change the result
  // because the header always takes two bytes. Actions beyond the binding's capacity are dropped
  // first.
  ButtonBinding b{};
  b.item_count = static_cast<std::uint16_t>(std::min(actions.size(), b.macro_actions.size()));
  std::copy_n(actions.begin(), b.item_count, b.macro_actions.begin());
  return EncodeMacro(b).kept;
}

// State bytes 1, 2, 5 and 6 are kept as read, byte 4 is set to 0x40, and in byte 3 only the
// lift-off bit changes. Example: reply[3] = 0x2B gives 0x2B with distance_switch and 0x23 without.
FeatureReport StateWriteBack(const FeatureReport& reply, bool distance_switch) {
  const std::uint8_t lift_off = distance_switch ? wire::kStateLiftOffBit : 0x00;
  const auto byte3 = static_cast<std::uint8_t>((reply[3] & ~wire::kStateLiftOffBit) | lift_off);
  return Command(wire::Command::kStateWrite, {reply[1], reply[2], byte3, 0x40, reply[5], reply[6]});
}

// The read must come before the write-back, which the runner builds from the latest successful
// read. The final wait is skipped when the write-back was not sent.
TransferPlan BuildSyncPlan(const ProfileRecord& profile) {
  TransferPlan plan;
  AddSet(plan, Command(wire::Command::kStatePrepare));
  TransferStep read;
  read.kind = TransferStep::Kind::kGetFeature;
  read.feature = Command(wire::Command::kStateRead);
  plan.push_back(read);
  TransferStep write_back;
  write_back.kind = TransferStep::Kind::kWriteBackState;
  write_back.distance_switch = profile.distance_switch == 1;
  plan.push_back(write_back);
  AddWait(plan, 20, true);
  return plan;
}

TransferPlan BuildFirmwareReadPlan() {
  TransferPlan plan;
  AddSet(plan, Command(wire::Command::kFirmwareRead));
  AddWait(plan, 30);
  TransferStep read;
  read.kind = TransferStep::Kind::kGetFeature;
  read.feature = FeatureReport{wire::Code(wire::Command::kFirmwareRead)};  // the read request carries no checksum
  plan.push_back(read);
  AddWait(plan, 30, true);
  return plan;
}

TransferPlan BuildFullApplyPlan(const ProfileRecord& p, const DeviceSettings& settings, std::vector<Notice>* notices) {
  TransferPlan plan = BuildSyncPlan(p);
  // Each single-report setting gets its 20 ms only when it was sent.
  const auto conditional = [&](const FeatureReport& r) {
    AddSet(plan, r);
    AddWait(plan, 20, true);
  };
  // The profile's button set and DPI level are 0-based, and the mouse counts from 1.
  conditional(Command(wire::Command::kButtonSet, {Low(p.button_mode + 1)}));
  conditional(Command(wire::Command::kReportRate, {ReportRateOf(p.report_rate_index).interval_ms}));
  conditional(Command(wire::Command::kDpiLevel, {Low(p.dpi_index + 1)}));
  // A stored colour has red in its low byte and goes out as R, G, B.
  conditional(
      Command(wire::Command::kLightColor, {Low(p.light_color), Low(p.light_color >> 8), Low(p.light_color >> 16)}));
  conditional(Command(wire::Command::kLightEffect, {Low(p.light_mode), Low(p.light_brightness), Low(p.light_speed)}));

  std::array<std::uint8_t, wire::kColorTableSize> colors{};
  for (std::size_t i = 0; i < wire::kTableColors; ++i) {
    const std::uint32_t c = p.light_colors[i];
    // Colour mode 0 fills all eight entries with fixed_color; any other mode sends the eight
    // stored colours.
    const std::array<std::uint8_t, 3> rgb = p.light_color_mode == 0
                                                ? p.fixed_color
                                                : std::array<std::uint8_t, 3>{Low(c), Low(c >> 8), Low(c >> 16)};
    std::copy(rgb.begin(), rgb.end(), colors.begin() + static_cast<std::ptrdiff_t>(3 * i));
  }
  // The table command is followed by its data in one output report, where the 24 colour bytes
  // leave the last 8 zero. These waits are unconditional.
  AddSet(plan, Command(wire::Command::kColorTable, {wire::kLightColorTable, Byte(wire::kColorTableSize)}));
  AddWait(plan, 20);
  AddOutput(plan, colors);
  AddWait(plan, 20);

  // Reuses colors: all 24 bytes are overwritten with the DPI levels' colours.
  for (std::size_t i = 0; i < wire::kTableColors; ++i) {
    const std::uint32_t c = p.dpi_color[i];
    colors[3 * i] = Low(c);
    colors[3 * i + 1] = Low(c >> 8);
    colors[3 * i + 2] = Low(c >> 16);
  }
  AddSet(plan, Command(wire::Command::kColorTable, {wire::kDpiColorTable, Byte(wire::kColorTableSize)}));
  AddWait(plan, 20);
  AddOutput(plan, colors);
  AddWait(plan, 20);

  if (settings.sensor) {
    // dpi_count is the first argument, and the codes come from EncodeDpiCodes for the known
    // sensor.
    AddSet(plan, Command(wire::Command::kDpiTable, {p.dpi_count, Byte(wire::kDpiTableSize)}));
    AddWait(plan, 20);
    const auto codes = EncodeDpiCodes(*settings.sensor, p.dpi_value, p.dpi_slot_on);
    static_assert(std::tuple_size_v<decltype(codes)> == wire::kDpiTableSize);
    AddOutput(plan, codes);
    AddWait(plan, 10, true);
  } else if (notices) {
    // Codes of an unknown sensor mean nothing; the mouse keeps the levels it has.
    notices->push_back({"dpi_not_sent_text", {}});
  }

  const ButtonTable table = EncodeButtonTable(p, settings, notices);
  // Two blocks of 16 entries are each split into two output reports of eight 4-byte entries.
  // Example: block 2, part 1, entry 3 is slot 16 + 8 + 3 = 27.
  for (std::size_t k = 1; k <= wire::kButtonBlocks; ++k) {
    AddSet(plan, Command(wire::Command::kButtonTable, {Byte(k), Byte(wire::kButtonBlockSize)}));
    AddWait(plan, 10);
    for (std::size_t part = 0; part < wire::ReportsFor(wire::kButtonBlockSize); ++part) {
      OutputReport payload{};
      for (std::size_t j = 0; j < wire::kEntriesPerReport; ++j) {
        const auto& entry = table[(k - 1) * wire::kSlotsPerSet + part * wire::kEntriesPerReport + j];
        std::copy(entry.begin(), entry.end(), payload.begin() + static_cast<std::ptrdiff_t>(wire::kButtonEntrySize * j));
      }
      AddOutput(plan, payload);
      AddWait(plan, 10);
    }
  }
  const std::vector<std::size_t> macro_buttons = MacroButtons(p);
  // Block numbers follow MacroButtons' order, and each 128-byte block goes out as four 32-byte
  // reports. Only as many blocks as there are macro buttons are sent.
  for (std::size_t k = 0; k < macro_buttons.size(); ++k) {
    AddSet(plan, Command(wire::Command::kMacroBlock, {Byte(k + 1), Byte(wire::kMacroBlockSize)}));
    AddWait(plan, 10);
    const ButtonBinding& binding = p.buttons[macro_buttons[k]];
    const EncodedMacro macro = EncodeMacro(binding);
    // A cut macro is still sent, and the user is told.
    if (auto cut = MacroCutNotice(binding, macro); cut && notices) notices->push_back(*cut);
    for (std::size_t part = 0; part < wire::ReportsFor(wire::kMacroBlockSize); ++part) {
      AddOutput(plan, std::span(macro.block).subspan(part * wire::kOutputReportSize, wire::kOutputReportSize));
      AddWait(plan, 10);
    }
  }
  AddWait(plan, 10);

  if (settings.lift_off_enabled != 0) {
    // The entry the slider shows, even for a stored value outside the slider's range.
    const std::uint8_t lift = settings.lift_off_codes[static_cast<std::size_t>(LiftOffEntry(settings, p.lift_off_distance))];
    // Example: key_response_ms 8 travels as 12.
    const auto key_response = static_cast<std::uint8_t>(p.key_response_ms + wire::kKeyResponseOffset);
    AddSet(plan, Command(wire::Command::kLiftOff, {lift, key_response}));
  }
  AddWait(plan, 20);
  // kFinish follows all tables and lift-off; the DPI range mask is the only command sent after it.
  AddSet(plan, Command(wire::Command::kFinish, {wire::kFinishArgs[0], wire::kFinishArgs[1], wire::kFinishArgs[2]}));
  AddWait(plan, 20);
  // The mask is sent only when the sensor has a nonzero range_mask_above and lift-off is enabled,
  // but the 20 ms wait follows whenever the sensor has such a mask.
  if (settings.sensor && settings.sensor->range_mask_above != 0) {
    if (settings.lift_off_enabled != 0)
      AddSet(plan, Command(wire::Command::kDpiRangeMask, {0x00, DpiRangeMask(*settings.sensor, p.dpi_value)}));
    AddWait(plan, 20);
  }
  return plan;
}

// Conditional waits count too, because none is skipped when every transfer succeeds.
int PlannedWaitMs(const TransferPlan& plan) {
  int total = 0;
  for (const TransferStep& s : plan)
    if (s.kind == TransferStep::Kind::kWait) total += s.wait_ms;
  return total;
}

}  // namespace mw
