#include "platform/qt/qt_window.h"

#include "platform/qt/color_palette.h"
#include "platform/qt/layout_reader.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace mw::qt {
namespace {

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

// A slider whose layout names a "valueLabel" shows its value there, whoever moved it.
void ShowSliderValue(QAbstractSlider* s) {
  const QString name = s->property("valueLabel").toString();
  if (name.isEmpty()) return;
  if (auto* label = s->window()->findChild<QLabel*>(name)) label->setText(QString::number(s->value()));
}

bool IsOption(const QAbstractButton* b) {
  return b->isCheckable() && (b->autoExclusive() || qobject_cast<const QRadioButton*>(b));
}

}  // namespace

// ------------------------------------------------------------------------------ control

QtControl::QtControl(QWidget* widget, std::string name, const Language& language)
    : widget_(widget), name_(std::move(name)), language_(language) {}

std::string QtControl::text() const {
  if (auto* l = qobject_cast<QLabel*>(widget_)) return S(l->text());
  if (auto* b = qobject_cast<QAbstractButton*>(widget_)) return S(b->text());
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) return S(e->text());
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return S(c->currentText());
  return widget_ ? S(widget_->windowTitle()) : std::string();
}

void QtControl::set_text(std::string_view text) {
  const QString t = Q(text);
  if (auto* l = qobject_cast<QLabel*>(widget_)) return l->setText(t);
  if (auto* b = qobject_cast<QAbstractButton*>(widget_)) return b->setText(t);
  if (auto* e = qobject_cast<QLineEdit*>(widget_)) {
    const QSignalBlocker block(e);
    e->setText(t);
    if (!e->hasFocus()) e->setCursorPosition(0);  // a long text shows its start, not its end
    return;
  }
  if (auto* c = qobject_cast<QComboBox*>(widget_); c && c->isEditable()) return c->setEditText(t);
  if (widget_) widget_->setWindowTitle(t);
}

void QtControl::set_text_key(std::string_view key) { set_text(S(language_.Text(key))); }

