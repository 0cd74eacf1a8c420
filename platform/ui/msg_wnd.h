#pragma once
// The program's one message box: a title and a text given as language keys (or set by the
// caller when the keys are empty), OK or OK + Cancel. The window itself is the toolkit's; these
// are its rules.
#include <optional>
#include <string>

#include "config/notice.h"
#include "platform/ui/ui.h"

namespace mw {

class CMsgWnd {
 public:
  CMsgWnd(ui::Window& window, ui::Shell& shell, std::string title_key, std::string text_key, bool with_cancel);
  void Init();
  // The modal result once the box must close: 1 for ok_btn, 0 for cancel_btn or exit_btn.
  std::optional<int> OnNotify(const ui::Notification& n);

 private:
  ui::Window& window_;
  ui::Shell& shell_;
  std::string title_key_;
  std::string text_key_;
  bool with_cancel_;
};

// The caller's side: a confirmation with an owner dims the owner with its
// "disable_window_ver" overlay while the box is open. Returns the modal result.
int ShowMessage(ui::Shell& shell, ui::Window* owner, std::string_view title_key, std::string_view text_key,
                bool confirmation);

// A confirmation that names its item: the text of `text_key` with %1 replaced by `name`
// (a text without %1 gets the name after it), then `more` (what else it changes) below. 1 for OK.
int ConfirmNamed(ui::Shell& shell, ui::Window* owner, std::string_view text_key, std::string_view name,
                 std::string_view more = {});

// A notice in the user's language: its key's text with the values in their places.
std::string NoticeText(ui::Shell& shell, const Notice& notice);
// A heading, then one bullet per notice.
std::string NoticesText(ui::Shell& shell, const std::string& heading, const std::vector<Notice>& notices);

}  // namespace mw
