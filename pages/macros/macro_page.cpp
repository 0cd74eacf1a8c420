/*
 * Implements the macro tab. The library side picks a macro, and the editor holds a working copy of
 * its actions, count and loop number, shows them as list rows and a detail panel, and writes the
 * copy back through SaveCurrent after each edit. Edits come from the tool buttons, from the detail
 * fields when they are left or confirmed with Enter, from a key-capture hook that assigns one key
 * to the selected action, and from recording, which feeds keyboard and mouse events through the
 * same hook into InsertAction. insert_at_ and insert_mode_ decide where inserted actions go and
 * which row RebuildRows selects afterwards. While a recording runs, most of the page is disabled,
 * and the Pause key or the record button ends it.
 */
#include "pages/macros/macro_page.h"

#include <algorithm>
#include <string>

#include "catalogue/key_tables.h"
#include "config/notice.h"
#include "store/library_files.h"
#include "catalogue/library_text.h"
#include "core/library.h"
#include "config/text.h"
#include "device/protocol.h"

namespace mw {
namespace {

constexpr std::uint8_t kMoveCode = 0xF6;
// Pause ends a recording from the keyboard: every other key is recorded, so the Stop button
// cannot be reached by it. Pause itself is never recorded.
constexpr int kStopRecordingKey = 0x13;
// Codes 0xF0 to 0xF4 are the mouse buttons; the code minus 0xF0 is the row of the mouse action
// combo.
bool IsMouseButton(std::uint8_t code) { return code >= 0xF0 && code <= 0xF4; }

}  // namespace

// The macro library's control names, texts, exchange file filters and menu commands, as
// LibrarySide uses them.
const LibraryNames CMacroPage::kNames = {
    "macro_combo",
    "macro_list",
    "btn_add_macro_floder",
    "btn_delete_macro_floder",
    "btn_menu_macro_floder",
    "btn_add_macro",
    "btn_delete_macro",
    "btn_menu_macro",
    "edit_macro_name",
    "macrodirmenu.xml",
    "macromenu.xml",
    "delete_macro_dir_text",
    "delete_macro_text",
    NameTexts{{"add_macro_dir_text", "add_macro_text", "rename_macro_dir_text", "rename_macro_text"},
              {"input_macro_dir_text", "input_macro_text", "input_macro_dir_text", "input_macro_text"}},
    ui::FileFilter{"macro_files_text", {"*.mbin", "*.MBIN"}},
    ui::FileFilter{"macro_folder_files_text", {"*.mbins", "*.MBINS"}},
    "mbin",
    "mbins",
    "rename_macro_dir",
    "import_macro_dir",
    "export_macro_dir",
    "rename_macro",
    "import_macro",
    "export_macro",
};


// Removes the input hook, whose callback captures this page.
CMacroPage::~CMacroPage() { StopCapture(); }

void CMacroPage::Init(ui::Window& window) {
  window_ = &window;
  library_.Init(window);
  // Starts with nothing loaded, so the editor tools stay disabled until a macro is picked.
  ClearEditor();
}

// Builds one list row: a move (kind 0) shows its X and Y offsets, a key or button shows its name
// (or "?" when it has none) and whether it goes down or up, and every row ends with its delay.
std::string CMacroPage::RowText(const MacroAction& a) {
  const std::string delay = FillIn(shell_.Text("milliseconds_text"), {std::to_string(a.delay)});
  if (a.kind == 0) return shell_.Text("mouse_move_text") + "   X: " + std::to_string(a.dx) + " Y: " + std::to_string(a.dy) + "   " + delay;
  const std::string_view key = KeyName(a.code);
  const std::string what = shell_.Text(a.kind == 1 ? "key_down_action" : "key_up_action");
  return (key.empty() ? std::string("?") : shell_.Text(key)) + "   " + what + "   " + delay;
}

void CMacroPage::ShowBlockUsage() {
  // The mouse holds each macro in a 128-byte block; show how much of it this one needs.
  ui::Control* label = C("macro_block_label");
  if (!label) return;
  label->set_visible(Loaded());  // without a macro there is nothing to measure
  if (!Loaded()) return;
  // Only the first count_ actions count; the rest of actions_ is unused space.
  const auto actions = std::span(actions_).first(static_cast<std::size_t>(count_));
  const std::size_t used = MacroEncodedSize(actions);
  std::string text = shell_.Text("macro_block_text") + " " +
                     FillIn(shell_.Text("macro_block_used_text"), {std::to_string(used), std::to_string(kMacroBlockSize)});
  // Said while there is still room for a few more actions, and past the block what the mouse
  // will play (the same cut the apply makes).
  constexpr std::size_t kNearlyFull = kMacroBlockSize - 16;
  // Past the block, the text says how many actions fit out of the total; within the last 16 bytes
  // of the block, it warns that the block is nearly full.
  if (used > kMacroBlockSize)
    text += "  " + FillIn(shell_.Text("macro_block_full_text"),
                            {std::to_string(MacroActionsThatFit(actions)), std::to_string(actions.size())});
  else if (used > kNearlyFull)
    text += "  " + shell_.Text("macro_block_near_text");
  if (skipped_keys_ > 0) text += "  " + shell_.Text("keys_not_recorded_text") + " " + std::to_string(skipped_keys_);
  if (recording_) text += "  " + shell_.Text("pause_stops_recording_text");
  label->set_text(text);
}

void CMacroPage::RebuildRows() {
  ui::Control* list = C("macro_action_list");
  if (list) {
    list->clear_items();
    for (int i = 0; i < count_; ++i) list->add_item(RowText(actions_[static_cast<std::size_t>(i)]));
  }
  ShowBlockUsage();
  // Select(-1) empties the detail panel and disables the row tools.
  if (count_ == 0) return Select(-1);
  // After an insert, the last inserted action (insert_at_ - 1) is selected, clamped to the last
  // row; otherwise the last row is selected.
  Select(insert_mode_ && insert_at_ > 0 ? std::min(insert_at_ - 1, count_ - 1) : count_ - 1);
}

void CMacroPage::Select(int row) {
  selected_ = row;
  // The list, the detail panel and the tool states are updated together, so all three show the
  // same row.
  if (auto* list = C("macro_action_list")) list->select(row);
  ShowActionDetail(row);
  EnableEditorActions();
}

// A tool that cannot act on the macro as it stands is off, not a button that does nothing.
void CMacroPage::EnableEditorActions() {
  // row is true only when a macro is loaded and selected_ indexes one of its actions.
  const bool row = Loaded() && selected_ >= 0 && selected_ < count_;
  const std::pair<const char*, bool> tools[] = {
      {"btn_macro_move_up", row && selected_ > 0},
      {"btn_macro_move_down", row && selected_ < count_ - 1},
      {"btn_macro_action_delete", row},
      {"btn_macro_clear_all", Loaded() && count_ > 0},
      {"btn_insert_move", Loaded() && count_ < kMaxInsertMove},
      {"btn_record", recording_ || (Loaded() && count_ < static_cast<int>(kMaxMacroActions))},
      {"edit_macro_name", Loaded()},
      {"edit_loop_time", Loaded()},
  };
  for (const auto& [name, on] : tools)
    if (ui::Control* c = C(name)) c->set_enabled(on);
}

void CMacroPage::ShowActionDetail(int row) {
  const auto show = [&](const char* name, bool visible) {
    if (auto* c = C(name)) c->set_visible(visible);
  };
  // Without a valid row, every detail group is hidden and its fields are emptied.
  if (row < 0 || row >= count_) {
    if (auto* e = C("edit_macro_action")) e->set_text("");
    if (auto* e = C("edit_macro_delay")) e->set_text("");
    show("macro_key_hor", false);
    show("macro_delay_hor", false);
    show("macro_mouse_move_hor", false);
    if (auto* combo = C("macro_mouse_action_combo")) combo->select(0);
    return;
  }
  const MacroAction& a = actions_[static_cast<std::size_t>(row)];
  show("macro_delay_hor", true);
  if (auto* e = C("edit_macro_delay")) e->set_text(std::to_string(a.delay));
  // A mouse button shows the combo in place of the key field, a move shows the X and Y fields, and
  // any other code is a key shown by its name.
  if (IsMouseButton(a.code)) {
    show("macro_key_hor", true);
    show("macro_mouse_move_hor", false);
    show("edit_macro_action", false);
    show("macro_mouse_action_combo", true);
    if (auto* combo = C("macro_mouse_action_combo")) combo->select(a.code - 0xF0);
  } else if (a.code == kMoveCode) {
    show("macro_key_hor", false);
    show("macro_mouse_move_hor", true);
    if (auto* x = C("edit_macro_action_x")) x->set_text(std::to_string(a.dx));
    if (auto* y = C("edit_macro_action_y")) y->set_text(std::to_string(a.dy));
  } else {
    show("macro_key_hor", true);
    show("macro_mouse_move_hor", false);
    show("edit_macro_action", true);
    show("macro_mouse_action_combo", false);
    ShowActionKey(row);
  }
}

void CMacroPage::LoadItem(int index) {
  insert_mode_ = false;
  // An index outside the store, or one that names a folder, clears the editor instead of loading.
  const MacroRecord* m = index >= 0 && static_cast<std::size_t>(index) < store_.macros.size() ? store_.MacroAt(index) : nullptr;
  if (!m || m->is_folder) return ClearEditor();
  loaded_ = index;
  actions_ = m->actions;
  // The stored count is capped, so count_ never exceeds kMaxMacroActions.
  count_ = std::min<int>(m->action_count, kMaxMacroActions);
  loop_ = m->loop_count;
  if (auto* loop = C("edit_loop_time")) loop->set_text(std::to_string(loop_));
  name_ = GetText(m->name);
  if (auto* name = C("edit_macro_name")) name->set_text(ToUtf8(name_));
  RebuildRows();
}

// What the store did not change stays as shown: the selected action, and a field being typed in.
void CMacroPage::RefreshItem(int index) {
  const MacroRecord* m = index >= 0 && static_cast<std::size_t>(index) < store_.macros.size() ? store_.MacroAt(index) : nullptr;
  // When no macro was loaded, or the index no longer names a macro, a full load is done instead.
  if (!m || m->is_folder || !Loaded()) return LoadItem(index);
  loaded_ = index;
  if (GetText(m->name) != name_) {
    name_ = GetText(m->name);
    if (auto* name = C("edit_macro_name")) name->set_text(ToUtf8(name_));
  }
  // While a recording runs, the name is still updated, but the loop number and the actions are
  // not.
  if (recording_) return;  // the recording is saved over it when it stops
  if (m->loop_count != loop_) {
    loop_ = m->loop_count;
    if (auto* loop = C("edit_loop_time")) loop->set_text(std::to_string(loop_));
  }
  const auto same = [](const MacroAction& a, const MacroAction& b) {
    return a.code == b.code && a.kind == b.kind && a.delay == b.delay && a.dx == b.dx && a.dy == b.dy;
  };
  const int count = std::min<int>(m->action_count, kMaxMacroActions);
  // When the actions are identical, there is nothing to redraw, and the selection and detail
  // fields are left alone.
  if (count == count_ && std::equal(actions_.begin(), actions_.begin() + count, m->actions.begin(), same)) return;
  // The selection is kept by position and clamped into the new count: row 5 of a macro cut to 3
  // actions becomes row 2.
  const int keep = count == 0 ? -1 : std::clamp(selected_, 0, count - 1);
  // The detail fields are left untouched only when the same row stays selected and its action is
  // unchanged.
  const bool detail_kept = keep == selected_ && keep >= 0 && same(actions_[static_cast<std::size_t>(keep)], m->actions[static_cast<std::size_t>(keep)]);
  actions_ = m->actions;
  count_ = count;
  insert_mode_ = false;
  insert_at_ = -1;
  if (ui::Control* list = C("macro_action_list")) {
    list->clear_items();
    for (int i = 0; i < count_; ++i) list->add_item(RowText(actions_[static_cast<std::size_t>(i)]));
    if (detail_kept) list->select(keep);
  }
  ShowBlockUsage();
  // Otherwise Select refills the detail panel for the kept row.
  if (!detail_kept) return Select(keep);
  EnableEditorActions();  // the picked action's fields stay as they are
}

void CMacroPage::ClearEditor() {
  insert_mode_ = false;
  insert_at_ = -1;
  actions_ = {};
  count_ = 0;
  // With loaded_ at -1, SaveCurrent does nothing until a macro is loaded again.
  loaded_ = -1;
  name_.clear();
  if (auto* name = C("edit_macro_name")) name->set_text("");
  if (auto* loop = C("edit_loop_time")) loop->set_text("1");
  RebuildRows();
}

void CMacroPage::SaveCurrent() {
  if (!Loaded()) return;  // edits without a macro stay in the editor
  // The working copy is captured by value, so the store's edit gets the actions as they stand now.
  core_.EditLibraryContent<MacroRecord>(loaded_, [actions = actions_, count = static_cast<std::uint16_t>(count_),
                                                    loop = static_cast<std::uint16_t>(loop_)](MacroRecord& r) {
    r.actions = actions;
    r.action_count = count;
    r.loop_count = loop;
  });
  ShowBlockUsage();
  const ProfileRecord current = store_.SnapshotCurrentProfile();
  // The main window is told only when a button of the current profile uses this macro.
  library_.NotifyLibraryChanged(std::any_of(current.buttons.begin(), current.buttons.end(),
                                            [this](const ButtonBinding& b) { return b.macro_index == loaded_; }));
}

bool CMacroPage::InsertAction(const MacroAction& action) {
  // A full macro takes nothing and returns false; otherwise there is room for one more action.
  if (count_ >= static_cast<int>(kMaxMacroActions)) return false;
  // An insert_at_ of -1 appends; any other position is clamped into 0..count_, so 0 puts the
  // action first.
  const int at = insert_at_ == -1 ? count_ : std::clamp(insert_at_, 0, count_);
  // The actions from at onward move up one place to open a slot for the new one.
  std::move_backward(actions_.begin() + at, actions_.begin() + count_, actions_.begin() + count_ + 1);
  actions_[static_cast<std::size_t>(at)] = action;
  ++count_;
  ++selected_;
  if (insert_at_ != -1) ++insert_at_;  // consecutive inserts land one behind the other
  return true;
}

void CMacroPage::MoveSelected(int step) {
  const int r = selected_;
  const int to = r + step;
  // Moving the first row up, or the last row down, does nothing.
  if (!Loaded() || r < 0 || to < 0 || to >= count_) return;
  std::swap(actions_[static_cast<std::size_t>(r)], actions_[static_cast<std::size_t>(to)]);
  if (auto* list = C("macro_action_list")) {
    // Only the two swapped rows are redrawn, not the whole list.
    list->set_item_text(r, RowText(actions_[static_cast<std::size_t>(r)]));
    list->set_item_text(to, RowText(actions_[static_cast<std::size_t>(to)]));
  }
  Select(to);
  SaveCurrent();
}

void CMacroPage::DeleteSelected() {
  const int r = selected_;
  if (!Loaded() || r < 0 || r >= count_) return;
  // The later actions move down over the removed one, and the freed last slot is reset to a
  // default action.
  std::move(actions_.begin() + r + 1, actions_.begin() + count_, actions_.begin() + r);
  actions_[static_cast<std::size_t>(count_ - 1)] = MacroAction{};
  --count_;
  if (auto* list = C("macro_action_list")) list->remove_item(r);
  // The same position stays selected, or the new last row when the last one was removed.
  Select(count_ == 0 ? -1 : std::min(r, count_ - 1));
  SaveCurrent();
}

void CMacroPage::ClearAll() {
  if (!Loaded()) return;
  actions_ = {};
  count_ = 0;
  insert_mode_ = false;
  insert_at_ = -1;
  selected_ = -1;
  SaveCurrent();
  RebuildRows();
}

void CMacroPage::InsertMove() {
  if (!Loaded() || count_ >= kMaxInsertMove) return;
  MacroAction move{};
  move.code = kMoveCode;
  move.kind = 0;
  // A new move waits 10 ms, and its X and Y come from the insert fields, clamped to kMoveStep.
  move.delay = 10;
  move.dx = std::clamp(LeadingInteger(C("edit_insert_x") ? C("edit_insert_x")->text() : ""), kMoveStep.low, kMoveStep.high);
  move.dy = std::clamp(LeadingInteger(C("edit_insert_y") ? C("edit_insert_y")->text() : ""), kMoveStep.low, kMoveStep.high);
  // With a row selected, the move goes right after it and ends up selected; with none selected, it
  // is appended.
  if (selected_ >= 0) {
    insert_mode_ = true;
    insert_at_ = selected_ + 1;
  } else {
    insert_at_ = -1;
  }
  InsertAction(move);
  SaveCurrent();
  RebuildRows();
  // Only RebuildRows needs insert_mode_, to select the inserted move, so it is reset right
  // afterwards.
  insert_mode_ = false;
}

void CMacroPage::LeaveField(const std::string& field) {
  ui::Control* edit = window_->Find(field);
  if (!edit) return;
  const auto take = [&](int low, int high) {
    const int v = LeadingInteger(edit->text());
    const int clamped = std::clamp(v, low, high);
    // The field shows what was taken: a number cut, text that was no number, nothing typed.
    if (edit->text() != std::to_string(clamped)) edit->set_text(std::to_string(clamped));
    return clamped;
  };
  // The loop count applies to the whole macro and needs no selected action.
  if (field == "edit_loop_time") {
    loop_ = take(kMacroLoops.low, kMacroLoops.high);
    return SaveCurrent();
  }
  if (selected_ < 0 || selected_ >= count_) return;
  MacroAction& a = actions_[static_cast<std::size_t>(selected_)];
  // A field left as it was shown changes nothing: passing through by Tab rewrites nothing.
  const int shown = field == "edit_macro_delay" ? a.delay : field == "edit_macro_action_x" ? a.dx : a.dy;
  if (edit->text() == std::to_string(shown)) return;
  // A delay is clamped to kMacroDelayMs, and move offsets are clamped to kMoveStep.
  if (field == "edit_macro_delay") a.delay = static_cast<std::uint16_t>(take(kMacroDelayMs.low, kMacroDelayMs.high));
  if (field == "edit_macro_action_x") a.dx = take(kMoveStep.low, kMoveStep.high);
  if (field == "edit_macro_action_y") a.dy = take(kMoveStep.low, kMoveStep.high);
  if (auto* list = C("macro_action_list")) list->set_item_text(selected_, RowText(a));
  SaveCurrent();
}

void CMacroPage::StopCapture() {
  // When nothing is being captured, this does nothing, so the destructor and a focus loss can both
  // call it.
  if (!capturing_) return;
  capturing_ = false;
  capture_.Remove();
  capture_.Enable(false);
  ShowActionKey(selected_);  // the field no longer says it listens
}

void CMacroPage::ShowActionKey(int row) {
  if (row < 0 || row >= count_) return;
  const std::string_view key = KeyName(actions_[static_cast<std::size_t>(row)].code);
  if (auto* e = C("edit_macro_action")) e->set_text(key.empty() ? std::string() : shell_.Text(key));
}

// Like the shortcut dialog's key field: one key or chord a focus, then the keyboard moves on.
void CMacroPage::StartKeyCapture() {
  // Key capture does not start during a recording, because the recording already uses the hook.
  if (recording_) return;
  capturing_ = true;
  // held_ counts the captured keys that are still down; capture ends when the last of them is
  // released.
  held_ = 0;
  capture_.Install([this](const InputEvent& e) { OnInputEvent(e); });
  capture_.Enable(true);
  // The field shows that it listens until a key comes (or the focus leaves).
  if (auto* e = C("edit_macro_action"); e && selected_ >= 0 && selected_ < count_) e->set_text(shell_.Text("press_key_text"));
}

void CMacroPage::ToggleRecording() {
  if (recording_) return StopRecording();
  ui::Control* button = C("btn_record");
  // A refused start unchecks the button, so it does not stay checked.
  if (!Loaded() || count_ >= static_cast<int>(kMaxMacroActions)) {
    if (button) button->set_checked(false);
    return;
  }
  if (selected_ < 0) {  // a fresh recording replaces the (empty) macro
    actions_ = {};
    count_ = 0;
    insert_at_ = -1;
    insert_mode_ = false;
  } else {  // recorded actions go right behind the selected one
    insert_mode_ = true;
    insert_at_ = selected_ + 1;
  }
  StartRecording();
}

void CMacroPage::StartRecording() {
  recording_ = true;
  recorded_ = 0;
  mouse_recorded_ = false;  // the pointer is on the record button now
  skipped_keys_ = 0;
  if (ui::Control* button = C("btn_record")) button->set_text(shell_.Text("stop_recording_text"));
  // The default delay is read once, here at the start of the recording.
  TakeDefaultDelay();
  LockForRecording(true);
  ShowBlockUsage();  // with the hint that Pause stops it
  // Any key capture in progress is ended first, and then the hook is installed again for
  // recording.
  StopCapture();
  capturing_ = true;
  capture_.Install([this](const InputEvent& e) { OnInputEvent(e); });
  capture_.Enable(true);
  // reference_ is the time from which the next recorded delay is measured.
  reference_ = std::chrono::steady_clock::now();
}

void CMacroPage::TakeDefaultDelay() {
  ui::Control* edit = C("edit_default_delay");
  if (!edit) return;
  // Like every delay field (kMacroDelayMs), and the field shows what was taken.
  const int typed = LeadingInteger(edit->text());
  default_delay_ = static_cast<std::uint16_t>(std::clamp(typed, kMacroDelayMs.low, kMacroDelayMs.high));
  if (edit->text() != std::to_string(default_delay_)) edit->set_text(std::to_string(default_delay_));
}

// While recording only the Stop button (and the window's title bar) stay live: a click on
// the library would switch macros under the recording, one on the editor would move the
// insertion point.
void CMacroPage::LockForRecording(bool locked) {
  for (const char* name : {"macro_library", "macro_head", "macro_delay_option_1", "macro_delay_option_2",
                           "macro_delay_option_3", "edit_default_delay", "macro_action_list", "macro_tools",
                           "macro_detail", "nav_bar", "profile_bar"})
    if (ui::Control* c = C(name)) c->set_enabled(!locked);
}

void CMacroPage::StopRecording() {
  // With reference_ cleared, DelayTo gives 2 ms in the measured mode until a recording starts
  // again.
  reference_.reset();
  recording_ = false;
  LockForRecording(false);
  if (ui::Control* button = C("btn_record")) {
    button->set_text(shell_.Text("start_recording_text"));
    button->set_checked(false);
  }
  StopCapture();
  SaveCurrent();
  ShowBlockUsage();
}

// Delay mode 0 gives 2 ms, and mode 1 gives the default delay. Mode 2 measures from reference_ and
// rounds to the nearest millisecond, clamped to 0..65535: 1,499,600 microseconds gives (1,499,600
// + 500) / 1000 = 1500.
std::uint16_t CMacroPage::DelayTo(std::chrono::steady_clock::time_point now) const {
  if (delay_mode_ == 0) return 2;
  if (delay_mode_ == 1) return default_delay_;
  if (!reference_) return 2;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - *reference_).count();
  return static_cast<std::uint16_t>(std::clamp<long long>((us + 500) / 1000, 0, 65535));
}

