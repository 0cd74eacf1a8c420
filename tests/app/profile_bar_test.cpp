/*
 * Tests drive CProfileBar through notifications, menu commands and direct calls against an
 * in-memory window and shell, then check the profile combo, the name edit, the delete button, the
 * core's ConfigStore and the files on disk. The fixture opens a core in a temporary folder, loads
 * the main layout, sets the store's profile template, builds the bar with two counting callbacks
 * and fills it. Confirmations and file pickers take their results from the shell's queued answers,
 * file_answers and texts. The last two tests run the same operation through the bar and through
 * mwctl on twin stores and compare the stored bytes and exported configuration.
 */
#include "app/profile_bar.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "core/app_core.h"
#include "tests/core_access.h"
#include "store/library_files.h"
#include "platform/ui/memory_ui.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {

class ProfileBarTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order, so dir must precede core, whose store is opened in
  // dir.path(), and core must precede store, which refers into it.
  ProfileBarTest()
      : core(test::OpenTestCore(dir.path(), mw::test::ShippedSettings(3370))), store(CoreTestAccess::Store(*core)) {
    window = ui::MemoryWindow::FromLayout(std::filesystem::path(RES_DIR) / "main.xml");
    // Set before the bar is built, so a reset restores test::DefaultProfile().
    store.profile_template = test::DefaultProfile();
    // The first callback counts profiles shown after an add, the second counts applies after a
    // reset; the tests assert on shown and applies.
    bar = std::make_unique<CProfileBar>(ProfileBarParts{*window, shell, *core,
                                                        [this] { ++shown; }, [this] { ++applies; }});
    // Fill loads the combo from the store; a fresh store holds the single profile "Profile1".
    bar->Fill();
  }
  ui::MemoryControl& C(const char* name) { return window->At(name); }
  // Reads the combo's item texts in display order, so whole lists can be compared.
  std::vector<std::string> ComboItems() {
    std::vector<std::string> items;
    for (int i = 0; i < C("profile_combo").item_count(); ++i) items.push_back(C("profile_combo").item_text(i));
    return items;
  }

  test::TempDir dir;
  std::unique_ptr<AppCore> core;
  ConfigStore& store;  // the core's
  std::unique_ptr<ui::MemoryWindow> window;
  ui::MemoryShell shell;
  std::unique_ptr<CProfileBar> bar;
  int shown = 0, applies = 0;
};

// Each add appends the next numbered name, makes it current and selects it, so two adds leave
// index 2 current and shown at 2.
TEST_F(ProfileBarTest, AddSwitchRename) {
  bar->OnNotify({"click", "btn_add_profile", 0});
  bar->OnNotify({"click", "btn_add_profile", 0});
  EXPECT_EQ(ComboItems(), (std::vector<std::string>{"Profile1", "Profile2", "Profile3"}));
  EXPECT_EQ(store.current_profile(), 2);
  EXPECT_EQ(C("profile_combo").selected(), 2);
  EXPECT_EQ(shown, 2);

  bar->OnNotify({"itemselect", "profile_combo", 2});  // unchanged index: nothing
  EXPECT_EQ(shown, 2);
  // Selecting a different index copies that profile's name into the edit.
  bar->OnNotify({"itemselect", "profile_combo", 0});
  EXPECT_EQ(C("edit_profile_name").text(), "Profile1");

  C("edit_profile_name").set_text("profile2");  // taken: the old name comes back, and says why
  bar->OnNotify({"killfocus", "edit_profile_name", 0});
  EXPECT_EQ(C("edit_profile_name").text(), "Profile1");
  // Without a shell.texts entry the message shows its key, here "same_profile_text"; the
  // taken-name check ignores letter case, since "profile2" clashes with "Profile2".
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text, "same_profile_text");
  shell.messages.clear();
  C("edit_profile_name").set_text("");  // emptied: the old name, as Escape would bring it
  bar->OnNotify({"killfocus", "edit_profile_name", 0});
  EXPECT_EQ(C("edit_profile_name").text(), "Profile1");
  EXPECT_TRUE(shell.messages.empty());
  C("edit_profile_name").set_text("PROFILE1");  // letter case only: not stored
  bar->OnNotify({"killfocus", "edit_profile_name", 0});
  EXPECT_EQ(GetText(store.profiles[0].name), u"Profile1");
  // A 60-character name is cut to 49 characters, both in the store and in the combo item.
  C("edit_profile_name").set_text(std::string(60, 'w'));
  bar->OnNotify({"killfocus", "edit_profile_name", 0});
  EXPECT_EQ(GetText(store.profiles[0].name), std::u16string(49, u'w'));
  EXPECT_EQ(C("profile_combo").item_text(0), std::string(49, 'w'));
  // Reading the Data folder shows the rename already written to disk, alongside all three
  // profiles.
  const test::Stored saved = test::StoredContent(dir / "Data");
  ASSERT_EQ(saved.profiles.size(), 3u);
  EXPECT_EQ(GetText(saved.profiles[0].name), std::u16string(49, u'w'));
}

