/*
 * Tests the main window against an in-memory window and shell, an emulated mouse and recording
 * fakes. Build creates a real AppCore over the emulated mouse, then a CMainWnd whose callbacks
 * write into fixture fields, so each test can read back what the window asked for. Work the window
 * hands to the UI thread piles up in `posted`, and RunPosted drains it the way an event loop
 * would. FinishApplies first waits for the apply worker, so its outcome has been posted before the
 * drain. Tests therefore call Build, then Start, then RunPosted or FinishApplies before reading
 * results. The message box, pointer-setting translation and window-following rules are tested at
 * the end.
 */
#include "app/main_window.h"
#include "core/app_core.h"
#include "tests/core_access.h"

#include <gtest/gtest.h>

#include <future>

#include <condition_variable>

#include "platform/ui/msg_wnd.h"
#include "app/page_set.h"
#include "pages/lighting/light_page.h"
#include "pages/performance/performance_page.h"
#include "platform/emulator/mouse_emulator.h"
#include "platform/ui/memory_ui.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {

// Stands in for the page set. Each override appends one string naming the call and its argument,
// so a test can compare the exact sequence. ShowTab always returns a default, successful Status.
class RecordingPages : public Pages {
 public:
  // Kept in call order. Tests clear it after Start when they want to ignore "Init" and the first
  // tab.
  std::vector<std::string> calls;
  void Init(ui::Window&) override { calls.push_back("Init"); }
  // Records the tab's container name. For example, selecting performance_btn yields
  // "ShowTab:performance_tab".
  Status ShowTab(const Tab& tab) override {
    calls.push_back("ShowTab:" + std::string(tab.container));
    return {};
  }
  void ButtonMenuCommand(std::string_view c) override { calls.push_back("button:" + std::string(c)); }
  void MacroMenuCommand(std::string_view c) override { calls.push_back("macro:" + std::string(c)); }
  void GunMenuCommand(std::string_view c) override { calls.push_back("gun:" + std::string(c)); }
  void RefreshAll() override { calls.push_back("RefreshAll"); }
  void ShowButtonMode(int m) override { calls.push_back("ShowButtonMode:" + std::to_string(m)); }
  void SelectDpiLevel(int i) override { calls.push_back("SelectDpiLevel:" + std::to_string(i)); }
  void SelectReportRate(int i) override { calls.push_back("SelectReportRate:" + std::to_string(i)); }
};

// Keeps only the last text shown and whether the popup is open. The timer test checks that the
// window closes it again.
class FakePopup : public DpiPopupHost {
 public:
  std::string text;
  bool open = false;
  // The comma operator performs both assignments, so showing text also marks the popup open.
  void ShowText(const std::string& t) override { text = t, open = true; }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
};

// Records every call; can hold the worker inside an apply until released.
class RecordingPointer : public PointerSystem {
 public:
  // A call is appended only after the hold is lifted, so the order is the order in which callers
  // left the wait.
  std::vector<std::string> calls;
  // Returned from every setter. Setting it to false makes the core see refused pointer settings.
  bool accept = true;
  // While true, every setter blocks inside Record until Release. This lets a test keep the apply
  // worker parked mid-apply.
  bool hold = false;
  std::mutex mutex;
  std::condition_variable released;
  // Counted under the mutex before waiting. A test can spin on it to know the worker has entered
  // Record.
  int entered = 0;

  bool SetDoubleClickTime(int ms) override { return Record("double-click " + std::to_string(ms)); }
  bool SetAcceleration(bool on) override { return Record(on ? "accel on" : "accel off"); }
  bool SetSpeed(int s) override { return Record("speed " + std::to_string(s)); }
  bool SetWheelScrollLines(int n) override { return Record("wheel " + std::to_string(n)); }
  // Clears the hold under the lock and wakes every waiter. Without the notify, a worker already
  // waiting would stay blocked.
  void Release() {
    std::lock_guard lock(mutex);
    hold = false;
    released.notify_all();
  }

 private:
  // Every setter funnels through here: count the entry, wait out the hold, record the call, and
  // answer with `accept`. The wait releases the mutex while blocked, so Release can take it.
  bool Record(std::string call) {
    std::unique_lock lock(mutex);
    ++entered;
    // The predicate form also returns at once if Release ran first, and it ignores spurious
    // wakeups.
    released.wait(lock, [this] { return !hold; });
    calls.push_back(std::move(call));
    return accept;
  }
};

// Attached, but its node's permissions keep this user out (no udev rule).
class DeniedMouse : public MouseEmulator {
 public:
  // Only opening the report device is overridden. The emulated mouse otherwise stays present and
  // attached, so the core sees a mouse this user may not open.
  OpenResult OpenReportDevice() override { return OpenResult::kNoPermission; }
};

