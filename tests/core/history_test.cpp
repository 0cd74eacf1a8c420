// Undo and redo through the core: each kind of change taken back leaves the store byte for
// byte as it was, made again as it was after; a change another program made since to the same
// records is never undone blindly.
#include "core/history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "catalogue/functions.h"
#include "store/library_files.h"
#include "tests/core_access.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {

template <class Rec>
void Append(std::string& out, const std::vector<Rec>& list) {
  out += std::to_string(list.size()) + ";";
  for (const Rec& r : list) out.append(reinterpret_cast<const char*>(&r), sizeof r);
}

// Everything the store holds, as bytes, read as another program would.
std::string Saved(const std::filesystem::path& dir) {
  const test::Stored s = test::StoredContent(dir / "Data");
  std::string out = std::to_string(s.current_profile) + ";";
  Append(out, s.profiles);
  Append(out, s.macros);
  Append(out, s.guns);
  return out;
}

class UndoRedo : public ::testing::Test {
 protected:
  UndoRedo() : core(test::OpenTestCore(dir.path(), test::ShippedSettings())) {
    // A library with a macro button 5 plays, and a pattern.
    EXPECT_TRUE(core->AddLibraryFolder<MacroRecord>(u"Work"));
    EXPECT_TRUE(core->AddLibraryItem<MacroRecord>(u"Work", u"first"));
    const auto greet = core->AddLibraryItem<MacroRecord>(u"Work", u"greet");
    core->EditLibraryContent<MacroRecord>(*greet, [](MacroRecord& m) {
      m.actions[0] = test::Press(0x04, 20);
      m.action_count = 1;
    });
    EXPECT_TRUE(core->AddLibraryFolder<GunRecord>(u"Guns"));
    EXPECT_TRUE(core->AddLibraryItem<GunRecord>(u"Guns", u"ak"));
    SlotAssignment play;
    play.code = kFunctionMacro;
    play.item = *greet;
    core->AssignSlot(4, play);
    EXPECT_TRUE(core->Flush());
  }
  int Position(std::u16string_view name) const {
    return FindLibraryItem(core->store().macros.records(), u"Work", name);
  }

  test::TempDir dir;
  std::unique_ptr<AppCore> core;
};

