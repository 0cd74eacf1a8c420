#pragma once
// The lighting tab: one of the effects of the effect table with the settings it uses.
#include <array>

#include "pages/pages.h"
#include "core/app_core.h"
#include "platform/ui/ui.h"

namespace mw {

class CLightPage : public Pages {
 public:
  CLightPage(ui::Shell& shell, AppCore& core) : shell_(shell), core_(core), store_(core.store()) {}

  void Init(ui::Window& window) override;
  bool OnNotify(const ui::Notification& n) override;
  void RefreshProfilePages() override { ShowProfile(); }
  void ShowProfile();
  void SetVisibleByMode(int mode);

 private:
  void Edit(const std::function<void(ProfileRecord&)>& edit) { core_.EditCurrentProfile(edit); }
  void ShowEffectColor(std::uint32_t argb, bool fields);
  void PickButtonColor(const std::string& button);

  ui::Shell& shell_;
  AppCore& core_;
  const StoreView& store_;
  ui::Window* window_ = nullptr;
};

}  // namespace mw