// Builds a window over fresh state. A test may set `denied`, `settings` or `sleep` before Build,
// and may call Build more than once.
class MainWindowTest : public ::testing::Test {
 protected:
  // `real_pages`: the program's lazily built set, with the performance and lighting pages.
  void Build(bool mouse_present = true, bool tray = true, bool real_pages = false) {
    // The window is reset before the core because it holds references into the core and link. On a
    // second Build it must not outlive them.
    main.reset();
    core.reset();
    // Loaded from the shipped main.xml, so control names such as "ring_ver" match the real layout.
    window = ui::MemoryWindow::FromLayout(std::filesystem::path(RES_DIR) / "main.xml");
    auto owned = denied ? std::make_unique<DeniedMouse>() : std::make_unique<MouseEmulator>();
    // A raw pointer kept before ownership moves into `options.bridge`. It stays valid for as long
    // as `core` lives.
    mouse = owned.get();
    // Unplugged before the core opens, so the core starts without a mouse.
    if (!mouse_present) mouse->Unplug();
    // The store and the link are the application core's, as in the program.
    CoreOptions options;
    options.dir = dir.path();
    options.settings = mw::test::ShippedSettings(3370);
    options.bridge = std::move(owned);
    // The default sleeper returns at once. ArrivalSettlesOffTheUiThread swaps in one that blocks.
    options.sleep = sleep;
    options.pointer_settings_applied = true;  // as the window starts
    auto opened = AppCore::Open(std::move(options));
    ASSERT_TRUE(opened) << opened.error();
    core = std::move(opened).value();
    // Reached through CoreTestAccess so tests can edit the current profile directly, the way a
    // page would.
    store = &CoreTestAccess::Store(*core);
    link = core->link();
    // Only these keys resolve to text. The assertions show every other key coming back as the key
    // itself, such as "apply_done_text". With "website_text" empty, the logo opens no link.
    shell.texts = {{"mouse_name_text", "Mousewright"},     {"emulated_mouse_text", "(emulated mouse)"},
                   {"website_text", ""},                  {"dpi_popup_text", "DPI: %1"},
                   {"enhance_pointer_text", "Acceleration"}, {"pointer_speed_text", "Pointer speed"},
                   {"apply_transfers_failed_text", "%1 of %2 transfers failed."}, {"follow_rule_text", "(rule %1)"},
                   {"followed_text", "\u21c4 %1"}};
    if (real_pages) {
      // Assigning a fresh PageSet drops any factories from an earlier Build. Each lambda builds
      // its page only when the set first asks for it.
      lazy_pages = PageSet();
      lazy_pages.Add(kPerformanceTab, [this] { return std::make_unique<CPerformancePage>(shell, *core, settings); });
      lazy_pages.Add(kLightingTab, [this] { return std::make_unique<CLightPage>(shell, *core); });
    }
    // Every callback either records into a fixture field or forwards to the core, so the window's
    // requests can be observed without a real desktop.
    main = std::make_unique<CMainWnd>(MainWindowParts{
        .window = *window,
        .shell = shell,
        .core = *core,
        .link = *link,
        .settings = settings,
        .start_device = [this] { ASSERT_TRUE(core->OpenDevice()); },
        .pages = real_pages ? static_cast<Pages&>(lazy_pages) : pages,
        .dpi_popup = popup,
        .exe_dir = dir.path(),
        .tray_available = tray,
        .post_to_ui = [this](std::function<void()> fn) {
          std::lock_guard lock(posted_mutex);
          posted.push_back(std::move(fn));
        },
        .after_first_frame = {},
        .quit = [this] { quit = true; },
        .start_program = [](const std::filesystem::path&) { return Status{}; },
        .switch_skin = {},
        .apply = [this] { return core->Apply(pointer); },
        .not_written_to_mouse = [this] { return unwritten; },
        .open_settings = [this] { ++settings_opened; },
        .open_help = {},
        .tell_once_from_tray = [this](const std::string& text) { tray_notes.push_back(text); },
        .capturing = [this] { return capturing; },
        .show_follow_paused = [this](bool paused) { shown_paused = paused; },
        .open_rules = [this] { ++rules_opened; },
    });
  }

  bool unwritten = false;  // what the core would say of the profile against the mouse
  bool capturing = false;  // a macro being recorded
  // Stays empty until the window reports a pause state. This tells "never told" apart from false.
  std::optional<bool> shown_paused;
  int rules_opened = 0;
  std::vector<std::string> tray_notes;

  // What the UI thread's event loop would do with what was handed over to it.
  void FinishApplies() {
    // Waiting for the worker first guarantees its posted outcome is already queued when RunPosted
    // drains.
    main->worker()->WaitIdle();
    RunPosted();
  }
  // Until nothing more is handed over: the device sync is itself posted, and posts its outcome.
  void RunPosted() {
    // Swaps the queue out under the lock, then runs it unlocked. A posted function may post again,
    // which takes the same non-recursive mutex and would deadlock if the lock were still held.
    for (;;) {
      // Called every round, so work posted by the device start-up is in the queue before the
      // emptiness check.
      main->WaitForDeviceStartup();
      std::vector<std::function<void()>> run;
      {
        std::lock_guard lock(posted_mutex);
        run.swap(posted);
      }
      // Ends only after a round in which nothing had been handed over.
      if (run.empty()) return;
      for (auto& fn : run) fn();
    }
  }

