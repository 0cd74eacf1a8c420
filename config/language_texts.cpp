/*
 * Extracts key and text pairs from language XML. It does not parse XML: it searches for the
 * literal opener with the key attribute and the matching closing tag, then decodes the five
 * predefined entities in both key and text. English parses the built-in copy once into a
 * function-local static. Text returns the key itself when no entry has it.
 */
#include "config/language_texts.h"

#include <algorithm>

namespace mw {
namespace {

std::string Unescaped(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  // Plain runs are copied whole: the built-in file is read at every start of mwctl.
  for (std::size_t i = 0; i < text.size();) {
    // find gives npos when no ampersand is left; min turns that into the end, so the whole
    // remaining run is copied.
    const std::size_t amp = std::min(text.find('&', i), text.size());
    out.append(text, i, amp - i);
    i = amp;
    if (i == text.size()) break;
    const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                     [&](const auto& e) { return text.substr(i).starts_with(e.first); });
    // An ampersand that starts none of the five entities, such as "&copy;" or a numeric reference,
    // is copied unchanged.
    if (entity == std::end(kEntities)) {
      out += text[i++];
    } else {
      out += entity->second;
      i += entity->first.size();
    }
  }
  return out;
}

}  // namespace

LanguageTexts LanguageTexts::Parse(std::string_view xml) {
  LanguageTexts texts;
  static constexpr std::string_view kOpen = "<text key=\"", kClose = "</text>";
  for (std::size_t at = xml.find(kOpen); at != std::string_view::npos; at = xml.find(kOpen, at)) {
    at += kOpen.size();
    const std::size_t key_end = xml.find('"', at);
    // Truncated input ends the scan; entries read before that point are kept.
    if (key_end == std::string_view::npos) break;
    const std::size_t body = xml.find('>', key_end);
    if (body == std::string_view::npos) break;
    if (xml[body - 1] == '/') {  // <text key="..."/>
      // Assignment means a later entry with the same key replaces an earlier one.
      texts.texts_[Unescaped(xml.substr(at, key_end - at))] = "";
      at = body;
      continue;
    }
    const std::size_t end = xml.find(kClose, body);
    if (end == std::string_view::npos) break;
    texts.texts_[Unescaped(xml.substr(at, key_end - at))] = Unescaped(xml.substr(body + 1, end - body - 1));
    at = end;
  }
  return texts;
}

const LanguageTexts& LanguageTexts::English() {
  static constexpr unsigned char kFile[] = {
#include "english_texts.inc"
  };
  // Parsed on the first call only; every later call gets the same object.
  static const LanguageTexts texts = Parse(std::string_view(reinterpret_cast<const char*>(kFile), sizeof kFile));
  return texts;
}

std::string LanguageTexts::Text(std::string_view key) const {
  const auto it = texts_.find(key);
  return it == texts_.end() ? std::string(key) : it->second;
}

}  // namespace mw
