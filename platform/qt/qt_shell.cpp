#include "platform/qt/qt_shell.h"

#include <algorithm>

#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QUrl>
#include <QXmlStreamReader>
#include <cstdio>

#include "app/msg_wnd.h"
#include "platform/qt/qt_window.h"

namespace mw::qt {
namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QWidget* OwnerWidget(ui::Window* owner) {
  auto* window = dynamic_cast<QtWindow*>(owner);
  return window ? window->widget() : nullptr;
}

QString FilterText(const ui::FileFilter& filter, const Language& language) {
  QStringList patterns;
  for (const std::string& p : filter.patterns) patterns << Q(p);
  return QStringLiteral("%1 (%2)").arg(language.Text(filter.description_key), patterns.join(' '));
}

// Reads <menu><item name=".." text="key"/><separator/><menu text="key">…</menu></menu>.
void FillMenu(QXmlStreamReader& xml, QMenu* menu, const Language& language, const QtShell::MenuCommand& on_command) {
  while (xml.readNextStartElement()) {
    if (xml.name() == u"item") {
      const QString name = xml.attributes().value("name").toString();
      QAction* action = menu->addAction(language.Text(xml.attributes().value("text").toString()));
      action->setObjectName(name);
      QObject::connect(action, &QAction::triggered, menu, [on_command, name] {
        if (on_command) on_command(name.toStdString());
      });
      xml.skipCurrentElement();
    } else if (xml.name() == u"separator") {
      menu->addSeparator();
      xml.skipCurrentElement();
    } else if (xml.name() == u"menu") {
      QMenu* sub = menu->addMenu(language.Text(xml.attributes().value("text").toString()));
      FillMenu(xml, sub, language, on_command);
    } else {
      xml.skipCurrentElement();
    }
  }
}

}  // namespace

QtShell::QtShell(QString res_dir, const Language& language) : res_dir_(std::move(res_dir)), language_(language) {}

QtShell::~QtShell() { delete open_menu_; }

std::string QtShell::Text(std::string_view key) { return language_.Text(key).toStdString(); }

QMenu* QtShell::BuildMenu(const QString& menu_file, QWidget* parent) {
  auto* menu = new QMenu(parent);
  QFile file(QDir(res_dir_).filePath(menu_file));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "mousewright: menu file %s cannot be read\n", qPrintable(file.fileName()));
    return menu;
  }
  QXmlStreamReader xml(&file);
  if (xml.readNextStartElement() && xml.name() == u"menu") FillMenu(xml, menu, language_, on_command_);
  if (xml.hasError())
    std::fprintf(stderr, "mousewright: menu file %s: %s\n", qPrintable(file.fileName()), qPrintable(xml.errorString()));
  return menu;
}

void QtShell::PopupMenu(std::string_view menu_file, ui::Point at) {
  if (open_menu_) open_menu_->close();  // one pop-up menu at a time
  delete open_menu_;
  open_menu_ = BuildMenu(Q(menu_file), nullptr);
  open_menu_->setAttribute(Qt::WA_DeleteOnClose);
  open_menu_->popup(QPoint(at.x, at.y));
}

int QtShell::RunBox(ui::Window* owner, const QString& title, const QString& text, bool with_cancel) {
  QString error;
  auto window = QtWindow::Load(res_dir_, QStringLiteral("msg.xml"), language_, OwnerWidget(owner), &error);
  auto* dialog = window ? qobject_cast<QDialog*>(window->widget()) : nullptr;
  if (!dialog) {
    std::fprintf(stderr, "mousewright: %s\n%s\n", qPrintable(error), qPrintable(text));
    return 0;
  }
  dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  dialog->setWindowTitle(title);
  CMsgWnd box(*window, *this, "", "", with_cancel);
  box.Init();
  window->Find("label_title")->set_text(title.toStdString());
  window->Find("label_string")->set_text(text.toStdString());
  // A message may carry commands to copy (the udev fix): selectable, and the box grows to
  // show all of it rather than clipping at the skin's size.
  if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("label_string"))) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
      if (line.startsWith(QLatin1String("sudo ")) || line.startsWith(QLatin1String("echo ")))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    if (widest > 0) label->setMinimumWidth(std::min(widest + 8, 900));  // a command stays on one line
  }
  dialog->adjustSize();
  window->DragBy("msg_title_bar");
  window->SetHandler([&box, dialog](const ui::Notification& n) {
    if (const auto result = box.OnNotify(n)) dialog->done(*result);
  });
  const int result = dialog->exec() == 1 ? 1 : 0;
  delete dialog;
  return result;
}

int QtShell::MessageBox(ui::Window* owner, std::string_view title_key, std::string_view text_key, bool with_cancel) {
  return RunBox(owner, language_.Text(title_key), language_.Text(text_key), with_cancel);
}

void QtShell::ShowError(ui::Window* owner, std::string_view title_key, std::string_view text) {
  RunBox(owner, language_.Text(title_key), Q(text), false);
}

std::optional<std::filesystem::path> QtShell::OpenFile(ui::Window* owner, const ui::FileFilter& filter,
                                                       const std::filesystem::path& folder) {
  const QString path = QFileDialog::getOpenFileName(OwnerWidget(owner), QString(), Q(folder.string()), FilterText(filter, language_));
  if (path.isEmpty()) return std::nullopt;
  return std::filesystem::path(path.toStdString());
}

std::optional<std::filesystem::path> QtShell::SaveFile(ui::Window* owner, const ui::FileFilter& filter,
                                                       const std::filesystem::path& folder,
                                                       std::string_view default_suffix) {
  QFileDialog dialog(OwnerWidget(owner), QString(), Q(folder.string()), FilterText(filter, language_));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(Q(default_suffix));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

bool QtShell::OpenUrl(std::string_view url) { return QDesktopServices::openUrl(QUrl(Q(url))); }

int QtShell::RunDialog(ui::Window* owner, std::string_view layout_file, ui::DialogLogic& logic) {
  QString error;
  auto window = QtWindow::Load(res_dir_, Q(layout_file), language_, OwnerWidget(owner), &error);
  auto* dialog = window ? qobject_cast<QDialog*>(window->widget()) : nullptr;
  if (!dialog) {
    ShowError(owner, "warning_title_text", error.toStdString());
    return 0;
  }
  dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  ui::Control* overlay = owner ? owner->Find("disable_window_ver") : nullptr;
  if (overlay) overlay->set_visible(true);
  logic.Init(*window);
  window->DragBy("title_bar");
  window->SetHandler([&logic, dialog](const ui::Notification& n) {
    if (const auto result = logic.OnNotify(n)) dialog->done(*result);
  });
  const int result = dialog->exec() == 1 ? 1 : 0;
  window->SetHandler(nullptr);
  if (overlay) overlay->set_visible(false);
  delete dialog;
  return result;
}

}  // namespace mw::qt
