/*
 * Finds the translations shipped as Language/<code>.xml under the resource folder, picks one from
 * an override, the stored setting, LANGUAGE and the locale variables, and loads its texts.
 * Language::Load always loads English first and lays the chosen file over it, so any key that file
 * lacks keeps its English text. Text falls back to the key itself and reports each missing key
 * once on stderr. Problems met while loading are kept in problems_ as well as printed.
 */
#include "platform/qt/language.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/skin.h"
#include "platform/qt/user_settings.h"

namespace mw::qt {
namespace {

QString LanguageDir(const std::filesystem::path& res_dir) {
  return QDir(QString::fromStdString(res_dir.string())).filePath(QStringLiteral("Language"));
}

QString FileOf(const std::filesystem::path& res_dir, std::string_view code) {
  return QDir(LanguageDir(res_dir)).filePath(QString::fromUtf8(code.data(), static_cast<qsizetype>(code.size())) + ".xml");
}

// The name attribute of the file's <language> element, read without the texts.
QString NativeName(const QString& path) {
  const Result<QByteArray> text = ReadSkinFile(path);
  if (!text) return {};
  QXmlStreamReader xml(*text);
  // Only the document's first element is examined; a file whose root is not <language>, or that
  // has no name, gives an empty name, and AvailableLanguages then shows its code instead.
  if (xml.readNextStartElement() && xml.name() == u"language") return xml.attributes().value("name").toString();
  return {};
}

bool Shipped(const std::vector<std::string>& shipped, std::string_view code) {
  return std::find(shipped.begin(), shipped.end(), code) != shipped.end();
}

// No locale, or the plain C one: messages untranslated.
bool IsPlainCLocale(std::string_view locale) {
  // The codeset and modifier are cut first, so "C.UTF-8" and "POSIX" both count as plain C.
  locale = locale.substr(0, locale.find_first_of(".@"));
  return locale.empty() || locale == "C" || locale == "POSIX";
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::vector<LanguageChoice> AvailableLanguages(const std::filesystem::path& res_dir) {
  std::vector<LanguageChoice> out;
  const QDir dir(LanguageDir(res_dir));
  for (const QString& file : dir.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
    LanguageChoice choice{file.chopped(4).toStdString(), NativeName(dir.filePath(file))};
    if (choice.native_name.isEmpty()) choice.native_name = QString::fromStdString(choice.code);
    out.push_back(std::move(choice));
  }
  // English moves to the front, and the rest keep their file-name order.
  std::stable_partition(out.begin(), out.end(), [](const LanguageChoice& c) { return c.code == kEnglish; });
  return out;
}

std::string MatchLanguage(std::string_view locale, const std::vector<std::string>& shipped) {
  // language[_COUNTRY][.codeset][@modifier]
  if (IsPlainCLocale(locale)) return {};
  // Example: "pt-BR.UTF-8" becomes "pt_BR"; if no pt_BR file is shipped, "pt" is tried, and
  // failing that the empty result lets the caller try its next source.
  std::string full(locale.substr(0, locale.find_first_of(".@")));
  std::replace(full.begin(), full.end(), '-', '_');  // "zh-CN" as some tools write it
  if (Shipped(shipped, full)) return full;
  const std::string language = full.substr(0, full.find('_'));
  if (Shipped(shipped, language)) return language;
  return {};
}

LanguageSources LanguageSourcesFromEnvironment(const std::filesystem::path& settings_file) {
  LanguageSources s;
  s.override_code = Env(kLanguageVariable);
  if (!settings_file.empty()) s.stored = StoredLanguage(settings_file);
  s.language_list = Env("LANGUAGE");
  // The first of these set to a non-empty value becomes the locale, in the same precedence the C
  // library uses.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    s.locale = Env(name);
    if (!s.locale.empty()) break;
  }
  return s;
}

std::string ChooseLanguage(const LanguageSources& s, const std::vector<std::string>& shipped) {
  // The sources are tried in order: the override variable, the stored setting, the LANGUAGE list,
  // then the locale. The first one naming a shipped file wins, and English is the fallback.
  if (std::string code = MatchLanguage(s.override_code, shipped); !code.empty()) return code;
  if (std::string code = MatchLanguage(s.stored, shipped); !code.empty()) return code;
  // As gettext does: LANGUAGE's list counts only when a locale other than C is set.
  if (!IsPlainCLocale(s.locale)) {
    std::string_view list = s.language_list;
    while (!list.empty()) {
      const std::string_view item = list.substr(0, list.find(':'));
      if (std::string code = MatchLanguage(item, shipped); !code.empty()) return code;
      // Steps past the item and its colon; min keeps the last item, which has no colon, from
      // removing past the end. Empty items, as in "de::fr", match nothing and are skipped.
      list.remove_prefix(std::min(list.size(), item.size() + 1));
    }
  }
  if (std::string code = MatchLanguage(s.locale, shipped); !code.empty()) return code;
  return std::string(kEnglish);
}

std::string ChooseLanguage(const std::filesystem::path& res_dir, const std::filesystem::path& settings_file) {
  std::vector<std::string> shipped;
  for (const LanguageChoice& c : AvailableLanguages(res_dir)) shipped.push_back(c.code);
  return ChooseLanguage(LanguageSourcesFromEnvironment(settings_file), shipped);
}

std::string StoredLanguage(const std::filesystem::path& settings_file) {
  return ReadSetting(settings_file, kLanguageSetting);
}

Status StoreLanguage(const std::filesystem::path& settings_file, std::string_view code) {
  return WriteSetting(settings_file, kLanguageSetting, code);
}

bool Language::Load(const std::filesystem::path& res_dir, std::string_view code) {
  bool ok = LoadFile(FileOf(res_dir, kEnglish));
  // English under everything: a damaged English file falls back to the copy built into the
  // program, so the window never shows bare keys.
  if (!ok) LoadText(BuiltInEnglish(), QStringLiteral("the built-in English texts"));
  // A failure in the chosen file makes the result false but does not undo English; an empty code
  // counts as English.
  if (code != kEnglish && !code.empty()) ok = LoadFile(FileOf(res_dir, code)) && ok;
  code_ = code.empty() ? std::string(kEnglish) : std::string(code);
  return ok;
}

QByteArray Language::BuiltInEnglish() {
  QFile file(QStringLiteral(":/mousewright/en.xml"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Language::LoadFile(const QString& path) {
  const Result<QByteArray> text = ReadSkinFile(path);
  if (!text) {
    problems_.push_back(text.error());
    std::fprintf(stderr, "mousewright: %s\n", text.error().c_str());
    return false;
  }
  return LoadText(*text, path);
}

bool Language::LoadText(const QByteArray& text, const QString& source) {
  QXmlStreamReader xml(text);
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"text") {
      const QString key = xml.attributes().value("key").toString();
      // A later file's text for the same key replaces the English one, and texts read before a
      // parse error are kept.
      texts_.insert(key, xml.readElementText());
    }
  }
  if (xml.hasError()) {
    const std::string why = "the language file " + source.toStdString() + " is damaged (line " +
                            std::to_string(xml.lineNumber()) + ": " + xml.errorString().toStdString() + ")";
    problems_.push_back(why);
    std::fprintf(stderr, "mousewright: %s\n", why.c_str());
    return false;
  }
  return true;
}

QString Language::Text(const QString& key) const {
  const auto it = texts_.constFind(key);
  if (it != texts_.constEnd()) return *it;
  // The lock guards reported_, which this const call changes; texts_ is read above without it.
  std::lock_guard lock(mutex_);
  if (!reported_.contains(key)) {
    reported_.insert(key);
    std::fprintf(stderr, "mousewright: no text for language key \"%s\"\n", qPrintable(key));
  }
  return key;
}

}  // namespace mw::qt
