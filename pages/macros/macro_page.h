#pragma once
// The macro tab: the macro library (shared library side) and the editor of the loaded macro's
// actions — key or button, press or release, delay, mouse moves, order, loop count. Every
// completed change is saved at once and pushed into the button bindings that use the macro.
#include <array>
#include <chrono>
#include <optional>
#include <functional>

#include "pages/pages.h"
#include "core/app_core.h"
#include "pages/library/library_side.h"
#include "platform/input/input_capture.h"

namespace mw {

class CMacroPage : public Pages, public ItemEditor {
 public:
  static const LibraryNames kNames;
  static constexpr int kMaxInsertMove = 36;  // the insert-move leaves room for a release pair or two

  CMacroPage(ui::Shell& shell, AppCore& core, InputCapture& capture, std::function<void()> library_changed,
             std::function<void(const std::string&)> deleted = {})
      : shell_(shell), core_(core), store_(core.store()), capture_(capture),
        library_(kNames, shell, core, *this, std::move(library_changed), std::move(deleted)) {}
  ~CMacroPage() override;

  void Init(ui::Window& window) override;
  void InitLibraries() override { library_.FillFolderList(); }
  void ReloadLibraries() override { library_.Reload(); }
  bool OnNotify(const ui::Notification& n) override;
  void MacroMenuCommand(std::string_view command) override { library_.OnMenuCommand(command); }

  void LoadItem(int index) override;
  void RefreshItem(int index) override;
  void ClearEditor() override;
  void SaveCurrent() override;

  void RebuildRows();
  void ShowActionDetail(int row);
  // Puts an action at the insertion position (or the end); false when the macro is full.
  bool InsertAction(const MacroAction& action);

  // A captured key or mouse-button event (recording, or the key of the selected action).
  void OnInputEvent(const InputEvent& event);
  bool recording() const { return recording_; }

  int action_count() const { return count_; }
  int selected_action() const { return selected_; }
  LibrarySide<MacroRecord>& library() { return library_; }
  // The text of one action row: key, what happens, delay.
  std::string RowText(const MacroAction& a);

 private:
  void Select(int row);
  void EnableEditorActions();
  void MoveSelected(int step);
  void DeleteSelected();
  void ClearAll();
  void InsertMove();
  void LeaveField(const std::string& field);
  void ShowBlockUsage();
  void ToggleRecording();
  void StartRecording();
  void StopRecording();
  void TakeDefaultDelay();
  void LockForRecording(bool locked);
  void StartKeyCapture();
  void StopCapture();
  // The key of action `row` in the key field.
  void ShowActionKey(int row);
  std::uint16_t DelayTo(std::chrono::steady_clock::time_point now) const;
  bool Loaded() const { return loaded_ >= 0 && static_cast<std::size_t>(loaded_) < store_.macros.size(); }
  ui::Control* C(const char* name) { return window_ ? window_->Find(name) : nullptr; }

  ui::Shell& shell_;
  AppCore& core_;
  const StoreView& store_;
  InputCapture& capture_;
  LibrarySide<MacroRecord> library_;
  ui::Window* window_ = nullptr;
  std::array<MacroAction, kMaxMacroActions> actions_{};
  int count_ = 0;
  int selected_ = -1;
  int loop_ = 1;
  int insert_at_ = -1;  // -1 appends
  bool insert_mode_ = false;
  int loaded_ = -1;
  std::u16string name_;  // the loaded macro's name as last shown

  // Recording: delay mode 0 = 2 ms, 1 = the default delay, 2 = the measured time.
  bool recording_ = false;
  bool capturing_ = false;
  int held_ = 0;  // keys of the chord being captured for an action still down
  bool mouse_recorded_ = false;  // only while the pointer is away from the record button
  int delay_mode_ = 1;
  std::uint16_t default_delay_ = 10;
  int recorded_ = 0;  // actions added by this recording
  int skipped_keys_ = 0;  // keys of this recording the mouse has no code for
  std::optional<std::chrono::steady_clock::time_point> reference_;
  // The last event seen, across this page's recordings: a held key's repeats are one press.
  std::optional<std::pair<InputEvent::Kind, int>> last_event_;
};

}  // namespace mw
