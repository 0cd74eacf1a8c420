#include "platform/qt/qt_shell.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMenu>
#include <QUrl>
#include <QXmlStreamReader>
#include <cstdio>

#include "platform/ui/msg_wnd.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/skin.h"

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
      action->setCheckable(xml.attributes().value("checkable") == u"true");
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

// Escape is the dialog's Cancel (or its ×): a click the dialog's rules hear, so they can
// tidy up, rather than Qt's silent reject.
class EscapeCancels : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    auto* dialog = static_cast<QWidget*>(watched);
    for (const char* name : {"cancel_btn", "exit_btn"}) {
      auto* button = dialog->findChild<QAbstractButton*>(QLatin1String(name));
      if (button && button->isVisibleTo(dialog) && button->isEnabled()) {
        button->click();
        return true;
      }
    }
    return false;
  }
};

bool IsField(const QWidget* w) {
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
         (qobject_cast<const QAbstractButton*>(w) && static_cast<const QAbstractButton*>(w)->isCheckable());
}

// The first field in tab order where typing can start; a key-capture field only takes
// the focus when it is clicked, so Enter and Escape keep working when the dialog opens.
QWidget* FirstField(QWidget* dialog) {
  for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain()) {
    if (!IsField(w) || !w->isVisibleTo(dialog) || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) continue;
    if (w->property("keyCapture").toBool()) continue;
    return w;
  }
  return nullptr;
}

}  // namespace

void ApplyDialogConventions(QDialog* dialog, DefaultButton default_button) {
  // Enter is the default (OK, or Cancel in a question before a deletion), unless the keyboard
  // is on another button: then Enter presses that one (Cancel with the focus had deleted what
  // it was asked about). The title bar's × takes no focus.
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    b->setAutoDefault(true);
    b->setDefault(false);
  }
  auto* default_choice = dialog->findChild<QPushButton*>(
      default_button == DefaultButton::kCancel ? QStringLiteral("cancel_btn") : QStringLiteral("ok_btn"));
  if (default_choice) default_choice->setDefault(true);
  if (auto* x = dialog->findChild<QPushButton*>(QStringLiteral("exit_btn"))) {
    x->setFocusPolicy(Qt::NoFocus);
    x->setAutoDefault(false);
  }
  dialog->installEventFilter(new EscapeCancels(dialog));
  if (QWidget* first = FirstField(dialog)) {
    first->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(first)) edit->selectAll();
  } else if (default_choice) {
    default_choice->setFocus(Qt::TabFocusReason);
  }
}

// A closed dialog hands the keyboard back to the window it belongs to: without a window
// manager (or with one that does not) the keys would go nowhere until a click.
void QtShell::GiveKeyboardBack(ui::Window* owner) {
  if (QWidget* w = OwnerWidget(owner); w && w->isVisible()) w->window()->activateWindow();
}

QtShell::QtShell(QString res_dir, const Language& language) : res_dir_(std::move(res_dir)), language_(language) {}

QtShell::~QtShell() { delete open_menu_; }

std::string QtShell::Text(std::string_view key) { return language_.Text(key).toStdString(); }

QMenu* QtShell::BuildMenu(const QString& menu_file, QWidget* parent) {
  auto* menu = new QMenu(parent);
  const QString path = QDir(res_dir_).filePath(menu_file);
  // Read as every skin file is: a FIFO or a huge file in its place must not stall the window.
  const Result<QByteArray> text = ReadSkinFile(path);
  if (!text) {
    std::fprintf(stderr, "mousewright: %s\n", text.error().c_str());
    return menu;
  }
  QXmlStreamReader xml(*text);
  if (xml.readNextStartElement() && xml.name() == u"menu") FillMenu(xml, menu, language_, on_command_);
  if (xml.hasError())
    std::fprintf(stderr, "mousewright: menu file %s: %s\n", qPrintable(path), qPrintable(xml.errorString()));
  return menu;
}

void QtShell::PopupMenu(std::string_view menu_file, ui::Point at) {
  if (open_menu_) open_menu_->close();  // one pop-up menu at a time
  delete open_menu_;
  open_menu_ = BuildMenu(Q(menu_file), nullptr);
  open_menu_->setAttribute(Qt::WA_DeleteOnClose);
  open_menu_->popup(QPoint(at.x, at.y));
}

int QtShell::RunBox(ui::Window* owner, const QString& title, const QString& text, bool with_cancel,
                    DefaultButton default_button) {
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
  ApplyDialogConventions(dialog, default_button);
  window->DragBy("msg_title_bar");
  window->SetHandler([&box, dialog](const ui::Notification& n) {
    if (const auto result = box.OnNotify(n)) dialog->done(*result);
  });
  const int result = dialog->exec() == 1 ? 1 : 0;
  delete dialog;
  GiveKeyboardBack(owner);
  return result;
}

int QtShell::MessageBox(ui::Window* owner, std::string_view title_key, std::string_view text_key, bool with_cancel) {
  return RunBox(owner, language_.Text(title_key), language_.Text(text_key), with_cancel);
}

void QtShell::ShowError(ui::Window* owner, std::string_view title_key, std::string_view text) {
  RunBox(owner, language_.Text(title_key), Q(text), false);
}

int QtShell::Ask(ui::Window* owner, std::string_view title_key, std::string_view text) {
  return RunBox(owner, language_.Text(title_key), Q(text), true, DefaultButton::kCancel);
}

QString QtShell::FileFolder() const {
  if (!file_folder_.isEmpty() && QFileInfo(file_folder_).isDir()) return file_folder_;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

std::optional<std::filesystem::path> QtShell::OpenFile(ui::Window* owner, const ui::FileFilter& filter) {
  const QString path = QFileDialog::getOpenFileName(OwnerWidget(owner), QString(), FileFolder(), FilterText(filter, language_));
  if (path.isEmpty()) return std::nullopt;
  file_folder_ = QFileInfo(path).absolutePath();
  return std::filesystem::path(path.toStdString());
}

std::optional<std::filesystem::path> QtShell::SaveFile(ui::Window* owner, const ui::FileFilter& filter,
                                                       std::string_view default_suffix,
                                                       std::string_view suggested_name) {
  QFileDialog dialog(OwnerWidget(owner), QString(), FileFolder(), FilterText(filter, language_));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(Q(default_suffix));
  if (!suggested_name.empty()) {
    QString name = Q(suggested_name);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));  // a name is never a path
    dialog.selectFile(name + QLatin1Char('.') + Q(default_suffix));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  file_folder_ = QFileInfo(dialog.selectedFiles().front()).absolutePath();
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
  ApplyDialogConventions(dialog);
  window->DragBy("title_bar");
  window->SetHandler([&logic, dialog](const ui::Notification& n) {
    if (const auto result = logic.OnNotify(n)) dialog->done(*result);
  });
  const int result = std::max(dialog->exec(), 0);  // a dialog may end with a result of its own (Quit)
  window->SetHandler(nullptr);
  if (overlay) overlay->set_visible(false);
  delete dialog;
  GiveKeyboardBack(owner);
  return result;
}

}  // namespace mw::qt
