#pragma once
// A window built from a Designer layout in the skin folder, seen through the toolkit-free
// interface: controls by object name, user actions as notifications with type strings.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QHash>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "platform/qt/language.h"
#include "platform/ui/ui.h"

class QAbstractButton;
class QButtonGroup;
class QTimer;

namespace mw::qt {

class QtControl : public ui::Control {
 public:
  QtControl(QWidget* widget, std::string name, const Language& language);
  const std::string& name() const override { return name_; }
  std::string text() const override;
  void set_text(std::string_view text) override;
  void set_text_key(std::string_view key) override;
  void set_tooltip(std::string_view text) override;
  bool visible() const override;
  void set_visible(bool visible) override;
  bool enabled() const override;
  void set_enabled(bool enabled) override;
  bool checked() const override;
  void set_checked(bool checked) override;
  int value() const override;
  void set_value(int value) override;
  void set_range(int minimum, int maximum) override;
  int minimum() const override;
  int maximum() const override;
  int selected() const override;
  void select(int index) override;
  int item_count() const override;
  void add_item(std::string_view text) override;
  void insert_item(int index, std::string_view text) override;
  void remove_item(int index) override;
  std::string item_text(int index) const override;
  void set_item_text(int index, std::string_view text) override;
  void clear_items() override;
  std::uint32_t color() const override;
  void set_color(std::uint32_t argb) override;
  void focus() override;

  QWidget* widget() const { return widget_; }

 private:
  QPointer<QWidget> widget_;
  std::string name_;
  const Language& language_;
  std::uint32_t color_ = 0xFF000000;
};

class QtWindow : public QObject, public ui::Window {
 public:
  using Handler = std::function<void(const ui::Notification&)>;

  // Loads `file` from the skin folder; nullptr (and the reason in `error`) when it cannot.
  static std::unique_ptr<QtWindow> Load(const QString& res_dir, const QString& file, const Language& language,
                                        QWidget* parent, QString* error);
  ~QtWindow() override;

  QWidget* widget() const { return root_; }
  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  // Dragging this control moves the window (for frameless windows).
  void DragBy(std::string_view control);

  ui::Control* Find(std::string_view name) override;
  void Show() override;
  void Hide() override;
  bool IsVisible() const override;
  void Minimize() override;
  bool IsMinimized() const override;
  void Restore() override;
  void BringToFront() override;
  void SetTitle(std::string_view title) override;
  ui::Point BelowControl(std::string_view name) override;
  void SetTimer(int id, int ms) override;
  void KillTimer(int id) override;
  Status BuildInto(std::string_view container, std::string_view layout_file) override;
  Status BuildTextInto(std::string_view container, std::string_view layout_text) override;
  void RefreshKeepingTyping(const std::function<void()>& refresh) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QtWindow(QWidget* root, QString res_dir, const Language& language);
  // Puts a part built into `holder` in its layout and the Tab order, its texts in the language.
  Status Place(QWidget* holder, QWidget* part);
  // Texts and notifications for a freshly built part of the window.
  void Adopt(QWidget* part);
  static void PlaceInTabOrder(QWidget* holder, QWidget* part);
  static void TabToLitOption(QButtonGroup* group);
  void ResolveTexts(QWidget* widget);
  void NameForScreenReaders(QWidget* widget);
  void Wire(QWidget* widget);
  void GroupOption(QAbstractButton* option);
  void Emit(const char* type, QObject* sender, std::int64_t value = 0);

  QWidget* root_;
  QString res_dir_;
  const Language& language_;
  Handler handler_;
  std::map<std::string, std::unique_ptr<QtControl>, std::less<>> controls_;
  std::map<int, QTimer*> timers_;
  QHash<QString, QButtonGroup*> option_groups_;
  QPointer<QWidget> drag_handle_;
  QPoint drag_offset_;
  bool dragging_ = false;
};

}  // namespace mw::qt
