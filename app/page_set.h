#pragma once
// The five tab controllers seen as one. A tab's controls and its controller are made the first
// time the tab is shown, so the window starts with the first tab only; until then every call
// for that tab is skipped, as building it brings it up to date with the store. A notification
// stops at the first page that handles it.
#include <functional>
#include <memory>
#include <vector>

#include "pages/pages.h"

namespace mw {

class PageSet : public Pages {
 public:
  using Factory = std::function<std::unique_ptr<Pages>()>;

  // The controller of `tab`, made by `make` when the tab is first shown.
  void Add(const Tab& tab, Factory make) { tabs_.push_back({&tab, std::move(make), nullptr}); }
  bool built(const Tab& tab) const;

  void Init(ui::Window& w) override { window_ = &w; }
  Status ShowTab(const Tab& tab) override;
  bool OnNotify(const ui::Notification& n) override {
    for (Entry& e : tabs_)
      if (e.page && e.page->OnNotify(n)) return true;
    return false;
  }
  void OnTimer(int id) override { Each([&](Pages& p) { p.OnTimer(id); }); }
  void ButtonMenuCommand(std::string_view c) override { Each([&](Pages& p) { p.ButtonMenuCommand(c); }); }
  void RefreshAll() override { Each([](Pages& p) { p.RefreshAll(); }); }
  void ShowButtonMode(int m) override { Each([&](Pages& p) { p.ShowButtonMode(m); }); }
  void RefreshProfilePages() override { Each([](Pages& p) { p.RefreshProfilePages(); }); }
  void SelectDpiLevel(int i) override { Each([&](Pages& p) { p.SelectDpiLevel(i); }); }
  void SelectReportRate(int i) override { Each([&](Pages& p) { p.SelectReportRate(i); }); }
  void InitLibraries() override { Each([](Pages& p) { p.InitLibraries(); }); }
  void ReloadLibraries() override { Each([](Pages& p) { p.ReloadLibraries(); }); }
  void MacroMenuCommand(std::string_view c) override { Each([&](Pages& p) { p.MacroMenuCommand(c); }); }
  void GunMenuCommand(std::string_view c) override { Each([&](Pages& p) { p.GunMenuCommand(c); }); }

 private:
  struct Entry {
    const Tab* tab;
    Factory make;
    std::unique_ptr<Pages> page;  // null until the tab is first shown
  };
  template <class F>
  void Each(F&& f) {
    for (Entry& e : tabs_)
      if (e.page) f(*e.page);
  }

  ui::Window* window_ = nullptr;
  std::vector<Entry> tabs_;
};

}  // namespace mw
