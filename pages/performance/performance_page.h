#pragma once
// The performance tab: DPI levels (count, codes, colours, the current one), report rate, the
// desktop pointer values, lift-off distance and key response.
#include <functional>

#include "pages/pages.h"
#include "core/app_core.h"
#include "catalogue/device_settings.h"
#include "platform/ui/ui.h"

namespace mw {

class CPerformancePage : public Pages {
 public:
  CPerformancePage(ui::Shell& shell, AppCore& core, const DeviceSettings& settings)
      : shell_(shell), core_(core), store_(core.store()), settings_(settings) {}

  void Init(ui::Window& window) override;  // InitControls
  bool OnNotify(const ui::Notification& n) override;
  void RefreshProfilePages() override { ShowProfile(); }
  void SelectDpiLevel(int index) override;
  void SelectReportRate(int index) override;

  void ShowProfile();
  void ShowDpiRows(int count);

 private:
  void Edit(const std::function<void(ProfileRecord&)>& edit) { core_.EditCurrentProfile(edit); }
  void ApplySensorRange();
  void SetLevelCode(int level, std::int32_t code);
  // A level's slider and typed field showing a code (no notification).
  void ShowLevelCode(int level, std::int32_t code);
  // A figure typed into a level's field: the nearest code the sensor has.
  void TypeLevelFigure(int level, int figure);
  // Beside the DPI levels: what a typed figure became (hidden when empty).
  void ShowFitNote(const std::string& text);
  void PickLevelColor(int level);
  void ChangeDpiCount(int item);
  ui::Control* Find(const std::string& name) { return window_->Find(name); }

  ui::Shell& shell_;
  AppCore& core_;
  const StoreView& store_;
  const DeviceSettings& settings_;
  ui::Window* window_ = nullptr;
};

}  // namespace mw
