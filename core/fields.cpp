/*
 * Builds, on first use, the table of named profile settings that get and set go through. Each row
 * pairs a reader, which renders the stored value as text and as JSON, with a writer, which parses
 * the given words, checks them, stores them into the ProfileRecord and returns either a note or a
 * refusal. Most rows come from small builders for numbers, flags, choices and colours that take
 * their names, ranges and stored members from the settings catalogue. DPI, lift-off, fixed colour
 * and buttons are written by hand, and button writes end in AssignSlot, so the button page's rules
 * apply here too. FindField and FieldNames resolve names, including numbered rows and buttons
 * named by place.
 */
#include "core/fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cstdio>

#include "catalogue/button_places.h"
#include "config/colors.h"
#include "catalogue/dpi_settings.h"
#include "catalogue/functions.h"
#include "catalogue/key_text.h"
#include "catalogue/light_effects.h"
#include "catalogue/sensors.h"
#include "catalogue/settings_catalogue.h"
#include "core/button_rules.h"

namespace mw {
namespace {

using Values = std::span<const std::string>;

// "dpi.N.color" with its number: "dpi.2.color".
std::string Expand(const std::string& pattern, int n) {
  std::string out = pattern;
  // Only the first 'N' is looked at, and it is replaced only when it starts the pattern or follows
  // a dot: "light.cycle.N" with 3 gives "light.cycle.3". A pattern with no N, such as
  // "light.color", comes back unchanged.
  if (const auto at = out.find('N'); at != std::string::npos && (at == 0 || out[at - 1] == '.')) out.replace(at, 1, std::to_string(n));
  return out;
}
using SetResult = Result<std::string>;

std::string Joined(Values v) {
  std::string out;
  // Rejoins the words of a value with single spaces; an empty span gives "".
  for (const std::string& w : v) out += (out.empty() ? "" : " ") + w;
  return out;
}

// "a, b, c or d"
std::string Choices(const std::vector<std::string>& words) {
  std::string out;
  // {"a","b","c"} gives "a, b or c"; two words give "a or b"; a single word stands alone.
  for (std::size_t i = 0; i < words.size(); ++i) out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  return out;
}

// Text and JSON are the same decimal. Text() quotes its JSON through JsonString, and Flag() writes
// on/off as text and true/false as JSON.
FieldValue Number(long long v) { return {std::to_string(v), std::to_string(v)}; }
FieldValue Text(const std::string& t) { return {t, JsonString(t)}; }
FieldValue Flag(bool on) { return {on ? "on" : "off", on ? "true" : "false"}; }

Result<long> Integer(std::string_view field, std::string_view text, long low, long high, std::string_view unit = "") {
  std::string_view digits = text;
  // A unit is optional on input: with unit "ms", both "40ms" and "40" parse as 40.
  if (!unit.empty() && digits.ends_with(unit)) digits.remove_suffix(unit.size());
  long v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars must consume every character, so "12x", " 12" and "+5" are refused, and so is an
  // empty string. A number too large for long fails here too, with the same message.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
    return Error{std::string(field) + " takes a whole number, not \"" + std::string(text) + "\""};
  // Range errors quote the bounds, for example "dpi.current takes 1..4; 5 is outside".
  if (v < low || v > high)
    return Error{std::string(field) + " takes " + std::to_string(low) + ".." + std::to_string(high) + std::string(unit) +
                 "; " + std::to_string(v) + " is outside"};
  return v;
}

Result<bool> OnOff(std::string_view field, std::string_view text) {
  // Matching goes through EqualsNoCase, so "ON", "Yes" and "1" all count as on.
  for (const char* on : {"on", "true", "yes", "1"})
    if (EqualsNoCase(text, on)) return true;
  for (const char* off : {"off", "false", "no", "0"})
    if (EqualsNoCase(text, off)) return false;
  return Error{std::string(field) + " takes on or off, not \"" + std::string(text) + "\""};
}

// Stored colours hold red, green, blue in bytes 0, 1, 2.
std::string ColorText(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", r, g, b);
  return text;
}
std::string ColorText(std::uint32_t stored) {
  // Red sits in the lowest byte: a stored 0x00FF8000 splits into r 0x00, g 0x80, b 0xFF and reads
  // "#0080ff".
  return ColorText(stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF);
}

Result<std::uint32_t> Color(std::string_view field, std::string_view text) {
  // Exactly '#' and six hex digits are accepted, so the stoul below always parses; "#fff" and
  // "ff8000" are refused.
  const bool ok = text.size() == 7 && text[0] == '#' &&
                  std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!ok) return Error{std::string(field) + " takes a colour as #rrggbb, not \"" + std::string(text) + "\""};
  // "#ff8000" gives rgb 0xFF8000, so red 0xFF, green 0x80 and blue 0x00 are passed to
  // StoredFromRgb.
  const unsigned long rgb = std::stoul(std::string(text.substr(1)), nullptr, 16);
  return StoredFromRgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb));
}

