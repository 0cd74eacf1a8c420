#include "device/protocol.h"

#include <algorithm>
#include <numeric>

#include "config/functions.h"

namespace mw {
namespace {

using Bytes4 = std::array<std::uint8_t, 4>;

struct FunctionBytes {
  std::uint8_t function;
  Bytes4 bytes;
};

// The 4-byte button entry of every function code; codes not listed send zeros.
constexpr std::array<FunctionBytes, 61> kFunctionTable = {{
    {0, {0x00, 0x00, 0x00, 0x00}},   {1, {0x01, 0x00, 0xF0, 0x00}},   {2, {0x01, 0x00, 0xF1, 0x00}},
    {3, {0x01, 0x00, 0xF2, 0x00}},   {4, {0x01, 0x00, 0xF4, 0x00}},   {5, {0x01, 0x00, 0xF3, 0x00}},
    {6, {0x07, 0x00, 0x03, 0x00}},   {7, {0x07, 0x00, 0x01, 0x00}},   {8, {0x07, 0x00, 0x02, 0x00}},
    {9, {0x0A, 0xF0, 0x32, 0x02}},   {10, {0x0A, 0x00, 0x00, 0x00}},  {11, {0x04, 0x00, 0x01, 0x00}},
    {12, {0x04, 0x00, 0x02, 0x00}},  {13, {0x04, 0x00, 0x03, 0x00}},  {14, {0x04, 0x00, 0x04, 0x00}},
    {18, {0x0A, 0xF0, 0x32, 0x03}},  {21, {0x00, 0x00, 0x00, 0x00}},  {22, {0x09, 0x00, 0x00, 0x00}},
    {24, {0x06, 0x00, 0x00, 0x00}},  {25, {0x0C, 0x00, 0x00, 0x00}},  {26, {0x08, 0x00, 0x01, 0x00}},
    {32, {0x00, 0x01, 0x1B, 0x00}},  {33, {0x00, 0x01, 0x06, 0x00}},  {34, {0x00, 0x01, 0x19, 0x00}},
    {35, {0x00, 0x01, 0x12, 0x00}},  {36, {0x00, 0x01, 0x16, 0x00}},  {37, {0x00, 0x01, 0x09, 0x00}},
    {38, {0x00, 0x01, 0x1C, 0x00}},  {39, {0x00, 0x01, 0x1D, 0x00}},  {40, {0x00, 0x01, 0x04, 0x00}},
    {41, {0x00, 0x01, 0x13, 0x00}},  {42, {0x00, 0x04, 0x3D, 0x00}},  {43, {0x00, 0x04, 0x2B, 0x00}},
    {44, {0x00, 0x08, 0x07, 0x00}},  {45, {0x00, 0x08, 0x15, 0x00}},  {46, {0x00, 0x08, 0x0F, 0x00}},
    {47, {0x00, 0x01, 0x11, 0x00}},  {50, {0x0B, 0x00, 0x00, 0x00}},  {64, {0x03, 0x00, 0x83, 0x01}},
    {65, {0x03, 0x00, 0xCD, 0x00}},  {66, {0x03, 0x00, 0xB7, 0x00}},  {67, {0x03, 0x00, 0xB6, 0x00}},
    {68, {0x03, 0x00, 0xB5, 0x00}},  {69, {0x03, 0x00, 0xE9, 0x00}},  {70, {0x03, 0x00, 0xEA, 0x00}},
    {71, {0x03, 0x00, 0xE2, 0x00}},  {72, {0x03, 0x00, 0x23, 0x02}},  {73, {0x03, 0x00, 0x2A, 0x02}},
    {74, {0x03, 0x00, 0x25, 0x02}},  {75, {0x03, 0x00, 0x24, 0x02}},  {76, {0x03, 0x00, 0x26, 0x02}},
    {77, {0x03, 0x00, 0x27, 0x02}},  {78, {0x03, 0x00, 0x21, 0x02}},  {79, {0x03, 0x00, 0x8A, 0x01}},
    {80, {0x03, 0x00, 0x92, 0x01}},  {81, {0x03, 0x00, 0x94, 0x01}},  {104, {0x05, 0x00, 0x01, 0x00}},
    {105, {0x05, 0x00, 0x02, 0x00}}, {112, {0x05, 0x00, 0x03, 0x00}}, {113, {0x07, 0x00, 0x04, 0x02}},
    {116, {0x08, 0x00, 0x03, 0x00}},
}};

constexpr std::uint8_t kFunctionShortcut = 21;
constexpr std::uint8_t kFunctionFireClick = 10;

// DPI codes of sensor 3335, indexed by the stored code (or half of it above 160).
constexpr std::array<std::uint8_t, 161> kTable3335 = {
    80,  0,   2,   3,   4,   5,   6,   7,   9,   10,  11,  12,  13,  14,  16,  17,  18,  19,  20,  22,  23,
    24,  25,  26,  27,  29,  30,  31,  32,  33,  35,  37,  38,  39,  40,  41,  42,  44,  45,  46,  47,  48,
    50,  51,  52,  53,  54,  56,  57,  58,  59,  60,  62,  63,  64,  65,  66,  68,  69,  70,  71,  72,  74,
    75,  76,  77,  78,  80,  81,  82,  83,  84,  86,  87,  88,  89,  90,  92,  93,  94,  95,  96,  98,  99,
    100, 101, 102, 104, 105, 106, 107, 108, 110, 111, 112, 113, 114, 116, 117, 118, 119, 120, 122, 123, 124,
    125, 126, 128, 129, 130, 131, 132, 134, 135, 136, 137, 138, 140, 141, 142, 143, 144, 146, 147, 148, 149,
    150, 152, 153, 154, 155, 156, 158, 159, 160, 161, 162, 164, 165, 166, 167, 168, 170, 171, 172, 173, 174,
    176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189};

// One slot's code before the slot flags; arithmetic is wide and the result taken modulo 256.
std::uint8_t DpiCode(int sensor, std::int64_t v) {
  std::int64_t code = 0;
  switch (sensor) {
    case 36: {
      const std::int64_t d = v - 1;
      code = d > 40 ? (0x40 | (d / 2)) : d;
      break;
    }
    case 37: code = v < 61 ? v - 1 : (0x40 | (v / 2 - 1)); break;
    case 38: code = v < 81 ? v - 1 : (0x80 | (v / 2 - 1)); break;
    case 60: code = v < 121 ? v - 1 : (0x80 | (v / 2 - 1)); break;
    case 3050: code = (v >= 1 && v <= 8) ? v : (v >= 9 && v <= 12) ? 0x45 + (v - 9) : 6; break;
    case 3104: code = v < 107 ? v : (0x80 | (v / 2)); break;
    case 3212: code = v < 64 ? v : v <= 126 ? (0x40 | (v / 2)) : (0xC0 | (v / 3)); break;
    case 3325: code = v <= 50 ? v - 1 : (0x40 | (v / 2 - 1)); break;
    case 3327: code = v < 63 ? v : (0x40 | (v / 2)); break;
    case 3330: code = v - 1; break;
    case 3333: code = v < 81 ? v : (0x80 | (v / 2)); break;
    case 3335: {
      // Codes outside the table clamp to its ends instead of reading past it.
      const std::int64_t index = v <= 160 ? v : v / 2;
      code = kTable3335[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, 160))];
      break;
    }
    case 3370: code = v > 200 ? v - 101 : v >= 1 ? v - 1 : 0; break;
    case 5050: code = (v >= 1 && v <= 10) ? v : v == 11 ? 1 : (v >= 12 && v <= 17) ? 0x46 + (v - 12) : 6; break;
    case 6400: code = v < 125 ? v - 2 : (0x80 | (v / 2 - 2)); break;
    default: code = 0; break;
  }
  return static_cast<std::uint8_t>(code & 0xFF);
}

