#include "platform/qt/language.h"

#include <QFile>
#include <QXmlStreamReader>
#include <cstdio>

namespace mw::qt {

bool Language::Load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "mousewright: language file %s cannot be read\n", qPrintable(path));
    return false;
  }
  QXmlStreamReader xml(&file);
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"text") {
      const QString key = xml.attributes().value("key").toString();
      texts_.insert(key, xml.readElementText());
    }
  }
  if (xml.hasError()) {
    std::fprintf(stderr, "mousewright: language file %s: %s\n", qPrintable(path), qPrintable(xml.errorString()));
    return false;
  }
  return true;
}

QString Language::Text(const QString& key) const {
  const auto it = texts_.constFind(key);
  if (it != texts_.constEnd()) return *it;
  std::lock_guard lock(mutex_);
  if (!reported_.contains(key)) {
    reported_.insert(key);
    std::fprintf(stderr, "mousewright: no text for language key \"%s\"\n", qPrintable(key));
  }
  return key;
}

}  // namespace mw::qt