void QtControl::set_tooltip(std::string_view text) {
  if (widget_) widget_->setToolTip(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool QtControl::visible() const { return widget_ && !widget_->isHidden(); }

void QtControl::set_visible(bool visible) {
  if (!widget_) return;
  widget_->setVisible(visible);
  if (visible) widget_->raise();  // overlays and indicators sit above their siblings
}

bool QtControl::enabled() const { return widget_ && widget_->isEnabled(); }
void QtControl::set_enabled(bool enabled) {
  if (widget_) widget_->setEnabled(enabled);
}

bool QtControl::checked() const {
  auto* b = qobject_cast<QAbstractButton*>(widget_);
  return b && b->isChecked();
}

void QtControl::set_checked(bool checked) {
  auto* b = qobject_cast<QAbstractButton*>(widget_);
  if (!b) return;
  const QSignalBlocker block(b);
  b->setChecked(checked);
}

int QtControl::value() const {
  if (auto* s = qobject_cast<QAbstractSlider*>(widget_)) return s->value();
  if (auto* s = qobject_cast<QSpinBox*>(widget_)) return s->value();
  if (auto* p = qobject_cast<QProgressBar*>(widget_)) return p->value();
  return 0;
}

void QtControl::set_value(int value) {
  if (auto* s = qobject_cast<QAbstractSlider*>(widget_)) {
    {
      const QSignalBlocker block(s);
      s->setValue(value);
    }
    return ShowSliderValue(s);
  }
  if (auto* s = qobject_cast<QSpinBox*>(widget_)) {
    const QSignalBlocker block(s);
    return s->setValue(value);
  }
  if (auto* p = qobject_cast<QProgressBar*>(widget_)) p->setValue(value);
}

void QtControl::set_range(int minimum, int maximum) {
  if (auto* s = qobject_cast<QAbstractSlider*>(widget_)) {
    {
      const QSignalBlocker block(s);
      s->setRange(minimum, maximum);
    }
    return ShowSliderValue(s);
  }
  if (auto* s = qobject_cast<QSpinBox*>(widget_)) {
    const QSignalBlocker block(s);
    return s->setRange(minimum, maximum);
  }
  if (auto* p = qobject_cast<QProgressBar*>(widget_)) p->setRange(minimum, maximum);
}

int QtControl::minimum() const {
  if (auto* s = qobject_cast<QAbstractSlider*>(widget_)) return s->minimum();
  if (auto* s = qobject_cast<QSpinBox*>(widget_)) return s->minimum();
  return 0;
}

int QtControl::maximum() const {
  if (auto* s = qobject_cast<QAbstractSlider*>(widget_)) return s->maximum();
  if (auto* s = qobject_cast<QSpinBox*>(widget_)) return s->maximum();
  return 0;
}

int QtControl::selected() const {
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return c->currentIndex();
  if (auto* l = qobject_cast<QListWidget*>(widget_)) return l->currentRow();
  if (auto* s = qobject_cast<QStackedWidget*>(widget_)) return s->currentIndex();
  if (auto* t = qobject_cast<QTabWidget*>(widget_)) return t->currentIndex();
  return -1;
}

void QtControl::select(int index) {
  const QSignalBlocker block(widget_.data());
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return c->setCurrentIndex(index);
  if (auto* l = qobject_cast<QListWidget*>(widget_)) return l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  if (auto* s = qobject_cast<QStackedWidget*>(widget_)) return s->setCurrentIndex(index);
  if (auto* t = qobject_cast<QTabWidget*>(widget_)) t->setCurrentIndex(index);
}

int QtControl::item_count() const {
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return c->count();
  if (auto* l = qobject_cast<QListWidget*>(widget_)) return l->count();
  if (auto* s = qobject_cast<QStackedWidget*>(widget_)) return s->count();
  return 0;
}

void QtControl::add_item(std::string_view text) { insert_item(item_count(), text); }

void QtControl::insert_item(int index, std::string_view text) {
  const QSignalBlocker block(widget_.data());
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return c->insertItem(index, Q(text));
  if (auto* l = qobject_cast<QListWidget*>(widget_)) l->insertItem(index, Q(text));
}

void QtControl::remove_item(int index) {
  const QSignalBlocker block(widget_.data());
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return c->removeItem(index);
  if (auto* l = qobject_cast<QListWidget*>(widget_)) delete l->takeItem(index);
}

std::string QtControl::item_text(int index) const {
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return S(c->itemText(index));
  if (auto* l = qobject_cast<QListWidget*>(widget_); l && l->item(index)) return S(l->item(index)->text());
  return {};
}

void QtControl::set_item_text(int index, std::string_view text) {
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return c->setItemText(index, Q(text));
  if (auto* l = qobject_cast<QListWidget*>(widget_); l && l->item(index)) l->item(index)->setText(Q(text));
}

void QtControl::clear_items() {
  const QSignalBlocker block(widget_.data());
  if (auto* c = qobject_cast<QComboBox*>(widget_)) return c->clear();
  if (auto* l = qobject_cast<QListWidget*>(widget_)) l->clear();
}

std::uint32_t QtControl::color() const {
  if (auto* palette = qobject_cast<ColorPalette*>(widget_)) return palette->selected().rgba();
  return color_;
}

void QtControl::set_color(std::uint32_t argb) {
  color_ = argb;
  if (!widget_) return;
  if (auto* palette = qobject_cast<ColorPalette*>(widget_)) return palette->setSelected(QColor::fromRgba(argb));
  const QColor c = QColor::fromRgba(argb);
  // Only the fill, and a focus ring in the text's colour, which stands out beside any fill
  // (the skin's accent outline vanished on a cyan or green swatch); the border stays the skin's.
  widget_->setStyleSheet(QStringLiteral("QPushButton { background: %1; } QPushButton:focus { border: 2px solid palette(text); }")
                             .arg(c.name()));
}

void QtControl::focus() {
  if (widget_) widget_->setFocus(Qt::OtherFocusReason);
}

// ------------------------------------------------------------------------------ window

std::unique_ptr<QtWindow> QtWindow::Load(const QString& res_dir, const QString& file, const Language& language,
                                         QWidget* parent, QString* error) {
  QWidget* root = ReadLayout(res_dir, file, parent, error);
  if (!root) return nullptr;
  auto window = std::unique_ptr<QtWindow>(new QtWindow(root, res_dir, language));
  window->Adopt(root);
  return window;
}

QtWindow::QtWindow(QWidget* root, QString res_dir, const Language& language)
    : root_(root), res_dir_(std::move(res_dir)), language_(language) {}

QtWindow::~QtWindow() {
  for (auto& [id, timer] : timers_) timer->stop();
}

void QtWindow::Adopt(QWidget* part) {
  QList<QWidget*> all = part->findChildren<QWidget*>();
  all.prepend(part);
  for (QWidget* w : all) {
    ResolveTexts(w);
    Wire(w);
  }
}

Status QtWindow::BuildInto(std::string_view container, std::string_view layout_file) {
  auto* holder = root_->findChild<QWidget*>(Q(container));
  if (!holder) return Error{"the main layout has no container " + std::string(container)};
  QString error;
  QWidget* part = ReadLayout(res_dir_, Q(layout_file), holder, &error);
  if (!part) return Error{S(error)};
  return Place(holder, part);
}

Status QtWindow::BuildTextInto(std::string_view container, std::string_view layout_text) {
  auto* holder = root_->findChild<QWidget*>(Q(container));
  if (!holder) return Error{"the window has no container " + std::string(container)};
  QString error;
  QWidget* part = ReadLayoutText(res_dir_, QByteArray(layout_text.data(), static_cast<qsizetype>(layout_text.size())), holder, &error);
  if (!part) return Error{"a generated row is not a valid layout: " + S(error)};
  if (Status placed = Place(holder, part); !placed) return placed;
  // The holder sits in the focus chain where its page was made, not where it stands: the row
  // follows the last control before the holder in the window's own order instead.
  auto takes_focus = [](QWidget* w) { return w->focusPolicy() != Qt::NoFocus && !w->focusProxy(); };
  QWidget* before = nullptr;
  for (QWidget* w : root_->findChildren<QWidget*>()) {
    if (w == holder) break;
    if (takes_focus(w)) before = w;
  }
  if (!before) return {};
  for (QWidget* w : part->findChildren<QWidget*>()) {
    if (!takes_focus(w)) continue;
    QWidget::setTabOrder(before, w);
    before = w;
  }
  return {};
}

Status QtWindow::Place(QWidget* holder, QWidget* part) {
  if (!holder->layout()) {
    auto* fill = new QVBoxLayout(holder);
    fill->setContentsMargins(0, 0, 0, 0);
  }
  holder->layout()->addWidget(part);
  Adopt(part);
  PlaceInTabOrder(holder, part);
  return {};
}

// A part built after the rest of the window joins the Tab order at its end, behind the
// controls below it; it is moved to where its holder stands. Qt orders only widgets that take
// focus (an option of a group takes Tab only while lit), so the part follows the last such
// widget before the holder.
void QtWindow::PlaceInTabOrder(QWidget* holder, QWidget* part) {
  auto takes_focus = [](QWidget* w) { return w->focusPolicy() != Qt::NoFocus && !w->focusProxy(); };
  QWidget* before = holder->previousInFocusChain();
  while (before != holder && (!takes_focus(before) || holder->isAncestorOf(before))) before = before->previousInFocusChain();
  if (before == holder) return;
  QList<QWidget*> controls;
  for (QWidget* w = part->nextInFocusChain(); part->isAncestorOf(w); w = w->nextInFocusChain())
    if (takes_focus(w)) controls.append(w);
  for (QWidget* w : controls) {
    QWidget::setTabOrder(before, w);
    before = w;
  }
}

void QtWindow::ResolveTexts(QWidget* w) {
  if (const QVariant key = w->property("textKey"); key.isValid()) {
    if (auto* l = qobject_cast<QLabel*>(w)) l->setText(language_.Text(key.toString()));
    if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(language_.Text(key.toString()));
  }
  if (const QVariant key = w->property("toolTipKey"); key.isValid()) w->setToolTip(language_.Text(key.toString()));
  if (const QVariant key = w->property("placeholderKey"); key.isValid())
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setPlaceholderText(language_.Text(key.toString()));
  NameForScreenReaders(w);
}

// What a screen reader says for a control, where its own text does not say it: a symbol
// button (+, −, ×, ⚙) is named by its tool tip; a control with no text and no label beside it
// by the language key acc_<its name, numbers as N>, the number filled in for %1.
void QtWindow::NameForScreenReaders(QWidget* w) {
  if (!w->accessibleName().isEmpty() || w->objectName().isEmpty()) return;
  if (const QVariant key = w->property("accessibleKey"); key.isValid())
    return w->setAccessibleName(language_.Text(key.toString()));
  auto* button = qobject_cast<QAbstractButton*>(w);
  const QString text = button ? button->text() : QString();
  const bool has_words = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
  if (has_words) return;
  if (button && !w->toolTip().isEmpty()) return w->setAccessibleName(w->toolTip());
  static const QRegularExpression kNumber(QStringLiteral("[0-9]+"));
  QString stem = w->objectName();
  const QRegularExpressionMatch number = kNumber.match(stem);
  stem.replace(kNumber, QStringLiteral("N"));
  const QString key = QStringLiteral("acc_") + stem;
  if (!language_.Has(key)) return;
  QString name = language_.Text(key);
  if (number.hasMatch()) name.replace(QStringLiteral("%1"), number.captured(0));
  w->setAccessibleName(name);
}

void QtWindow::Emit(const char* type, QObject* sender, std::int64_t value) {
  if (handler_) handler_({type, S(sender->objectName()), value});
}

void QtWindow::Wire(QWidget* w) {
  if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) return;
  if (w->property("hoverNotify").toBool()) w->installEventFilter(this);  // "mouseenter", "mouseleave"
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    if (IsOption(b)) {
      GroupOption(b);
      connect(b, &QAbstractButton::toggled, this, [this, b](bool on) {
        if (on) Emit("selectchanged", b, 1);
      });
    } else if (b->isCheckable()) {
      connect(b, &QAbstractButton::clicked, this, [this, b](bool on) { Emit("selectchanged", b, on ? 1 : 0); });
    } else {
      connect(b, &QAbstractButton::clicked, this, [this, b] { Emit("click", b); });
    }
  } else if (auto* palette = qobject_cast<ColorPalette*>(w)) {
    connect(palette, &ColorPalette::colorChanged, this,
            [this, palette](QColor c) { Emit("colorchanged", palette, c.rgba()); });
    connect(palette, &ColorPalette::colorChosen, this,
            [this, palette](QColor c) { Emit("colorchangedbuttonup", palette, c.rgba()); });
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    connect(c, &QComboBox::activated, this, [this, c](int index) { Emit("itemselect", c, index); });
  } else if (auto* l = qobject_cast<QListWidget*>(w)) {
    connect(l, &QListWidget::currentRowChanged, this, [this, l](int row) {
      // The row the program acts on is the one shown lit: Qt makes the first row current,
      // unlit, when Tab brings the focus.
      if (row >= 0) l->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
      Emit("itemselect", l, row);
    });
    connect(l, &QListWidget::itemDoubleClicked, this, [this, l](QListWidgetItem* item) { Emit("itemactivate", l, l->row(item)); });
  } else if (auto* s = qobject_cast<QAbstractSlider*>(w)) {
    ShowSliderValue(s);
    connect(s, &QAbstractSlider::valueChanged, s, [s] { ShowSliderValue(s); });
    connect(s, &QAbstractSlider::sliderMoved, this, [this, s](int v) { Emit("movevaluechanged", s, v); });
    connect(s, &QAbstractSlider::sliderReleased, this, [this, s] { Emit("valuechanged", s, s->value()); });
    connect(s, &QAbstractSlider::valueChanged, this, [this, s](int v) {
      if (!s->isSliderDown()) Emit("valuechanged", s, v);  // keys, clicks on the groove
    });
  } else if (auto* sp = qobject_cast<QSpinBox*>(w)) {
    connect(sp, &QSpinBox::valueChanged, this, [this, sp](int v) { Emit("valuechanged", sp, v); });
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    connect(e, &QLineEdit::textEdited, this, [this, e] {
      const QPointer<QLineEdit> edit(e);
      Emit("textchanged", e);
      if (edit) edit->setModified(true);  // what a handler made of the typing is still typed
    });
    connect(e, &QLineEdit::returnPressed, this, [this, e] { Emit("return", e); });
    e->installEventFilter(this);
  }
}

