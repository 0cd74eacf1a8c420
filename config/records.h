/*
 * Defines the fixed-size records kept on disk. Gun steps and macro actions nest inside macro, gun
 * and button records, and button bindings nest inside a profile. Each type states its byte size as
 * kSize and lists its members in file order through a static Fields template, which the byte
 * writer and reader in records.cpp visit. The static_asserts pin sizes and offsets, which is what
 * lets Encode and Decode copy memory directly on little-endian hosts. Reserved members hold bytes
 * the code does not interpret, but they are still written back.
 */
#pragma once
// The fixed-size records of the store and the exchange files. Each struct mirrors the
// on-disk layout field by field (a value-initialised record is all zero bytes);
// Encode/Decode read and write them as little-endian bytes.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "config/text.h"

namespace mw {

// A 16-byte macro step: four single bytes, two 16-bit fields, then two signed 32-bit offsets.
struct MacroAction {
  static constexpr std::size_t kSize = 16;
  std::uint8_t reserved0 = 0;
  std::uint8_t code = 0;  // key usage, or 0xF0..0xF4 mouse button, 0xF6 mouse move
  std::uint8_t kind = 0;  // 0 move, 1 press, 2 release
  std::uint8_t reserved3 = 0;
  std::uint16_t delay = 0;  // ms to wait after the action
  std::uint16_t reserved6 = 0;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  bool operator==(const MacroAction&) const = default;

  // S is the record or a const record, so one list serves both writing and reading. Its order must
  // match the declaration order, or the field path and the memory copy would disagree.
  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f(s.reserved0), f(s.code), f(s.kind), f(s.reserved3), f(s.delay), f(s.reserved6), f(s.dx), f(s.dy);
  }
};

struct GunStep {
  // 12 bytes: two signed 32-bit offsets, then two 16-bit fields.
  static constexpr std::size_t kSize = 12;
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  std::uint16_t reserved8 = 0;
  std::uint16_t interval = 0;  // ms
  bool operator==(const GunStep&) const = default;

  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f(s.dx), f(s.dy), f(s.reserved8), f(s.interval);
  }
};

// Room for macro actions. ClampCounts cuts macro action counts and binding item counts to this
// value.
inline constexpr std::size_t kMaxMacroActions = 40;
// Room for gun steps; ClampCounts cuts gun bullet counts to this value.
inline constexpr std::size_t kMaxGunSteps = 30;
inline constexpr std::size_t kButtonSlots = 32;
// dpi_value, its spare copy, dpi_slot_on and dpi_color each hold one entry per level.
inline constexpr std::size_t kDpiLevels = 8;

struct ButtonBinding {
  // 1836 bytes in total. Two 100-byte text fields are followed by 32 bytes of codes, indices and
  // counts from offset 200, and then 520 reserved bytes from 232. After those come thirty 12-byte
  // gun steps at 752, the colour at 1112 and forty 16-byte actions at 1116. The record ends with
  // two 32-bit times at 1756 and 1760 and 72 reserved bytes up to 1836.
  static constexpr std::size_t kSize = 1836;
  TextField item_folder{};
  TextField item_name{};
  std::uint8_t button_index = 0;
  // Codes 22 and 121 (kFunctionMacro, kFunctionGun) link the binding to a library item.
  std::uint8_t function = 0;
  std::uint8_t function_param = 0;
  std::uint8_t reserved203 = 0;
  // SanitizeForeignProfile sets both indices to -1 for a profile read from a file.
  std::int32_t gun_index = 0;
  std::int32_t macro_index = 0;
  std::int32_t repeat_mode = 0;
  std::array<std::uint8_t, 4> reserved216{};
  std::uint8_t shortcut_modifiers = 0;  // bit 0 Ctrl, 1 Shift, 2 Alt, 3 Win
  std::uint8_t shortcut_key = 0;        // key usage
  std::array<std::uint8_t, 4> reserved222{};
  std::uint16_t item_count = 0;  // macro action_count or gun bullet_count
  std::int32_t item_param = 0;   // macro loop_count or gun gun_param
  std::array<std::uint8_t, 520> reserved232{};
  std::array<GunStep, kMaxGunSteps> gun_steps{};
  std::uint32_t gun_color = 0;
  std::array<MacroAction, kMaxMacroActions> macro_actions{};
  std::int32_t fire_time = 0;
  std::int32_t fire_delay = 0;
  std::array<std::uint8_t, 72> reserved1764{};

  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f(s.item_folder), f(s.item_name), f(s.button_index), f(s.function), f(s.function_param), f(s.reserved203),
        f(s.gun_index), f(s.macro_index), f(s.repeat_mode), f(s.reserved216), f(s.shortcut_modifiers),
        f(s.shortcut_key), f(s.reserved222), f(s.item_count), f(s.item_param), f(s.reserved232), f(s.gun_steps),
        f(s.gun_color), f(s.macro_actions), f(s.fire_time), f(s.fire_delay), f(s.reserved1764);
  }
};

