// The reference for the start-up benchmark: a Qt Widgets program that shows one empty
// 800x572 window and ends once it is painted (the same hook the program uses).
#include <QApplication>
#include <QWidget>

#include "platform/qt/shown_hook.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(800, 572);
  mw::qt::InstallShownHook(&window);
  window.show();
  return app.exec();
}