  bool Visible(const char* control) { return window->At(control).visible(); }
  // The texts of the shown messages, in the order they appeared.
  std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const auto& m : shell.messages) texts.push_back(m.text);
    return texts;
  }

  test::TempDir dir;
  std::unique_ptr<ui::MemoryWindow> window;
  ui::MemoryShell shell;
  MouseEmulator* mouse = nullptr;
  std::unique_ptr<AppCore> core;
  DeviceLink* link = nullptr;
  ConfigStore* store = nullptr;
  // Handed by reference to the window and the real pages. ThePopupShowsTheCode changes its sensor
  // before Build.
  DeviceSettings settings = test::ShippedSettings();
  RecordingPointer pointer;
  RecordingPages pages;
  PageSet lazy_pages;
  FakePopup popup;
  std::mutex posted_mutex;
  std::vector<std::function<void()>> posted;
  bool quit = false;
  int settings_opened = 0;
  bool denied = false;  // the mouse is there, but this user may not open it
  // A no-op, so waits the core asks for cost no time in tests.
  Sleeper sleep = [](auto) {};
  std::unique_ptr<CMainWnd> main;  // last: destroyed first
};

// Each row reads mouse, start arguments, tray, then expected visible and minimized. With a tray,
// the window shows only when the mouse is present and no arguments were given. Without a tray,
// every listed row ends visible and minimized.
TEST_F(MainWindowTest, VisibilityAtStart) {
  struct Case {
    bool mouse, arguments, tray;
    bool visible, minimized;
  };
  const Case cases[] = {
      {true, false, true, true, false},  {true, true, true, false, false},   {false, false, true, false, false},
      {false, false, false, true, true}, {true, true, false, true, true},
  };
  for (const Case& c : cases) {
    Build(c.mouse, c.tray);
    main->Start(c.arguments);
    EXPECT_EQ(window->IsVisible(), c.visible) << c.mouse << c.arguments << c.tray;
    EXPECT_EQ(window->IsMinimized(), c.minimized) << c.mouse << c.arguments << c.tray;
    // Each case ends its window before the next Build.
    main.reset();
  }
}

TEST_F(MainWindowTest, StartFillsTheWindowAndSaysTheMouseIsEmulated) {
  Build();
  main->Start(false);
  // Runs the posted device sync, which fills the title and the profile combo.
  RunPosted();
  // Built from "mouse_name_text", "emulated_mouse_text", an em dash and the current profile name.
  EXPECT_EQ(window->title(), "Mousewright (emulated mouse) \u2014 Profile1");
  EXPECT_EQ(window->At("profile_combo").item_count(), 1);
  EXPECT_EQ(window->At("profile_combo").selected(), 0);
  EXPECT_EQ(window->At("edit_profile_name").text(), "Profile1");
  EXPECT_FALSE(Visible("ring_ver"));
  EXPECT_FALSE(Visible("disable_window_ver"));
  EXPECT_EQ(pages.calls.front(), "Init");
  EXPECT_EQ(mouse->state().transfers, 3 + 2);  // the state sync, then the firmware read
}

// Started with arguments, the window stays hidden. A show request shows it and brings it to the
// front once, and a tray click restores it from minimized. No message appears because the mouse is
// present.
TEST_F(MainWindowTest, ShowOrWarn) {
  Build();
  main->Start(true);
  ASSERT_FALSE(window->IsVisible());
  main->OnShowRequest();
  EXPECT_TRUE(window->IsVisible());
  EXPECT_EQ(window->fronted(), 1);
  window->Minimize();
  main->OnTrayClick();
  EXPECT_FALSE(window->IsMinimized());
  EXPECT_TRUE(shell.messages.empty());
}

TEST_F(MainWindowTest, NoDeviceMessageAtMostOnceAtATime) {
  Build(false);
  main->Start(false);
  // Runs while the first message is open. A second tray click and the "configuration" command must
  // not stack another message.
  shell.while_message_open = [this] {
    main->OnTrayClick();  // a second click while the message is open
    main->OnMenuCommand("configuration");
  };
  main->OnTrayClick();
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"no_connect_device_text"}));
  EXPECT_FALSE(window->IsVisible());
}

// The command names decide the target: "Rename_Macro" goes to the macro menu, "export_gun_dir" to
// the gun menu, and the others here to the button page.
TEST_F(MainWindowTest, MenuCommandsAreDispatched) {
  Build();
  main->Start(false);
  pages.calls.clear();
  main->OnMenuCommand("Rename_Macro");
  main->OnMenuCommand("export_gun_dir");
  main->OnMenuCommand("dpi_up");
  main->OnMenuCommand("select_macro");
  EXPECT_EQ(pages.calls, (std::vector<std::string>{"macro:Rename_Macro", "gun:export_gun_dir", "button:dpi_up",
                                                   "button:select_macro"}));
  EXPECT_FALSE(quit);
  main->OnMenuCommand("EXIT");
  EXPECT_TRUE(quit);
}