struct ProfileRecord {
  // 59088 bytes: 336 bytes of settings, then 32 bindings of 1836 bytes each (336 + 58752).
  static constexpr std::size_t kSize = 59088;
  TextField name{};
  std::int32_t pointer_speed = 0;
  std::int32_t scroll_lines = 0;
  std::int32_t double_click_speed = 0;
  std::int32_t enhance_precision = 0;
  std::int32_t scroll_by_page = 0;
  std::int32_t reserved_120 = 0;
  std::int32_t reserved_124 = 0;
  // On import this is clamped into the report-rate table, and dpi_index likewise into 0 to 7.
  std::int32_t report_rate_index = 0;
  std::int32_t dpi_index = 0;
  // Eight codes. When all are zero the profile has no DPI levels, and FitProfileToDevice fills in
  // the sensor's defaults here and in the spare copy.
  std::array<std::int32_t, kDpiLevels> dpi_value{};
  std::array<std::int32_t, kDpiLevels> dpi_value_spare{};
  std::array<std::uint8_t, kDpiLevels> dpi_slot_on{};
  std::array<std::uint32_t, kDpiLevels> dpi_color{};
  std::int32_t light_mode = 0;
  std::int32_t light_brightness = 0;
  std::int32_t light_speed = 0;
  std::int32_t light_color_mode = 0;
  std::int32_t reserved_256 = 0;
  std::uint32_t light_color = 0;
  std::array<std::uint8_t, 8> reserved_264{};
  std::array<std::uint32_t, 8> light_colors{};
  std::int32_t lift_off_distance = 0;
  std::int32_t distance_switch = 0;
  std::uint8_t key_response_ms = 0;
  // Clamped to 1 to 8 on import.
  std::uint8_t dpi_count = 0;
  std::array<std::uint8_t, 3> fixed_color{};
  std::array<std::uint8_t, 11> reserved317{};
  std::int32_t reserved_328 = 0;
  // Clamped to 0 or 1 on import.
  std::int32_t button_mode = 0;
  std::array<ButtonBinding, kButtonSlots> buttons{};

  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f(s.name), f(s.pointer_speed), f(s.scroll_lines), f(s.double_click_speed), f(s.enhance_precision),
        f(s.scroll_by_page), f(s.reserved_120), f(s.reserved_124), f(s.report_rate_index), f(s.dpi_index),
        f(s.dpi_value), f(s.dpi_value_spare), f(s.dpi_slot_on), f(s.dpi_color), f(s.light_mode),
        f(s.light_brightness), f(s.light_speed), f(s.light_color_mode), f(s.reserved_256), f(s.light_color),
        f(s.reserved_264), f(s.light_colors), f(s.lift_off_distance), f(s.distance_switch), f(s.key_response_ms),
        f(s.dpi_count), f(s.fixed_color), f(s.reserved317), f(s.reserved_328), f(s.button_mode), f(s.buttons);
  }
};

struct MacroRecord {
  // 856 bytes: a 216-byte header, then forty 16-byte actions (216 + 640).
  static constexpr std::size_t kSize = 856;
  TextField folder{};
  TextField name{};
  std::uint16_t loop_count = 0;
  std::uint16_t reserved202 = 0;
  // ClampCounts cuts a larger value read from a file down to 40.
  std::uint16_t action_count = 0;
  std::uint16_t reserved206 = 0;
  std::int32_t reserved_flag = 0;
  std::int32_t is_folder = 0;
  std::array<MacroAction, kMaxMacroActions> actions{};

  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f(s.folder), f(s.name), f(s.loop_count), f(s.reserved202), f(s.action_count), f(s.reserved206),
        f(s.reserved_flag), f(s.is_folder), f(s.actions);
  }
};

struct GunRecord {
  // 576 bytes: a 216-byte header, then thirty 12-byte steps (216 + 360).
  static constexpr std::size_t kSize = 576;
  TextField folder{};
  TextField name{};
  // ClampCounts cuts a larger value read from a file down to 30.
  std::uint8_t bullet_count = 0;
  std::uint8_t reserved201 = 0;
  std::uint8_t gun_param = 0;
  std::uint8_t reserved203 = 0;
  std::int32_t reserved_flag = 0;
  std::int32_t is_folder = 0;
  std::array<std::uint8_t, 4> reserved212{};
  std::array<GunStep, kMaxGunSteps> steps{};

  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f(s.folder), f(s.name), f(s.bullet_count), f(s.reserved201), f(s.gun_param), f(s.reserved203),
        f(s.reserved_flag), f(s.is_folder), f(s.reserved212), f(s.steps);
  }
};