// Enter commits the edit text. Escape restores the stored name, so a later loss of focus has
// nothing new to commit.
TEST_F(ProfileBarTest, RenameCommitsOnEnterAndEscapeDropsIt) {
  C("edit_profile_name").set_text("Work");
  bar->OnNotify({"return", "edit_profile_name", 0});
  EXPECT_EQ(GetText(store.profiles[0].name), u"Work");
  EXPECT_EQ(C("profile_combo").item_text(0), "Work");
  C("edit_profile_name").set_text("WorkXYZ");
  bar->OnNotify({"escape", "edit_profile_name", 0});
  EXPECT_EQ(C("edit_profile_name").text(), "Work");
  bar->OnNotify({"killfocus", "edit_profile_name", 0});  // leaving afterwards keeps the name
  EXPECT_EQ(GetText(store.profiles[0].name), u"Work");
}

TEST_F(ProfileBarTest, DeleteSelectsTheNeighbour) {
  // With one profile the button is disabled, and a click produces neither a deletion nor a
  // message.
  EXPECT_FALSE(C("btn_delete_profile").enabled());  // the last profile cannot go
  bar->OnNotify({"click", "btn_delete_profile", 0});  // one profile: nothing, no message
  EXPECT_TRUE(shell.messages.empty());
  bar->Add();
  EXPECT_TRUE(C("btn_delete_profile").enabled());
  bar->Add();
  bar->Switch(2);
  // The %1 in the confirmation text is replaced with the current profile's name.
  shell.texts = {{"delete_profile_text", "Delete the profile '%1'?"}};
  // The first confirmation gets 0 and cancels; once the queue is spent, the next Delete goes
  // ahead.
  shell.answers = {0};
  bar->Delete();  // cancelled
  EXPECT_EQ(store.profiles.size(), 3u);
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_EQ(shell.messages[0].text, "Delete the profile 'Profile3'?");
  // Deleting the last index selects the one before it, here index 1, "Profile2".
  bar->Delete();  // the last: the one before is selected
  EXPECT_EQ(ComboItems(), (std::vector<std::string>{"Profile1", "Profile2"}));
  EXPECT_EQ(store.current_profile(), 1);
  EXPECT_EQ(C("edit_profile_name").text(), "Profile2");
  bar->Switch(0);
  // Deleting index 0 selects the profile that moved into index 0, and with one left the button is
  // disabled again.
  bar->Delete();  // another: the one that moved into its place
  EXPECT_EQ(ComboItems(), (std::vector<std::string>{"Profile2"}));
  EXPECT_EQ(store.current_profile(), 0);
  EXPECT_EQ(C("edit_profile_name").text(), "Profile2");
  EXPECT_FALSE(C("btn_delete_profile").enabled());
}

// The answer 0 cancels the first reset. The second restores the template's light_mode, keeps the
// name and fires the apply callback once.
TEST_F(ProfileBarTest, ResetKeepsTheNameAndApplies) {
  store.CurrentProfile().light_mode = 9;
  shell.answers = {0};
  bar->Reset();
  EXPECT_EQ(store.CurrentProfile().light_mode, 9);
  bar->Reset();
  EXPECT_EQ(store.CurrentProfile().light_mode, test::DefaultProfile().light_mode);
  EXPECT_EQ(GetText(store.CurrentProfile().name), u"Profile1");
  EXPECT_EQ(applies, 1);
}

