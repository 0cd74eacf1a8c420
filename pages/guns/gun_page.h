#pragma once
// The recoil-pattern tab: the gun library (shared library side) and the editor of the loaded
// gun's 30 rows (dx, dy, interval) and bullet count. Every accepted change is saved at once
// and pushed into the button bindings that use the gun.
#include <array>
#include <functional>

#include "pages/pages.h"
#include "core/app_core.h"
#include "pages/library/library_side.h"

namespace mw {

class CGunPage : public Pages, public ItemEditor {
 public:
  static constexpr int kRows = 30;
  static const LibraryNames kNames;

  CGunPage(ui::Shell& shell, AppCore& core, std::function<void()> library_changed,
           std::function<void(const std::string&)> deleted = {})
      : shell_(shell),
        core_(core),
        store_(core.store()),
        library_(kNames, shell, core, *this, std::move(library_changed), std::move(deleted)) {}

  void Init(ui::Window& window) override;
  void InitLibraries() override { library_.FillFolderList(); }
  void ReloadLibraries() override { library_.Reload(); }
  bool OnNotify(const ui::Notification& n) override;
  void GunMenuCommand(std::string_view command) override { library_.OnMenuCommand(command); }

  void LoadItem(int index) override;
  void RefreshItem(int index) override;
  void ClearEditor() override;
  void SaveCurrent() override;
  void ShowRows(int count);

  LibrarySide<GunRecord>& library() { return library_; }

 private:
  enum class Field { kX, kY, kDelay };
  void SetField(Field field, int row, int value);
  int FieldValue(Field field, int row);
  ui::Control* C(const std::string& name) { return window_ ? window_->Find(name) : nullptr; }

  ui::Shell& shell_;
  AppCore& core_;
  const StoreView& store_;
  LibrarySide<GunRecord> library_;
  ui::Window* window_ = nullptr;
  std::array<GunStep, kRows> steps_{};
  int bullet_count_ = kRows;
  int loaded_ = -1;
  std::u16string name_;  // the loaded gun's name as last shown
};

}  // namespace mw
