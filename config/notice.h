#pragma once
// A message for the user that the window and mwctl both show: a language key whose text
// holds %1, %2, ... (filled in by FillIn) and the values for them. The window reads the key's text from the
// language file; mwctl prints the English text kept here.
#include <string>
#include <string_view>
#include <vector>

namespace mw {

struct Notice {
  std::string key;
  std::vector<std::string> args;
  bool operator==(const Notice&) const = default;
};

// The English text of a notice; the key itself for a key this table does not know.
std::string EnglishText(const Notice& notice);
// Every key this table has an English text for.
std::vector<std::string_view> NoticeKeys();

}  // namespace mw
