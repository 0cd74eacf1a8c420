/*
 * Pins the binary layout of the stored records. Decoding and then encoding returns arbitrary bytes
 * unchanged, and the fieldwise encoder and decoder in detail agree with Decode and EncodeToBytes.
 * Setting one field of a zeroed record must change exactly the expected little-endian bytes at a
 * fixed offset. The ProfileRecord offsets also fix the button entries at 1836 bytes each, starting
 * at offset 336.
 */
#include "config/records.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/test_support.h"

namespace mw {
namespace {

// Decodes the first T::kSize bytes into a T and encodes it back. The fixed-extent span needs the
// input to hold at least T::kSize bytes.
template <class T>
std::vector<std::uint8_t> RoundTrip(const std::vector<std::uint8_t>& bytes) {
  const T record = Decode<T>(std::span<const std::uint8_t, T::kSize>(bytes.data(), T::kSize));
  return EncodeToBytes(record);
}

TEST(Records, ArbitraryBytesRoundTripExactly) {
  // Reserved and padding-free fields alike must come back byte for byte.
  EXPECT_EQ(RoundTrip<ProfileRecord>(test::RandomBytes(ProfileRecord::kSize, 1)), test::RandomBytes(ProfileRecord::kSize, 1));
  // The expected side calls RandomBytes again with the same size and seed. The comparison holds
  // only because the same seed gives the same bytes each time.
  EXPECT_EQ(RoundTrip<MacroRecord>(test::RandomBytes(MacroRecord::kSize, 2)), test::RandomBytes(MacroRecord::kSize, 2));
  EXPECT_EQ(RoundTrip<GunRecord>(test::RandomBytes(GunRecord::kSize, 3)), test::RandomBytes(GunRecord::kSize, 3));
  EXPECT_EQ(RoundTrip<AppState>(test::RandomBytes(AppState::kSize, 4)), test::RandomBytes(AppState::kSize, 4));
}

// Crosses the two paths both ways: a fieldwise decode with a native encode, then a native decode
// with a fieldwise encode. Each pairing must reproduce the input exactly.
TEST(Records, FieldwisePathAgreesWithTheNativeOne) {
  const auto bytes = test::RandomBytes(ProfileRecord::kSize, 9);
  const std::span<const std::uint8_t, ProfileRecord::kSize> in(bytes.data(), ProfileRecord::kSize);
  const ProfileRecord fieldwise = detail::DecodeFieldwise<ProfileRecord>(in);
  EXPECT_EQ(EncodeToBytes(fieldwise), bytes);
  std::vector<std::uint8_t> out(ProfileRecord::kSize);
  detail::EncodeFieldwise(Decode<ProfileRecord>(in), std::span<std::uint8_t, ProfileRecord::kSize>(out.data(), out.size()));
  EXPECT_EQ(out, bytes);
}

// One field to set on a zeroed ProfileRecord, with the offset and bytes where it must appear;
// every other byte must stay zero.
struct FieldCase {
  const char* name;
  std::function<void(ProfileRecord&)> set;
  std::size_t offset;
  std::vector<std::uint8_t> bytes;  // little-endian
};

TEST(Records, ProfileFieldsLandAtTheirOffsets) {
  // A button field sits at 336 + i * 1836 + its offset in the entry. For example,
  // buttons[2].gun_index is at 336 + 3672 + 204 = 4212. Gun step 1's interval sits at 752 + 12 +
  // 10 within its entry, and macro action 39's dy at 1116 + 624 + 12.
  const std::vector<FieldCase> cases = {
      {"name[1]", [](ProfileRecord& p) { p.name[1] = u'\u20AC'; }, 2, {0xAC, 0x20}},
      {"pointer_speed", [](ProfileRecord& p) { p.pointer_speed = 0x01020304; }, 100, {4, 3, 2, 1}},
      {"report_rate_index", [](ProfileRecord& p) { p.report_rate_index = -2; }, 128, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"dpi_value[7]", [](ProfileRecord& p) { p.dpi_value[7] = 201; }, 136 + 28, {201, 0}},
      {"dpi_value_spare[0]", [](ProfileRecord& p) { p.dpi_value_spare[0] = 0x1234; }, 168, {0x34, 0x12}},
      {"dpi_slot_on[3]", [](ProfileRecord& p) { p.dpi_slot_on[3] = 7; }, 203, {7}},
      {"dpi_color[1]", [](ProfileRecord& p) { p.dpi_color[1] = 0x00CCBBAA; }, 212, {0xAA, 0xBB, 0xCC, 0}},
      {"light_mode", [](ProfileRecord& p) { p.light_mode = 11; }, 240, {11}},
      {"light_color", [](ProfileRecord& p) { p.light_color = 0x030201; }, 260, {1, 2, 3}},
      {"reserved_264[6]", [](ProfileRecord& p) { p.reserved_264[6] = 9; }, 270, {9}},
      {"light_colors[7]", [](ProfileRecord& p) { p.light_colors[7] = 0x0A0B0C; }, 300, {0x0C, 0x0B, 0x0A}},
      {"lift_off_distance", [](ProfileRecord& p) { p.lift_off_distance = 5; }, 304, {5}},
      {"distance_switch", [](ProfileRecord& p) { p.distance_switch = 1; }, 308, {1}},
      {"key_response_ms", [](ProfileRecord& p) { p.key_response_ms = 9; }, 312, {9}},
      {"dpi_count", [](ProfileRecord& p) { p.dpi_count = 8; }, 313, {8}},
      {"fixed_color", [](ProfileRecord& p) { p.fixed_color = {1, 2, 3}; }, 314, {1, 2, 3}},
      {"reserved_328", [](ProfileRecord& p) { p.reserved_328 = 0x55; }, 328, {0x55}},
      {"button_mode", [](ProfileRecord& p) { p.button_mode = 1; }, 332, {1}},
      {"buttons[0].button_index", [](ProfileRecord& p) { p.buttons[0].button_index = 0x1F; }, 336 + 200, {0x1F}},
      {"buttons[1].function", [](ProfileRecord& p) { p.buttons[1].function = 22; }, 336 + 1836 + 201, {22}},
      {"buttons[2].gun_index", [](ProfileRecord& p) { p.buttons[2].gun_index = -1; }, 336 + 2 * 1836 + 204,
       {0xFF, 0xFF, 0xFF, 0xFF}},
      {"buttons[3].macro_index", [](ProfileRecord& p) { p.buttons[3].macro_index = 3; }, 336 + 3 * 1836 + 208, {3}},
      {"buttons[0].repeat_mode", [](ProfileRecord& p) { p.buttons[0].repeat_mode = 2; }, 336 + 212, {2}},
      {"buttons[0].shortcut", [](ProfileRecord& p) { p.buttons[0].shortcut_modifiers = 5, p.buttons[0].shortcut_key = 4; },
       336 + 220, {5, 4}},
      {"buttons[0].item_count", [](ProfileRecord& p) { p.buttons[0].item_count = 0x0102; }, 336 + 226, {2, 1}},
      {"buttons[0].item_param", [](ProfileRecord& p) { p.buttons[0].item_param = 255; }, 336 + 228, {255}},
      {"buttons[0].gun_steps[1].interval", [](ProfileRecord& p) { p.buttons[0].gun_steps[1].interval = 0x0A0B; },
       336 + 752 + 12 + 10, {0x0B, 0x0A}},
      {"buttons[0].gun_color", [](ProfileRecord& p) { p.buttons[0].gun_color = 255; }, 336 + 1112, {255}},
      {"buttons[0].macro_actions[39].dy", [](ProfileRecord& p) { p.buttons[0].macro_actions[39].dy = -1; },
       336 + 1116 + 39 * 16 + 12, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"buttons[31].fire_time", [](ProfileRecord& p) { p.buttons[31].fire_time = 7; }, 336 + 31 * 1836 + 1756, {7}},
      {"buttons[31].fire_delay", [](ProfileRecord& p) { p.buttons[31].fire_delay = 2; }, 336 + 31 * 1836 + 1760, {2}},
  };
  // Each case is checked twice. First, the fieldwise encoder must match EncodeToBytes. Second, the
  // encoding must equal a zero buffer with only the case's bytes copied in, so a field that writes
  // outside its slot also fails.
  for (const FieldCase& c : cases) {
    ProfileRecord p{};
    c.set(p);
    const auto bytes = EncodeToBytes(p);
    std::vector<std::uint8_t> fieldwise(ProfileRecord::kSize);
    detail::EncodeFieldwise(p, std::span<std::uint8_t, ProfileRecord::kSize>(fieldwise.data(), fieldwise.size()));
    EXPECT_EQ(fieldwise, bytes) << c.name;
    std::vector<std::uint8_t> expected(ProfileRecord::kSize, 0);
    // The offset is cast because iterator arithmetic takes a signed difference.
    std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.offset));
    EXPECT_EQ(bytes, expected) << c.name;
  }
}

