#pragma once
// The settings of a profile by the names `mwctl get` and `set` and the configuration file use,
// one row each: how its value reads and is written, checked by the same tables and rules as the
// window's pages.
// A name with N stands for a row per number (dpi.N: dpi.1 to dpi.8).
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/device_settings.h"
#include "config/records.h"
#include "config/result.h"
#include "config/text.h"

namespace mw {

struct FieldContext {
  DeviceSettings device;  // the sensor's row, the lift-off range
  std::span<const MacroRecord> macros;
  std::span<const GunRecord> guns;
};

struct FieldValue {
  std::string text;  // as `set` takes it
  std::string json;  // a JSON value
};

struct Field {
  std::string name;  // "dpi.N"
  int first = 0;     // the numbers N stands for
  int last = 0;
  std::string value;  // the form of the value, "DPI"
  std::string help;
  std::function<FieldValue(const ProfileRecord&, int n, const FieldContext&)> get;
  // Ok with a note for the user (may be empty), or the reason the value was refused.
  std::function<Result<std::string>(ProfileRecord&, int n, std::span<const std::string> value, const FieldContext&)> set;
};

const std::vector<Field>& Fields();
// Every name with its numbers written out, and the button names, for completion.
std::vector<std::string> FieldNames();

struct FieldRef {
  const Field* field = nullptr;
  int n = 0;
  std::string name;  // with the number: "dpi.2"
};
// "dpi.2", "button.7", or a button by name: "button.left", "button.game.dpi-up".
Result<FieldRef> FindField(std::string_view name);

// The position of a library item named "FOLDER/NAME" (letter case ignored); a folder name
// that holds '/' is found too.
template <class Rec>
std::optional<int> FindItem(std::span<const Rec> library, std::string_view folder_and_name) {
  for (std::size_t slash = folder_and_name.find('/'); slash != std::string_view::npos;
       slash = folder_and_name.find('/', slash + 1)) {
    const std::u16string folder = FromUtf8(folder_and_name.substr(0, slash));
    const std::u16string name = FromUtf8(folder_and_name.substr(slash + 1));
    for (std::size_t i = 0; i < library.size(); ++i)
      if (!library[i].is_folder && EqualsNoCase(GetText(library[i].folder), folder) && EqualsNoCase(GetText(library[i].name), name))
        return static_cast<int>(i);
  }
  return std::nullopt;
}

// A name in a line of text output: control characters escaped (\n, \t, \xNN, and \\ for
// a backslash), so a name cannot forge a line or a field.
std::string Shown(std::string_view text);


}  // namespace mw
