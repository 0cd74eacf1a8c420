// The tables' names and language keys against the skin and the English language file.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "catalogue/functions.h"
#include "catalogue/light_effects.h"
#include "config/notice.h"

namespace mw {
namespace {

// Reads the whole file into a string; a file that fails to open gives an empty string, so the
// tests that use it find no matches here rather than stopping.
std::string ReadRes(const std::string& name) {
  std::ifstream in(std::string(RES_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the four entities in turn and resumes each search after the inserted text. "&amp;" goes
// last, so "&amp;lt;" becomes "&lt;" and never "<".
std::string Unescape(std::string s) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                 {"&amp;", "&"}})
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  return s;
}

// The pattern only takes texts that contain no '<', and a key that appears again overwrites its
// earlier text.
std::map<std::string, std::string> EnglishTexts() {
  std::map<std::string, std::string> texts;
  const std::string xml = ReadRes("Language/en.xml");
  const std::regex entry(R"re(<text key="([^"]+)">([^<]*)</text>)re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), entry); it != std::sregex_iterator(); ++it)
    texts[(*it)[1]] = Unescape((*it)[2]);
  return texts;
}

// Checks both directions: each menu item names a row that is marked in_menu and carries that row's
// caption key, and every in_menu row appears among the items.
TEST(TableTexts, TheMenuOffersExactlyTheMenuRowsWithTheirCaptions) {
  const std::string xml = ReadRes("buttonmenu.xml");
  const std::regex item(R"re(<item name="([^"]+)" text="([^"]+)")re");
  std::set<std::string> offered;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it) {
    const FunctionRow* row = FindFunction(std::string_view((*it)[1].str()));
    ASSERT_NE(row, nullptr) << (*it)[1];
    EXPECT_TRUE(row->in_menu) << row->name;
    EXPECT_EQ((*it)[2].str(), row->caption_key);
    offered.insert(std::string(row->name));
  }
  // Rows that are not in_menu must be missing from the menu; the set stores each name once, so the
  // expected count is 1 or 0.
  for (const FunctionRow& row : FunctionTable())
    EXPECT_EQ(offered.count(std::string(row.name)), row.in_menu ? 1u : 0u) << row.name;
}

TEST(TableTexts, EveryCaptionKeyHasAnEnglishText) {
  const auto texts = EnglishTexts();
  for (const FunctionRow& row : FunctionTable()) EXPECT_TRUE(texts.count(std::string(row.caption_key))) << row.caption_key;
  for (const LightEffectRow& e : LightEffectTable()) EXPECT_TRUE(texts.count(std::string(e.caption_key))) << e.caption_key;
}

// mwctl prints the English table; the window reads the language file: both must say the same.
TEST(TableTexts, NoticesReadTheSameInMwctlAndTheWindow) {
  const auto texts = EnglishTexts();
  // Passing the placeholders themselves as arguments makes EnglishText return its template with
  // "%1".."%4" in place, which can then be compared with the raw language-file text.
  const std::vector<std::string> places = {"%1", "%2", "%3", "%4"};
  for (std::string_view key : NoticeKeys()) {
    const auto it = texts.find(std::string(key));
    ASSERT_NE(it, texts.end()) << key;
    EXPECT_EQ(EnglishText({std::string(key), places}), it->second) << key;
  }
}

}  // namespace
}  // namespace mw
