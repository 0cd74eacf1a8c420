/*
 * Rules of the message box and helpers for its callers. CMsgWnd fills its labels from language
 * keys in Init and shows or hides cancel_btn; OnNotify turns clicks into the modal result.
 * ShowMessage and ConfirmNamed wrap the Shell's modal calls, showing the owner's
 * "disable_window_ver" overlay before the call and hiding it afterwards. NoticeText and
 * NoticesText turn notices into display text.
 */
#include "platform/ui/msg_wnd.h"

#include "config/text.h"

namespace mw {

CMsgWnd::CMsgWnd(ui::Window& window, ui::Shell& shell, std::string title_key, std::string text_key, bool with_cancel)
    : window_(window), shell_(shell), title_key_(std::move(title_key)), text_key_(std::move(text_key)),
      with_cancel_(with_cancel) {}

void CMsgWnd::Init() {
  // Without keys the caller fills in the texts itself.
  if (auto* title = window_.Find("label_title"); title && !title_key_.empty()) title->set_text(shell_.Text(title_key_));
  if (auto* text = window_.Find("label_string"); text && !text_key_.empty()) text->set_text(shell_.Text(text_key_));
  // A layout without cancel_btn is left as it is.
  if (auto* cancel = window_.Find("cancel_btn")) cancel->set_visible(with_cancel_);
}

std::optional<int> CMsgWnd::OnNotify(const ui::Notification& n) {
  // Any other notification type keeps the box open.
  if (n.type != "click") return std::nullopt;
  if (n.sender == "ok_btn") return 1;
  // Closing from the title bar counts as cancel.
  if (n.sender == "cancel_btn" || n.sender == "exit_btn") return 0;
  return std::nullopt;
}

int ShowMessage(ui::Shell& shell, ui::Window* owner, std::string_view title_key, std::string_view text_key,
                bool confirmation) {
  // Only a confirmation with an owner dims it; plain messages leave the owner as it is.
  ui::Control* overlay = owner && confirmation ? owner->Find("disable_window_ver") : nullptr;
  if (overlay) overlay->set_visible(true);
  const int result = shell.MessageBox(owner, title_key, text_key, confirmation);
  if (overlay) overlay->set_visible(false);
  return result;
}

int ConfirmNamed(ui::Shell& shell, ui::Window* owner, std::string_view text_key, std::string_view name,
                 std::string_view more) {
  std::string text = shell.Text(text_key);
  // Only the first %1 is replaced: "Delete %1?" with "Work" gives "Delete Work?"; "Delete this?"
  // gives "Delete this? (Work)".
  if (const auto at = text.find("%1"); at != std::string::npos)
    text.replace(at, 2, name);
  else
    text.append(" (").append(name).append(")");
  // A blank line sets `more` apart from the question.
  if (!more.empty()) text.append("\n\n").append(more);
  ui::Control* overlay = owner ? owner->Find("disable_window_ver") : nullptr;
  if (overlay) overlay->set_visible(true);
  const int result = shell.Ask(owner, "warning_title_text", text);
  if (overlay) overlay->set_visible(false);
  return result;
}

std::string NoticeText(ui::Shell& shell, const Notice& notice) { return FillIn(shell.Text(notice.key), notice.args); }

std::string NoticesText(ui::Shell& shell, const std::string& heading, const std::vector<Notice>& notices) {
  std::string text = heading;
  // Each notice goes on its own bulleted line; with no notices only the heading remains.
  for (const Notice& n : notices) text += "\n• " + NoticeText(shell, n);
  return text;
}

}  // namespace mw
