// A skin layout as anyone may have edited it: read into widgets or refused, never a crash.
#include <QApplication>
#include <QByteArray>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/qt/layout_reader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString error;
  std::unique_ptr<QWidget> root(mw::qt::ReadLayoutText(QStringLiteral(RES_DIR), text, nullptr, &error));
  return 0;
}
