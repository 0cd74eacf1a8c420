/*
 * Tabs are built only when first shown. ShowTab finds the entry by container, builds its layout
 * into the window set by Init, then makes the controller and brings it up to date.
 */
#include "app/page_set.h"

#include <algorithm>

namespace mw {

bool PageSet::built(const Tab& tab) const {
  return std::any_of(tabs_.begin(), tabs_.end(),
                     [&](const Entry& e) { return e.tab->container == tab.container && e.page; });
}

Status PageSet::ShowTab(const Tab& tab) {
  const auto it = std::find_if(tabs_.begin(), tabs_.end(), [&](const Entry& e) { return e.tab->container == tab.container; });
  // An unknown tab or one already built needs nothing, so showing a tab again does nothing.
  if (it == tabs_.end() || it->page) return {};
  if (!window_) return Error{"the tab " + std::string(tab.container) + " was shown before the window was built"};
  // A failed layout build leaves the page null, so the next ShowTab tries again.
  if (Status built = window_->BuildInto(tab.container, tab.layout); !built) return built;
  // Everything the skipped calls would have shown comes from the store now.
  it->page = it->make();
  it->page->Init(*window_);
  it->page->InitLibraries();
  it->page->RefreshAll();
  it->page->RefreshProfilePages();
  return {};
}

}  // namespace mw