// The options of one choice form an exclusive group: lighting one unlights the others and a lit
// one stays lit when clicked again, wherever in the layout each sits. The group is the
// layout's "optionGroup", else the option's name without its number (mouse_dpi_btn_3 is
// one of mouse_dpi_btn_).
void QtWindow::GroupOption(QAbstractButton* option) {
  QString group = option->property("optionGroup").toString();
  if (group.isEmpty()) {
    static const QRegularExpression kNumber(QStringLiteral("[0-9]+"));
    group = option->objectName().remove(kNumber);
  }
  QButtonGroup*& g = option_groups_[group];
  if (!g) {
    g = new QButtonGroup(this);
    g->setExclusive(true);
    QObject::connect(g, &QButtonGroup::buttonToggled, g, [g](QAbstractButton*, bool on) {
      if (on) TabToLitOption(g);
    });
  }
  g->addButton(option);
  TabToLitOption(g);
}

// Tab stops once in a group, at its lit option, as in a radio group (the arrows move within);
// Qt follows only clicks there, not an option lit from the store or by the layout.
void QtWindow::TabToLitOption(QButtonGroup* group) {
  QAbstractButton* lit = group->checkedButton();
  if (!lit) return;
  for (QAbstractButton* b : group->buttons())
    b->setFocusPolicy(b == lit ? Qt::FocusPolicy(b->focusPolicy() | Qt::TabFocus)
                               : Qt::FocusPolicy(b->focusPolicy() & ~Qt::TabFocus));
}