TEST_F(ProfileBarTest, ImportAndExportThroughTheMenu) {
  shell.file_answers = {dir / "one.pbin"};
  // Menu commands match regardless of case; the save dialog suggests the current profile's name.
  EXPECT_TRUE(bar->OnMenuCommand("EXPORT_PROFILE"));
  ASSERT_TRUE(std::filesystem::exists(dir / "one.pbin"));
  EXPECT_EQ(shell.suggested_names, std::vector<std::string>{"Profile1"});
  shell.file_answers = {dir / "one.pbin"};
  EXPECT_TRUE(bar->OnMenuCommand("import_profile"));
  // Importing a profile whose name is taken adds a "_1" suffix and makes the import current.
  EXPECT_EQ(ComboItems(), (std::vector<std::string>{"Profile1", "Profile1_1"}));
  EXPECT_EQ(store.current_profile(), 1);

  // A file of zeros is rejected: the message names the file and no profile is added.
  test::WriteBytes(dir / "bad.pbin", std::vector<std::uint8_t>(59087, 0));
  shell.file_answers = {dir / "bad.pbin"};
  bar->Import();
  ASSERT_EQ(shell.messages.size(), 1u);
  EXPECT_NE(shell.messages[0].text.find("bad.pbin"), std::string::npos);
  EXPECT_EQ(store.profiles.size(), 2u);
  // A command the bar does not handle returns false.
  EXPECT_FALSE(bar->OnMenuCommand("dpi_up"));
}

using test::Mwctl;

// The profile bar on a store the core opened in `dir`, as the window has it.
struct BarOnStore {
  // Opens a core with only the folder set. On failure it keeps the error and leaves core and bar
  // null, which callers must check.
  explicit BarOnStore(const std::filesystem::path& dir) {
    CoreOptions options;
    options.dir = dir;
    auto opened = AppCore::Open(std::move(options));
    if (!opened) {
      error = opened.error();
      return;
    }
    core = std::move(opened).value();
    // Members with default initialisers, window among them, are set before the body runs, so
    // *window is valid here.
    bar = std::make_unique<CProfileBar>(ProfileBarParts{*window, shell, *core, [] {}, [] {}});
    bar->Fill();
  }
  std::unique_ptr<AppCore> core;
  std::string error;
  std::unique_ptr<ui::MemoryWindow> window = ui::MemoryWindow::FromLayout(std::filesystem::path(RES_DIR) / "main.xml");
  ui::MemoryShell shell;
  std::unique_ptr<CProfileBar> bar;
};

// A profile operation made with the profile bar on a store the core opened, as the window does,
// and with mwctl on a store made alike, leaves the same bytes.
TEST(ProfileBarAndMwctl, TheSameOperationStoresTheSameBytes) {
  // what names the case in traces. bar is the window-side action, given the bar, window, shell and
  // export file. mwctl is the equivalent command list, where {file} stands for that path.
  struct Case {
    const char* what;
    std::vector<std::string> setup;  // mwctl, on both stores first
    std::function<void(CProfileBar&, ui::MemoryWindow&, ui::MemoryShell&, const std::filesystem::path&)> bar;
    std::vector<std::string> mwctl;
  };
  const Case cases[] = {
      // The bar shows the profile it adds or imports, so it makes it current; mwctl leaves the
      // current profile to `select`, so a script's next apply writes what it did before.
      {"add", {}, [](CProfileBar& b, auto&, auto&, auto&) { b.OnNotify({"click", "btn_add_profile", 0}); },
       {"profile add", "profile select Profile2"}},
      {"rename",
       {},
       [](CProfileBar& b, ui::MemoryWindow& w, auto&, auto&) {
         w.At("edit_profile_name").set_text("Work");
         b.OnNotify({"return", "edit_profile_name", 0});
       },
       {"profile rename 0 Work"}},
      {"select", {"profile add B"}, [](CProfileBar& b, auto&, auto&, auto&) { b.OnNotify({"itemselect", "profile_combo", 1}); },
       {"profile select B"}},
      {"delete the current one",
       {"profile add B", "profile add C", "profile select B"},
       [](CProfileBar& b, auto&, auto&, auto&) { b.OnNotify({"click", "btn_delete_profile", 0}); },
       {"profile delete B"}},
      {"reset", {"set dpi.2 1600", "set light.brightness 7"},
       [](CProfileBar& b, auto&, auto&, auto&) { b.OnNotify({"click", "btn_reset_profile", 0}); }, {"profile reset 0"}},
      {"import",
       {"profile add Game", "set --profile Game dpi.3 3200"},
       [](CProfileBar& b, auto&, ui::MemoryShell& shell, const std::filesystem::path& file) {
         shell.file_answers = {file};
         b.OnMenuCommand("import_profile");
       },
       {"profile import {file}", "profile select 2"}},
  };
  // Each case gets fresh folders, so no case sees another's stores.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::TempDir by_bar, by_mwctl, out;
    const std::filesystem::path file = out / "game.pbin";
    for (const std::filesystem::path& dir : {by_bar.path(), by_mwctl.path()}) {
      // Both stores start from the same Data.ini and default profile file, then get the same setup
      // commands.
      std::filesystem::create_directories(dir / "Data");
      std::filesystem::copy_file(DATA_INI_PATH, dir / "Data.ini");
      std::filesystem::copy_file(std::filesystem::path(MWCTL_PATH).parent_path() / "Data" / "Default.pbin",
                                 dir / "Data" / "Default.pbin");
      for (const std::string& command : c.setup) ASSERT_EQ(Mwctl(dir, command), 0) << command;
    }
    // The import case needs a file to import; it is exported from the bar's store before the bar
    // opens it.
    if (std::string(c.what) == "import") {
      ASSERT_EQ(Mwctl(by_bar.path(), "profile export Game " + file.string()), 0);
    }
    {
      // The block ends the bar's core before mwctl reads its store, and Flush must succeed so the
      // changes are on disk first.
      BarOnStore on(by_bar.path());
      ASSERT_TRUE(on.core) << on.error;
      c.bar(*on.bar, *on.window, on.shell, file);
      ASSERT_TRUE(on.core->Flush());
    }
    for (std::string command : c.mwctl) {
      // 6 is the length of "{file}".
      if (const auto at = command.find("{file}"); at != std::string::npos) command.replace(at, 6, file.string());
      ASSERT_EQ(Mwctl(by_mwctl.path(), command), 0) << command;
    }
    // Both stores are exported to the legacy layout, and the four files are compared byte for
    // byte.
    ASSERT_EQ(Mwctl(by_bar.path(), "store export-legacy " + (out / "bar").string()), 0);
    ASSERT_EQ(Mwctl(by_mwctl.path(), "store export-legacy " + (out / "mwctl").string()), 0);
    for (const char* name : {"Data.bin", "profile.bin", "macro.bin", "gun.bin"})
      EXPECT_EQ(test::ReadBytes(out / "bar" / name), test::ReadBytes(out / "mwctl" / name)) << name;
  }
}