// Exit with the mouse attached and behind the store asks first; Cancel keeps the program.
TEST_F(MainWindowTest, QuittingWithTheMouseBehindAsks) {
  Build();
  main->Start(false);
  // Waits for the start-up so the link reports connected, which together with `unwritten` makes
  // exiting ask first.
  main->WaitForDeviceStartup();
  ASSERT_EQ(link->connected(), DeviceLink::kConnected);
  unwritten = true;
  // Answer 0 is taken as Cancel and 1 as going on, matching the outcomes checked below.
  shell.answers = {0};
  main->OnMenuCommand("exit");
  EXPECT_FALSE(quit);
  ASSERT_FALSE(shell.messages.empty());
  EXPECT_EQ(shell.messages.back().text, "quit_unwritten_text");
  shell.answers = {1};
  main->OnMenuCommand("exit");
  EXPECT_TRUE(quit);
}

// Only the first tab is shown at start. Performance selects main tab 1 with config tab 0, gun
// selects config tab 2, and lighting selects main tab 2.
TEST_F(MainWindowTest, TitleButtonsAndTabs) {
  Build();
  main->Start(false);
  EXPECT_EQ(pages.calls, (std::vector<std::string>{"Init", "ShowTab:button_tab"}));  // the first tab only
  main->OnNotify({"selectchanged", "performance_btn", 1});
  EXPECT_EQ(pages.calls.back(), "ShowTab:performance_tab");
  EXPECT_EQ(window->At("config_tab").selected(), 0);
  EXPECT_EQ(window->At("main_tab").selected(), 1);
  main->OnNotify({"selectchanged", "gun_btn", 1});
  EXPECT_EQ(window->At("config_tab").selected(), 2);
  main->OnNotify({"selectchanged", "light_btn", 1});
  EXPECT_EQ(window->At("config_tab").selected(), 0);
  EXPECT_EQ(window->At("main_tab").selected(), 2);
  main->OnNotify({"click", "logo_btn", 0});
  EXPECT_TRUE(shell.urls.empty());  // no website configured
  main->OnNotify({"click", "setting_btn", 0});
  EXPECT_EQ(settings_opened, 1);
  main->OnNotify({"click", "min_btn", 0});
  EXPECT_TRUE(window->IsMinimized());
  main->OnNotify({"click", "exit_btn", 0});
  EXPECT_FALSE(window->IsVisible());  // hidden to the tray, not ended
  EXPECT_FALSE(quit);
  EXPECT_EQ(tray_notes, std::vector<std::string>{"hidden_to_tray_text"});  // the tray says where it went
}

// Without a tray there is nowhere to hide, so the exit button minimises and no tray note is sent.
TEST_F(MainWindowTest, ExitButtonWithoutATrayOnlyMinimises) {
  Build(true, false);
  main->Start(false);
  main->OnNotify({"click", "exit_btn", 0});
  EXPECT_TRUE(window->IsVisible());
  EXPECT_TRUE(window->IsMinimized());
  EXPECT_TRUE(tray_notes.empty());
}

// The ring and "writing" status stay up until the worker's outcome is run on the UI side.
TEST_F(MainWindowTest, ApplyWritesTheMouseAndHidesTheRingWhenDone) {
  Build();
  main->Start(false);
  store->CurrentProfile().dpi_index = 4;
  store->CurrentProfile().scroll_lines = 5;
  main->OnNotify({"click", "btn_apply", 0});
  EXPECT_TRUE(Visible("ring_ver"));
  EXPECT_EQ(window->At("apply_status_label").text(), "apply_writing_text");
  FinishApplies();
  EXPECT_FALSE(Visible("ring_ver"));
  EXPECT_EQ(window->At("apply_status_label").text(), "apply_done_text");
  // The store's dpi_index 4 appears as slot 5 on the mouse.
  EXPECT_EQ(mouse->state().dpi_slot, 5);
  EXPECT_EQ(mouse->state().finish_commands, 1);
  // Only the scroll lines differ from the applied snapshot, so only the wheel call is made.
  EXPECT_EQ(pointer.calls, (std::vector<std::string>{"wheel 5"}));
  EXPECT_EQ(store->applied_snapshot.scroll_lines, 5);
  EXPECT_EQ(EncodeToBytes(test::StoredContent(dir / "Data").current()), EncodeToBytes(store->CurrentProfile()));
  EXPECT_TRUE(shell.messages.empty());
}

// "Written to the mouse" goes as soon as the profile differs again, whether a click or a menu
// choice (a function, a picked macro) changed it.
TEST_F(MainWindowTest, AnEditByMenuMakesTheWrittenResultStale) {
  // The written result goes stale once a menu command runs while the profile again differs from
  // the mouse.
  Build();
  main->Start(false);
  main->OnNotify({"click", "btn_apply", 0});
  FinishApplies();
  ASSERT_EQ(window->At("apply_status_label").text(), "apply_done_text");
  unwritten = true;
  main->OnMenuCommand("select_macro");
  EXPECT_EQ(window->At("apply_status_label").text(), "");
  EXPECT_TRUE(Visible("unwritten_label"));
}