TEST_F(UndoRedo, EachKindOfChangeIsTakenBackAndMadeAgain) {
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const std::filesystem::path exported = dir / "exported.pbin";
  const Case cases[] = {
      {"a setting", [&] { core->EditCurrentProfile([](ProfileRecord& p) { p.key_response_ms = 9; }); }},
      {"a slot", [&] {
         SlotAssignment a;
         a.code = kFunctionShortcut;
         a.shortcut_key = 0x06;
         core->AssignSlot(5, a);
       }},
      {"a macro's actions", [&] { core->EditLibraryContent<MacroRecord>(Position(u"greet"), [](MacroRecord& m) { m.loop_count = 5; }); }},
      {"a macro added", [&] { ASSERT_TRUE(core->AddLibraryItem<MacroRecord>(u"Work", u"new")); }},
      {"a macro renamed", [&] { ASSERT_TRUE(core->RenameLibraryItem<MacroRecord>(u"Work", u"greet", Position(u"greet"), u"hello")); }},
      {"a macro its button plays, deleted", [&] { ASSERT_TRUE(core->DeleteLibraryItem<MacroRecord>(u"Work", u"first", Position(u"first"))); }},
      {"a folder deleted", [&] { ASSERT_TRUE(core->DeleteLibraryFolder<MacroRecord>(u"Work").saved); }},
      {"a pattern's steps", [&] { core->EditLibraryContent<GunRecord>(1, [](GunRecord& g) { g.bullet_count = 3; }); }},
      {"a profile added", [&] { ASSERT_TRUE(core->AddProfile(u"Second")); }},
      {"a profile renamed", [&] { ASSERT_TRUE(core->RenameProfile(0, u"Renamed")); }},
      {"a profile set in one transaction", [&] {
         ASSERT_TRUE(core->CommitProfileEdit(0, [](ProfileRecord& p) -> Result<std::string> {
           p.pointer_speed = 2;
           return std::string();
         }));
       }},
      {"a profile reset", [&] { ASSERT_TRUE(core->ResetProfile(0)); }},
      {"a profile imported", [&] {
         ASSERT_TRUE(core->ExportProfile(0, exported));
         ASSERT_TRUE(core->ImportProfile(exported));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(core->Flush());
    const std::string before = Saved(dir.path());
    c.change();
    ASSERT_TRUE(core->Flush());
    const std::string after = Saved(dir.path());
    ASSERT_NE(before, after) << "the change changed nothing";
    ASSERT_TRUE(core->Undo());
    EXPECT_EQ(Saved(dir.path()), before);
    ASSERT_TRUE(core->Redo());
    EXPECT_EQ(Saved(dir.path()), after);
    ASSERT_TRUE(core->Undo());  // the next case starts where this one did
    EXPECT_EQ(Saved(dir.path()), before);
  }
}

// Profiles added, switched between, edited and deleted, undone in reverse order, lead back to
// the start (a deleted profile comes back as a new row, and the older steps still find it), and
// redone, to the end.
TEST_F(UndoRedo, StepsAreTakenBackInReverseOrder) {
  const std::string start = Saved(dir.path());
  const auto second = core->AddProfile(u"Second");
  ASSERT_TRUE(second);
  core->SwitchProfile(*second);
  core->EditCurrentProfile([](ProfileRecord& p) { p.light_mode = 3; });
  ASSERT_TRUE(core->DeleteProfile(0));
  ASSERT_TRUE(core->Flush());
  const std::string end = Saved(dir.path());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(core->Undo()) << i;
  EXPECT_EQ(Saved(dir.path()), start);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(core->Redo()) << i;
  EXPECT_EQ(Saved(dir.path()), end);
}

// Another program changes the same setting after this one did: the undo is refused and
// changes nothing. Its change to another setting of the same profile stays when this one's
// is taken back.
TEST_F(UndoRedo, AnotherProgramsChangeIsNeverUndoneBlindly) {
  core->EditCurrentProfile([](ProfileRecord& p) { p.key_response_ms = 9; });
  ASSERT_TRUE(core->Flush());
  auto other = test::OpenTestCore(dir.path(), test::ShippedSettings());
  ASSERT_TRUE(other->CommitProfileEdit(0, [](ProfileRecord& p) -> Result<std::string> {
    p.key_response_ms = 12;
    return std::string();
  }));
  const std::string theirs = Saved(dir.path());
  const Status refused = core->Undo();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("another program changed this since"), std::string::npos) << refused.error();
  EXPECT_EQ(Saved(dir.path()), theirs);
  EXPECT_TRUE(core->CanUndo());  // the step stays

  const std::int32_t light = core->store().CurrentProfile().light_mode;
  core->EditCurrentProfile([light](ProfileRecord& p) { p.light_mode = light == 4 ? 5 : 4; });
  ASSERT_TRUE(core->Flush());
  ASSERT_TRUE(other->CommitProfileEdit(0, [](ProfileRecord& p) -> Result<std::string> {
    p.pointer_speed = 3;
    return std::string();
  }));
  ASSERT_TRUE(core->Undo());
  const test::Stored now = test::StoredContent(dir.path() / "Data");
  EXPECT_EQ(now.current().light_mode, light);
  EXPECT_EQ(now.current().pointer_speed, 3);
  EXPECT_EQ(now.current().key_response_ms, 12);

  // A button goes back whole: another program's change to the same button refuses the undo,
  // its change to another button does not.
  SlotAssignment key;
  key.code = kFunctionShortcut;
  key.shortcut_key = 0x07;
  core->AssignSlot(6, key);
  ASSERT_TRUE(core->Flush());
  ASSERT_TRUE(other->CommitProfileEdit(0, [](ProfileRecord& p) -> Result<std::string> {
    p.buttons[6].item_param = 77;
    return std::string();
  }));
  EXPECT_FALSE(core->Undo());
  EXPECT_EQ(test::StoredContent(dir.path() / "Data").current().buttons[6].item_param, 77);
  ASSERT_TRUE(other->CommitProfileEdit(0, [](ProfileRecord& p) -> Result<std::string> {
    p.buttons[6].item_param = 0;
    return std::string();
  }));
  SlotAssignment click;
  click.code = kFunctionClick;
  core->AssignSlot(7, click);
  ASSERT_TRUE(core->Flush());
  ASSERT_TRUE(other->CommitProfileEdit(0, [](ProfileRecord& p) -> Result<std::string> {
    p.buttons[8].item_param = 5;
    return std::string();
  }));
  ASSERT_TRUE(core->Undo());  // button 8's change stays
  EXPECT_EQ(test::StoredContent(dir.path() / "Data").current().buttons[8].item_param, 5);

  // A library step is refused when the library changed since.
  ASSERT_TRUE(core->AddLibraryItem<MacroRecord>(u"Work", u"mine"));
  ASSERT_TRUE(other->AddLibraryItem<MacroRecord>(u"Work", u"theirs"));
  const std::string both = Saved(dir.path());
  EXPECT_FALSE(core->Undo());
  EXPECT_EQ(Saved(dir.path()), both);
}

// mwctl, another process, sets the same setting after the window did: the window's undo is
// refused and leaves mwctl's value; once mwctl has put the step's value back, it goes through.
TEST_F(UndoRedo, MwctlsChangeOfTheSameSettingRefusesTheUndo) {
  std::filesystem::copy_file(DATA_INI_PATH, dir / "Data.ini");
  const int start = core->store().CurrentProfile().key_response_ms;
  const int mine = start == 9 ? 8 : 9;
  core->EditCurrentProfile([mine](ProfileRecord& p) { p.key_response_ms = static_cast<std::uint8_t>(mine); });
  ASSERT_TRUE(core->Flush());
  ASSERT_EQ(test::Mwctl(dir.path(), "set key-response 12"), 0);
  const Status refused = core->Undo();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("another program changed this since"), std::string::npos) << refused.error();
  EXPECT_EQ(core->store().CurrentProfile().key_response_ms, 12);  // as the refused undo read it
  ASSERT_EQ(test::Mwctl(dir.path(), "set key-response " + std::to_string(mine)), 0);
  ASSERT_TRUE(core->Undo());
  EXPECT_EQ(core->store().CurrentProfile().key_response_ms, start);  // as the undo stored it
}

// Another program's change this one had not read yet when it made its own is no part of its
// step: undoing the step leaves it.
TEST_F(UndoRedo, AChangeNotYetReadIsNoPartOfTheStep) {
  auto other = test::OpenTestCore(dir.path(), test::ShippedSettings());
  ASSERT_TRUE(other->AddLibraryItem<MacroRecord>(u"Work", u"theirs"));
  ASSERT_TRUE(other->AddProfile(u"Theirs"));
  ASSERT_TRUE(core->AddLibraryItem<MacroRecord>(u"Work", u"mine"));  // reads theirs in its transaction
  ASSERT_TRUE(core->AddProfile(u"Mine"));
  ASSERT_TRUE(core->Undo());
  ASSERT_TRUE(core->Undo());
  const test::Stored now = test::StoredContent(dir.path() / "Data");
  EXPECT_GE(FindLibraryItem(now.macros, u"Work", u"theirs"), 0);
  EXPECT_LT(FindLibraryItem(now.macros, u"Work", u"mine"), 0);
  ASSERT_EQ(now.profiles.size(), 2u);
  EXPECT_EQ(GetText(now.profiles[1].name), u"Theirs");
}

}  // namespace
}  // namespace mw
