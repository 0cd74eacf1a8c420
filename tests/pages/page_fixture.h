#pragma once
// A store and the main window's layout in memory, for the tab controllers' tests.
#include <memory>
#include <stdexcept>

#include "pages/tabs.h"
#include "tests/core_access.h"
#include "core/library.h"
#include "platform/input/input_capture.h"
#include "platform/ui/memory_ui.h"
#include "tests/test_support.h"

namespace mw::test {

// The main layout with every tab's page built into it, as after the user has seen each tab.
inline std::unique_ptr<ui::MemoryWindow> MainWindowWithAllTabs() {
  auto window = ui::MemoryWindow::FromLayout(std::filesystem::path(RES_DIR) / "main.xml");
  for (const Tab& tab : kTabs)
    if (Status built = window->BuildInto(tab.container, tab.layout); !built) throw std::runtime_error(built.error());
  return window;
}

struct PageFixture {
  PageFixture(int sensor = 3370)
      : core(OpenTestCore(dir.path(), mw::test::ShippedSettings(sensor))), store(CoreTestAccess::Store(*core)) {
    window = MainWindowWithAllTabs();
    shell.layout_dir = RES_DIR;
    shell.texts = {{"milliseconds_text", "%1 ms"}};
  }
  ProfileRecord& profile() { return store.CurrentProfile(); }

  TempDir dir;
  std::unique_ptr<AppCore> core;
  ConfigStore& store;  // the core's, for setting cases up
  std::unique_ptr<ui::MemoryWindow> window;
  ui::MemoryShell shell;
};

using Send = std::function<std::optional<int>(ui::Notification)>;

// The input-capture layer as a test drives it: events reach the owner only while it is
// installed and enabled, as with the real one.
class FakeCapture : public InputCapture {
 public:
  std::function<void(const InputEvent&)> owner;
  bool enabled = false;
  void Install(std::function<void(const InputEvent&)> o) override { owner = std::move(o); }
  void Enable(bool e) override { enabled = e; }
  void Remove() override { owner = nullptr; }
  void Deliver(const InputEvent& event) {
    if (auto o = owner; o && enabled) o(event);  // a copy: the owner may end the capture
  }
  void Key(int vk) { Deliver({InputEvent::Kind::kKeyDown, vk, {}}); }
};

// The position of the item `name` in `folder`; throws when there is none.
template <class Rec>
std::size_t ItemPosition(const std::vector<Rec>& library, std::u16string_view folder, std::u16string_view name) {
  const int at = FindLibraryItem(library, folder, name);
  if (at < 0) throw std::runtime_error("no such item");
  return static_cast<std::size_t>(at);
}

}  // namespace mw::test