// A note when the current effect leaves a setting unused (the window hides it, and keeps it).
std::string UnusedNote(const ProfileRecord& p, bool LightEffectRow::*uses, std::string_view what) {
  const LightEffectRow* e = FindLightEffect(p.light_mode);
  // The note is empty when the light mode has no effect row or when that effect does use the
  // setting. It is a note, not a refusal, so the value is stored either way.
  if (!e || e->*uses) return {};
  return "the effect " + std::string(e->name) + " does not use the " + std::string(what) + "; it is kept for the others";
}

constexpr std::array<const char*, 3> kRepeatModes = {"once", "while-held", "toggle"};

std::string ItemText(const ButtonBinding& b) {
  return ToUtf8(GetText(b.item_folder)) + "/" + ToUtf8(GetText(b.item_name));
}

std::string RepeatText(int mode) {
  // A mode outside 0..2 is shown as its number, for example "5", which RepeatMode would not take
  // back.
  return mode >= 0 && mode < 3 ? kRepeatModes[static_cast<std::size_t>(mode)] : std::to_string(mode);
}

FieldValue ButtonValue(const ButtonBinding& b, const FieldContext& ctx) {
  const FunctionRow* row = FindFunction(b.function);
  // A code with no function row reads as "code_N".
  const std::string item = row ? std::string(row->word) : "code_" + std::to_string(b.function);
  std::string text = item, json = "{\"function\":" + JsonString(item);
  switch (b.function) {
    case kFunctionShortcut: {
      const std::string keys = ShortcutText({b.shortcut_modifiers, b.shortcut_key});
      text += " " + keys, json += ",\"keys\":" + JsonString(keys);
      break;
    }
    case kFunctionFireClick:
      text += " " + std::to_string(b.fire_time) + " " + std::to_string(b.fire_delay);
      json += ",\"count\":" + std::to_string(b.fire_time) + ",\"delay\":" + std::to_string(b.fire_delay);
      break;
    case kFunctionMacro:
    case kFunctionGun: {
      const bool macro = b.function == kFunctionMacro;
      const int index = macro ? b.macro_index : b.gun_index;
      const std::size_t size = macro ? ctx.macros.size() : ctx.guns.size();
      // An item counts as linked only if its index lies inside the context's library. Otherwise
      // the text reads "none" and the JSON item is null.
      const bool linked = index >= 0 && static_cast<std::size_t>(index) < size;
      const std::string name = linked ? ItemText(b) : "none";
      text += " " + QuotedWord(name) + " " + RepeatText(b.repeat_mode);
      json += ",\"item\":" + (linked ? JsonString(name) : "null") + ",\"repeat\":" + JsonString(RepeatText(b.repeat_mode));
      if (!macro) {
        text += " " + ColorText(b.gun_color);
        json += ",\"color\":" + JsonString(ColorText(b.gun_color));
      }
      break;
    }
    default: break;
  }
  return {text, json + "}"};
}

Result<int> RepeatMode(std::string_view text) {
  for (std::size_t i = 0; i < kRepeatModes.size(); ++i)
    if (EqualsNoCase(text, kRepeatModes[i])) return static_cast<int>(i);
  return Error{"the repeat mode is once, while-held or toggle, not \"" + std::string(text) + "\""};
}

