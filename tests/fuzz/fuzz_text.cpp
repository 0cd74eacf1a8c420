// Macro and pattern text as anyone may write it: a text that reads is written back to the same
// record, shortcuts as typed on a command line, and the words of a configuration line: what
// reads is quoted back to the same words, and any word quoted reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/key_text.h"
#include "catalogue/library_text.h"
#include "config/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto script = mw::ParseMacroText(text)) {
    mw::MacroRecord record;
    mw::ApplyMacroScript(*script, record);
    const auto written = mw::MacroText(record);
    if (!written) std::abort();
    const auto again = mw::ParseMacroText(*written);
    if (!again) std::abort();
    mw::MacroRecord back;
    mw::ApplyMacroScript(*again, back);
    if (mw::EncodeToBytes(back) != mw::EncodeToBytes(record)) std::abort();
  }
  if (const auto steps = mw::ParseGunText(text)) {
    mw::GunRecord gun;
    mw::ApplyGunSteps(*steps, gun);
    const auto again = mw::ParseGunText(mw::GunText(gun));
    if (!again || again->size() != steps->size()) std::abort();
  }
  if (const auto shortcut = mw::ParseShortcut(text)) {
    if (mw::ParseShortcut(mw::ShortcutText(*shortcut)).value() != *shortcut) std::abort();
  }
  const std::string_view line = text.substr(0, text.find('\n'));
  if (const auto words = mw::SplitWords(line)) {
    std::string quoted;
    for (const std::string& w : *words) quoted += (quoted.empty() ? "" : " ") + mw::QuotedWord(w);
    if (mw::SplitWords(quoted).value() != *words) std::abort();
  }
  if (!line.empty()) {  // a value follows a field's name ("#ff0000" is a colour there, not a comment)
    const auto back = mw::SplitWords("field " + mw::QuotedWord(line));
    if (!back || back->size() != 2 || (*back)[1] != line) std::abort();
  }
  return 0;
}
