#pragma once
// What windows, pages and dialogs see of the window toolkit: controls looked up by name,
// notifications named by type strings, and the desktop services a window needs. The Qt
// backend implements it for the program; the in-memory one for tests without a display.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/result.h"

namespace mw::ui {

// A notification from a control: "click", "selectchanged", "itemselect", "itemactivate" (a
// double-click on a list's row), "valuechanged", "movevaluechanged", "checkclick",
// "textchanged", "return", "escape" (Enter and Escape in a text field), "activate" (Space in a
// read-only field), "setfocus", "killfocus", "colorchanged", "timer", ... `sender` is the
// control's name; `value` carries the new index, slider value, check state, colour or timer id;
// for "setfocus", kFocusByTab or 0.
inline constexpr std::int64_t kFocusByTab = 1;  // the focus came by Tab or Shift+Tab

struct Notification {
  std::string type;
  std::string sender;
  std::int64_t value = 0;
};

// A control of a window. Each kind supports the operations that make sense for it (a
// slider's value, a combo's items, an option's check) and ignores the rest.
class Control {
 public:
  virtual ~Control() = default;
  virtual const std::string& name() const = 0;

  virtual std::string text() const = 0;
  virtual void set_text(std::string_view text) = 0;
  // A language key instead of a literal text.
  virtual void set_text_key(std::string_view key) = 0;
  // The text shown when the pointer rests on it (its language's text, not a key).
  virtual void set_tooltip(std::string_view text) = 0;
  virtual bool visible() const = 0;
  virtual void set_visible(bool visible) = 0;
  virtual bool enabled() const = 0;
  virtual void set_enabled(bool enabled) = 0;

  // Options, check boxes. Setting the check from code sends no notification.
  virtual bool checked() const = 0;
  virtual void set_checked(bool checked) = 0;

  // Sliders and progress-like controls.
  virtual int value() const = 0;
  virtual void set_value(int value) = 0;
  virtual void set_range(int minimum, int maximum) = 0;
  virtual int minimum() const = 0;
  virtual int maximum() const = 0;

  // Combos, lists and tab layouts (the selected page). Selecting from code sends no notification.
  virtual int selected() const = 0;
  virtual void select(int index) = 0;
  virtual int item_count() const = 0;
  virtual void add_item(std::string_view text) = 0;
  virtual void insert_item(int index, std::string_view text) = 0;
  virtual void remove_item(int index) = 0;
  virtual std::string item_text(int index) const = 0;
  virtual void set_item_text(int index, std::string_view text) = 0;
  virtual void clear_items() = 0;

  // Colour swatches and palettes, 0xAARRGGBB.
  virtual std::uint32_t color() const = 0;
  virtual void set_color(std::uint32_t argb) = 0;

  virtual void focus() = 0;
};

struct Point {
  int x = 0;
  int y = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  // nullptr when the layout has no control of that name.
  virtual Control* Find(std::string_view name) = 0;

  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool IsVisible() const = 0;
  virtual void Minimize() = 0;
  virtual bool IsMinimized() const = 0;
  virtual void Restore() = 0;
  virtual void BringToFront() = 0;
  virtual void SetTitle(std::string_view title) = 0;
  // Screen position of a control's bottom-left corner (for menus opened under a button).
  virtual Point BelowControl(std::string_view name) = 0;

  // A control timer: after `ms` (and every `ms` after) the window receives "timer" with `id`.
  virtual void SetTimer(int id, int ms) = 0;
  virtual void KillTimer(int id) = 0;

  // Builds the controls of a layout file kept apart (a tab's page, path relative to the skin
  // folder) into the empty control `container`, so a window can build its parts when first
  // needed. After it, Find sees them like the window's own.
  virtual Status BuildInto(std::string_view container, std::string_view layout_file) = 0;
  // The same from layout text the program made (a row for a setting no layout places).
  virtual Status BuildTextInto(std::string_view container, std::string_view layout_text) = 0;

  // Runs `refresh`, which shows the store afresh: the text field with the keyboard focus keeps
  // what the user typed in it since the program last set it, to be taken when confirmed.
  virtual void RefreshKeepingTyping(const std::function<void()>& refresh) { refresh(); }
};

struct FileFilter {
  std::string description_key;        // language key of its name: "profile_files_text"
  std::vector<std::string> patterns;  // "*.pbin", "*.PBIN"
};

// The rules of a modal dialog. The toolkit builds the window from the dialog's layout file,
// calls Init once, passes every notification on, and closes the dialog with the result
// OnNotify returns (1 accept, 0 cancel). Closing it from the desktop counts as 0.
class DialogLogic {
 public:
  virtual ~DialogLogic() = default;
  virtual void Init(Window& window) = 0;
  virtual std::optional<int> OnNotify(const Notification& n) = 0;
};

// Desktop services: language texts, message boxes, file dialogs, menus, links.
class Shell {
 public:
  virtual ~Shell() = default;
  // The text of a language key; a key without a text shows the key itself.
  virtual std::string Text(std::string_view key) = 0;
  // The modal message box: 1 for OK, 0 for cancel or close. `owner` may be null.
  virtual int MessageBox(Window* owner, std::string_view title_key, std::string_view text_key, bool with_cancel) = 0;
  // A modal message with a literal text (for reasons that come from the system).
  virtual void ShowError(Window* owner, std::string_view title_key, std::string_view text) = 0;
  // A question before a deletion, with a literal text (one that names its item), OK + Cancel:
  // 1 for OK. Cancel is the default (Enter without moving the keyboard keeps the item).
  virtual int Ask(Window* owner, std::string_view title_key, std::string_view text) = 0;
  // File dialogs open where the user last picked a file in this run, at first in the user's
  // documents: never in the program's own store folder.
  virtual std::optional<std::filesystem::path> OpenFile(Window* owner, const FileFilter& filter) = 0;
  // `suggested_name` is offered as the file name (the suffix is added).
  virtual std::optional<std::filesystem::path> SaveFile(Window* owner, const FileFilter& filter,
                                                        std::string_view default_suffix,
                                                        std::string_view suggested_name) = 0;
  // Opens a pop-up menu from a menu file; the chosen item's name comes back as a menu
  // command to the main window. A new menu closes the one open before.
  virtual void PopupMenu(std::string_view menu_file, Point at) = 0;
  virtual bool OpenUrl(std::string_view url) = 0;
  // Runs a modal dialog over `owner`, dimming it with its "disable_window_ver" overlay.
  virtual int RunDialog(Window* owner, std::string_view layout_file, DialogLogic& logic) = 0;
};

}  // namespace mw::ui