struct AppState {
  static constexpr std::size_t kSize = 8;
  // DeleteProfile moves this index down when an earlier profile is deleted, or when the current
  // one was the last.
  std::int32_t current_profile = 0;
  std::int32_t reserved = 0;

  template <class S, class F>
  static void Fields(S& s, F&& f) {
    f(s.current_profile), f(s.reserved);
  }
};

// The in-memory structs have exactly the on-disk layout, so offsets are checked here once.
static_assert(sizeof(MacroAction) == 16 && offsetof(MacroAction, delay) == 4 && offsetof(MacroAction, dx) == 8);
static_assert(sizeof(GunStep) == 12 && offsetof(GunStep, interval) == 10);
static_assert(sizeof(ButtonBinding) == 1836);
static_assert(offsetof(ButtonBinding, item_name) == 100 && offsetof(ButtonBinding, button_index) == 200 &&
              offsetof(ButtonBinding, gun_index) == 204 && offsetof(ButtonBinding, macro_index) == 208 &&
              offsetof(ButtonBinding, repeat_mode) == 212 && offsetof(ButtonBinding, shortcut_modifiers) == 220 &&
              offsetof(ButtonBinding, item_count) == 226 && offsetof(ButtonBinding, item_param) == 228 &&
              offsetof(ButtonBinding, gun_steps) == 752 && offsetof(ButtonBinding, gun_color) == 1112 &&
              offsetof(ButtonBinding, macro_actions) == 1116 && offsetof(ButtonBinding, fire_time) == 1756 &&
              offsetof(ButtonBinding, fire_delay) == 1760);
static_assert(sizeof(ProfileRecord) == 59088);
static_assert(offsetof(ProfileRecord, pointer_speed) == 100 && offsetof(ProfileRecord, report_rate_index) == 128 &&
              offsetof(ProfileRecord, dpi_value) == 136 && offsetof(ProfileRecord, dpi_value_spare) == 168 &&
              offsetof(ProfileRecord, dpi_slot_on) == 200 && offsetof(ProfileRecord, dpi_color) == 208 &&
              offsetof(ProfileRecord, light_mode) == 240 && offsetof(ProfileRecord, light_color) == 260 &&
              offsetof(ProfileRecord, reserved_264) == 264 && offsetof(ProfileRecord, light_colors) == 272 &&
              offsetof(ProfileRecord, lift_off_distance) == 304 && offsetof(ProfileRecord, key_response_ms) == 312 &&
              offsetof(ProfileRecord, dpi_count) == 313 && offsetof(ProfileRecord, fixed_color) == 314 &&
              offsetof(ProfileRecord, reserved_328) == 328 && offsetof(ProfileRecord, button_mode) == 332 &&
              offsetof(ProfileRecord, buttons) == 336);
static_assert(sizeof(MacroRecord) == 856 && offsetof(MacroRecord, loop_count) == 200 &&
              offsetof(MacroRecord, action_count) == 204 && offsetof(MacroRecord, is_folder) == 212 &&
              offsetof(MacroRecord, actions) == 216);
static_assert(sizeof(GunRecord) == 576 && offsetof(GunRecord, bullet_count) == 200 &&
              offsetof(GunRecord, gun_param) == 202 && offsetof(GunRecord, is_folder) == 208 &&
              offsetof(GunRecord, steps) == 216);
static_assert(sizeof(AppState) == 8);

// Counts read from a file are never trusted as positions: they are brought within their
// record's room. True when one had to be.
bool ClampCounts(MacroRecord& macro);
bool ClampCounts(GunRecord& gun);
bool ClampCounts(ProfileRecord& profile);  // the bindings' item counts

// Only byte order decides the path; sizes and offsets are already fixed by the asserts above.
inline constexpr bool kLayoutIsNative = std::endian::native == std::endian::little;

// Little-endian serialisation of any record above.
template <class T>
void Encode(const T& record, std::span<std::uint8_t, T::kSize> out);
template <class T>
T Decode(std::span<const std::uint8_t, T::kSize> in);

namespace detail {
// The explicit field-by-field path, used on big-endian hosts and checked against the fast one.
template <class T>
void EncodeFieldwise(const T& record, std::span<std::uint8_t, T::kSize> out);
template <class T>
T DecodeFieldwise(std::span<const std::uint8_t, T::kSize> in);
}  // namespace detail

// Allocates exactly kSize bytes and encodes into them, so a ProfileRecord gives 59088 bytes.
template <class T>
std::vector<std::uint8_t> EncodeToBytes(const T& record) {
  std::vector<std::uint8_t> bytes(T::kSize);
  Encode(record, std::span<std::uint8_t, T::kSize>(bytes.data(), T::kSize));
  return bytes;
}

}  // namespace mw