void CMacroPage::OnInputEvent(const InputEvent& e) {
  const std::pair<InputEvent::Kind, int> seen{e.kind, e.virtual_key};
  if (last_event_ == seen) return;  // a held key repeats its key-down
  last_event_ = seen;
  const bool mouse = e.kind == InputEvent::Kind::kMouseDown || e.kind == InputEvent::Kind::kMouseUp;
  const bool down = e.kind == InputEvent::Kind::kKeyDown || e.kind == InputEvent::Kind::kMouseDown;
  // A mouse event carries its button code in virtual_key, while a key goes through UsageFromKey.
  const std::uint8_t code =
      mouse ? static_cast<std::uint8_t>(e.virtual_key) : static_cast<std::uint8_t>(UsageFromKey(e.virtual_key).usage);

  // A key the mouse has no code for is never stored (it would play as no key at all).
  const bool storable = mouse || (UsageFromKey(e.virtual_key).found && code != 0);
  if (!recording_) {  // key capture for the selected action
    // During key capture, each release of a captured key lowers held_, and the last release ends
    // the capture.
    if (!mouse && !down && held_ > 0 && --held_ == 0) return StopCapture();
    // Only a key press with an action selected is taken; mouse events and key releases are
    // ignored.
    if (mouse || !down || selected_ < 0 || selected_ >= count_) return;
    if (!storable) {
      if (auto* edit = C("edit_macro_action")) edit->set_text(shell_.Text("key_not_stored_text"));
      return;
    }
    // In a chord, the last key pressed is the one assigned, and every press saves.
    ++held_;
    MacroAction& a = actions_[static_cast<std::size_t>(selected_)];
    a.code = code;
    ShowActionKey(selected_);
    if (auto* list = C("macro_action_list")) list->set_item_text(selected_, RowText(a));
    return SaveCurrent();
  }
  // Pause stops the recording when pressed, and its release is swallowed too.
  if (!mouse && e.virtual_key == kStopRecordingKey) {
    if (down) StopRecording();
    return;
  }
  // Mouse events count only once the pointer has left the record button, so the click that stops
  // the recording is not recorded.
  if (mouse && !mouse_recorded_) return;
  if (!storable) {
    // An unstorable key is counted once, on its press, and the count appears in the block usage
    // line.
    if (down) ++skipped_keys_;
    return ShowBlockUsage();
  }
  const std::uint16_t delay = DelayTo(e.time);
  // The measured delay belongs to the action before this event. When appending, the last action
  // gets it; in insert mode, the action just recorded gets it, and the selected action before the
  // first recorded one keeps its own delay.
  if (insert_at_ == -1) {
    if (count_ > 0) actions_[static_cast<std::size_t>(count_ - 1)].delay = delay;
  } else if (recorded_ > 0) {
    actions_[static_cast<std::size_t>(insert_at_ - 1)].delay = delay;
  }
  MacroAction action{};
  action.code = code;
  action.kind = down ? 1 : 2;
  // The new action's own delay is 2 ms until the next event replaces it.
  action.delay = 2;
  if (InsertAction(action)) ++recorded_;
  reference_ = e.time;
  // A full macro ends the recording on its own.
  if (count_ >= static_cast<int>(kMaxMacroActions)) {
    StopRecording();
  }
  RebuildRows();
}