SetResult SetButton(ProfileRecord& p, int n, Values v, const FieldContext& ctx) {
  const std::string field = "button." + std::to_string(n);
  const FunctionRow* entry = FindFunction(std::string_view(v[0]));
  // A function that is not in the menu is refused as if unknown, and suggestions come only from
  // menu words.
  if (!entry || !entry->in_menu) {
    std::vector<std::string> words;
    for (const FunctionRow& f : FunctionTable())
      if (f.in_menu) words.emplace_back(f.word);
    const std::string suggestion = DidYouMean(v[0], words);
    return Error{"unknown function \"" + v[0] + "\"" + (suggestion.empty() ? " (`mwctl functions` lists them)" : suggestion)};
  }
  // Slots 1..32 map to buttons[0..31]. The assignment starts from the slot's own options when it
  // keeps its function, so any parameter left out keeps its current value.
  SlotAssignment a = StartingAssignment(p.buttons[static_cast<std::size_t>(n - 1)], entry->code);
  const auto params = v.subspan(1);
  auto usage = [&](std::string_view form) { return Error{field + " " + std::string(entry->word) + " takes " + std::string(form)}; };
  switch (entry->param) {
    case FunctionParam::kShortcut: {
      if (params.size() != 1) return usage("the keys, as ctrl+shift+f5");
      const auto keys = ParseShortcut(params[0]);
      if (!keys) return Error{keys.error()};
      a.shortcut_modifiers = keys->modifiers, a.shortcut_key = keys->key;
      break;
    }
    case FunctionParam::kFireClick: {
      if (params.size() != 2) return usage("COUNT DELAY (0..255 and 1..255)");
      const auto count = Integer("the fire-click count", params[0], 0, 255);
      if (!count) return Error{count.error()};
      const auto delay = Integer("the fire-click delay", params[1], 1, 255);
      if (!delay) return Error{delay.error()};
      a.fire_time = static_cast<int>(*count), a.fire_delay = static_cast<int>(*delay);
      break;
    }
    case FunctionParam::kMacro:
    case FunctionParam::kGun: {
      const bool macro = entry->param == FunctionParam::kMacro;
      if (params.empty() || params.size() > (macro ? 2u : 3u))
        return usage(macro ? "FOLDER/NAME [once|while-held|toggle]" : "FOLDER/NAME [once|while-held|toggle] [#rrggbb]");
      const auto index = macro ? FindItem(ctx.macros, params[0]) : FindItem(ctx.guns, params[0]);
      // A name that matches nothing is refused only when that library has entries. With an empty
      // library the item goes to AssignSlot as -1.
      if (!index && (macro ? !ctx.macros.empty() : !ctx.guns.empty()))
        return Error{std::string("there is no ") + (macro ? "macro " : "recoil pattern ") + params[0] + " (`mwctl " +
                     (macro ? "macro" : "gun") + " list`)"};
      a.item = index.value_or(-1);  // a slot that keeps its function keeps its options unless new ones are given
      // The second and third words are optional and override the starting repeat mode and pattern
      // colour only when they are given.
      if (params.size() >= 2) {
        const auto mode = RepeatMode(params[1]);
        if (!mode) return Error{mode.error()};
        a.repeat_mode = *mode;
      }
      if (params.size() == 3) {
        const auto color = Color("the pattern colour", params[2]);
        if (!color) return Error{color.error()};
        a.gun_color = *color;
      }
      break;
    }
    case FunctionParam::kNone:
      if (!params.empty()) return usage("nothing more");
  }
  if (Status s = AssignSlot(p, n - 1, a, ctx.macros, ctx.guns); !s) return Error{s.error()};
  // The other set's button is 16 away: button 3 pairs with 19, and button 20 with 4. The success
  // note says so because the mirror changed a second slot.
  if (a.code == kFunctionModeSwitch)
    return "button." + std::to_string(n > 16 ? n - 16 : n + 16) + " is button-set-switch too (the other set's button)";
  return std::string();
}