// "Export everything" in the window writes what `mwctl config export` writes, and mwctl finds
// nothing to change in it.
TEST(ProfileBarAndMwctl, ExportEverythingWritesTheConfigurationMwctlApplies) {
  const test::TempDir dir, out;
  // Quoted names with spaces check that names survive quoting in both the export and the diff.
  for (const char* command : {"profile add 'Night shift'", "set --profile 'Night shift' dpi.2 1600", "macro add-folder 'A b'",
                              "rule add --app viewer --profile 'Night shift'"})
    ASSERT_EQ(Mwctl(dir.path(), command), 0) << command;
  {
    BarOnStore on(dir.path());
    ASSERT_TRUE(on.core) << on.error;
    CProfileBar& bar = *on.bar;
    ui::MemoryShell& shell = on.shell;
    shell.file_answers = {out / "all.conf"};
    // The export suggests "mousewright" and shows no message on success.
    EXPECT_TRUE(bar.OnMenuCommand("export_everything"));
    EXPECT_EQ(shell.suggested_names, std::vector<std::string>{"mousewright"});
    EXPECT_TRUE(shell.messages.empty());
    shell.file_answers = {out.path()};  // a folder: refused, and said
    bar.OnMenuCommand("export_everything");
    ASSERT_EQ(shell.messages.size(), 1u);
    EXPECT_NE(shell.messages[0].text.find("is a folder; nothing was written"), std::string::npos) << shell.messages[0].text;
  }
  // The environment assignment prefixes the shell command, so mwctl runs against the emulated
  // device on the same folder.
  const std::string command = "MOUSEWRIGHT_DEVICE=emulator " + std::string(MWCTL_PATH) + " --dir " + dir.path().string();
  ASSERT_EQ(std::system((command + " config export > " + (out / "mwctl.conf").string()).c_str()), 0);
  EXPECT_EQ(test::ReadBytes(out / "all.conf"), test::ReadBytes(out / "mwctl.conf"));
  // An empty diff means mwctl finds nothing in the window's export that differs from the store.
  ASSERT_EQ(std::system((command + " config diff " + (out / "all.conf").string() + " > " + (out / "diff.txt").string()).c_str()), 0);
  EXPECT_TRUE(test::ReadBytes(out / "diff.txt").empty());
}

}  // namespace
}  // namespace mw
