#pragma once
// The five tab controllers as the main window drives them. Each page fills in what it
// handles; the defaults do nothing, so a page can be added without touching the others.
#include <string_view>

#include "pages/tabs.h"
#include "config/result.h"
#include "platform/ui/ui.h"

namespace mw {

class Pages {
 public:
  virtual ~Pages() = default;
  // Look up controls once the main layout is built.
  virtual void Init(ui::Window&) {}
  // A tab is about to be shown: a set that builds its tabs when first shown builds it now.
  virtual Status ShowTab(const Tab&) { return {}; }
  // Notifications of page controls; true when a page handled it.
  virtual bool OnNotify(const ui::Notification&) { return false; }
  virtual void OnTimer(int) {}

  // Button page: a function chosen from its menu; the set of button_mode and its captions.
  virtual void ButtonMenuCommand(std::string_view) {}
  virtual void RefreshAll() {}
  virtual void ShowButtonMode(int) {}
  // Performance and lighting pages reload from the current profile.
  virtual void RefreshProfilePages() {}
  virtual void SelectDpiLevel(int) {}
  virtual void SelectReportRate(int) {}
  // Macro and gun pages.
  virtual void InitLibraries() {}
  // The library lists rebuilt from the store (another process changed it).
  virtual void ReloadLibraries() {}
  virtual void MacroMenuCommand(std::string_view) {}
  virtual void GunMenuCommand(std::string_view) {}
};

}  // namespace mw