// The first apply is parked inside the pointer system. Two more requests arrive meanwhile and must
// collapse into one follow-up apply, which sees the newer speed 2.
TEST_F(MainWindowTest, APressWhileAnApplyRunsIsQueuedOnce) {
  Build();
  main->Start(false);
  store->CurrentProfile().double_click_speed = 1;  // so the first apply enters the pointer system
  pointer.hold = true;
  main->RequestApply();
  // Locks and unlocks each round, so the worker can take the mutex and enter Record.
  while (true) {
    std::lock_guard lock(pointer.mutex);
    if (pointer.entered > 0) break;
  }
  main->RequestApply();
  main->RequestApply();
  store->CurrentProfile().double_click_speed = 2;
  pointer.Release();
  FinishApplies();
  EXPECT_EQ(mouse->state().finish_commands, 2);  // not lost, not doubled
  // Expected times fall by 70 ms per step across this file: 0→900, 1→830, 2→760, 5→550 and 12→60.
  EXPECT_EQ(pointer.calls, (std::vector<std::string>{"double-click 830", "double-click 760"}));
  EXPECT_FALSE(Visible("ring_ver"));
}

// Without a mouse, Apply still saves the profile to the store. It says so once in a message and
// shows the no-device status beside Apply.
TEST_F(MainWindowTest, ApplyWithoutAMouseSavesAndSaysSo) {
  Build(false);
  main->Start(false);
  store->CurrentProfile().light_mode = 7;
  main->RequestApply();
  FinishApplies();
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"no_connect_device_text"}));
  EXPECT_EQ(window->At("apply_status_label").text(), "apply_no_device_text");
  EXPECT_EQ(EncodeToBytes(test::StoredContent(dir / "Data").current()), EncodeToBytes(store->CurrentProfile()));
  EXPECT_FALSE(Visible("ring_ver"));
}

// The pointer system refuses and the mouse refuses a transfer, which gives two messages. The first
// names the refused settings by their texts, "Acceleration, Pointer speed". The second fills the
// transfer count into "%1 of %2 transfers failed.".
TEST_F(MainWindowTest, FailedTransfersAndRefusedPointerSettingsAreShown) {
  Build();
  main->Start(false);
  RunPosted();  // the start-up sync is done before transfers are counted
  pointer.accept = false;
  store->CurrentProfile().pointer_speed = 3;
  mouse->RefuseTransfer(5);
  main->RequestApply();
  FinishApplies();
  ASSERT_EQ(shell.messages.size(), 2u);
  EXPECT_NE(shell.messages[0].text.find("Acceleration, Pointer speed"), std::string::npos) << shell.messages[0].text;
  EXPECT_NE(shell.messages[1].text.find("apply_failed_text"), std::string::npos);
  EXPECT_NE(shell.messages[1].text.find("1 of "), std::string::npos) << shell.messages[1].text;
  EXPECT_EQ(window->At("apply_status_label").text(), "apply_not_written_text");
  // The second apply adds no message, but the status beside Apply still reports the refused
  // pointer settings.
  store->CurrentProfile().pointer_speed = 4;
  main->RequestApply();
  FinishApplies();
  EXPECT_EQ(shell.messages.size(), 2u);  // the refusal is told once, and beside Apply each time
  EXPECT_EQ(window->At("apply_status_label").text(), "apply_done_pointer_refused_text");
}

// Forty actions alternate press and release on button 3. The written macro is cut to 20, and one
// message lists the cut, filled from "macro_cut_text" under "apply_notes_text".
TEST_F(MainWindowTest, AnApplyThatCutsAMacroSaysSo) {
  Build();
  main->Start(false);
  RunPosted();
  shell.texts["apply_notes_text"] = "Written, with differences:";
  shell.texts["macro_cut_text"] = "macro %1: %2 of %3";
  ButtonBinding& b = store->CurrentProfile().buttons[3];
  test::GiveMacro(b, 1, {});
  SetText(b.item_name, u"long");
  b.item_count = 40;
  for (std::size_t i = 0; i < 40; ++i) b.macro_actions[i] = i % 2 ? test::Release(4, 300) : test::Press(4, 300);
  main->RequestApply();
  FinishApplies();
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text, "Written, with differences:\n• macro long: 20 of 40");
  EXPECT_EQ(mouse->state().macro_blocks[0][2 + 19 * 6], 0x80);  // the mouse got the safe cut
}

// The mouse reports level 3, which is the store's zero-based index 2. With this sensor the popup
// shows the stored value 12 itself.
TEST_F(MainWindowTest, ThePopupShowsTheCodeWhenTheSensorHasNoFigures) {
  settings.sensor = FindSensor(5050);
  Build();
  main->Start(false);
  store->CurrentProfile().dpi_value[2] = 12;
  mouse->SimulateDpiLevel(3);
  main->OnDeviceEvents();
  EXPECT_EQ(popup.text, "DPI: 12");
}

