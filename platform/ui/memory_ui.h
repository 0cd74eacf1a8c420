#pragma once
// The toolkit interface kept in memory, for running windows' rules without a display. A
// window is made from the same layout file the program loads, so a control the logic looks
// for must really exist in the skin.
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "platform/ui/ui.h"

namespace mw::ui {

class MemoryControl : public Control {
 public:
  explicit MemoryControl(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  std::string text() const override { return text_; }
  void set_text(std::string_view text) override { text_ = text; }
  void set_text_key(std::string_view key) override { text_ = "@" + std::string(key); }
  void set_tooltip(std::string_view text) override { tooltip_ = text; }
  const std::string& tooltip() const { return tooltip_; }
  bool visible() const override { return visible_; }
  void set_visible(bool v) override { visible_ = v; }
  bool enabled() const override { return enabled_; }
  void set_enabled(bool e) override { enabled_ = e; }
  bool checked() const override { return checked_; }
  void set_checked(bool c) override { checked_ = c; }
  int value() const override { return value_; }
  void set_value(int v) override;
  void set_range(int minimum, int maximum) override;
  int minimum() const override { return min_; }
  int maximum() const override { return max_; }
  int selected() const override { return selected_; }
  void select(int index) override { selected_ = index; }
  int item_count() const override { return static_cast<int>(items_.size()); }
  void add_item(std::string_view text) override { items_.emplace_back(text); }
  void insert_item(int index, std::string_view text) override;
  void remove_item(int index) override;
  std::string item_text(int index) const override;
  void set_item_text(int index, std::string_view text) override;
  void clear_items() override { items_.clear(), selected_ = -1; }
  std::uint32_t color() const override { return color_; }
  void set_color(std::uint32_t argb) override { color_ = argb; }
  void focus() override { focused_ = true; }
  bool focused() const { return focused_; }

 private:
  std::string name_;
  std::string text_, tooltip_;
  bool visible_ = true;
  bool enabled_ = true;
  bool checked_ = false;
  int value_ = 0, min_ = 0, max_ = 100;
  int selected_ = -1;
  std::vector<std::string> items_;
  std::uint32_t color_ = 0xFF000000;
  bool focused_ = false;
};

class MemoryWindow : public Window {
 public:
  MemoryWindow() = default;
  // Every object name of a Designer layout file becomes a control; the parts built later are
  // read from the layout's folder.
  static std::unique_ptr<MemoryWindow> FromLayout(const std::filesystem::path& layout);
  MemoryControl& Add(std::string name);

  Control* Find(std::string_view name) override;
  MemoryControl& At(std::string_view name);  // a control the test knows exists

  void Show() override { visible_ = true, minimized_ = false; }
  void Hide() override { visible_ = false; }
  bool IsVisible() const override { return visible_; }
  void Minimize() override { minimized_ = true; }
  bool IsMinimized() const override { return minimized_; }
  void Restore() override { minimized_ = false; }
  void BringToFront() override { ++fronted_; }
  void SetTitle(std::string_view title) override { title_ = title; }
  Point BelowControl(std::string_view) override { return {10, 20}; }
  void SetTimer(int id, int ms) override { timers_[id] = ms; }
  void KillTimer(int id) override { timers_.erase(id); }
  Status BuildInto(std::string_view container, std::string_view layout_file) override;
  Status BuildTextInto(std::string_view container, std::string_view layout_text) override;

  const std::map<int, int>& timers() const { return timers_; }
  const std::string& title() const { return title_; }
  int fronted() const { return fronted_; }
  // The layout files built into the window, in order.
  const std::vector<std::string>& built() const { return built_; }

 private:
  Status AddNamesFrom(const std::filesystem::path& layout);
  void AddNamesFromText(const std::string& xml);

  std::filesystem::path layout_dir_;
  std::vector<std::string> built_;
  std::map<std::string, std::unique_ptr<MemoryControl>, std::less<>> controls_;
  bool visible_ = false;
  bool minimized_ = false;
  int fronted_ = 0;
  std::string title_;
  std::map<int, int> timers_;
};

class MemoryShell : public Shell {
 public:
  std::map<std::string, std::string, std::less<>> texts;
  // Answers of the next message boxes, in order; OK (1) when none is queued.
  std::deque<int> answers;
  struct Shown {
    std::string title_key, text;
    bool modal_owner;
  };
  std::vector<Shown> messages;
  std::deque<std::optional<std::filesystem::path>> file_answers;
  std::vector<std::pair<std::string, Point>> menus;
  std::vector<std::string> urls;
  // Runs while a message box is "open", to test what happens meanwhile.
  std::function<void()> while_message_open;

  std::string Text(std::string_view key) override;
  int MessageBox(Window* owner, std::string_view title_key, std::string_view text_key, bool with_cancel) override;
  void ShowError(Window* owner, std::string_view title_key, std::string_view text) override;
  std::optional<std::filesystem::path> OpenFile(Window*, const FileFilter&) override;
  std::optional<std::filesystem::path> SaveFile(Window*, const FileFilter&,
                                                std::string_view, std::string_view suggested_name) override;
  int Ask(Window* owner, std::string_view title_key, std::string_view text) override;
  std::vector<std::string> suggested_names;
  void PopupMenu(std::string_view menu_file, Point at) override { menus.emplace_back(menu_file, at); }
  bool OpenUrl(std::string_view url) override {
    urls.emplace_back(url);
    return true;
  }

  // Dialogs run against a window made from their layout in `layout_dir`; `drive` plays the
  // user (it gets the logic's window and returns the notifications to send). With no driver
  // queued the dialog is cancelled.
  std::filesystem::path layout_dir;
  using Driver = std::function<void(MemoryWindow& window, const std::function<std::optional<int>(Notification)>& send)>;
  std::deque<Driver> dialog_drivers;
  std::vector<std::string> dialogs;
  bool owner_dimmed_during_dialog = false;
  int RunDialog(Window* owner, std::string_view layout_file, DialogLogic& logic) override;
};

}  // namespace mw::ui
