#pragma once
// The language file: a text for every key. A key without a text shows as the key itself and
// is logged once, so a missing text is visible but never fatal.
#include <QHash>
#include <QSet>
#include <QString>
#include <mutex>

namespace mw::qt {

class Language {
 public:
  // A missing or malformed file leaves every key showing as itself (and says why on stderr).
  bool Load(const QString& path);
  QString Text(const QString& key) const;
  QString Text(std::string_view key) const { return Text(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()))); }

 private:
  QHash<QString, QString> texts_;
  mutable QSet<QString> reported_;
  mutable std::mutex mutex_;
};

}  // namespace mw::qt
