/*
 * Runs the logic of the name dialog used to add or rename a folder or an item. Init fills the
 * title, prompt and field from the texts chosen by mode, and OK is enabled only for a non-blank
 * name. OnNotify returns nullopt to keep the dialog open, 0 to close it as a cancel, or 1 after
 * storing the accepted name in name_, which the caller reads once the dialog has ended.
 */
#include "pages/library/edit_name_wnd.h"

#include "store/library_names.h"

namespace mw {

template <class Rec>
CEditName<Rec>::CEditName(ui::Shell& shell, const NameTexts& texts, NameMode mode, const std::vector<Rec>& library,
                          std::u16string folder, std::u16string preset, std::optional<std::u16string> initial)
    : shell_(shell), texts_(texts), mode_(mode), library_(library), folder_(std::move(folder)), preset_(std::move(preset)),
      initial_(initial.value_or(preset_)) {}

template <class Rec>
void CEditName<Rec>::Init(ui::Window& window) {
  window_ = &window;
  // The mode's value, 0 to 3, indexes the title and prompt arrays of NameTexts.
  const auto m = static_cast<std::size_t>(mode_);
  if (auto* t = window.Find("label_title")) t->set_text(shell_.Text(texts_.title[m]));
  if (auto* s = window.Find("label_string")) s->set_text(shell_.Text(texts_.prompt[m]));
  if (auto* e = window.Find("edit_name")) e->set_text(ToUtf8(initial_));
  EnableOk();
}

// OK (and so Enter) waits for a name: an empty one would close the dialog having done nothing.
template <class Rec>
void CEditName<Rec>::EnableOk() {
  ui::Control* edit = window_->Find("edit_name");
  if (ui::Control* ok = window_->Find("ok_btn")) ok->set_enabled(edit && !Blank(edit->text()));
}

// Spaces alone are no name: the list would show an empty row.
template <class Rec>
bool CEditName<Rec>::Blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

template <class Rec>
std::optional<int> CEditName<Rec>::OnNotify(const ui::Notification& n) {
  if (n.type == "textchanged" && n.sender == "edit_name") EnableOk();
  if (n.type != "click") return std::nullopt;
  if (n.sender == "cancel_btn" || n.sender == "exit_btn") return 0;
  if (n.sender != "ok_btn") return std::nullopt;
  ui::Control* edit = window_->Find("edit_name");
  // Whitespace-only text keeps the dialog open without a message; an empty field goes on to the
  // checks below.
  if (edit && Blank(edit->text()) && !edit->text().empty()) return std::nullopt;
  const std::u16string typed = Truncated(edit ? FromUtf8(edit->text()) : std::u16string());
  if (EqualsNoCase(typed, preset_)) return 0;  // nothing to change (an empty add, a case-only rename)
  // A refusal shows its warning and returns nullopt, so the dialog stays open for another try.
  const auto refuse = [&](const char* key) {
    ShowMessageBox(key);
    return std::optional<int>();
  };
  const bool folder_mode = mode_ == NameMode::kAddFolder || mode_ == NameMode::kRenameFolder;
  if (const auto refusal = LibraryNameRefusal(library_, folder_mode, folder_, typed)) return refuse(*refusal);
  // name_ is set only here, on acceptance, just before returning 1.
  name_ = typed;
  return 1;
}

// The template is defined in this file, so each record type it serves is instantiated here.
template class CEditName<MacroRecord>;
template class CEditName<GunRecord>;

}  // namespace mw