bool QtWindow::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn: {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      // Tab from outside a scrolled list of fields (the recoil rows) lands on one perhaps out
      // of view; Qt scrolls only for moves within it.
      for (QWidget* up = static_cast<QWidget*>(watched)->parentWidget(); up; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
          scroll->ensureWidgetVisible(static_cast<QWidget*>(watched));
          break;
        }
      Emit("setfocus", watched, reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ? ui::kFocusByTab : 0);
      break;
    }
    case QEvent::Enter:
      Emit("mouseenter", watched);
      break;
    case QEvent::Leave:
      Emit("mouseleave", watched);
      break;
    case QEvent::FocusOut:
      Emit("killfocus", watched);
      // Left, a field shows the start of its text (a long name kept its end in view).
      if (auto* edit = qobject_cast<QLineEdit*>(watched); edit && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        edit->setCursorPosition(0);
      break;
    case QEvent::KeyPress:
      // Told, not taken: in a dialog the same Escape goes on to cancel it.
      if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) Emit("escape", watched);
        if (key == Qt::Key_Space && edit->isReadOnly()) {
          Emit("activate", watched);
          return true;  // taken here: unhandled, it would travel on to a capture just begun
        }
      }
      break;
    case QEvent::MouseButtonPress:
      if (watched == drag_handle_) {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) {
          // The desktop moves the window: Wayland compositors ignore a window placing itself,
          // and a window manager's move snaps and crosses screens. Where none offers it, the
          // window follows the pointer.
          QWindow* handle = root_->windowHandle();
          if (handle && handle->startSystemMove()) return true;
          dragging_ = true;
          drag_offset_ = m->globalPosition().toPoint() - root_->frameGeometry().topLeft();
        }
      }
      break;
    case QEvent::MouseMove:
      if (watched == drag_handle_ && dragging_)
        root_->move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - drag_offset_);
      break;
    case QEvent::MouseButtonRelease:
      if (watched == drag_handle_) dragging_ = false;
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void QtWindow::DragBy(std::string_view control) {
  drag_handle_ = root_->findChild<QWidget*>(Q(control));
  if (drag_handle_) drag_handle_->installEventFilter(this);
}