bool UsesSlotFlags(int sensor) {
  return sensor == 36 || sensor == 3050 || sensor == 3325 || sensor == 3327 || sensor == 5050;
}

std::uint8_t Low(std::int64_t v) { return static_cast<std::uint8_t>(v & 0xFF); }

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

void AddOutput(TransferPlan& plan, std::span<const std::uint8_t> bytes) {
  TransferStep step;
  step.kind = TransferStep::Kind::kWriteOutput;
  std::copy_n(bytes.begin(), std::min(bytes.size(), kOutputReportSize), step.output.begin());
  plan.push_back(step);
}

// Appends one encoded action if it fits; false when the block has no room for it.
bool AppendAction(std::vector<std::uint8_t>& out, const MacroAction& a) {
  std::vector<std::uint8_t> bytes;
  const std::uint16_t delay = a.delay;
  if (delay <= 254) {
    const auto half = static_cast<std::uint8_t>(delay / 2);
    if (a.kind == 0) bytes = {half, 0xFA, Low(a.dx), Low(a.dy)};
    else if (a.kind == 1) bytes = {static_cast<std::uint8_t>(half | 0x01), a.code};
    else if (a.kind == 2) bytes = {static_cast<std::uint8_t>(half | 0x81), a.code};
  } else {
    const std::uint16_t q = delay / 10;
    const auto h = static_cast<std::uint8_t>((delay % 10 + 1) / 2);
    const auto qh = static_cast<std::uint8_t>(q >> 8);
    const auto ql = static_cast<std::uint8_t>(q & 0xFF);
    if (a.kind == 0) bytes = {0x00, 0xFA, Low(a.dx), Low(a.dy), 0x00, 0x01, qh, ql};
    else if (a.kind == 1) bytes = {h, a.code, 0x00, 0x01, qh, ql};
    else if (a.kind == 2) bytes = {static_cast<std::uint8_t>(h | 0x80), a.code, 0x00, 0x01, qh, ql};
  }
  if (out.size() + bytes.size() > kMacroBlockSize) return false;
  out.insert(out.end(), bytes.begin(), bytes.end());
  return true;
}

}  // namespace

