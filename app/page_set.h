#pragma once
// The five tab controllers seen as one: every call goes to each page in turn; a notification
// stops at the first page that handles it.
#include <vector>

#include "app/pages.h"

namespace mw {

class PageSet : public Pages {
 public:
  void Add(Pages& page) { pages_.push_back(&page); }

  void Init(ui::Window& w) override { Each([&](Pages& p) { p.Init(w); }); }
  bool OnNotify(const ui::Notification& n) override {
    for (Pages* p : pages_)
      if (p->OnNotify(n)) return true;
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
  void MacroMenuCommand(std::string_view c) override { Each([&](Pages& p) { p.MacroMenuCommand(c); }); }
  void GunMenuCommand(std::string_view c) override { Each([&](Pages& p) { p.GunMenuCommand(c); }); }

 private:
  template <class F>
  void Each(F&& f) {
    for (Pages* p : pages_) f(*p);
  }
  std::vector<Pages*> pages_;
};

}  // namespace mw
