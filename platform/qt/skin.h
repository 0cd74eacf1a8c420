#pragma once
// The skin's look: res/style.qss with its colour names (@name) filled in from
// res/skins/<skin>.palette. Two skins ship, dark and light; the user's choice is kept as
// "skin=<name>" in the user's settings file.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <filesystem>
#include <string>
#include <string_view>

#include "config/result.h"

namespace mw::qt {

inline constexpr std::string_view kDarkSkin = "dark";
inline constexpr std::string_view kLightSkin = "light";

// A file of the skin folder (a layout, the style sheet, a palette, a language, a picture):
// regular files only, at most kMaxSkinFileBytes, so a pipe or a huge file never stalls a start.
Result<QByteArray> ReadSkinFile(const QString& path);

// The other of the two skins (the title bar's skin button toggles between them).
std::string OtherSkin(std::string_view skin);

// name = value lines; '#' starts a comment line. A line without '=' is an error.
Result<QHash<QString, QString>> ParsePalette(const QString& text);

// Replaces every @name by its palette value; an unknown name is an error, so a typo in the
// sheet or a palette that misses a colour shows at once instead of as a silently bare rule.
Result<QString> ExpandSheet(const QString& sheet, const QHash<QString, QString>& palette);

// The finished sheet of a skin; @res is the skin folder (for images).
Result<QString> BuildSkinSheet(const std::filesystem::path& res_dir, std::string_view skin);

// The user's settings file (UserSettingsPath).
std::filesystem::path SkinSettingsPath();
// The stored skin; the dark one when none (or an unknown one) is stored.
std::string StoredSkin(const std::filesystem::path& settings_file);
// Keeps every other line of the file as it was.
Status StoreSkin(const std::filesystem::path& settings_file, std::string_view skin);

// Applies a skin to the whole program and remembers which one is on.
class SkinSwitch {
 public:
  SkinSwitch(std::filesystem::path res_dir, std::filesystem::path settings_file);
  // The stored skin, or the dark one when that cannot be built.
  Status ApplyStored();
  Status Apply(std::string_view skin);
  // To the other skin and remembered; an error says what failed (the look changes anyway
  // when only remembering failed).
  Status Toggle();
  const std::string& current() const { return current_; }

 private:
  std::filesystem::path res_dir_;
  std::filesystem::path settings_file_;
  std::string current_;
};

}  // namespace mw::qt