bool CMacroPage::OnNotify(const ui::Notification& n) {
  if (library_.OnNotify(n)) return true;
  const std::string& s = n.sender;
  if (s == "btn_record") {
    // A toggle, a check or a plain click on the record button each toggle recording.
    if (n.type == "checkclick" || n.type == "selectchanged" || n.type == "click") return ToggleRecording(), true;
    // Entering the record button switches mouse recording off, and leaving it switches mouse
    // recording on.
    if (n.type == "mouseenter" && recording_) mouse_recorded_ = false;
    if (n.type == "mouseleave" && recording_) mouse_recorded_ = true;
    return true;
  }
  if (n.type == "selectchanged" && s.starts_with("macro_delay_option_")) {
    // 19 is the length of "macro_delay_option_", so options 1 to 3 become delay modes 0 to 2.
    const int option = std::atoi(s.c_str() + 19);
    if (option >= 1 && option <= 3) delay_mode_ = option - 1;
    return true;
  }
  if (s == "edit_macro_action") {
    // Clicked, or Space in it: passing through by Tab takes no key.
    if ((n.type == "setfocus" && n.value != ui::kFocusByTab) || n.type == "activate") StartKeyCapture();
    // During a recording, a focus loss must not remove the hook, because the recording uses it
    // too.
    if (n.type == "killfocus" && !recording_) StopCapture();
    return true;
  }
  if (n.type == "itemselect" && s == "macro_action_list") return Select(static_cast<int>(n.value)), true;
  if (n.type == "itemselect" && s == "macro_mouse_action_combo") {
    // The combo's rows 0 to 4 become codes 0xF0 to 0xF4 for the selected action.
    if (selected_ >= 0 && selected_ < count_ && n.value >= 0 && n.value <= 4) {
      MacroAction& a = actions_[static_cast<std::size_t>(selected_)];
      a.code = static_cast<std::uint8_t>(0xF0 + n.value);
      if (auto* list = C("macro_action_list")) list->set_item_text(selected_, RowText(a));
      SaveCurrent();
    }
    return true;
  }
  if (n.type == "click") {
    if (s == "btn_macro_move_up") return MoveSelected(-1), true;
    if (s == "btn_macro_move_down") return MoveSelected(+1), true;
    if (s == "btn_macro_action_delete") return DeleteSelected(), true;
    if (s == "btn_macro_clear_all") return ClearAll(), true;
    if (s == "btn_insert_move") return InsertMove(), true;
    return false;
  }
  // A field is taken on Enter as on leaving it.
  const bool taken = n.type == "killfocus" || n.type == "return";
  if (taken && s == "edit_default_delay") return TakeDefaultDelay(), true;
  if (taken && (s == "edit_macro_delay" || s == "edit_loop_time" || s == "edit_macro_action_x" || s == "edit_macro_action_y"))
    return LeaveField(s), true;
  if (n.type == "textchanged" && (s == "edit_macro_action_x" || s == "edit_macro_action_y" || s == "edit_insert_x" ||
                                  s == "edit_insert_y")) {
    ui::Control* edit = window_->Find(s);
    if (!edit) return true;
    // While typing, the text is filtered to a number and bounded to -127..127; the kMoveStep clamp
    // is applied later, on leaving the field or inserting the move.
    if (const auto filtered = FilterNumericText(edit->text())) edit->set_text(*filtered);
    const int v = LeadingInteger(edit->text());
    if (v >= 128) edit->set_text("127");
    if (v < -127) edit->set_text("-127");
    return true;
  }
  return false;
}

}  // namespace mw