// Mouse events arrive one-based and the pages get zero-based values, for example DPI level 3
// becomes SelectDpiLevel:2. The popup closes on its 2000 ms timer, which is then removed.
TEST_F(MainWindowTest, DeviceEventsReachThePagesAndThePopup) {
  Build();
  main->Start(false);
  pages.calls.clear();
  store->CurrentProfile().dpi_value[2] = 201;
  mouse->SimulateDpiLevel(3);
  mouse->SimulateReportRate(4);
  mouse->SimulateButtonSet(2);
  main->OnDeviceEvents();
  EXPECT_EQ(pages.calls, (std::vector<std::string>{"SelectDpiLevel:2", "SelectReportRate:1", "ShowButtonMode:1"}));
  EXPECT_EQ(popup.text, "DPI: 10100");
  EXPECT_EQ(window->timers().at(CMainWnd::kDpiPopupTimer), 2000);
  main->OnNotify({"timer", "", CMainWnd::kDpiPopupTimer});
  EXPECT_FALSE(popup.open);
  EXPECT_EQ(window->timers().count(CMainWnd::kDpiPopupTimer), 0u);

  // Unplugging hides the window and marks the link removed. Replugging reconnects after the posted
  // sync, but leaves the window hidden.
  mouse->Unplug();
  main->OnDeviceEvents();
  EXPECT_FALSE(window->IsVisible());
  EXPECT_EQ(link->connected(), DeviceLink::kRemoved);
  mouse->Plug();
  main->OnDeviceEvents();
  RunPosted();
  EXPECT_EQ(link->connected(), DeviceLink::kConnected);
  EXPECT_FALSE(window->IsVisible());  // the user opens it from the tray
}

// A tab's controls and controller appear when it is first shown; what happened to the profile
// meanwhile (the mouse's DPI button, a profile switch) is there when it does.
TEST_F(MainWindowTest, TabsAreBuiltWhenFirstShownAndShowWhatChangedMeanwhile) {
  // Uses the real lazily built pages. window->built() lists each page layout as it is loaded.
  Build(true, true, true);
  main->Start(false);
  RunPosted();
  EXPECT_EQ(window->built(), std::vector<std::string>{});  // no page of these two is the first tab
  EXPECT_EQ(window->Find("mouse_dpi_btn_3"), nullptr);

  // The DPI change reaches the store and the popup while the performance page is still unbuilt.
  store->CurrentProfile().dpi_value[2] = 201;
  mouse->SimulateDpiLevel(3);
  main->OnDeviceEvents();
  EXPECT_EQ(popup.text, "DPI: 10100");
  EXPECT_EQ(store->CurrentProfile().dpi_index, 2);
  EXPECT_FALSE(lazy_pages.built(kPerformanceTab));

  // The first show builds the page, and it opens on the level chosen meanwhile, DPI 3 at value
  // 10100.
  main->OnNotify({"selectchanged", "performance_btn", 1});
  EXPECT_EQ(window->built(), std::vector<std::string>{"pages/performance.xml"});
  EXPECT_EQ(window->At("main_tab").selected(), 1);
  EXPECT_TRUE(window->At("mouse_dpi_btn_3").checked());
  EXPECT_EQ(window->At("mouse_dpi_entry_3").value(), 10100);
  mouse->SimulateDpiLevel(5);  // built now: the page follows at once
  main->OnDeviceEvents();
  EXPECT_TRUE(window->At("mouse_dpi_btn_5").checked());

  // Another profile while the lighting tab is still unbuilt: it opens on that profile.
  ProfileRecord other = store->CurrentProfile();
  // A second profile whose light mode 6 is checked as "light_mode_option_7" when the lighting tab
  // first opens.
  other.light_mode = 6;
  SetText(other.name, u"Profile2");
  store->profiles.push_back(other);
  window->At("profile_combo").add_item("Profile2");
  window->At("profile_combo").select(1);
  main->OnNotify({"itemselect", "profile_combo", 1});
  ASSERT_EQ(store->CurrentProfile().light_mode, 6);
  main->OnNotify({"selectchanged", "light_btn", 1});
  EXPECT_TRUE(window->At("light_mode_option_7").checked());
  main->OnNotify({"selectchanged", "key_btn", 1});
  main->OnNotify({"selectchanged", "light_btn", 1});
  // Switching away and back does not load the lighting layout a second time.
  EXPECT_EQ(window->built().size(), 2u);  // each once

  main->RequestApply();  // the apply needs no page
  FinishApplies();
  EXPECT_EQ(mouse->state().light_mode, 6);
}

// The sleeper blocks only on a 500 ms wait, and only until the promise is set. Two plug-ins and
// two event rounds must return without connecting, which shows the settling happens on another
// thread.
TEST_F(MainWindowTest, ArrivalSettlesOffTheUiThread) {
  std::promise<void> settle;
  // A shared future, so the copyable sleeper lambda can hold it.
  std::shared_future<void> settled = settle.get_future().share();
  sleep = [settled](std::chrono::milliseconds ms) {
    if (ms.count() == 500) settled.wait();
  };
  Build(/*mouse_present=*/false);
  main->Start(false);
  mouse->Plug();
  mouse->Plug();
  main->OnDeviceEvents();  // returns while the mouse is still settling
  main->OnDeviceEvents();
  EXPECT_NE(link->connected(), DeviceLink::kConnected);
  settle.set_value();
  RunPosted();
  EXPECT_EQ(link->connected(), DeviceLink::kConnected);
  EXPECT_EQ(window->At("device_status_label").text(), "device_emulated_text");
}

