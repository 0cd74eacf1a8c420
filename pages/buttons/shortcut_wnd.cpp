#include "pages/buttons/shortcut_wnd.h"

#include <string>

#include "catalogue/key_tables.h"
#include "platform/input/key_map.h"

namespace mw {
namespace {

// Left and right Ctrl, Shift, Alt and GUI.
bool IsModifierUsage(int usage) { return usage >= 0xE0 && usage <= 0xE7; }

}  // namespace

CShortcutWnd::CShortcutWnd(ui::Shell& shell, InputCapture& capture, std::uint8_t modifiers, std::uint8_t key)
    : shell_(shell), capture_(capture), key_(key) {
  for (int i = 0; i < 4; ++i) flags_[static_cast<std::size_t>(i)] = (modifiers >> i) & 1;
}

CShortcutWnd::~CShortcutWnd() { StopCapture(); }

void CShortcutWnd::Init(ui::Window& window) {
  window_ = &window;
  for (int i = 0; i < 4; ++i)
    if (ui::Control* box = window.Find("check_flag_" + std::to_string(i + 1))) box->set_checked(flags_[static_cast<std::size_t>(i)]);
  ShowKey();
}

void CShortcutWnd::ShowKey() {
  // OK waits for a key: a shortcut without one would give the slot nothing to press.
  if (ui::Control* ok = window_ ? window_->Find("ok_btn") : nullptr) ok->set_enabled(key_ != 0);
  ui::Control* edit = window_ ? window_->Find("edit_key") : nullptr;
  if (!edit) return;
  const std::string_view name = KeyName(key_);
  edit->set_text(name.empty() ? std::string() : shell_.Text(name));
}

void CShortcutWnd::StopCapture() {
  if (!capturing_) return;
  capturing_ = false;
  capture_.Remove();
  capture_.Enable(false);
  ShowKey();  // the field no longer says it listens
}

std::optional<int> CShortcutWnd::OnNotify(const ui::Notification& n) {
  if (n.type == "click") {
    if (n.sender == "ok_btn") return key_ == 0 ? std::nullopt : (StopCapture(), std::optional<int>(1));
    if (n.sender == "cancel_btn" || n.sender == "exit_btn") return StopCapture(), 0;
  } else if (n.type == "selectchanged" && n.sender.starts_with("check_flag_")) {
    const int index = std::atoi(n.sender.c_str() + 11) - 1;
    if (index >= 0 && index < 4) flags_[static_cast<std::size_t>(index)] = n.value ? 1 : 0;
  } else if (n.sender == "edit_key" && !capturing_ &&
             ((n.type == "setfocus" && n.value != ui::kFocusByTab) || n.type == "activate")) {
    // Clicked (or Space pressed in it, when Tab brought the focus: passing through takes no
    // key), the field takes one key or chord, whichever it is (Escape, Enter and Tab too); once
    // all its keys are up, Tab, Enter and Escape work as in any field again.
    capturing_ = true;
    held_ = 0;
    capture_.Install([this](const InputEvent& e) {
      if (e.kind == InputEvent::Kind::kKeyDown && OnKey(e)) ++held_;
      if (e.kind == InputEvent::Kind::kKeyUp && held_ > 0 && --held_ == 0) StopCapture();
    });
    capture_.Enable(true);
    // The field shows that it listens until a key comes (or the focus leaves).
    if (ui::Control* edit = window_ ? window_->Find("edit_key") : nullptr) edit->set_text(shell_.Text("press_key_text"));
  } else if (n.sender == "edit_key" && n.type == "killfocus") {
    StopCapture();
  }
  return std::nullopt;
}

bool CShortcutWnd::OnKey(const InputEvent& e) {
  const UsageResult usage = UsageFromKey(e.virtual_key, ScanCodeOfVirtualKey);
  if (!usage.found || usage.usage <= 0 || usage.usage > 0xFF) {
    // The mouse has no code for it: said in the field, and the key before it stays.
    if (ui::Control* edit = window_ ? window_->Find("edit_key") : nullptr) edit->set_text(shell_.Text("key_not_stored_text"));
    return false;
  }
  key_ = static_cast<std::uint8_t>(usage.usage);
  // Modifiers held with the key replace the ticks; a bare key keeps the ones ticked by hand.
  if (e.modifiers != 0 && !IsModifierUsage(usage.usage)) {
    for (int i = 0; i < 4; ++i) {
      flags_[static_cast<std::size_t>(i)] = (e.modifiers >> i) & 1;
      if (ui::Control* box = window_ ? window_->Find("check_flag_" + std::to_string(i + 1)) : nullptr)
        box->set_checked(flags_[static_cast<std::size_t>(i)] != 0);
    }
  }
  ShowKey();
  return true;
}

std::uint8_t CShortcutWnd::modifiers() const {
  return static_cast<std::uint8_t>(flags_[0] | (flags_[1] << 1) | (flags_[2] << 2) | (flags_[3] << 3));
}

}  // namespace mw
