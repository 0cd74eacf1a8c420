// The same change made through the window's page code and through mwctl stores the same bytes:
// two stores made alike, one changed by a page as the window drives it, the other by mwctl,
// then both written out as the old files and compared byte for byte.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/language_texts.h"
#include "catalogue/light_effects.h"
#include "catalogue/settings_catalogue.h"
#include "core/app_core.h"
#include "pages/buttons/button_page.h"
#include "pages/guns/gun_page.h"
#include "pages/lighting/light_page.h"
#include "pages/macros/macro_page.h"
#include "pages/performance/performance_page.h"
#include "tests/pages/page_fixture.h"
#include "core/fields.h"

namespace mw {
namespace {

namespace fs = std::filesystem;

using test::Mwctl;

// A store folder as a fresh install makes it.
void MakeStore(const fs::path& dir) {
  fs::create_directories(dir / "Data");
  fs::copy_file(DATA_INI_PATH, dir / "Data.ini");
  fs::copy_file(fs::path(MWCTL_PATH).parent_path() / "Data" / "Default.pbin", dir / "Data" / "Default.pbin");
  // The first mwctl call must succeed on the fresh folder. An ASSERT in a void helper ends only
  // this helper, so the calling test goes on after a failure here.
  ASSERT_EQ(Mwctl(dir, "profile list"), 0);
}

// The window's pages on a store opened by the application core, as the program opens it.
struct Window {
  // Opens the core as the program does, builds a window holding every tab, and constructs the five
  // pages on the shell and core. It then initialises each page against the frame, loads its
  // libraries, and shows the current profile on the performance and lighting pages, so every
  // control starts from the stored values.
  explicit Window(const fs::path& dir) {
    CoreOptions options;
    options.dir = dir;
    auto opened = AppCore::Open(std::move(options));
    // A failed open is thrown with the core's error text, so a test building a Window stops with
    // that message instead of using an empty core.
    if (!opened) throw std::runtime_error(opened.error());
    core = std::move(opened).value();
    frame = test::MainWindowWithAllTabs();
    // Set before any page is built or initialised, since each page receives this shell by
    // reference.
    shell.layout_dir = RES_DIR;
    performance = std::make_unique<CPerformancePage>(shell, *core, core->settings());
    lighting = std::make_unique<CLightPage>(shell, *core);
    // The button and macro pages share one capture, which lets a dialog driver feed keystrokes
    // through `w.capture`.
    buttons = std::make_unique<CButtonPage>(ButtonPageParts{shell, *core, capture, nullptr});
    macros = std::make_unique<CMacroPage>(shell, *core, capture, [] {});
    guns = std::make_unique<CGunPage>(shell, *core, [] {});
    // Within each page, Init on the frame comes before InitLibraries.
    for (Pages* page : std::initializer_list<Pages*>{performance.get(), lighting.get(), buttons.get(), macros.get(), guns.get()}) {
      page->Init(*frame);
      page->InitLibraries();
    }
    performance->ShowProfile();
    lighting->ShowProfile();
  }
  // Members are destroyed in reverse order, so the pages go first and the capture, shell, frame
  // and core they refer to outlive them.
  std::unique_ptr<AppCore> core;
  std::unique_ptr<ui::MemoryWindow> frame;
  ui::MemoryShell shell;
  test::FakeCapture capture;
  std::unique_ptr<CPerformancePage> performance;
  std::unique_ptr<CLightPage> lighting;
  std::unique_ptr<CButtonPage> buttons;
  std::unique_ptr<CMacroPage> macros;
  std::unique_ptr<CGunPage> guns;