// A node this user may not open gives one message carrying the permission text and the udev
// command, never the no-mouse text. A tray click repeats that same message.
TEST_F(MainWindowTest, APermissionProblemIsToldAsOneWithTheFix) {
  denied = true;
  Build();
  main->Start(false);
  RunPosted();
  ASSERT_EQ(shell.messages.size(), 1u);
  const std::string text = shell.messages[0].text;
  EXPECT_NE(text.find("device_no_permission_text"), std::string::npos) << text;
  EXPECT_NE(text.find("sudo udevadm trigger"), std::string::npos) << text;
  EXPECT_EQ(text.find("no_connect_device_text"), std::string::npos) << text;
  EXPECT_EQ(window->At("device_status_label").text(), "device_no_permission_text");
  main->OnTrayClick();  // the tray says the same, not "no mouse"
  ASSERT_EQ(shell.messages.size(), 2u);
  EXPECT_EQ(shell.messages[1].text, text);
}

// Firmware 0.9 brings the update offer. Answer 1 starts the tool and quits, while answer 0 keeps
// the program running.
TEST_F(MainWindowTest, UpdateOfferStartsTheToolAndEndsTheProgram) {
  Build();
  mouse->SetFirmwareVersion(0, 9);
  shell.answers = {1};
  main->Start(false);
  RunPosted();
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"update_fw_text"}));
  EXPECT_TRUE(shell.messages[0].modal_owner);  // above the window it belongs to, not a window of its own
  EXPECT_TRUE(quit);
  main.reset();
  quit = false;
  Build();
  mouse->SetFirmwareVersion(0, 9);
  shell.answers = {0};
  main->Start(false);
  RunPosted();
  EXPECT_FALSE(quit);
}

// Clicking OK answers 1, Exit or Cancel answer 0, and any other control answers nothing. Cancel is
// hidden because the last argument is false.
TEST(MsgWnd, ButtonsAndOverlay) {
  ui::MemoryWindow box;
  for (const char* name : {"ok_btn", "cancel_btn", "exit_btn", "label_title", "label_string"}) box.Add(name);
  ui::MemoryShell shell;
  shell.texts = {{"warning_title_text", "Mousewright"}, {"delete_profile_text", "Delete?"}};
  CMsgWnd wnd(box, shell, "warning_title_text", "delete_profile_text", false);
  wnd.Init();
  EXPECT_EQ(box.At("label_string").text(), "Delete?");
  EXPECT_FALSE(box.At("cancel_btn").visible());
  EXPECT_EQ(wnd.OnNotify({"click", "ok_btn", 0}), 1);
  EXPECT_EQ(wnd.OnNotify({"click", "exit_btn", 0}), 0);
  EXPECT_EQ(wnd.OnNotify({"click", "cancel_btn", 0}), 0);
  EXPECT_EQ(wnd.OnNotify({"click", "label_title", 0}), std::nullopt);

  // Without keys (the toolkit's box given its texts directly) nothing is looked up.
  box.At("label_title").set_text("Mousewright");
  box.At("label_string").set_text("The store could not be read");
  // Empty keys leave the box's existing texts untouched.
  CMsgWnd given(box, shell, "", "", false);
  given.Init();
  EXPECT_EQ(box.At("label_title").text(), "Mousewright");
  EXPECT_EQ(box.At("label_string").text(), "The store could not be read");

  ui::MemoryWindow owner;
  owner.Add("disable_window_ver").set_visible(false);
  bool dimmed_meanwhile = false;
  // Runs while the message is open, so it can record whether the owner's dimming layer was shown
  // at that moment. The layer is hidden again afterwards.
  shell.while_message_open = [&] { dimmed_meanwhile = owner.At("disable_window_ver").visible(); };
  shell.answers = {0};
  EXPECT_EQ(ShowMessage(shell, &owner, "warning_title_text", "delete_profile_text", true), 0);
  EXPECT_TRUE(dimmed_meanwhile);
  EXPECT_FALSE(owner.At("disable_window_ver").visible());
}

// Compares the profile against the applied copy and calls only for values that differ. An
// unchanged profile makes no call and returns an empty list.
TEST(PointerSettings, OnlyChangedValuesAreApplied) {
  RecordingPointer system;
  ProfileRecord applied = test::DefaultProfile();
  ProfileRecord p = applied;
  EXPECT_TRUE(ApplyPointerSettings(p, applied, system).empty());
  EXPECT_TRUE(system.calls.empty());
  p.scroll_lines = 5;
  ApplyPointerSettings(p, applied, system);
  EXPECT_EQ(system.calls, (std::vector<std::string>{"wheel 5"}));
  system.calls.clear();
  p.scroll_by_page = 1;
  p.enhance_precision = 1;
  p.double_click_speed = 12;
  ApplyPointerSettings(p, applied, system);
  // Calls come in this order: double-click, acceleration, speed, wheel. Scrolling by page sends a
  // wheel value of -1.
  EXPECT_EQ(system.calls, (std::vector<std::string>{"double-click 60", "accel on", "speed 10", "wheel -1"}));
  EXPECT_EQ(DoubleClickTimeMs(5), 550);
  EXPECT_EQ(DoubleClickTimeMs(0), 900);
  // Speed 0 maps to 10, 1 to 1 and 11 to 20.
  EXPECT_EQ(SystemPointerSpeed(1), 1);
  EXPECT_EQ(SystemPointerSpeed(11), 20);
  EXPECT_EQ(SystemPointerSpeed(0), 10);
}

}  // namespace

