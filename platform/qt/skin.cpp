/*
 * Turns a skin name into the application's look. The shared style.qss has its @name placeholders
 * replaced by values from skins/<skin>.palette, and the palette's text colours also go into the
 * application QPalette. SkinSwitch applies a skin, tracks the current one, and reads or writes the
 * choice in the user settings file, falling back to the dark skin when the stored one cannot be
 * applied.
 */
#include "platform/qt/skin.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QRegularExpression>

#include "config/store_files.h"
#include "platform/qt/user_settings.h"

namespace mw::qt {
namespace {

constexpr std::string_view kSkinKey = "skin";

Result<QString> ReadText(const QString& path) {
  Result<QByteArray> bytes = ReadSkinFile(path);
  if (!bytes) return Error{bytes.error()};
  return QString::fromUtf8(*bytes);
}

}  // namespace

Result<QByteArray> ReadSkinFile(const QString& path) {
  // A missing file comes back as success with `exists` false, hence the separate check.
  Result<FileContent> read = ReadWholeFile(std::filesystem::path(path.toStdString()), kMaxSkinFileBytes);
  if (!read) return Error{"the skin file " + read.error()};
  if (!read->exists) return Error{"the skin file " + path.toStdString() + " cannot be read: there is no such file"};
  return QByteArray(reinterpret_cast<const char*>(read->bytes.data()), static_cast<qsizetype>(read->bytes.size()));
}

// Anything but the light skin, even an unknown name, yields light: "dark" gives "light", and so
// does "".
std::string OtherSkin(std::string_view skin) { return std::string(skin == kLightSkin ? kDarkSkin : kLightSkin); }

Result<QHash<QString, QString>> ParsePalette(const QString& text) {
  QHash<QString, QString> palette;
  // Blank and comment lines are counted too, so the reported number matches the file.
  int number = 0;
  for (const QString& raw : text.split('\n')) {
    ++number;
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const qsizetype eq = line.indexOf('=');
    // Covers both no '=' (-1) and an empty name such as "=x" (0); a repeated name keeps its last
    // value.
    if (eq <= 0) return Error{"line " + std::to_string(number) + " is not name = value"};
    palette.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
  }
  return palette;
}

Result<QString> ExpandSheet(const QString& sheet, const QHash<QString, QString>& palette) {
  // The match is greedy, so "@text_muted" is one name rather than @text followed by "_muted";
  // "@Accent" does not match and is left as written.
  static const QRegularExpression kName(QStringLiteral("@([a-z_][a-z0-9_]*)"));
  QString out;
  out.reserve(sheet.size() + sheet.size() / 4);
  qsizetype done = 0;
  for (auto it = kName.globalMatch(sheet); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    // Each match copies the text before it, then the value: "color: @text;" with text = #eee
    // becomes "color: #eee;". One unknown name fails the whole sheet.
    const auto value = palette.constFind(m.captured(1));
    if (value == palette.constEnd()) return Error{"the skin names no colour @" + m.captured(1).toStdString()};
    out += QStringView(sheet).mid(done, m.capturedStart() - done);
    out += *value;
    done = m.capturedEnd();
  }
  // The text after the last match.
  out += QStringView(sheet).mid(done);
  return out;
}

namespace {

Result<QHash<QString, QString>> ReadPalette(const QDir& res, std::string_view skin) {
  const QString file = res.filePath(QStringLiteral("skins/%1.palette").arg(QString::fromUtf8(skin.data(), static_cast<qsizetype>(skin.size()))));
  Result<QString> text = ReadText(file);
  if (!text) return Error{text.error()};
  Result<QHash<QString, QString>> palette = ParsePalette(*text);
  if (!palette) return Error{file.toStdString() + ": " + palette.error()};
  // Inserted last, so @res always names the resource folder's absolute path, even if the palette
  // file sets res itself.
  palette->insert(QStringLiteral("res"), res.absolutePath());
  return palette;
}

}  // namespace

Result<QString> BuildSkinSheet(const std::filesystem::path& res_dir, std::string_view skin) {
  const QDir res(QString::fromStdString(res_dir.string()));
  Result<QString> sheet = ReadText(res.filePath(QStringLiteral("style.qss")));
  if (!sheet) return Error{sheet.error()};
  Result<QHash<QString, QString>> palette = ReadPalette(res, skin);
  if (!palette) return Error{palette.error()};
  return ExpandSheet(*sheet, *palette);
}

std::filesystem::path SkinSettingsPath() { return UserSettingsPath(); }

std::string StoredSkin(const std::filesystem::path& settings_file) {
  const std::string skin = ReadSetting(settings_file, kSkinKey);
  // A missing or unknown setting gives the dark skin.
  return skin == kLightSkin ? std::string(kLightSkin) : std::string(kDarkSkin);
}

Status StoreSkin(const std::filesystem::path& settings_file, std::string_view skin) {
  return WriteSetting(settings_file, kSkinKey, skin);
}

// Text colours come from the application palette rather than a sheet-wide rule: a sheet's
// text colour would also give each field's hint a half-transparent copy of itself, too faint
// to read, where the palette has a hint colour of its own.
QPalette PaletteOf(const QHash<QString, QString>& colours) {
  // Starts from the current palette, so roles not set here stay as they are.
  QPalette p = QApplication::palette();
  const QColor text(colours.value("text")), muted(colours.value("text_muted")), disabled(colours.value("text_disabled"));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(role, text);
    p.setColor(QPalette::Disabled, role, disabled);
  }
  p.setColor(QPalette::PlaceholderText, muted);
  return p;
}

SkinSwitch::SkinSwitch(std::filesystem::path res_dir, std::filesystem::path settings_file)
    : res_dir_(std::move(res_dir)), settings_file_(std::move(settings_file)) {}

// Both palette and sheet are built before anything is set, so a failure leaves the current look
// untouched.
Status SkinSwitch::Apply(std::string_view skin) {
  const QDir res(QString::fromStdString(res_dir_.string()));
  Result<QHash<QString, QString>> palette = ReadPalette(res, skin);
  if (!palette) return Error{palette.error()};
  Result<QString> sheet = BuildSkinSheet(res_dir_, skin);
  if (!sheet) return Error{sheet.error()};
  QApplication::setPalette(PaletteOf(*palette));
  qApp->setStyleSheet(*sheet);
  // Only a successful apply moves current_, which Toggle reads.
  current_ = skin;
  return {};
}

Status SkinSwitch::ApplyStored() {
  const std::string stored = settings_file_.empty() ? std::string(kDarkSkin) : StoredSkin(settings_file_);
  Status applied = Apply(stored);
  // Nothing to fall back to when the chosen skin succeeded or was already dark.
  if (applied || stored == kDarkSkin) return applied;
  // The dark skin stands in; the reason the chosen one failed is still told.
  if (Status dark = Apply(kDarkSkin); !dark) return Error{applied.error() + "; " + dark.error()};
  // The dark skin now shows, but the chosen skin's error is still returned.
  return applied;
}

Status SkinSwitch::Toggle() {
  const std::string next = OtherSkin(current_);
  // The choice is stored only once it has applied; a failed store leaves the new skin showing.
  if (Status applied = Apply(next); !applied) return applied;
  if (settings_file_.empty()) return {};
  if (Status stored = StoreSkin(settings_file_, next); !stored)
    return Error{"the skin could not be remembered: " + stored.error()};
  return {};
}

}  // namespace mw::qt