template <class Get>
auto NumberField(std::string name, std::string value, std::string help, Get get, long low, long high,
                 std::function<void(ProfileRecord&, long)> put) {
  Field f;
  f.name = std::move(name), f.value = std::move(value), f.help = std::move(help);
  f.get = [get](const ProfileRecord& p, int, const FieldContext&) { return Number(get(p)); };
  // The row's index n is ignored. The joined words are range-checked with the row's name in any
  // error, and only a value in range reaches put.
  f.set = [low, high, put, n = f.name](ProfileRecord& p, int, Values v, const FieldContext&) -> SetResult {
    const auto x = Integer(n, Joined(v), low, high);
    if (!x) return Error{x.error()};
    put(p, *x);
    return std::string();
  };
  return f;
}

// A flag of the settings catalogue: on|off here, a check box in the window.
Field FlagField(std::string_view name) {
  // Expects name to be declared in the flag catalogue, since the lookup is dereferenced directly.
  const FlagSetting& c = *FindFlagSetting(name);
  const auto member = c.field;
  Field f;
  f.name = std::string(c.name), f.value = "on|off", f.help = std::string(c.help);
  // Any nonzero stored byte reads as on; a write stores exactly 1 or 0.
  f.get = [member](const ProfileRecord& p, int, const FieldContext&) { return Flag(p.*member != 0); };
  f.set = [member, n = f.name](ProfileRecord& p, int, Values v, const FieldContext&) -> SetResult {
    const auto on = OnOff(n, Joined(v));
    if (!on) return Error{on.error()};
    p.*member = *on ? 1 : 0;
    return std::string();
  };
  return f;
}

std::vector<std::string> Words(const ChoiceSetting& c) {
  std::vector<std::string> words;
  for (const Choice& choice : c.choices()) words.push_back(choice.word);
  return words;
}

// A choice of the settings catalogue: one of its words here, an option button in the window.
Field ChoiceField(std::string_view name) {
  const ChoiceSetting& c = *FindChoiceSetting(name);
  const auto member = c.field;
  Field f;
  f.name = std::string(c.name), f.help = std::string(c.help);
  // The catalogue's own value form is used when it has one; otherwise the words are joined with
  // '|', as "a|b|c".
  f.value = c.value.empty() ? "" : std::string(c.value);
  if (c.value.empty())
    for (const std::string& w : Words(c)) f.value += (f.value.empty() ? "" : "|") + w;
  f.get = [&c, member](const ProfileRecord& p, int, const FieldContext&) {
    // A stored value that TakenAs maps to no choice is shown as its raw number.
    const Choice* choice = ChoiceOfStored(c, c.TakenAs(p.*member));
    if (!choice) return Number(p.*member);
    // A choice word made only of digits is emitted as a number, so its JSON is unquoted; "500"
    // becomes the number 500, not the string "500".
    const bool number = !choice->word.empty() && std::all_of(choice->word.begin(), choice->word.end(),
                                                             [](unsigned char ch) { return ch >= '0' && ch <= '9'; });
    return number ? Number(std::stoll(choice->word)) : Text(choice->word);
  };
  f.set = [&c, member](ProfileRecord& p, int, Values v, const FieldContext&) -> SetResult {
    const std::string text = Joined(v);
    const Choice* choice = FindChoice(c, text);
    if (!choice)
      return Error{std::string(c.name) + " takes " + Choices(Words(c)) + (c.unit.empty() ? "" : " (" + std::string(c.unit) + ")") +
                   ", not \"" + text + "\""};
    p.*member = choice->stored;
    return std::string();
  };
  return f;
}

// The same field, saying after a change when the current effect does not use the setting.
Field NotingUnused(Field f, bool LightEffectRow::*uses, std::string what) {
  f.set = [set = f.set, uses, what](ProfileRecord& p, int n, Values v, const FieldContext& c) -> SetResult {
    auto r = set(p, n, v, c);
    // On success, the inner writer's note is replaced by the unused-setting note, and refusals
    // pass through unchanged.
    return r ? SetResult(UnusedNote(p, uses, what)) : r;
  };
  return f;
}