std::uint8_t Checksum(std::span<const std::uint8_t, 7> bytes) {
  const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
  return static_cast<std::uint8_t>((0xFF - sum) & 0xFF);
}

FeatureReport Command(std::uint8_t code, std::array<std::uint8_t, 6> args) {
  FeatureReport r{};
  r[0] = code;
  std::copy(args.begin(), args.end(), r.begin() + 1);
  r[7] = Checksum(std::span<const std::uint8_t, 7>(r.data(), 7));
  return r;
}

bool ChecksumValid(const FeatureReport& report) {
  return report[7] == Checksum(std::span<const std::uint8_t, 7>(report.data(), 7));
}

std::array<std::uint8_t, 8> EncodeDpiCodes(int sensor, const std::array<std::int32_t, 8>& dpi_value,
                                           const std::array<std::uint8_t, 8>& dpi_slot_on) {
  std::array<std::uint8_t, 8> codes{};
  for (std::size_t i = 0; i < 8; ++i) {
    if (UsesSlotFlags(sensor) && dpi_slot_on[i] == 0)
      codes[i] = i == 0 ? 0x80 : static_cast<std::uint8_t>(codes[i - 1] | 0x80);
    else
      codes[i] = DpiCode(sensor, dpi_value[i]);
  }
  return codes;
}

std::uint8_t ReportInterval(std::int32_t index) {
  switch (index) {
    case 0: return 8;
    case 1: return 4;
    case 3: return 1;
    default: return 2;
  }
}

std::uint8_t DpiRangeMask(int sensor, const std::array<std::int32_t, 8>& dpi_value) {
  const int limit = sensor == 3335 ? 160 : 200;
  std::uint8_t mask = 0;
  for (std::size_t i = 0; i < 8; ++i)
    if (dpi_value[i] > limit) mask = static_cast<std::uint8_t>(mask | (1u << i));
  return mask;
}

