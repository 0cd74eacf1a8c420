// The language files: every key the program can show is in every shipped language, and the
// language is chosen from MOUSEWRIGHT_LANG, the stored setting and the locale, in that order.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "catalogue/functions.h"
#include "catalogue/key_tables.h"
#include "catalogue/light_effects.h"
#include "config/notice.h"
#include "platform/qt/language.h"
#include "tests/test_support.h"

namespace mw {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Key → where it was seen first, for a message that says where to look.
using KeyUses = std::map<QString, std::string>;

void Collect(const QRegularExpression& pattern, const fs::path& file, KeyUses& out) {
  const QString text = QString::fromStdString(ReadFile(file));
  for (auto it = pattern.globalMatch(text); it.hasNext();) out.emplace(it.next().captured(1), file.lexically_relative(SOURCE_DIR).string());
}

// The keys named by the layouts (textKey, toolTipKey, placeholderKey) and the menus (text="").
KeyUses LayoutKeys() {
  static const QRegularExpression kProperty(
      QString::fromUtf8(R"re(<property name="(?:textKey|toolTipKey|placeholderKey)"[^>]*>\s*<string>([^<]*)</string>)re"));
  static const QRegularExpression kMenuText(QString::fromUtf8(R"re(<(?:item|menu)\b[^>]*\btext="([^"]*)")re"));
  KeyUses keys;
  for (const fs::path& dir : {fs::path(RES_DIR), fs::path(RES_DIR) / "pages"})
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".xml") {
        Collect(kProperty, entry.path(), keys);
        Collect(kMenuText, entry.path(), keys);
      }
  return keys;
}

// Keys written in the code: string literals shaped like one ("…_text", and the two macro
// action words).
KeyUses CodeKeys() {
  static const QRegularExpression kLiteral(QString::fromUtf8(R"re("([A-Za-z0-9_]+_text|key_(?:down|up)_action)")re"));
  KeyUses keys;
  for (const char* dir : {"app", "pages", "platform", "config", "device", "core"})
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(SOURCE_DIR) / dir))
      if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h") Collect(kLiteral, entry.path(), keys);
  return keys;
}

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Keys that come out of the tables: function and effect captions, notices, key names.
KeyUses TableKeys() {
  KeyUses keys;
  for (const FunctionRow& f : FunctionTable()) keys.emplace(Q(f.caption_key), "function table");
  for (const LightEffectRow& e : LightEffectTable()) keys.emplace(Q(e.caption_key), "lighting effect table");
  for (std::string_view key : NoticeKeys()) keys.emplace(Q(key), "notice table");
  for (int usage = 0; usage < 256; ++usage)
    if (const std::string_view name = KeyName(usage); !name.empty())
      keys.emplace(Q(name), "key table");
  return keys;
}

std::unique_ptr<qt::Language> LoadOnly(const std::string& code) {
  auto language = std::make_unique<qt::Language>();
  EXPECT_TRUE(language->LoadFile(QString::fromStdString((fs::path(RES_DIR) / "Language" / (code + ".xml")).string()))) << code;
  return language;
}

// The %1…%9 blanks a text has.
std::set<std::string> Blanks(const QString& text) {
  static const QRegularExpression kBlank(QStringLiteral("%[1-9]"));
  std::set<std::string> out;
  for (auto it = kBlank.globalMatch(text); it.hasNext();) out.insert(it.next().captured().toStdString());
  return out;
}

TEST(LanguageFiles, EnglishGermanAndChineseAreShipped) {
  std::vector<std::string> codes;
  for (const qt::LanguageChoice& c : qt::AvailableLanguages(RES_DIR)) codes.push_back(c.code + " " + c.native_name.toStdString());
  EXPECT_EQ(codes, (std::vector<std::string>{"en English", "de Deutsch", "zh_CN 简体中文"}));
}

TEST(LanguageFiles, EveryKeyInUseHasATextInEveryLanguage) {
  KeyUses used = LayoutKeys();
  used.merge(CodeKeys());
  used.merge(TableKeys());
  ASSERT_GT(used.size(), 300u);  // the collectors found the keys at all
  for (const qt::LanguageChoice& choice : qt::AvailableLanguages(RES_DIR)) {
    const auto language = LoadOnly(choice.code);
    for (const auto& [key, where] : used)
      EXPECT_TRUE(language->Has(key)) << "res/Language/" << choice.code << ".xml has no text for \"" << key.toStdString()
                                     << "\" (used in " << where << ")";
  }
}

// A translation has what English has: the same keys, and the same blanks for the figures.
TEST(LanguageFiles, TranslationsMatchEnglish) {
  const fs::path dir = fs::path(RES_DIR) / "Language";
  static const QRegularExpression kKey(QString::fromUtf8(R"re(<text key="([^"]*)">([^<]*)</text>)re"));
  auto texts = [&](const std::string& code) {
    std::map<QString, QString> out;
    const QString file = QString::fromStdString(ReadFile(dir / (code + ".xml")));
    for (auto it = kKey.globalMatch(file); it.hasNext();) {
      const auto m = it.next();
      EXPECT_TRUE(out.emplace(m.captured(1), m.captured(2)).second) << code << ": \"" << m.captured(1).toStdString() << "\" twice";
    }
    return out;
  };
  const auto english = texts("en");
  for (const qt::LanguageChoice& choice : qt::AvailableLanguages(RES_DIR)) {
    if (choice.code == qt::kEnglish) continue;
    const auto translated = texts(choice.code);
    for (const auto& [key, text] : english) {
      const auto it = translated.find(key);
      if (it == translated.end()) {
        ADD_FAILURE() << choice.code << ".xml lacks \"" << key.toStdString() << "\"";
        continue;
      }
      EXPECT_EQ(Blanks(it->second), Blanks(text)) << choice.code << ": \"" << key.toStdString() << "\"";
      if (!text.isEmpty()) {
        EXPECT_FALSE(it->second.isEmpty()) << choice.code << ": \"" << key.toStdString() << "\" is empty";
      }
    }
    for (const auto& [key, text] : translated)
      EXPECT_TRUE(english.contains(key)) << choice.code << ".xml has \"" << key.toStdString() << "\", which English lacks";
  }
}

TEST(LanguageFiles, AMissingKeyShowsInEnglishAndAnUnknownKeyAsItself) {
  test::TempDir dir;
  test::WriteText(dir / "Language" / "en.xml",
                  R"(<language name="English"><text key="a_text">Apply</text><text key="b_text">Back</text></language>)");
  test::WriteText(dir / "Language" / "de.xml", R"(<language name="Deutsch"><text key="a_text">Übernehmen</text></language>)");
  qt::Language language;
  EXPECT_TRUE(language.Load(dir.path(), "de"));
  EXPECT_EQ(language.Text(QStringLiteral("a_text")), QStringLiteral("Übernehmen"));
  EXPECT_EQ(language.Text(QStringLiteral("b_text")), QStringLiteral("Back"));
  EXPECT_EQ(language.Text(QStringLiteral("c_text")), QStringLiteral("c_text"));
  // A language without a file keeps English and says so.
  qt::Language missing;
  EXPECT_FALSE(missing.Load(dir.path(), "fr"));
  EXPECT_EQ(missing.Text(QStringLiteral("a_text")), QStringLiteral("Apply"));
}

// A damaged English file (all texts stand on it) gives way to the English built into the
// program, and the damage is told; the built-in copy is the shipped file itself.
TEST(LanguageFiles, ADamagedEnglishFileFallsBackToTheBuiltInTexts) {
  EXPECT_EQ(qt::Language::BuiltInEnglish().toStdString(), ReadFile(fs::path(RES_DIR) / "Language" / "en.xml"));
  const std::pair<const char*, const char*> cases[] = {
      {"\x01\x02 not xml", "is damaged"},
      {R"(<language name="English"><text key="apply_text">Apply</te)", "is damaged"},
      {"", "is damaged"},
  };
  for (const auto& [content, reason] : cases) {
    test::TempDir dir;
    test::WriteText(dir / "Language" / "en.xml", content);
    test::WriteText(dir / "Language" / "de.xml", R"(<language name="Deutsch"><text key="apply_text">Übernehmen</text></language>)");
    qt::Language language;
    EXPECT_FALSE(language.Load(dir.path(), "de"));
    EXPECT_EQ(language.Text(QStringLiteral("apply_text")), QStringLiteral("Übernehmen"));
    EXPECT_EQ(language.Text(QStringLiteral("profile_text")), QStringLiteral("Profile")) << content;
    ASSERT_EQ(language.problems().size(), 1u) << content;
    EXPECT_NE(language.problems()[0].find(reason), std::string::npos) << language.problems()[0];
  }
}

TEST(LanguageChoice, LocaleNamesMatchTheShippedFiles) {
  const std::vector<std::string> shipped{"en", "de", "zh_CN"};
  for (const auto& [locale, expected] : std::vector<std::pair<std::string, std::string>>{
           {"de_DE.UTF-8", "de"}, {"de_AT", "de"}, {"de", "de"}, {"zh_CN.UTF-8", "zh_CN"}, {"zh-CN", "zh_CN"},
           {"de_DE@euro", "de"}, {"en_GB.UTF-8", "en"}, {"zh_TW.UTF-8", ""}, {"fr_FR.UTF-8", ""}, {"C", ""},
           {"C.UTF-8", ""}, {"POSIX", ""}, {"", ""}})
    EXPECT_EQ(qt::MatchLanguage(locale, shipped), expected) << locale;
}

TEST(LanguageChoice, OverrideThenSettingThenLocaleThenEnglish) {
  const std::vector<std::string> shipped{"en", "de", "zh_CN"};
  using S = qt::LanguageSources;
  const std::vector<std::pair<S, std::string>> cases{
      {S{"zh_CN", "de", "", "de_DE.UTF-8"}, "zh_CN"},  // MOUSEWRIGHT_LANG wins
      {S{"", "de", "", "zh_CN.UTF-8"}, "de"},          // then the settings dialog's choice
      {S{"fr", "xx", "", "zh_CN.UTF-8"}, "zh_CN"},     // languages not shipped are passed over
      {S{"", "", "", "de_CH.UTF-8"}, "de"},
      {S{"", "", "fr:de:en", "en_US.UTF-8"}, "de"},     // LANGUAGE's list before the locale
      {S{"", "", "de", "C"}, "en"},                    // …but not under the C locale
      {S{"", "", "", "fr_FR.UTF-8"}, "en"},
      {S{}, "en"},
  };
  for (const auto& [sources, expected] : cases)
    EXPECT_EQ(qt::ChooseLanguage(sources, shipped), expected)
        << sources.override_code << "|" << sources.stored << "|" << sources.language_list << "|" << sources.locale;
}

TEST(LanguageChoice, TheSettingIsStoredBesideOtherSettings) {
  test::TempDir dir;
  const fs::path file = dir / "mousewright" / "settings.conf";
  EXPECT_EQ(qt::StoredLanguage(file), "");
  test::WriteText(file, "skin=light\n");
  ASSERT_TRUE(qt::StoreLanguage(file, "zh_CN"));
  EXPECT_EQ(qt::StoredLanguage(file), "zh_CN");
  ASSERT_TRUE(qt::StoreLanguage(file, "de"));
  EXPECT_EQ(ReadFile(file), "skin=light\nlanguage=de\n");
  ASSERT_TRUE(qt::StoreLanguage(file, ""));  // back to the locale
  EXPECT_EQ(ReadFile(file), "skin=light\n");
  EXPECT_EQ(qt::StoredLanguage(file), "");
}

}  // namespace
}  // namespace mw
