#pragma once
// The user's language: one file of texts per language, res/Language/<code>.xml (en, de,
// zh_CN, ...). English is read first and the chosen language over it, so a key the chosen
// file lacks shows in English; a key no file has shows as the key itself and is logged once.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/result.h"

namespace mw::qt {

inline constexpr std::string_view kEnglish = "en";
// The settings file's line "language=<code>"; none means "follow the desktop's locale".
inline constexpr std::string_view kLanguageSetting = "language";
// Overrides the setting and the locale, for one start.
inline constexpr const char* kLanguageVariable = "MOUSEWRIGHT_LANG";

struct LanguageChoice {
  std::string code;     // the file's name: "de", "zh_CN"
  QString native_name;  // the language's name in itself: "Deutsch", "简体中文"
};

// Every language shipped in <res>/Language, English first, the others by code.
std::vector<LanguageChoice> AvailableLanguages(const std::filesystem::path& res_dir);

// The shipped language a locale name asks for ("de_DE.UTF-8" → "de", "zh_CN.UTF-8" →
// "zh_CN"): the language and country first, then the language alone; empty when none.
std::string MatchLanguage(std::string_view locale, const std::vector<std::string>& shipped);

// Where the language comes from, first match wins: MOUSEWRIGHT_LANG, the stored setting, then
// the locale (LANGUAGE's list, LC_ALL, LC_MESSAGES, LANG), else English. A source that names
// a language not shipped is passed over.
struct LanguageSources {
  std::string override_code;  // MOUSEWRIGHT_LANG
  std::string stored;         // the settings file's language=
  std::string language_list;  // LANGUAGE (a ':'-separated list)
  std::string locale;         // the first set of LC_ALL, LC_MESSAGES, LANG
};
LanguageSources LanguageSourcesFromEnvironment(const std::filesystem::path& settings_file);
std::string ChooseLanguage(const LanguageSources& sources, const std::vector<std::string>& shipped);
std::string ChooseLanguage(const std::filesystem::path& res_dir, const std::filesystem::path& settings_file);

// The stored choice: a language code, or empty to follow the locale.
std::string StoredLanguage(const std::filesystem::path& settings_file);
Status StoreLanguage(const std::filesystem::path& settings_file, std::string_view code);

class Language {
 public:
  // English, then `code` over it. A missing or malformed file says why on stderr and in
  // problems(); the texts read so far stay, and a damaged English file is replaced by the
  // English texts built into the program.
  bool Load(const std::filesystem::path& res_dir, std::string_view code);
  // One file over what is loaded already.
  bool LoadFile(const QString& path);
  // Why files could not be read, to tell the user.
  const std::vector<std::string>& problems() const { return problems_; }
  static QByteArray BuiltInEnglish();
  QString Text(const QString& key) const;
  QString Text(std::string_view key) const { return Text(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))); }
  bool Has(const QString& key) const { return texts_.contains(key); }
  const std::string& code() const { return code_; }

 private:
  bool LoadText(const QByteArray& text, const QString& source);

  QHash<QString, QString> texts_;
  std::vector<std::string> problems_;
  std::string code_{kEnglish};
  mutable QSet<QString> reported_;
  mutable std::mutex mutex_;
};

}  // namespace mw::qt
