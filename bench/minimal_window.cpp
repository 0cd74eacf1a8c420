// The reference for the start-up benchmark: a Qt Widgets program that shows one empty
// 800x572 window and ends once it is painted (the same hook the program uses). With --text
// the window shows one line of text, so the reference includes the fonts' set-up.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

#include "platform/diagnostics.h"
#include "platform/qt/shown_hook.h"

int main(int argc, char** argv) {
  mw::StartupMark("main");
  QApplication app(argc, argv);
  mw::StartupMark("qapplication");
  QWidget window;
  window.resize(800, 572);
  if (argc > 1 && std::strcmp(argv[1], "--text") == 0) (new QLabel(QStringLiteral("Mousewright"), &window))->move(20, 20);
  mw::qt::InstallShownHook(&window);
  window.show();
  return app.exec();
}