ButtonTable EncodeButtonTable(const ProfileRecord& profile, const DeviceSettings& settings) {
  ButtonTable table{};
  int macro_slot = 1;
  int gun_slot = 0;
  for (std::size_t i = 0; i < kButtonSlots; ++i) {
    const ButtonBinding& b = profile.buttons[i];
    Bytes4 e{};
    const auto row = std::find_if(kFunctionTable.begin(), kFunctionTable.end(),
                                  [&](const FunctionBytes& r) { return r.function == b.function; });
    if (row != kFunctionTable.end()) e = row->bytes;
    if (b.function == kFunctionShortcut) {
      e[1] = b.shortcut_modifiers;
      e[2] = b.shortcut_key;
    } else if (b.function == kFunctionFireClick) {
      e[1] = 0xF0;
      e[2] = Low(b.fire_delay);
      e[3] = Low(b.fire_time);
    } else if (b.function == kFunctionMacro) {
      e[1] = Low(b.repeat_mode);
    } else if (b.function == kFunctionGun) {
      e = {0x08, 0x00, static_cast<std::uint8_t>(4 + gun_slot), 0x00};
      ++gun_slot;
    }
    if (e[0] == 0x09) {
      if (macro_slot <= kMacroBlocks) {
        e[2] = static_cast<std::uint8_t>(macro_slot++);
      } else {
        e = {};  // the mouse has no block for it: sent switched off rather than pointing nowhere
      }
    }
    const auto& fixed = settings.ini_button_defaults[i];
    table[i] = fixed[4] == 1 ? e : Bytes4{fixed[0], fixed[1], fixed[2], fixed[3]};
  }
  return table;
}

std::vector<std::size_t> MacroButtons(const ProfileRecord& profile) {
  std::vector<std::size_t> buttons;
  for (std::size_t i = 0; i < kButtonSlots && buttons.size() < kMacroBlocks; ++i)
    if (profile.buttons[i].function == kFunctionMacro) buttons.push_back(i);
  return buttons;
}

