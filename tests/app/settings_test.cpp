// The settings dialog's rules and the autostart entry they write.
#include "app/settings_wnd.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/autostart.h"
#include "platform/ui/memory_ui.h"
#include "tests/test_support.h"

namespace mw {
namespace {

using Send = std::function<std::optional<int>(ui::Notification)>;

// A missing file leaves the stream failed, so the range is empty and the result is "".
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The entry sits in a folder that does not exist yet, and reading it at that point gives a
// disabled state. The pair given to WriteAutostart is read back as enabled and hidden. Hidden adds
// --hidden to the Exec line. A path with a space is quoted.
TEST(Autostart, WrittenReadBackAndRemoved) {
  test::TempDir dir;
  const auto entry = dir.path() / "autostart" / "mousewright.desktop";
  EXPECT_FALSE(ReadAutostart(entry).enabled);
  ASSERT_TRUE(WriteAutostart(entry, "/opt/mouse wright/mousewright", {true, true}));
  const std::string text = Slurp(entry);
  EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/mouse wright/mousewright\" --hidden\n"), std::string::npos) << text;
  AutostartState read = ReadAutostart(entry);
  EXPECT_TRUE(read.enabled);
  EXPECT_TRUE(read.hidden);
  ASSERT_TRUE(WriteAutostart(entry, "/usr/bin/mousewright", {true, false}));
  EXPECT_NE(Slurp(entry).find("\nExec=/usr/bin/mousewright\n"), std::string::npos);
  EXPECT_FALSE(ReadAutostart(entry).hidden);
  // Switching autostart off deletes the file. Doing it again still succeeds.
  ASSERT_TRUE(WriteAutostart(entry, "/usr/bin/mousewright", {false, false}));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_TRUE(WriteAutostart(entry, "/usr/bin/mousewright", {false, false}));  // already off
  EXPECT_FALSE(WriteAutostart({}, "/usr/bin/mousewright", {true, false}));      // nowhere to put it
}

TEST(Autostart, ExecArgumentsAreQuotedWhereNeeded) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/mousewright", "/usr/bin/mousewright"},
      {"/home/a b/mw", "\"/home/a b/mw\""},
      {"/x/$HOME`\"\\", "\"/x/\\$HOME\\`\\\"\\\\\""},
      {"/x/100%", "/x/100%%"},
  };
  for (const auto& [raw, quoted] : cases) EXPECT_EQ(QuoteExecArgument(raw), quoted) << raw;
}

struct SettingsDialogTest : ::testing::Test {
  SettingsDialogTest() { shell.layout_dir = RES_DIR; }
  // The dialog's choices are returned whether it was accepted or cancelled. result is written only
  // when a pointer is given.
  UserChoices Run(UserChoices now, ui::MemoryShell::Driver drive, int* result = nullptr) {
    CSettingsWnd dialog(shell, std::move(now));
    shell.dialog_drivers.push_back(std::move(drive));
    const int r = shell.RunDialog(nullptr, CSettingsWnd::kLayout, dialog);
    if (result) *result = r;
    return dialog.chosen();
  }
  // The combo puts a desktop entry before these three, so "de" appears at index 2.
  UserChoices Now() {
    UserChoices c;
    c.languages = {{"en", "English"}, {"de", "Deutsch"}, {"zh_CN", "简体中文"}};
    c.language = "de";
    return c;
  }
  ui::MemoryShell shell;
};

TEST_F(SettingsDialogTest, ShowsTheStoredChoicesAndTakesNewOnes) {
  int result = 0;
  const UserChoices chosen = Run(Now(), [](ui::MemoryWindow& w, const Send& send) {
    ui::Control& combo = w.At("language_combo");
    ASSERT_EQ(combo.item_count(), 4);
    EXPECT_EQ(combo.item_text(0), "language_desktop_text");
    EXPECT_EQ(combo.selected(), 2);  // Deutsch
    EXPECT_FALSE(w.At("autostart_checkbox").checked());
    EXPECT_FALSE(w.At("start_hidden_checkbox").enabled());  // only with start at login
    // Index 0 is the desktop entry and yields an empty language.
    send({"itemselect", "language_combo", 0});
    w.At("autostart_checkbox").set_checked(true);
    // The box is checked first and then notified; the notification is what enables start_hidden.
    send({"selectchanged", "autostart_checkbox", 1});
    EXPECT_TRUE(w.At("start_hidden_checkbox").enabled());
    send({"selectchanged", "start_hidden_checkbox", 1});
    send({"click", "ok_btn", 0});
  }, &result);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(chosen.language, "");  // follow the desktop
  EXPECT_TRUE(chosen.autostart);
  EXPECT_TRUE(chosen.start_hidden);
}

TEST_F(SettingsDialogTest, CancelAndNoConfigurationFolder) {
  UserChoices now = Now();
  now.autostart_possible = false;
  // Starts at 1 so that the expected 0 proves RunDialog wrote the cancel result.
  int result = 1;
  Run(now, [](ui::MemoryWindow& w, const Send& send) {
    EXPECT_FALSE(w.At("autostart_checkbox").enabled());
    // A language is chosen before cancelling; the returned choices are not checked here.
    send({"itemselect", "language_combo", 3});
    send({"click", "cancel_btn", 0});
  }, &result);
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace mw