namespace {

// Fills only app_id and leaves the other fields at their defaults, so the window is never taken
// for the program's own.
FrontWindow AppInFront(std::string app_id) {
  FrontWindow w;
  w.app_id = std::move(app_id);
  return w;
}

// The window started on a store with a profile "Game" that the application "game" brings.
class FollowingWindowTest : public MainWindowTest {
 protected:
  // The "Game" profile becomes index 1, and the rule for application "game" targets it. Both are
  // in place before Start.
  void StartWithAGameRule(bool mouse_present = true) {
    Build(mouse_present);
    ASSERT_TRUE(core->AddProfile(u"Game"));
    ASSERT_TRUE(core->AddRule(
        FollowRule{.app = "game", .exe = {}, .title = {}, .profile = 0, .profile_name = {}, .enabled = true}, "Game"));
    main->Start(false);
    RunPosted();
  }
};

// The window in front of the desktop brings its rule's profile once the settle's timer fires:
// current, applied through the worker, named with its rule in the title (and so the tooltip).
TEST_F(FollowingWindowTest, TheWindowInFrontBringsItsProfileAfterTheSettle) {
  // Two front windows in a row restart the settle. Nothing switches until its timer fires, and
  // then profile 1 is made current, written, and credited to rule 1 in the title and the label.
  StartWithAGameRule();
  const int transfers = mouse->state().transfers;
  main->OnWindowInFront(AppInFront("editor"));
  main->OnWindowInFront(AppInFront("game"));  // Alt+Tab: the settle starts again
  EXPECT_TRUE(window->timers().contains(CMainWnd::kFollowSettleTimer));
  EXPECT_EQ(store->current_profile(), 0) << "nothing before the settle";
  main->OnTimer(CMainWnd::kFollowSettleTimer);
  FinishApplies();
  EXPECT_EQ(store->current_profile(), 1);
  EXPECT_GT(mouse->state().transfers, transfers) << "the profile was written to the mouse";
  EXPECT_EQ(window->title(), "Mousewright (emulated mouse) \u2014 Game (rule 1)");
  EXPECT_TRUE(Visible("followed_label")) << "the window says it too";
  EXPECT_EQ(window->At("followed_label").text(), "\u21c4 1");
  EXPECT_EQ(window->At("profile_combo").selected(), 1);
  // Picked by hand afterwards: the title no longer credits the rule.
  ASSERT_TRUE(core->SelectProfile(0));
  main->OnStoreReloaded();
  EXPECT_EQ(window->title(), "Mousewright (emulated mouse) \u2014 Profile1");
  EXPECT_FALSE(Visible("followed_label"));
}

// A settle changes nothing while a macro is recorded, when the front window carries this process's
// pid, or while following is paused. A paused settle does not even start its timer.
TEST_F(FollowingWindowTest, NoSwitchWhilePausedOrRecordingOrInThisWindow) {
  StartWithAGameRule();
  const auto settle = [&](FrontWindow w) {
    main->OnWindowInFront(std::move(w));
    main->OnTimer(CMainWnd::kFollowSettleTimer);
    FinishApplies();
  };
  capturing = true;
  settle(AppInFront("game"));
  EXPECT_EQ(store->current_profile(), 0) << "recording a macro";
  capturing = false;
  FrontWindow own = AppInFront("game");
  own.pid = ::getpid();
  settle(own);
  EXPECT_EQ(store->current_profile(), 0) << "the program's own window";
  main->OnMenuCommand("follow_pause");
  EXPECT_EQ(shown_paused, true);
  settle(AppInFront("game"));
  EXPECT_FALSE(window->timers().contains(CMainWnd::kFollowSettleTimer));
  EXPECT_EQ(store->current_profile(), 0) << "paused";
  // Resumed: the window in front counts at once.
  main->OnMenuCommand("follow_pause");
  EXPECT_EQ(shown_paused, false);
  FinishApplies();
  EXPECT_EQ(store->current_profile(), 1);
}

// Without a mouse, the switch to "Game" is kept across three front-window changes, and no new
// message appears.
TEST_F(FollowingWindowTest, WithoutAMouseASwitchIsKeptWithoutAMessageAtEveryWindow) {
  StartWithAGameRule(/*mouse_present=*/false);
  const std::size_t messages = shell.messages.size();
  for (const char* app : {"game", "editor", "game"}) {
    main->OnWindowInFront(AppInFront(app));
    main->OnTimer(CMainWnd::kFollowSettleTimer);
    FinishApplies();
  }
  EXPECT_EQ(store->current_profile(), 1);
  EXPECT_EQ(shell.messages.size(), messages);
}

}  // namespace
}  // namespace mw