// In both library records the fields below start at offset 200 and the action or step array at
// 216.
TEST(Records, LibraryFieldsLandAtTheirOffsets) {
  MacroRecord m{};
  m.loop_count = 0x0102;
  m.action_count = 3;
  m.is_folder = 1;
  // A delay of 300 is 0x012C, so bytes 4 and 5 of the 16-byte action are 2C 01. A dx of -5 is FB
  // FF FF FF in two's complement.
  m.actions[0] = MacroAction{.reserved0 = 0, .code = 0x04, .kind = 1, .reserved3 = 0, .delay = 300, .reserved6 = 0, .dx = -5, .dy = 7};
  const auto mb = EncodeToBytes(m);
  EXPECT_EQ(mb[200], 0x02);
  EXPECT_EQ(mb[201], 0x01);
  EXPECT_EQ(mb[204], 3);
  EXPECT_EQ(mb[212], 1);
  const std::vector<std::uint8_t> action(mb.begin() + 216, mb.begin() + 232);
  EXPECT_EQ(action, (std::vector<std::uint8_t>{0, 4, 1, 0, 0x2C, 0x01, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}));

  GunRecord g{};
  g.bullet_count = 30;
  g.gun_param = 6;
  g.is_folder = 1;
  // The last of thirty 12-byte steps starts at 216 + 29 * 12 = 564. Because the slice from there
  // to end() must be 12 bytes, the record ends right after this step.
  g.steps[29] = GunStep{.dx = 1, .dy = -1, .reserved8 = 0, .interval = 10};
  const auto gb = EncodeToBytes(g);
  EXPECT_EQ(gb[200], 30);
  EXPECT_EQ(gb[202], 6);
  EXPECT_EQ(gb[208], 1);
  const std::vector<std::uint8_t> step(gb.begin() + 216 + 29 * 12, gb.end());
  EXPECT_EQ(step, (std::vector<std::uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 10, 0}));
}

}  // namespace
}  // namespace mw