Field ColorField(std::string name, int first, int last, std::string help,
                 std::function<std::uint32_t&(ProfileRecord&, int)> at, bool LightEffectRow::*uses, std::string what) {
  Field f;
  f.name = std::move(name), f.first = first, f.last = last, f.value = "#rrggbb", f.help = std::move(help);
  f.get = [at](const ProfileRecord& p, int n, const FieldContext&) {
    // The accessor returns a mutable reference, so the const record is cast only to read through
    // it.
    return Text(ColorText(at(const_cast<ProfileRecord&>(p), n)));
  };
  f.set = [at, uses, what, base = f.name](ProfileRecord& p, int n, Values v, const FieldContext&) -> SetResult {
    // The error uses the numbered name, for example "dpi.2.color", rather than the pattern.
    const auto c = Color(Expand(base, n), Joined(v));
    if (!c) return Error{c.error()};
    at(p, n) = *c;
    // The DPI colours pass no uses member, so they never get a note.
    return uses ? UnusedNote(p, uses, what) : std::string();
  };
  return f;
}

// A field of the settings catalogue: its name, range and stored field are the window's too.
Field CatalogueField(std::string_view name) {
  const NumberSetting& c = *FindNumberSetting(name);
  return NumberField(
      std::string(c.name), std::to_string(c.low) + ".." + std::to_string(c.high), std::string(c.help),
      [get = c.get](const ProfileRecord& p) { return get(p); }, c.low, c.high,
      [set = c.set](ProfileRecord& p, long v) { set(p, static_cast<int>(v)); });
}

