/*
 * Checks what the mouse receives on the wire: checksums of fixed commands, DPI codes and range
 * masks for each sensor, the four-byte button table, macro blocks and how they are cut, and the
 * order, contents and waits of the full apply plan. Most tests build a profile with the shared
 * fixtures and pass it with shipped settings to EncodeButtonTable, EncodeMacro or
 * BuildFullApplyPlan, then compare exact bytes. Plans are searched for a feature report by its
 * first byte. Where a command's payload is checked, it is the output report two steps after that
 * command.
 */
#include "device/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "catalogue/functions.h"
#include "catalogue/sensors.h"

#include "tests/device/fixtures.h"

namespace mw {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes ToBytes(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

// Returns the first set-feature step whose command byte matches, or nullptr. Get-feature and other
// step kinds are passed over, and a later step with the same command is never reached.
const FeatureReport* FindCommandIn(const TransferPlan& plan, std::uint8_t code) {
  for (const TransferStep& s : plan)
    if (s.kind == TransferStep::Kind::kSetFeature && s.feature[0] == code) return &s.feature;
  return nullptr;
}

// Byte 7 makes the eight bytes sum to 0xFF modulo 256. For 0x10 0x00 0x18 the sum is 0x28, and
// 0xFF - 0x28 = 0xD7. For 0x08 0xAA 0xCC 0xEE the sum is 0x26C, which keeps 0x6C and gives 0x93.
TEST(Protocol, FixedCommandsCarryTheirChecksums) {
  struct Case {
    FeatureReport packet;
    std::uint8_t checksum;
  };
  const Case cases[] = {
      {Command(0x83), 0x7C},
      {Command(0x8B), 0x74},
      {Command(0x80), 0x7F},
      {Command(0x10, {0x00, 0x18}), 0xD7},
      {Command(0x10, {0x01, 0x18}), 0xD6},
      {Command(0x12, {1, 0x40}), 0xAC},
      {Command(0x12, {2, 0x40}), 0xAB},
      {Command(0x08, {0xAA, 0xCC, 0xEE}), 0x93},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.packet[7], c.checksum) << std::hex << int(c.packet[0]);
    EXPECT_TRUE(ChecksumValid(c.packet));
  }
}

TEST(Protocol, DpiCodeOfEverySensorAtItsBoundaries) {
  struct Case {
    int sensor;
    std::int32_t value;
    std::uint8_t code;
  };
  // Rows sit on both sides of each sensor's boundaries. On 3370 the value minus one is sent up to
  // 200 (200 gives 199), 201 gives 0x64, and 0 or -5 give 0. On 3335, 0 maps to 80 and 1 maps to
  // 0.
  const Case cases[] = {
      {36, 41, 40},     {36, 42, 0x54},   {37, 60, 59},     {37, 61, 0x5D},   {38, 80, 79},     {38, 81, 0xA7},
      {60, 120, 119},   {60, 121, 0xBB},  {3050, 1, 1},     {3050, 8, 8},     {3050, 9, 0x45},  {3050, 12, 0x48},
      {3050, 13, 6},    {3050, 0, 6},     {3104, 106, 106}, {3104, 107, 0xB5}, {3212, 63, 63},  {3212, 64, 0x60},
      {3212, 126, 0x7F}, {3212, 127, 0xEA}, {3325, 50, 0x31}, {3325, 51, 0x58}, {3327, 62, 62}, {3327, 63, 0x5F},
      {3330, 10, 9},    {3330, 0, 0xFF},  {3333, 80, 80},   {3333, 81, 0xA8}, {3335, 0, 80},    {3335, 1, 0},
      {3335, 160, 189}, {3335, 161, 95},  {3335, 321, 189}, {3370, 1, 0},     {3370, 200, 199}, {3370, 201, 0x64},
      {3370, 0, 0},     {3370, -5, 0},    {5050, 10, 10},   {5050, 11, 1},    {5050, 12, 0x46}, {5050, 17, 0x4B},
      {5050, 18, 6},    {6400, 124, 122}, {6400, 125, 0xBC},
  };
  for (const Case& c : cases) {
    // Every slot takes the same value and is switched on, so only the first code is checked.
    std::array<std::int32_t, 8> values{};
    values.fill(c.value);
    EXPECT_EQ(EncodeDpiCodes(*FindSensor(c.sensor), values, {1, 1, 1, 1, 1, 1, 1, 1})[0], c.code)
        << "sensor " << c.sensor << " value " << c.value;
  }
}

TEST(Protocol, Sensor3335CodesBeyondTheTableClampInsteadOfReadingPastIt) {
  // Values past 321 land on the table's last entry, 189, as 321 itself does. Negative values land
  // on 80, the code for 0.
  std::array<std::int32_t, 8> values = {400, 100000, -3, -100000, 322, 0, 0, 0};
  const auto codes = EncodeDpiCodes(*FindSensor(3335), values, {1, 1, 1, 1, 1, 1, 1, 1});
  EXPECT_EQ(codes[0], 189);
  EXPECT_EQ(codes[1], 189);
  EXPECT_EQ(codes[2], 80);
  EXPECT_EQ(codes[3], 80);
  EXPECT_EQ(codes[4], 189);
}

TEST(Protocol, SwitchedOffSlotsRepeatThePreviousCodeWithBit7) {
  const std::array<std::int32_t, 8> values = {50, 51, 10, 10, 10, 10, 10, 10};
  // Slot 0 is off with nothing before it, so it sends 0 with bit 7 set (0x80). Slot 2 repeats slot
  // 1's 0x58 as 0xD8, slot 3 repeats that again, and 10 on sensor 3325 gives 9.
  const auto off = EncodeDpiCodes(*FindSensor(3325), values, {0, 1, 0, 0, 1, 1, 1, 1});
  EXPECT_EQ(ToBytes(off), (Bytes{0x80, 0x58, 0xD8, 0xD8, 9, 9, 9, 9}));
  // Sensors without slot flags ignore them.
  const auto ignored = EncodeDpiCodes(*FindSensor(3370), {11, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(ToBytes(ignored), (Bytes{10, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Protocol, ReportIntervalsAndRangeMask) {
  // Indexes 0 to 3 give 8, 4, 2 and 1 ms in byte 1 of command 0x01. Indexes 7 and -1 fall outside
  // that range and give 2.
  const std::pair<std::int32_t, std::uint8_t> intervals[] = {{0, 8}, {1, 4}, {2, 2}, {3, 1}, {7, 2}, {-1, 2}};
  for (const auto& [index, ms] : intervals) {
    ProfileRecord p = test::DefaultProfile();
    p.report_rate_index = index;
    EXPECT_EQ((*FindCommandIn(BuildFullApplyPlan(p, test::ShippedSettings()), 0x01))[1], ms) << "index " << index;
  }
  // Bit i is set when level i is above the sensor's limit. On 3370, 201 and 300 exceed 200 (bits 0
  // and 3). On 3335, 161 and 170 exceed 160 (bits 0 and 7). On 3325 no bit is set, even at 250.
  EXPECT_EQ(DpiRangeMask(*FindSensor(3370), {201, 200, 1, 300, 0, 0, 0, 0}), 0b1001);
  EXPECT_EQ(DpiRangeMask(*FindSensor(3335), {161, 160, 0, 0, 0, 0, 0, 170}), 0b10000001);
  EXPECT_EQ(DpiRangeMask(*FindSensor(3325), {250, 250, 0, 0, 0, 0, 0, 0}), 0);
}

TEST(ButtonTable, DefaultProfileAndEveryOverride) {
  ProfileRecord p = test::DefaultProfile();
  p.buttons[7].function = 21;  // shortcut Ctrl+Shift+A
  p.buttons[7].shortcut_modifiers = 0x03;
  p.buttons[7].shortcut_key = 0x04;
  p.buttons[8].function = 10;  // fire-click
  p.buttons[8].fire_delay = 0x132;
  p.buttons[8].fire_time = 7;
  test::GiveMacro(p.buttons[9], 1, {test::Press(4, 10)});
  p.buttons[9].repeat_mode = 2;
  test::GiveMacro(p.buttons[10], 1, {test::Press(5, 10)});
  p.buttons[11].function = kFunctionGun;
  p.buttons[12].function = kFunctionGun;
  p.buttons[13].function = 64;  // consumer control

  // Slots that are not overridden come from the shipped defaults; slot 0, for example, is the left
  // click {0x01, 0x00, 0xF0, 0x00}.
  const ButtonTable t = EncodeButtonTable(p, test::ShippedSettings());
  using E = std::array<std::uint8_t, 4>;
  EXPECT_EQ(t[0], (E{0x01, 0x00, 0xF0, 0x00}));
  EXPECT_EQ(t[5], (E{0x07, 0x00, 0x01, 0x00}));
  EXPECT_EQ(t[7], (E{0x00, 0x03, 0x04, 0x00}));
  // Fire-click keeps only the low byte of fire_delay (0x132 gives 0x32) and puts fire_time in byte
  // 3.
  EXPECT_EQ(t[8], (E{0x0A, 0xF0, 0x32, 0x07}));
  EXPECT_EQ(t[9], (E{0x09, 0x02, 0x01, 0x00}));  // macro slot 1, repeat 2
  // Macro buttons take blocks in slot order, so the second macro button gets block 2.
  EXPECT_EQ(t[10], (E{0x09, 0x00, 0x02, 0x00}));
  EXPECT_EQ(t[11], (E{0x08, 0x00, 0x04, 0x00}));  // pattern slot 0
  EXPECT_EQ(t[12], (E{0x08, 0x00, 0x05, 0x00}));
  EXPECT_EQ(t[13], (E{0x03, 0x00, 0x83, 0x01}));
  EXPECT_EQ(t[14], (E{0x04, 0x00, 0x01, 0x00}));
  EXPECT_EQ(t[16], (E{0x0C, 0x00, 0x00, 0x00}));
  EXPECT_EQ(t[20], (E{0x01, 0x00, 0xF3, 0x00}));
  p.buttons[2].function = 99;  // not in the table
  EXPECT_EQ(EncodeButtonTable(p, test::ShippedSettings())[2], (E{}));
}

// Every row of the function table reaches the mouse as its four bytes; the rows with
// parameters carry them in the bytes the table leaves open.
TEST(ButtonTable, EveryFunctionRowIsEncodedFromTheTable) {
  using E = std::array<std::uint8_t, 4>;
  EXPECT_EQ(FunctionTable().size(), 62u);  // 57 menu items and 5 codes a template may carry
  EXPECT_EQ(std::count_if(FunctionTable().begin(), FunctionTable().end(), [](const FunctionRow& r) { return r.in_menu; }),
            57);
  // Slot 3 is given every parameter at once, so whichever kind a row has finds its bytes set:
  // modifiers and key, fire delay 40 and time 6, repeat mode 1 and a one-action macro.
  for (const FunctionRow& row : FunctionTable()) {
    ProfileRecord p = test::DefaultProfile();
    ButtonBinding& b = p.buttons[3];
    b.function = row.code;
    b.shortcut_modifiers = 0x05;
    b.shortcut_key = 0x2C;
    b.fire_delay = 40;
    b.fire_time = 6;
    b.repeat_mode = 1;
    b.item_count = 1;
    const E sent = EncodeButtonTable(p, test::ShippedSettings())[3];
    E expected = row.bytes;
    switch (row.param) {
      case FunctionParam::kNone: break;
      case FunctionParam::kShortcut: expected = {0x00, 0x05, 0x2C, 0x00}; break;
      case FunctionParam::kFireClick: expected = {0x0A, 0xF0, 40, 6}; break;
      case FunctionParam::kMacro: expected = {0x09, 0x01, 0x01, 0x00}; break;  // block 1
      case FunctionParam::kGun: expected = {0x08, 0x00, 0x04, 0x00}; break;    // pattern slot 0
    }
    EXPECT_EQ(sent, expected) << row.name;
    // Lookups by code, by name and by word must all return the same row object.
    EXPECT_EQ(FindFunction(row.code), &row);
    EXPECT_EQ(FindFunction(row.name), &row);
    EXPECT_EQ(FindFunction(row.word), &row);
    EXPECT_EQ(CaptionKeyOf(row.code), row.caption_key);
    // Only the click and send-gun codes count as a left click.
    EXPECT_EQ(CountsAsLeftClick(row.code), row.code == kFunctionClick || row.code == kFunctionSendGun) << row.name;
  }
  EXPECT_EQ(FindFunction(std::uint8_t{99}), nullptr);
  EXPECT_EQ(FindFunction(std::string_view("Left_Click"))->code, kFunctionClick);  // case and '_' against '-' aside
  EXPECT_EQ(FindFunction(std::string_view("juji"))->word, "sniper");
  // An unknown name falls back to the click code, and an unknown code falls back to the click
  // caption.
  EXPECT_EQ(FunctionCodeOf("no such item"), kFunctionClick);
  EXPECT_EQ(CaptionKeyOf(99), "click_text");
}

TEST(ButtonTable, FixedButtonsNeverTakeTheLastLeftClick) {
  ProfileRecord p = test::DefaultProfile();
  DeviceSettings s = test::ShippedSettings();
  // A fifth byte of 0 fixes the entry, so all sixteen buttons would become right clicks, leaving
  // none to click with.
  for (std::size_t i = 0; i < 16; ++i) s.ini_button_defaults[i] = {0x01, 0x00, 0xF1, 0x00, 0x00};  // all right clicks
  std::vector<Notice> notices;
  const ButtonTable t = EncodeButtonTable(p, s, &notices);
  EXPECT_EQ(t[0], (std::array<std::uint8_t, 4>{0x01, 0x00, 0xF0, 0x00}));  // the user's left click
  EXPECT_EQ(t[1], (std::array<std::uint8_t, 4>{0x01, 0x00, 0xF1, 0x00}));
  // Button 0 keeps the user's left click, and the notice names it as button 1.
  EXPECT_EQ(notices, (std::vector<Notice>{{"left_click_kept_text", {"1"}}}));
  // A fixed left click is enough.
  s.ini_button_defaults[5] = {0x01, 0x00, 0xF0, 0x00, 0x00};
  notices.clear();
  // With slot 5 fixed to a left click, slot 0 takes its own fixed right click and no notice is
  // raised.
  EXPECT_EQ(EncodeButtonTable(p, s, &notices)[0], (std::array<std::uint8_t, 4>{0x01, 0x00, 0xF1, 0x00}));
  EXPECT_TRUE(notices.empty());
}

TEST(ButtonTable, DataIniFixesAButtonUnlessItsFifthByteIsOne) {
  ProfileRecord p = test::DefaultProfile();
  DeviceSettings s = test::ShippedSettings();
  // Fifth bytes of 0 and 2 both fix the button; only 1 leaves the user's binding in place.
  s.ini_button_defaults[3] = {0x01, 0x00, 0xF1, 0x00, 0x00};
  s.ini_button_defaults[4] = {0x01, 0x00, 0xF1, 0x00, 0x02};
  const ButtonTable t = EncodeButtonTable(p, s);
  EXPECT_EQ(t[3], (std::array<std::uint8_t, 4>{0x01, 0x00, 0xF1, 0x00}));
  EXPECT_EQ(t[4], (std::array<std::uint8_t, 4>{0x01, 0x00, 0xF1, 0x00}));
  EXPECT_EQ(t[0], (std::array<std::uint8_t, 4>{0x01, 0x00, 0xF0, 0x00}));
}

TEST(ButtonTable, AnEleventhMacroButtonGetsNoBlock) {
  ProfileRecord p = test::DefaultProfile();
  // Twelve buttons ask for macros but there are ten blocks: slots 0 to 9 take blocks 1 to 10, and
  // slots 10 and 11 send zeros.
  for (std::size_t i = 0; i < 12; ++i) test::GiveMacro(p.buttons[i], 1, {test::Press(4, 10)});
  const ButtonTable t = EncodeButtonTable(p, test::ShippedSettings());
  EXPECT_EQ(t[9], (std::array<std::uint8_t, 4>{0x09, 0x00, 10, 0x00}));
  EXPECT_EQ(t[10], (std::array<std::uint8_t, 4>{}));
  EXPECT_EQ(t[11], (std::array<std::uint8_t, 4>{}));
  EXPECT_EQ(MacroButtons(p).size(), 10u);
}

TEST(MacroBlock, ActionEncodings) {
  struct Case {
    MacroAction action;
    Bytes bytes;
  };
  // Each expected run follows the two loop-count bytes. A press or release takes 2 bytes with a
  // delay up to 254, or 6 with a longer one, and a move takes 4 or 8. Releases set bit 7 of the
  // first byte. Move offsets are single two's-complement bytes, so -1 is 0xFF and -127 is 0x81.
  const Case cases[] = {
      {test::Press(0x04, 300), {0x00, 0x04, 0x00, 0x01, 0x00, 0x1E}},
      {test::Press(0x04, 305), {0x03, 0x04, 0x00, 0x01, 0x00, 0x1E}},
      {test::Release(0x04, 20), {0x8B, 0x04}},
      {test::Release(0x04, 309), {0x85, 0x04, 0x00, 0x01, 0x00, 0x1E}},
      {test::Press(0xF0, 254), {0x7F, 0xF0}},
      {test::Move(-1, 2, 10), {0x05, 0xFA, 0xFF, 0x02}},
      {test::Move(127, -127, 5000), {0x00, 0xFA, 0x7F, 0x81, 0x00, 0x01, 0x01, 0xF4}},
  };
  for (const Case& c : cases) {
    ButtonBinding b{};
    test::GiveMacro(b, 0x0102, {c.action});
    const auto block = EncodeMacroBlock(b);
    Bytes expected = {0x01, 0x02};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    expected.resize(kMacroBlockSize, 0);
    EXPECT_EQ(ToBytes(block), expected) << "delay " << c.action.delay;
    // MacroEncodedSize counts the same two loop-count bytes plus the action's own bytes.
    EXPECT_EQ(MacroEncodedSize(std::span(&c.action, 1)), 2 + c.bytes.size());
  }
}

TEST(MacroBlock, EmptyMacroSendsNoLoopCount) {
  ButtonBinding b{};
  b.function = kFunctionMacro;
  b.item_param = 5;
  EXPECT_EQ(ToBytes(EncodeMacroBlock(b)), Bytes(kMacroBlockSize, 0));
}

TEST(MacroBlock, OnlyWholeActionsThatFitAreEncoded) {
  ButtonBinding b{};
  b.function = kFunctionMacro;
  b.item_param = 1;
  b.item_count = 40;
  for (auto& a : b.macro_actions) a = test::Move(1, 1, 1000);  // 8 bytes each
  const auto block = EncodeMacroBlock(b);
  // 2 + 15 * 8 = 122 bytes fit; a 16th action would need 130.
  EXPECT_EQ(block[2 + 14 * 8 + 1], 0xFA);
  // Bytes 122 to 127 stay zero because a sixteenth action would not fit whole and none of it is
  // written.
  EXPECT_EQ(ToBytes(std::span(block).subspan(122)), Bytes(6, 0));
  b.item_count = 999;  // a corrupt count never reads past the 40 actions
  EXPECT_EQ(ToBytes(EncodeMacroBlock(b)), ToBytes(block));
}

// Presses and releases of key 0x04 in turn, starting with a press, so an even count ends released.
std::vector<MacroAction> Alternating(std::size_t count, std::uint16_t delay) {
  std::vector<MacroAction> actions;
  for (std::size_t i = 0; i < count; ++i) actions.push_back(i % 2 ? test::Release(0x04, delay) : test::Press(0x04, delay));
  return actions;
}

// Binds a macro named "X" with one loop holding the given actions; the cut notices later carry
// that name.
void Give(ButtonBinding& b, const std::vector<MacroAction>& actions) {
  test::GiveMacro(b, 1, {});
  SetText(b.item_name, u"X");
  b.item_count = static_cast<std::uint16_t>(actions.size());
  std::copy(actions.begin(), actions.end(), b.macro_actions.begin());
}

// Forty recorded actions with delays over 254 ms need 242 bytes: the block holds 21 of them,
// but the 21st is a press whose release was cut. The mouse plays 20, ending released.
TEST(MacroBlock, AMacroThatCannotFitIsCutWhereNothingIsHeld) {
  ButtonBinding b{};
  Give(b, Alternating(40, 300));
  // Each action takes 6 bytes, so 2 + 40 * 6 = 242, more than the 128-byte block holds.
  EXPECT_EQ(MacroEncodedSize(std::span(b.macro_actions)), 242u);
  const EncodedMacro m = EncodeMacro(b);
  EXPECT_EQ(m.kept, 20u);
  EXPECT_EQ(m.total, 40u);
  EXPECT_EQ(m.releases_added, 0u);
  // Offset 2 + 19 * 6 is the first byte of the 20th action, and 0x80 there marks a release.
  EXPECT_EQ(m.block[2 + 19 * 6], 0x80);  // the last action kept is a release
  EXPECT_EQ(ToBytes(std::span(m.block).subspan(122)), Bytes(6, 0));
  EXPECT_EQ(MacroCutNotice(b, m), (Notice{"macro_cut_text", {"X", "20", "40"}}));
  EXPECT_EQ(MacroActionsThatFit(std::span(b.macro_actions)), 20u);
}

// A key held all through (Shift) leaves no point where nothing is held: the kept part ends
// with the releases of what it holds, last pressed first.
TEST(MacroBlock, AHeldKeyIsReleasedAtTheCut) {
  // Shift (0xE1) is pressed first and released last around 38 alternating actions, 40 in all.
  std::vector<MacroAction> actions = {test::Press(0xE1, 300)};
  for (const MacroAction& a : Alternating(38, 300)) actions.push_back(a);
  actions.push_back(test::Release(0xE1, 300));
  ButtonBinding b{};
  Give(b, actions);
  const EncodedMacro m = EncodeMacro(b);
  // 20 actions (122 bytes) end with A and Shift down; their two releases fill 126 bytes.
  EXPECT_EQ(m.kept, 20u);
  EXPECT_EQ(m.releases_added, 2u);
  // Two-byte releases of A (0x04) and then Shift (0xE1), last pressed first, end at byte 126; the
  // rest stays zero.
  EXPECT_EQ(ToBytes(std::span(m.block).subspan(122, 6)), (Bytes{0x81, 0x04, 0x81, 0xE1, 0x00, 0x00}));
  EXPECT_EQ(MacroCutNotice(b, m), (Notice{"macro_cut_released_text", {"X", "20", "40"}}));
}

TEST(MacroBlock, AMacroThatFitsIsSentWholeEvenIfItEndsHoldingAKey) {
  ButtonBinding b{};
  Give(b, Alternating(21, 300));  // 128 bytes exactly, ending on a press
  const EncodedMacro m = EncodeMacro(b);
  EXPECT_EQ(m.kept, 21u);
  EXPECT_FALSE(MacroCutNotice(b, m));
}

TEST(FullApply, EveryCutMacroIsTold) {
  ProfileRecord p = test::DefaultProfile();
  Give(p.buttons[3], Alternating(40, 300));
  Give(p.buttons[4], Alternating(4, 10));
  SetText(p.buttons[4].item_name, u"short");
  std::vector<Notice> notices;
  (void)BuildFullApplyPlan(p, test::ShippedSettings(), &notices);
  // Button 4's four short actions fit, so only the cut on button 3 is reported.
  EXPECT_EQ(notices, (std::vector<Notice>{{"macro_cut_text", {"X", "20", "40"}}}));
}

// For every sensor a new profile's levels are eight different bytes on the wire, inside the
// sensor's range, rising in DPI where the codes have figures.
TEST(FullApply, EverySensorsDefaultLevelsThroughItsWireEncoding) {
  for (const SensorSpec& sensor : SensorTable()) {
    const ProfileRecord p = test::DefaultProfile(sensor.model);
    const TransferPlan plan = BuildFullApplyPlan(p, test::ShippedSettings(sensor.model));
    const auto dpi = std::find_if(plan.begin(), plan.end(), [](const TransferStep& s) {
      return s.kind == TransferStep::Kind::kSetFeature && s.feature[0] == 0x11;
    });
    ASSERT_NE(dpi, plan.end()) << sensor.name;
    // The codes travel in the first eight bytes of the output report two steps after the 0x11
    // command.
    const Bytes wire(dpi[2].output.begin(), dpi[2].output.begin() + 8);
    EXPECT_EQ(wire, ToBytes(EncodeDpiCodes(sensor, p.dpi_value, p.dpi_slot_on))) << sensor.name;
    EXPECT_EQ(std::set<std::uint8_t>(wire.begin(), wire.end()).size(), 8u) << sensor.name;
    for (std::int32_t code : p.dpi_value) {
      EXPECT_GE(code, sensor.range.minimum) << sensor.name;
      EXPECT_LE(code, sensor.range.maximum) << sensor.name;
    }
    // Order is checked only for sensors without their own default levels and whose codes have DPI
    // figures.
    if (!sensor.defaults && sensor.figure) {
      EXPECT_TRUE(std::is_sorted(p.dpi_value.begin(), p.dpi_value.end())) << sensor.name;
    }
    const FeatureReport* mask = FindCommandIn(plan, 0x07);
    // Command 0x07 is sent only by sensors with a range-mask limit, and its byte 2 carries the
    // mask.
    EXPECT_EQ(mask != nullptr, sensor.range_mask_above != 0) << sensor.name;
    if (mask) {
      EXPECT_EQ((*mask)[2], DpiRangeMask(sensor, p.dpi_value)) << sensor.name;
    }
  }
}

TEST(FullApply, AnUnknownSensorSendsNoDpiTable) {
  DeviceSettings s = test::ShippedSettings();
  // Without a sensor spec, the DPI table and mask are left out, commands such as 0x12 still go,
  // and one notice says so.
  s.sensor = nullptr;
  s.sensor_number = 1234;
  std::vector<Notice> notices;
  const TransferPlan plan = BuildFullApplyPlan(test::DefaultProfile(), s, &notices);
  EXPECT_EQ(FindCommandIn(plan, 0x11), nullptr);
  EXPECT_EQ(FindCommandIn(plan, 0x07), nullptr);
  ASSERT_NE(FindCommandIn(plan, 0x12), nullptr);
  EXPECT_EQ(notices, (std::vector<Notice>{{"dpi_not_sent_text", {}}}));
}

// Lists the command byte of each feature step in plan order. The state write-back step appears as
// 0x03, the byte its packet starts with; other step kinds are skipped.
std::vector<std::uint8_t> CommandOrder(const TransferPlan& plan) {
  std::vector<std::uint8_t> codes;
  for (const TransferStep& s : plan)
    if (s.kind == TransferStep::Kind::kSetFeature || s.kind == TransferStep::Kind::kGetFeature) codes.push_back(s.feature[0]);
    else if (s.kind == TransferStep::Kind::kWriteBackState) codes.push_back(0x03);
  return codes;
}

const FeatureReport* FindCommand(const TransferPlan& plan, std::uint8_t code) { return FindCommandIn(plan, code); }

TEST(FullApply, PacketOrderAndWaits) {
  ProfileRecord p = test::DefaultProfile();
  test::GiveMacro(p.buttons[3], 1, {test::Press(4, 10)});
  test::GiveMacro(p.buttons[20], 1, {test::Press(5, 10)});
  const TransferPlan plan = BuildFullApplyPlan(p, test::ShippedSettings());
  EXPECT_EQ(CommandOrder(plan), (std::vector<std::uint8_t>{0x83, 0x8B, 0x03, 0x02, 0x01, 0x0B, 0x0C, 0x0D, 0x10, 0x10,
                                                           0x11, 0x12, 0x12, 0x13, 0x13, 0x04, 0x08, 0x07}));
  EXPECT_EQ(PlannedWaitMs(plan), 340 + 20 + 2 * 50);

  DeviceSettings other = test::ShippedSettings();
  other.sensor = FindSensor(3325);
  // Turning lift-off off drops command 0x04, and sensor 3325 has no range mask, so no 0x07 is sent
  // either.
  other.lift_off_enabled = 0;
  const TransferPlan plain = BuildFullApplyPlan(test::DefaultProfile(3325), other);
  EXPECT_EQ(FindCommand(plain, 0x04), nullptr);
  EXPECT_EQ(FindCommand(plain, 0x07), nullptr);
  ASSERT_NE(FindCommand(plain, 0x08), nullptr);
  EXPECT_EQ(PlannedWaitMs(plain), 340);  // the 0x04 wait stays when the command is left out
}

TEST(FullApply, ProfileFieldsInTheirPackets) {
  ProfileRecord p = test::DefaultProfile();
  p.dpi_index = 5;
  p.button_mode = 1;
  p.key_response_ms = 9;
  p.lift_off_distance = 2;
  p.report_rate_index = 0;
  p.light_color = 0x030201;
  p.light_mode = 7;
  p.light_brightness = 128;
  p.light_speed = 2;
  p.dpi_count = 5;
  p.dpi_value[0] = 201;
  const TransferPlan plan = BuildFullApplyPlan(p, test::ShippedSettings());
  // Indexes and modes go out one-based: dpi_index 5 is sent as 0x06 and button_mode 1 as 0x02.
  EXPECT_EQ((*FindCommand(plan, 0x0B))[1], 0x06);
  EXPECT_EQ((*FindCommand(plan, 0x02))[1], 0x02);
  EXPECT_EQ((*FindCommand(plan, 0x01))[1], 8);
  const FeatureReport lift = *FindCommand(plan, 0x04);
  // lift_off_distance 2 is sent as 3, and key_response_ms 9 is sent as 0x0D in byte 2.
  EXPECT_EQ(lift[1], 3);
  EXPECT_EQ(lift[2], 0x0D);
  EXPECT_EQ(ToBytes(std::span(*FindCommand(plan, 0x0C)).first(4)), (Bytes{0x0C, 1, 2, 3}));
  EXPECT_EQ(ToBytes(std::span(*FindCommand(plan, 0x0D)).first(4)), (Bytes{0x0D, 7, 128, 2}));
  EXPECT_EQ(ToBytes(std::span(*FindCommand(plan, 0x11)).first(3)), (Bytes{0x11, 5, 8}));
  EXPECT_EQ((*FindCommand(plan, 0x07))[2], 0x81);  // level 8 defaults to 12000 DPI, code 220
  // A stored value beyond the slider's range sends the entry the slider shows: its top.
  p.lift_off_distance = 16;
  EXPECT_EQ((*FindCommand(BuildFullApplyPlan(p, test::ShippedSettings()), 0x04))[1], 8);
  DeviceSettings narrow = test::ShippedSettings();
  narrow.lift_off_min = 2;
  narrow.lift_off_max = 4;
  p.lift_off_distance = 0;
  // A stored 0, below lift_off_min 2, is sent as 3, the same byte a stored 2 gives under the
  // shipped settings.
  EXPECT_EQ((*FindCommand(BuildFullApplyPlan(p, narrow), 0x04))[1], 3);
}

TEST(FullApply, FixedColourReplacesTheCycleWhenColourModeIsZero) {
  ProfileRecord p = test::DefaultProfile();
  p.light_color_mode = 0;
  p.fixed_color = {9, 8, 7};
  const TransferPlan plan = BuildFullApplyPlan(p, test::ShippedSettings());
  for (std::size_t i = 0; i + 1 < plan.size(); ++i) {
    // The colour table follows command 0x10 with byte 1 zero; its eight RGB triples are in the
    // output report two steps later.
    if (plan[i].kind == TransferStep::Kind::kSetFeature && plan[i].feature[0] == 0x10 && plan[i].feature[1] == 0) {
      const OutputReport& payload = plan[i + 2].output;
      for (std::size_t c = 0; c < 8; ++c) EXPECT_EQ(ToBytes(std::span(payload).subspan(3 * c, 3)), (Bytes{9, 8, 7}));
      return;
    }
  }
  FAIL() << "no lighting colour table";
}

TEST(Sync, WriteBackKeepsTheStateButTheLiftOffBit) {
  const FeatureReport reply = {0x8B, 0x11, 0x22, 0xFF, 0x99, 0x55, 0x66, 0x00};
  EXPECT_EQ(ToBytes(StateWriteBack(reply, false)).front(), 0x03);
  // Only bit 3 of byte 3 follows the lift-off flag: 0xFF becomes 0xF7 when lift-off is off.
  EXPECT_EQ(StateWriteBack(reply, false)[3], 0xF7);
  EXPECT_EQ(StateWriteBack(reply, true)[3], 0xFF);
  const FeatureReport w = StateWriteBack(reply, true);
  // Byte 4 goes out as 0x40 even though the reply had 0x99, and the checksum is recomputed for the
  // new leading 0x03.
  EXPECT_EQ(ToBytes(std::span(w).first(7)), (Bytes{0x03, 0x11, 0x22, 0xFF, 0x40, 0x55, 0x66}));
  EXPECT_TRUE(ChecksumValid(w));
}

}  // namespace
}  // namespace mw