void QtWindow::RefreshKeepingTyping(const std::function<void()>& refresh) {
  QWidget* focus = QApplication::focusWidget();
  QPointer<QLineEdit> edit = qobject_cast<QLineEdit*>(focus);
  if (auto* spin = qobject_cast<QAbstractSpinBox*>(focus))  // its typing is in its own line edit
    edit = spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
  if (!edit || !root_->isAncestorOf(edit) || !edit->isModified()) return refresh();
  const QString typed = edit->text();
  const int cursor = edit->cursorPosition();
  refresh();
  if (!edit || edit->text() == typed) return;
  edit->setText(typed);  // a spin box takes it as typed, when Enter or leaving confirms it
  edit->setModified(true);
  edit->setCursorPosition(cursor);
}

ui::Control* QtWindow::Find(std::string_view name) {
  if (const auto it = controls_.find(name); it != controls_.end()) return it->second.get();
  QWidget* w = root_->objectName() == Q(name) ? root_ : root_->findChild<QWidget*>(Q(name));
  if (!w) return nullptr;
  auto control = std::make_unique<QtControl>(w, std::string(name), language_);
  ui::Control* raw = control.get();
  controls_.emplace(std::string(name), std::move(control));
  return raw;
}

void QtWindow::Show() { root_->show(); }
void QtWindow::Hide() { root_->hide(); }
bool QtWindow::IsVisible() const { return root_->isVisible(); }
void QtWindow::Minimize() { root_->showMinimized(); }
bool QtWindow::IsMinimized() const { return root_->isMinimized(); }
void QtWindow::Restore() { root_->showNormal(); }

void QtWindow::BringToFront() {
  root_->raise();
  root_->activateWindow();
}

void QtWindow::SetTitle(std::string_view title) { root_->setWindowTitle(Q(title)); }

ui::Point QtWindow::BelowControl(std::string_view name) {
  QWidget* w = root_->findChild<QWidget*>(Q(name));
  const QPoint p = w ? w->mapToGlobal(QPoint(0, w->height())) : root_->mapToGlobal(QPoint(0, 0));
  return {p.x(), p.y()};
}

void QtWindow::SetTimer(int id, int ms) {
  QTimer*& timer = timers_[id];
  if (!timer) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] {
      if (handler_) handler_({"timer", "", id});
    });
  }
  timer->start(ms);
}

void QtWindow::KillTimer(int id) {
  if (const auto it = timers_.find(id); it != timers_.end()) it->second->stop();
}

}  // namespace mw::qt