// The order of rows is the order of FieldNames, so it is also the order of `get` output and of
// exported profile lines.
std::vector<Field> Build() {
  std::vector<Field> t;
  // --- DPI
  t.push_back(NumberField(
      "dpi.levels", "1.." + std::to_string(kDpiLevels), "how many DPI levels the DPI button steps through",
      [](const ProfileRecord& p) { return p.dpi_count; }, 1, static_cast<long>(kDpiLevels),
      [](ProfileRecord& p, long v) { (void)SetDpiLevelCount(p, v); }));
  {
    Field f;
    f.name = "dpi.current", f.value = "LEVEL", f.help = "the DPI level in use (1..dpi.levels)";
    // The level is stored from 0 and shown from 1: dpi_index 0 reads as level 1.
    f.get = [](const ProfileRecord& p, int, const FieldContext&) { return Number(p.dpi_index + 1); };
    f.set = [](ProfileRecord& p, int, Values v, const FieldContext&) -> SetResult {
      // The upper bound is at least 1, so a dpi_count of 0 still leaves level 1 as a valid
      // request.
      const auto level = Integer("dpi.current", Joined(v), 1, std::max<int>(1, p.dpi_count));
      if (!level) return Error{level.error() + " (dpi.levels is " + std::to_string(p.dpi_count) + ")"};
      if (Status set = SetCurrentDpiLevel(p, *level); !set) return Error{set.error()};
      return std::string();
    };
    t.push_back(f);
  }
  {
    Field f;
    f.name = "dpi.N", f.first = 1, f.last = static_cast<int>(kDpiLevels), f.value = "DPI";
    f.help = "the DPI of level N (between the sensor's steps: the nearest toward the change)";
    f.get = [](const ProfileRecord& p, int n, const FieldContext& c) {
      // The stored value is read as a DPI figure through the device's sensor row, so the same
      // record can read differently on another sensor.
      return Number(DpiFigureOf(c.device.sensor, p.dpi_value[static_cast<std::size_t>(n - 1)]));
    };
    f.set = [](ProfileRecord& p, int n, Values v, const FieldContext& c) -> SetResult {
      const std::string field = "dpi." + std::to_string(n);
      const auto figure = Integer(field, Joined(v), 1, 1000000);
      if (!figure) return Error{figure.error()};
      auto set = SetDpiFigure(p, c.device.sensor, n, *figure);
      if (!set) return Error{field + ": " + set.error()};
      std::string note = *set;
      // Levels beyond dpi.levels can still be set, with a note. The note is joined to
      // SetDpiFigure's own note with "; " when both exist.
      if (n > p.dpi_count)
        note += (note.empty() ? "" : "; ") + ("level " + std::to_string(n) + " is beyond dpi.levels (" +
                                              std::to_string(p.dpi_count) + "): kept, but not in use");
      return note;
    };
    t.push_back(f);
  }
  t.push_back(ColorField("dpi.N.color", 1, static_cast<int>(kDpiLevels), "the colour the mouse shows for level N",
                         [](ProfileRecord& p, int n) -> std::uint32_t& { return p.dpi_color[static_cast<std::size_t>(n - 1)]; },
                         nullptr, ""));
  // --- performance
  t.push_back(ChoiceField("report-rate"));
  {
    Field f;
    f.name = "lift-off", f.value = "N", f.help = "the lift-off distance, in the steps this mouse offers";
    f.get = [](const ProfileRecord& p, int, const FieldContext&) { return Number(p.lift_off_distance); };
    f.set = [](ProfileRecord& p, int, Values v, const FieldContext& c) -> SetResult {
      // A device with lift_off_enabled at 0 or below refuses every value. Otherwise the accepted
      // range comes from the device, not from a fixed table.
      if (c.device.lift_off_enabled <= 0) return Error{"this mouse has no lift-off setting"};
      const auto x = Integer("lift-off", Joined(v), c.device.lift_off_min, c.device.lift_off_max);
      if (!x) return Error{x.error()};
      if (Status set = SetLiftOffDistance(p, c.device, *x); !set) return Error{set.error()};
      return std::string();
    };
    t.push_back(f);
  }
  t.push_back(FlagField("distance"));
  for (const char* name : {"key-response", "pointer.speed", "pointer.scroll-lines", "pointer.double-click"})
    t.push_back(CatalogueField(name));
  t.push_back(FlagField("pointer.precision"));
  t.push_back(FlagField("pointer.scroll-page"));
  // --- lighting
  {
    Field f = ChoiceField("light.effect");
    f.help += ": " + Choices(Words(*FindChoiceSetting("light.effect")));
    t.push_back(f);
  }
  t.push_back(NotingUnused(CatalogueField("light.brightness"), &LightEffectRow::brightness, "brightness"));
  t.push_back(NotingUnused(CatalogueField("light.speed"), &LightEffectRow::speed, "speed"));
  t.push_back(ColorField("light.color", 0, 0, "the effect colour",
                         [](ProfileRecord& p, int) -> std::uint32_t& { return p.light_color; }, &LightEffectRow::color, "effect colour"));
  t.push_back(NotingUnused(ChoiceField("light.color-mode"), &LightEffectRow::color_mode, "colour mode"));
  {
    Field f;
    f.name = "light.fixed-color", f.value = "#rrggbb", f.help = "the colour of colour mode fixed";
    f.get = [](const ProfileRecord& p, int, const FieldContext&) {
      return Text(ColorText(p.fixed_color[0], p.fixed_color[1], p.fixed_color[2]));
    };
    f.set = [](ProfileRecord& p, int, Values v, const FieldContext&) -> SetResult {
      const auto c = Color("light.fixed-color", Joined(v));
      if (!c) return Error{c.error()};
      // fixed_color keeps separate red, green and blue bytes, so the packed value from Color is
      // split into bytes 0, 1 and 2.
      p.fixed_color = {static_cast<std::uint8_t>(*c), static_cast<std::uint8_t>(*c >> 8), static_cast<std::uint8_t>(*c >> 16)};
      return UnusedNote(p, &LightEffectRow::color_mode, "colour mode");
    };
    t.push_back(f);
  }
  t.push_back(ColorField("light.cycle.N", 1, 8, "cycle colour N of colour mode cycle",
                         [](ProfileRecord& p, int n) -> std::uint32_t& { return p.light_colors[static_cast<std::size_t>(n - 1)]; },
                         &LightEffectRow::color_mode, "colour mode"));
  // --- buttons
  t.push_back(ChoiceField("buttons.set"));
  {
    Field f;
    f.name = "button.N", f.first = 1, f.last = 32, f.value = "FUNCTION [...]";
    f.help = "button N (1..16 office set, 17..32 game set), also by name: button.left, button.game.dpi-up";
    f.get = [](const ProfileRecord& p, int n, const FieldContext& c) { return ButtonValue(p.buttons[static_cast<std::size_t>(n - 1)], c); };
    // SetButton is used directly because it needs the button number and the libraries in the
    // context.
    f.set = SetButton;
    t.push_back(f);
  }
  // A setting declared in the catalogue and placed nowhere above comes last: a declaration
  // alone makes a field.
  const auto placed = [&](std::string_view name) {
    return std::any_of(t.begin(), t.end(), [&](const Field& f) { return f.name == name; });
  };
  // Settings not placed above are appended in this order: numbers, then flags, then choices. Their
  // names are compared with the exact names of the rows built so far.
  for (const NumberSetting& c : NumberSettings())
    if (!placed(c.name)) t.push_back(CatalogueField(c.name));
  for (const FlagSetting& c : FlagSettings())
    if (!placed(c.name)) t.push_back(FlagField(c.name));
  for (const ChoiceSetting& c : ChoiceSettings())
    if (!placed(c.name)) t.push_back(ChoiceField(c.name));
  return t;
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string out;
  for (unsigned char ch : text) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        // Other control bytes, and DEL, become \xNN, for example 0x1b becomes "\x1b". Bytes from
        // 0x80 up pass through unchanged, so UTF-8 names stay readable.
        if (ch < 0x20 || ch == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02x", ch);
          out += buffer;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  return out;
}

const std::vector<Field>& Fields() {
  // A function-local static, so the table is built once, on the first call, and shared by every
  // lookup after that.
  static const std::vector<Field> fields = Build();
  return fields;
}

std::vector<std::string> FieldNames() {
  std::vector<std::string> names;
  for (const Field& f : Fields()) {
    // A row with first 0 stands for one name; a numbered row lists every number from first to last
    // through Expand.
    if (f.first == 0) {
      names.push_back(f.name);
      continue;
    }
    for (int n = f.first; n <= f.last; ++n) names.push_back(Expand(f.name, n));
  }
  // Each place is listed twice, as "button.X" and "button.game.X". FindField also takes
  // "button.office.X", which is not listed here.
  for (const char* set : {"", "game."})
    for (const ButtonPlace& place : kButtonPlaces) names.push_back("button." + std::string(set) + std::string(place.word));
  return names;
}

Result<FieldRef> FindField(std::string_view name) {
  for (const Field& f : Fields()) {
    if (f.first == 0) {
      // Matching ignores letter case, and the returned name is the table's own spelling, so
      // "DPI.2" resolves to "dpi.2".
      if (EqualsNoCase(name, f.name)) return FieldRef{&f, 0, f.name};
      continue;
    }
    for (int n = f.first; n <= f.last; ++n)
      if (EqualsNoCase(name, Expand(f.name, n))) return FieldRef{&f, n, Expand(f.name, n)};
  }
  if (name.starts_with("button.")) {
    std::string_view rest = name.substr(7);
    int base = 0;
    if (rest.starts_with("game.")) rest.remove_prefix(5), base = 16;
    else if (rest.starts_with("office.")) rest.remove_prefix(7);
    for (std::size_t i = 0; i < kButtonPlaces.size(); ++i)
      if (EqualsNoCase(rest, kButtonPlaces[i].word)) {
        // Catalogue settings may follow the button field: it is found by its name.
        const Field* button = &*std::find_if(Fields().begin(), Fields().end(), [](const Field& f) { return f.name == "button.N"; });
        // Place i is button i+1 in the office set and i+17 in the game set, so the third place in
        // the game set is button 19.
        const int n = base + static_cast<int>(i) + 1;
        return FieldRef{button, n, "button." + std::to_string(n)};
      }
  }
  // The suggestion is drawn from every listed name, so button names by place can be suggested too.
  const std::string suggestion = DidYouMean(name, FieldNames());
  return Error{"unknown field \"" + std::string(name) + "\"" +
               (suggestion.empty() ? " (`mwctl help get` lists them)" : suggestion)};
}

}  // namespace mw
