#pragma once
// The texts of a language file (res/Language/*.xml: <text key="...">text</text>) for front
// ends without the toolkit, so mwctl says what the window says.
#include <map>
#include <string>
#include <string_view>

namespace mw {

class LanguageTexts {
 public:
  static LanguageTexts Parse(std::string_view xml);
  // The English language file as the program was built with it.
  static const LanguageTexts& English();
  std::string Text(std::string_view key) const;
  bool Has(std::string_view key) const { return texts_.find(key) != texts_.end(); }

 private:
  std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace mw