  // The name dialog answered with `name`, opened by a click on `button` of `page`.
  void Named(Pages& page, const char* button, std::string name) {
    // The driver is queued before the click so that it is waiting when the dialog opens. If the
    // page refuses OK, the driver clicks Cancel so the dialog still closes. The name is captured
    // by value because the driver runs later.
    shell.dialog_drivers.push_back([name](ui::MemoryWindow& w, const test::Send& send) {
      w.At("edit_name").set_text(name);
      if (!send({"click", "ok_btn", 0})) send({"click", "cancel_btn", 0});
    });
    page.OnNotify({"click", button, 0});
  }
};

// Option controls are numbered from one, so an effect with mode 0 maps to control
// "light_mode_option_1".
int EffectOption(std::string_view name) { return FindLightEffect(name)->mode + 1; }

TEST(FrontEnds, TheSameChangeStoresTheSameBytes) {
  // Each case pairs an action on the window with the mwctl commands that should produce the same
  // stored bytes. Those commands run in order on the second store.
  struct Case {
    const char* what;
    std::function<void(Window&)> window;
    std::vector<std::string> mwctl;
    bool with_library = false;  // both stores first get a macro K/m and a pattern R/g
  };
  // A slot given a function through its dialog, answered by `driver`.
  using Driver = std::function<void(Window&, ui::MemoryWindow&, const test::Send&)>;
  // Returns a closure that queues the driver and then clicks the slot's button and assigns the
  // function. The driver is ready for whichever dialog either step opens. Slot 7, for example,
  // clicks "button7_btn". The inner lambda holds `w` by reference, which is sound because the
  // driver runs while that Window is alive.
  const auto assign = [](int slot, const char* function, Driver driver) {
    return [=](Window& w) {
      w.shell.dialog_drivers.push_back([&w, driver](ui::MemoryWindow& d, const test::Send& send) { driver(w, d, send); });
      w.buttons->OnNotify({"click", "button" + std::to_string(slot) + "_btn", 0});
      w.buttons->AssignFunction(function);
    };
  };
  // An entry of a library chosen in its page: the folder, then the item (-1: none).
  const auto choose = [](Pages& page, const char* combo, int folder, const char* list, int item) {
    page.OnNotify({"itemselect", combo, folder});
    if (item >= 0) page.OnNotify({"itemselect", list, item});
  };
  const Case cases[] = {
      {"a DPI level typed", [](Window& w) { w.performance->OnNotify({"valuechanged", "mouse_dpi_entry_2", 1600}); },
       {"set dpi.2 1600"}},
      {"a DPI figure between the sensor's steps",
       [](Window& w) { w.performance->OnNotify({"valuechanged", "mouse_dpi_entry_3", 10050}); }, {"set dpi.3 10050"}},
      {"the DPI levels in use", [](Window& w) { w.performance->OnNotify({"itemselect", "max_dpi_combo", 2}); },
       {"set dpi.levels 3"}},
      {"the report rate", [](Window& w) { w.performance->OnNotify({"selectchanged", "prate_4_option", 1}); },
       {"set report-rate 1000"}},
      {"the key response", [](Window& w) { w.performance->OnNotify({"valuechanged", "key_response_slider", 12}); },
       {"set key-response 12"}},
      {"the pointer speed", [](Window& w) { w.performance->OnNotify({"valuechanged", "mouse_move_speed_slider", 9}); },
       {"set pointer.speed 9"}},
      {"acceleration", [](Window& w) { w.performance->OnNotify({"selectchanged", "enhance_pointer_checkbox", 1}); },
       {"set pointer.precision on"}},
      {"the lighting effect",
       [](Window& w) {
         // The control is chosen from the effect's mode, so the case follows the catalogue's
         // numbering rather than a fixed control name.
         w.lighting->OnNotify({"selectchanged", "light_mode_option_" + std::to_string(EffectOption("breathing")), 1});
       },
       {"set light.effect breathing"}},
      {"the brightness", [](Window& w) { w.lighting->OnNotify({"valuechanged", "brightness_slider", 77}); },
       {"set light.brightness 77"}},
      {"a button's function",
       [](Window& w) {
         // This function needs no answers, so no dialog driver is queued.
         w.buttons->OnNotify({"click", "button6_btn", 0});
         w.buttons->AssignFunction("dpi_cycle");
       },
       {"set button.6 dpi_cycle"}},
      {"mode switch, mirrored into the other set",
       [](Window& w) {
         // The window side only assigns slot 8. The matching mwctl command sets button 8 alone, so
         // any mirroring must appear in both exports alike.
         w.buttons->OnNotify({"click", "button8_btn", 0});
         w.buttons->AssignFunction("mode_switch");
       },
       {"set button.8 mode_switch"}},
      {"a shortcut",
       assign(7, "shortcut",
              [](Window& w, ui::MemoryWindow&, const test::Send& send) {
                send({"setfocus", "edit_key", 0});
                w.capture.Key(0x70);  // F1
                // The mwctl side expects ctrl+f1, so this flag box together with the captured key
                // must store the same shortcut.
                send({"selectchanged", "check_flag_1", 1});
                send({"click", "ok_btn", 0});
              }),
       {"set button.7 shortcut ctrl+f1"}},
      {"a fire click",
       assign(9, "fire_click",
              [](Window&, ui::MemoryWindow& d, const test::Send& send) {
                // Only 5 is typed. The trailing 2 on the mwctl side must therefore equal what the
                // dialog keeps for its other figure.
                d.At("edit_time").set_text("5");
                // Losing focus makes the dialog take up the typed text before OK is clicked.
                send({"killfocus", "edit_time", 0});
                send({"click", "ok_btn", 0});
              }),
       {"set button.9 fire_click 5 2"}},
      {"a macro, played while toggled",
       assign(10, "select_macro",
              [](Window&, ui::MemoryWindow&, const test::Send& send) {
                // Folder 0, item 0 is K/m, the library's only macro. The repeat_3 option must
                // correspond to mwctl's "toggle".
                send({"itemselect", "macro_combo", 0});
                send({"itemselect", "macro_list", 0});
                send({"selectchanged", "repeat_3", 1});
                send({"click", "ok_btn", 0});
              }),
       {"set button.10 select_macro K/m toggle"}, true},
      {"a recoil pattern",
       assign(11, "select_gun",
              [](Window&, ui::MemoryWindow&, const test::Send& send) {
                // Folder 0, item 0 is the pattern R/g, the only entry added for library cases.
                send({"itemselect", "gun_combo", 0});
                send({"itemselect", "gun_list", 0});
                send({"click", "ok_btn", 0});
              }),
       {"set button.11 select_gun R/g"}, true},
      {"a macro folder", [](Window& w) { w.Named(*w.macros, "btn_add_macro_floder", "Games"); }, {"macro add-folder Games"}},
      {"a macro folder renamed",
       [&](Window& w) {
         // Folder 0 is K, and no macro is chosen, so the rename applies to the folder.
         choose(*w.macros, "macro_combo", 0, "macro_list", -1);
         w.shell.dialog_drivers.push_back([](ui::MemoryWindow& d, const test::Send& send) {
           d.At("edit_name").set_text("L");
           send({"click", "ok_btn", 0});
         });
         // The driver queued above answers the name dialog this command opens.
         w.macros->MacroMenuCommand("rename_macro_dir");
       },
       {"macro rename-folder K L"}, true},
      {"a macro renamed",
       [&](Window& w) {
         // Item 0 is macro m, so the rename turns K/m into K/n.
         choose(*w.macros, "macro_combo", 0, "macro_list", 0);
         w.shell.dialog_drivers.push_back([](ui::MemoryWindow& d, const test::Send& send) {
           d.At("edit_name").set_text("n");
           send({"click", "ok_btn", 0});
         });
         w.macros->MacroMenuCommand("rename_macro");
       },
       {"macro rename K/m n"}, true},
      {"a macro deleted",
       [&](Window& w) {
         choose(*w.macros, "macro_combo", 0, "macro_list", 0);
         // The delete is made without any dialog driver queued.
         w.macros->OnNotify({"click", "btn_delete_macro", 0});
       },
       {"macro delete K/m"}, true},
      {"a recoil folder deleted",
       [&](Window& w) {
         // Folder 0 is R, which holds g.
         choose(*w.guns, "gun_combo", 0, "gun_list", -1);
         w.guns->OnNotify({"click", "btn_delete_gun_floder", 0});
       },
       {"gun delete-folder R"}, true},
      {"a recoil pattern in a new folder",
       [](Window& w) {
         // The second dialog must put m4 into Rifles, the folder the first one made, to match "gun
         // add Rifles/m4".
         w.Named(*w.guns, "btn_add_gun_floder", "Rifles");
         w.Named(*w.guns, "btn_add_gun", "m4");
       },
       {"gun add-folder Rifles", "gun add Rifles/m4"}},
  };
  // Each case gets three fresh temporary folders: the window's store, mwctl's store, and the
  // exports.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir by_window, by_mwctl, out;
    MakeStore(by_window.path());
    MakeStore(by_mwctl.path());
    // Both stores receive the same library through mwctl, so the only difference left is the
    // case's change itself.
    if (c.with_library) {
      const fs::path text = out / "m.macro";
      std::ofstream(text) << "press k 10ms\nrelease k 10ms\n";
      for (const fs::path& dir : {by_window.path(), by_mwctl.path()})
        for (const std::string& command : std::vector<std::string>{"macro add-folder K", "macro write K/m " + text.string(),
                                                                 "gun add-folder R", "gun add R/g"})
          ASSERT_EQ(Mwctl(dir, command), 0) << command;
    }
    // Taken from the window's store after any library is added but before the change, for the
    // "changed" check below.
    ASSERT_EQ(Mwctl(by_window.path(), "store export-legacy " + (out / "before").string()), 0);
    {
      // The scope destroys the window and its core before mwctl exports this store. Flush must
      // report success so the stored bytes reflect the action.
      Window window(by_window.path());
      c.window(window);
      ASSERT_TRUE(window.core->Flush());
    }
    // Every mwctl command must exit with status 0. The failing command is printed beside the
    // assertion.
    for (const std::string& command : c.mwctl) ASSERT_EQ(Mwctl(by_mwctl.path(), command), 0) << command;
    ASSERT_EQ(Mwctl(by_window.path(), "store export-legacy " + (out / "window").string()), 0);
    ASSERT_EQ(Mwctl(by_mwctl.path(), "store export-legacy " + (out / "mwctl").string()), 0);
    // All four exported files must match byte for byte, Data.bin included.
    for (const char* file : {"Data.bin", "profile.bin", "macro.bin", "gun.bin"})
      EXPECT_EQ(test::ReadBytes(out / "window" / file), test::ReadBytes(out / "mwctl" / file)) << file;
    bool changed = false;
    // Data.bin is left out here. At least one of the other three files must differ from "before",
    // so a window action that stored nothing fails even when both sides match.
    for (const char* file : {"profile.bin", "macro.bin", "gun.bin"})
      changed |= test::ReadBytes(out / "window" / file) != test::ReadBytes(out / "before" / file);
    EXPECT_TRUE(changed) << "the change was not made";
  }
}

// Reads the whole file into a string. A file that cannot be opened yields empty text.
std::string FileText(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each declaration of the settings catalogue is the window's slider (its range, its caption, the
// value it stores), mwctl's field (its range), a completion and a line of the manual page.
TEST(FrontEnds, EachCatalogueSettingIsInTheWindowAndInMwctl) {
  const test::TempDir dir;
  MakeStore(dir.path());
  Window window(dir.path());
  std::string layouts;
  // Captions are searched in all tabs' layouts joined together, so a caption found on any tab
  // counts.
  for (const Tab& tab : kTabs) layouts += FileText(fs::path(RES_DIR) / tab.layout);
  const std::string completion = FileText(GENERATED_COMPLETION), manual = FileText(GENERATED_MANUAL);
  for (const NumberSetting& s : NumberSettings()) {
    SCOPED_TRACE(std::string(s.name));
    ui::MemoryControl& slider = window.frame->At(s.control);
    EXPECT_EQ(slider.minimum(), s.low);
    EXPECT_EQ(slider.maximum(), s.high);
    // A caption counts as placed when its key appears as a whole `<string>` element.
    EXPECT_NE(layouts.find("<string>" + std::string(s.caption_key) + "</string>"), std::string::npos) << "no caption";
    EXPECT_TRUE(LanguageTexts::English().Has(s.caption_key));
    // The notification goes to both pages so whichever one holds the control acts on it.
    for (Pages* page : std::initializer_list<Pages*>{window.performance.get(), window.lighting.get()})
      page->OnNotify({"valuechanged", std::string(s.control), s.high});
    EXPECT_EQ(s.get(window.core->store().CurrentProfile()), s.high) << "the slider does not store it";

    // The field is exercised on a zeroed record with index 0, apart from the window's store.
    const auto field = FindField(s.name);
    ASSERT_TRUE(field) << field.error();
    ProfileRecord p{};
    const FieldContext context{window.core->settings(), {}, {}};
    // With a high of 100, "100" must be accepted and "101" refused.
    const std::vector<std::string> high{std::to_string(s.high)}, above{std::to_string(s.high + 1)};
    EXPECT_TRUE(field->field->set(p, 0, high, context));
    EXPECT_EQ(s.get(p), s.high);
    EXPECT_FALSE(field->field->set(p, 0, above, context));
    EXPECT_NE(completion.find(std::string(s.name)), std::string::npos) << "not completed";
    std::string roff;  // the manual page writes a hyphen as \-
    // "key-response", for example, becomes "key\-response".
    for (char c : s.name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(manual.find(roff), std::string::npos) << "not in the manual page";
  }
  for (const FlagSetting& s : FlagSettings()) {
    SCOPED_TRACE(std::string(s.name));
    EXPECT_NE(window.frame->Find(s.control), nullptr) << "no check box";
    EXPECT_NE(layouts.find("<string>" + std::string(s.caption_key) + "</string>"), std::string::npos) << "no caption";
    EXPECT_TRUE(LanguageTexts::English().Has(s.caption_key));
    // Setting 1 and then 0 checks both directions, whatever the starting value.
    for (const int on : {1, 0}) {
      for (Pages* page : std::initializer_list<Pages*>{window.performance.get(), window.lighting.get()})
        page->OnNotify({"selectchanged", std::string(s.control), on});
      // `s.field` is a pointer to a member of the profile record, so the flag is read straight
      // from the current profile.
      EXPECT_EQ(window.core->store().CurrentProfile().*s.field, on) << "the check box does not store it";
    }
    const auto field = FindField(s.name);
    ASSERT_TRUE(field) << field.error();
    ProfileRecord p{};
    const FieldContext context{window.core->settings(), {}, {}};
    // The word "on" must store 1.
    EXPECT_TRUE(field->field->set(p, 0, std::vector<std::string>{"on"}, context));
    EXPECT_EQ(p.*s.field, 1);
    EXPECT_NE(completion.find(std::string(s.name)), std::string::npos) << "not completed";
  }
  for (const ChoiceSetting& s : ChoiceSettings()) {
    SCOPED_TRACE(std::string(s.name));
    const auto field = FindField(s.name);
    ASSERT_TRUE(field) << field.error();
    EXPECT_NE(completion.find(std::string(s.name)), std::string::npos) << "not completed";
    for (const Choice& c : s.choices()) {
      SCOPED_TRACE(c.word);
      // The option control's name is derived from the setting and the stored value of this choice.
      const std::string option = OptionControl(s, c.stored);
      ASSERT_NE(window.frame->Find(option), nullptr) << "no option button";
      // Choice options may sit on the button page as well, so it is notified too.
      for (Pages* page : std::initializer_list<Pages*>{window.performance.get(), window.lighting.get(), window.buttons.get()})
        page->OnNotify({"selectchanged", option, 1});
      EXPECT_EQ(window.core->store().CurrentProfile().*s.field, c.stored) << "the option does not store it";
      ProfileRecord p{};
      const FieldContext context{window.core->settings(), {}, {}};
      ASSERT_TRUE(field->field->set(p, 0, std::vector<std::string>{c.word}, context));
      EXPECT_EQ(p.*s.field, c.stored);
      // Reading the field back must give the same word, so words and stored values map one to one.
      EXPECT_EQ(field->field->get(p, 0, context).text, c.word);
    }
  }
}

// A window whose layouts place none of the settings: each declaration still gets its slider on
// its tab, with the declared range, the value shown beside it, and what is set on it stored.
TEST(FrontEnds, ADeclarationAloneIsInTheWindow) {
  const test::TempDir dir;
  MakeStore(dir.path());
  CoreOptions options;
  options.dir = dir.path();
  auto core = AppCore::Open(std::move(options));
  ASSERT_TRUE(core) << core.error();
  // A layout holding only the two containers, so every setting control has to be created by the
  // pages themselves.
  std::ofstream(dir / "bare.xml") << R"(<ui version="4.0"><widget class="QWidget" name="performance_more_settings"/>
                                         <widget class="QWidget" name="lighting_more_settings"/></ui>)";
  auto frame = ui::MemoryWindow::FromLayout(dir / "bare.xml");
  ui::MemoryShell shell;
  // With this text, a setting that has a unit shows as, for example, "20 ms" for a value of 20.
  shell.texts = {{"milliseconds_text", "%1 ms"}};
  CPerformancePage performance(shell, **core, (*core)->settings());
  CLightPage lighting(shell, **core);
  performance.Init(*frame);
  lighting.Init(*frame);
  for (const NumberSetting& s : NumberSettings()) {
    SCOPED_TRACE(std::string(s.name));
    const std::string control(s.control);
    ASSERT_NE(frame->Find(control), nullptr) << "no slider";
    EXPECT_EQ(frame->At(control).minimum(), s.low);
    EXPECT_EQ(frame->At(control).maximum(), s.high);
    EXPECT_NE(frame->Find(control + "_label"), nullptr);
    // The page is chosen from the declaration. Anything not marked lighting belongs to the
    // performance page.
    Pages& page = s.page == "lighting" ? static_cast<Pages&>(lighting) : performance;
    page.OnNotify({"valuechanged", control, s.high});
    EXPECT_EQ(s.get((*core)->store().CurrentProfile()), s.high);
    // Settings with no unit key show the bare number.
    EXPECT_EQ(frame->At(control + "_value").text(), s.unit_key.empty() ? std::to_string(s.high) : std::to_string(s.high) + " ms");
  }
  for (const FlagSetting& s : FlagSettings()) {
    SCOPED_TRACE(std::string(s.name));
    ASSERT_NE(frame->Find(s.control), nullptr) << "no check box";
    Pages& page = s.page == "lighting" ? static_cast<Pages&>(lighting) : performance;
    const int before = (*core)->store().CurrentProfile().*s.field;
    // The box is flipped from its stored value, so the check works whatever the default is.
    page.OnNotify({"selectchanged", std::string(s.control), !before});
    EXPECT_EQ((*core)->store().CurrentProfile().*s.field, before ? 0 : 1);
    // After the profile is shown again, the box must reflect the flipped value.
    performance.ShowProfile();
    EXPECT_EQ(frame->At(s.control).checked(), before == 0);
  }
  // The performance container must be visible once the pages have placed their controls in it.
  EXPECT_TRUE(frame->At("performance_more_settings").visible());
}

}  // namespace
}  // namespace mw