std::array<std::uint8_t, kMacroBlockSize> EncodeMacroBlock(const ButtonBinding& binding) {
  std::vector<std::uint8_t> out;
  out.reserve(kMacroBlockSize);
  const std::size_t count = std::min<std::size_t>(binding.item_count, kMaxMacroActions);
  if (count > 0) {
    out.push_back(static_cast<std::uint8_t>((binding.item_param >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(binding.item_param & 0xFF));
  } else {
    out = {0, 0};
  }
  for (std::size_t i = 0; i < count; ++i)
    if (!AppendAction(out, binding.macro_actions[i])) break;
  std::array<std::uint8_t, kMacroBlockSize> block{};
  std::copy(out.begin(), out.end(), block.begin());
  return block;
}

std::size_t MacroEncodedSize(std::span<const MacroAction> actions) {
  std::size_t size = 2;  // loop count
  std::vector<std::uint8_t> one;
  for (const MacroAction& a : actions) {
    one.clear();
    AppendAction(one, a);
    size += one.size();
  }
  return size;
}

FeatureReport StateWriteBack(const FeatureReport& reply, bool distance_switch) {
  const auto byte3 = static_cast<std::uint8_t>((reply[3] & ~0x08) | (distance_switch ? 0x08 : 0x00));
  return Command(0x03, {reply[1], reply[2], byte3, 0x40, reply[5], reply[6]});
}

TransferPlan BuildSyncPlan(const ProfileRecord& profile) {
  TransferPlan plan;
  AddSet(plan, Command(0x83));
  TransferStep read;
  read.kind = TransferStep::Kind::kGetFeature;
  read.feature = Command(0x8B);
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
  AddSet(plan, Command(0x80));
  AddWait(plan, 30);
  TransferStep read;
  read.kind = TransferStep::Kind::kGetFeature;
  read.feature = FeatureReport{0x80};
  plan.push_back(read);
  AddWait(plan, 30, true);
  return plan;
}

TransferPlan BuildFullApplyPlan(const ProfileRecord& p, const DeviceSettings& settings) {
  TransferPlan plan = BuildSyncPlan(p);
  const auto conditional = [&](const FeatureReport& r) {
    AddSet(plan, r);
    AddWait(plan, 20, true);
  };
  conditional(Command(0x02, {Low(p.button_mode + 1)}));
  conditional(Command(0x01, {ReportInterval(p.report_rate_index)}));
  conditional(Command(0x0B, {Low(p.dpi_index + 1)}));
  conditional(Command(0x0C, {Low(p.light_color), Low(p.light_color >> 8), Low(p.light_color >> 16)}));
  conditional(Command(0x0D, {Low(p.light_mode), Low(p.light_brightness), Low(p.light_speed)}));

  std::array<std::uint8_t, 24> colors{};
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint32_t c = p.light_colors[i];
    const std::array<std::uint8_t, 3> rgb = p.light_color_mode == 0
                                                ? p.fixed_color
                                                : std::array<std::uint8_t, 3>{Low(c), Low(c >> 8), Low(c >> 16)};
    std::copy(rgb.begin(), rgb.end(), colors.begin() + static_cast<std::ptrdiff_t>(3 * i));
  }
  AddSet(plan, Command(0x10, {0x00, 0x18}));
  AddWait(plan, 20);
  AddOutput(plan, colors);
  AddWait(plan, 20);

  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint32_t c = p.dpi_color[i];
    colors[3 * i] = Low(c);
    colors[3 * i + 1] = Low(c >> 8);
    colors[3 * i + 2] = Low(c >> 16);
  }
  AddSet(plan, Command(0x10, {0x01, 0x18}));
  AddWait(plan, 20);
  AddOutput(plan, colors);
  AddWait(plan, 20);

  const auto dpi = EncodeDpiCodes(settings.sensor_model, p.dpi_value, p.dpi_slot_on);
  AddSet(plan, Command(0x11, {p.dpi_count, 0x08}));
  AddWait(plan, 20);
  AddOutput(plan, dpi);
  AddWait(plan, 10, true);

  const ButtonTable table = EncodeButtonTable(p, settings);
  for (std::uint8_t k = 1; k <= 2; ++k) {
    AddSet(plan, Command(0x12, {k, 0x40}));
    AddWait(plan, 10);
    for (std::size_t half = 0; half < 2; ++half) {
      std::array<std::uint8_t, 32> payload{};
      for (std::size_t j = 0; j < 8; ++j) {
        const auto& entry = table[(k - 1) * 16 + half * 8 + j];
        std::copy(entry.begin(), entry.end(), payload.begin() + static_cast<std::ptrdiff_t>(4 * j));
      }
      AddOutput(plan, payload);
      AddWait(plan, 10);
    }
  }
  const std::vector<std::size_t> macro_buttons = MacroButtons(p);
  for (std::size_t k = 0; k < macro_buttons.size(); ++k) {
    AddSet(plan, Command(0x13, {static_cast<std::uint8_t>(k + 1), 0x80}));
    AddWait(plan, 10);
    const auto block = EncodeMacroBlock(p.buttons[macro_buttons[k]]);
    for (std::size_t part = 0; part < 4; ++part) {
      AddOutput(plan, std::span(block).subspan(part * 32, 32));
      AddWait(plan, 10);
    }
  }
  AddWait(plan, 10);

  if (settings.lift_off_enabled != 0) {
    const std::uint8_t lift = (p.lift_off_distance >= 0 && p.lift_off_distance <= 7)
                                  ? settings.lift_off_codes[static_cast<std::size_t>(p.lift_off_distance)]
                                  : 0;
    AddSet(plan, Command(0x04, {lift, static_cast<std::uint8_t>(p.key_response_ms + 4)}));
  }
  AddWait(plan, 20);
  AddSet(plan, Command(0x08, {0xAA, 0xCC, 0xEE}));
  AddWait(plan, 20);
  if (settings.sensor_model == 3335 || settings.sensor_model == 3370) {
    if (settings.lift_off_enabled != 0) AddSet(plan, Command(0x07, {0x00, DpiRangeMask(settings.sensor_model, p.dpi_value)}));
    AddWait(plan, 20);
  }
  return plan;
}

int PlannedWaitMs(const TransferPlan& plan) {
  int total = 0;
  for (const TransferStep& s : plan)
    if (s.kind == TransferStep::Kind::kWait) total += s.wait_ms;
  return total;
}

}  // namespace mw
