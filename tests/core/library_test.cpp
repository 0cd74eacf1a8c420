// The library operations both front ends call, each against a second instance of the store
// that changed the library since the first one read it (as another program would).
#include "core/library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "catalogue/functions.h"
#include "tests/core_access.h"
#include "tests/device/fixtures.h"
#include "tests/test_support.h"

namespace mw {
namespace {

class LibraryOperations : public ::testing::Test {
 protected:
  std::unique_ptr<ConfigStore> Open() {
    auto store = std::make_unique<ConfigStore>(dir_.path() / "Data", test::ShippedSettings());
    for (const std::string& w : store->Open()) ADD_FAILURE() << w;
    return store;
  }
  template <class T>
  static Status AsStatus(const Result<T>& r) {
    return r ? Status() : Status(Error{r.error()});
  }
  static TextField Text(std::u16string_view s) {
    TextField t{};
    SetText(t, s);
    return t;
  }
  test::TempDir dir_;
};

// A name taken by another program after this one looked is refused inside the commit, with the
// window's message, and nothing is added.
TEST_F(LibraryOperations, NamesAreCheckedOnTheLibraryAsStoredThen) {
  auto window = Open();
  auto other = Open();
  ASSERT_TRUE(AddLibraryFolder<MacroRecord>(*other, u"Work"));
  ASSERT_TRUE(AddLibraryItem<MacroRecord>(*other, u"Work", u"Reload"));
  ASSERT_TRUE(AddLibraryFolder<MacroRecord>(*other, u"Other"));
  struct Case {
    const char* what;
    Status got;
    const char* error;
  };
  const Case cases[] = {
      {"folder", AddLibraryFolder<MacroRecord>(*window, u"WORK"), "same_macro_dir_text"},
      {"item", AsStatus(AddLibraryItem<MacroRecord>(*window, u"work", u"reload")), "same_macro_text"},
      {"a folder renamed to a taken name", RenameLibraryFolder<MacroRecord>(*window, u"Other", u"work"), "same_macro_dir_text"},
      {"a folder that is not there renamed", RenameLibraryFolder<MacroRecord>(*window, u"Nope", u"New"), "there is no folder Nope"},
      {"blank name", WriteLibraryItem<MacroRecord>(*window, u"Work", u"", [](MacroRecord&) {}), "no_name_text"},
      {"item in a folder deleted meanwhile",
       [&] {
         EXPECT_TRUE(AddLibraryFolder<GunRecord>(*window, u"Gone"));
         EXPECT_TRUE(DeleteLibraryFolder<GunRecord>(*other, u"Gone").saved);
         return AsStatus(AddLibraryItem<GunRecord>(*window, u"Gone", u"g"));
       }(),
       "there is no folder Gone"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.got) << c.what;
    EXPECT_EQ(c.got.error(), c.error) << c.what;
  }
  const auto stored = test::StoredContent(dir_.path() / "Data");
  ASSERT_EQ(stored.macros.size(), 3u);  // Work, Reload, Other
  EXPECT_EQ(GetText(stored.macros[1].name), u"Reload");
  EXPECT_TRUE(stored.guns.empty());
}

// A new item is the same from either front end: a macro played once, a pattern of every step
// at 10 ms, in the folder as the library spells it.
TEST_F(LibraryOperations, ANewItemIsMadeOneWay) {
  auto store = Open();
  ASSERT_TRUE(AddLibraryFolder<MacroRecord>(*store, u"Work"));
  ASSERT_TRUE(AddLibraryFolder<GunRecord>(*store, u"Rifles"));
  const auto macro = AddLibraryItem<MacroRecord>(*store, u"WORK", u"a");
  const auto gun = AddLibraryItem<GunRecord>(*store, u"rifles", u"b");
  ASSERT_TRUE(macro && gun);
  const auto stored = test::StoredContent(dir_.path() / "Data");
  const MacroRecord& m = stored.macros.at(static_cast<std::size_t>(*macro));
  EXPECT_EQ(GetText(m.folder), u"Work");
  EXPECT_EQ(m.loop_count, 1);
  const GunRecord& g = stored.guns.at(static_cast<std::size_t>(*gun));
  EXPECT_EQ(GetText(g.folder), u"Rifles");
  EXPECT_EQ(g.bullet_count, kMaxGunSteps);
  for (const GunStep& s : g.steps) EXPECT_EQ(s.interval, 10);
  const MacroRecord made = NewLibraryItem<MacroRecord>(Text(u"Work"), u"a");
  EXPECT_EQ(std::memcmp(&made, &m, sizeof m), 0);
}

// An item is found by its folder and name when the position the caller saw has moved, and the
// buttons that play it follow its new name.
TEST_F(LibraryOperations, AnItemIsFoundByNameAndItsButtonsFollow) {
  auto window = Open();
  ASSERT_TRUE(AddLibraryFolder<MacroRecord>(*window, u"Work"));
  ASSERT_TRUE(AddLibraryItem<MacroRecord>(*window, u"Work", u"Old"));
  const auto reload = AddLibraryItem<MacroRecord>(*window, u"Work", u"Reload");
  ASSERT_TRUE(reload);
  ASSERT_TRUE(window->Commit(kProfilesFileBit, [&](ConfigStore& s) {
    s.CurrentProfile().buttons[4].function = kFunctionMacro;
    s.CurrentProfile().buttons[4].macro_index = *reload;
    s.SyncMacroIntoProfiles(*reload, s.current_profile(), false);
  }));
  auto other = Open();
  const auto old = DeleteLibraryItem<MacroRecord>(*other, u"Work", u"Old", 1);  // positions move
  ASSERT_TRUE(old && old->found);
  const auto renamed = RenameLibraryItem<MacroRecord>(*window, u"Work", u"Reload", *reload, u"Reload fast");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_TRUE(renamed->found);
  EXPECT_TRUE(renamed->current_profile_touched);
  const auto stored = test::StoredContent(dir_.path() / "Data");
  ASSERT_EQ(stored.macros.size(), 2u);
  EXPECT_EQ(GetText(stored.macros[1].name), u"Reload fast");
  EXPECT_EQ(stored.current().buttons[4].macro_index, 1);
  EXPECT_EQ(GetText(stored.current().buttons[4].item_name), u"Reload fast");

  const auto gone = DeleteLibraryItem<MacroRecord>(*other, u"Work", u"Reload", 1);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->found);  // under its old name it is no more: nothing is deleted
  EXPECT_EQ(test::StoredContent(dir_.path() / "Data").macros.size(), 2u);
}

// An editor's change to an item's content, made through the core, lands on the item by its row
// when another program moved it before the save, leaves its name and folder alone (they change
// only by rename, with its checks), and the button that plays it follows.
TEST_F(LibraryOperations, AContentEditFollowsItsItemAndKeepsItsName) {
  auto core = test::OpenTestCore(dir_.path(), test::ShippedSettings());
  ASSERT_TRUE(core->AddLibraryFolder<MacroRecord>(u"Work"));
  ASSERT_TRUE(core->AddLibraryItem<MacroRecord>(u"Work", u"Old"));
  const auto reload = core->AddLibraryItem<MacroRecord>(u"Work", u"Reload");
  ASSERT_TRUE(reload);
  core->EditLibraryContent<MacroRecord>(*reload, [](MacroRecord& m) {
    m.actions[0] = test::Press(0x04, 20);
    m.action_count = 1;
  });
  SlotAssignment play;
  play.code = kFunctionMacro;
  play.item = *reload;
  core->AssignSlot(4, play);
  ASSERT_TRUE(core->Flush());
  ASSERT_EQ(core->store().CurrentProfile().buttons[4].function, kFunctionMacro);

  auto other = Open();
  ASSERT_TRUE(DeleteLibraryItem<MacroRecord>(*other, u"Work", u"Old", 1));  // positions move
  core->EditLibraryContent<MacroRecord>(*reload, [](MacroRecord& m) {
    m.loop_count = 7;
    SetText(m.name, u"Renamed past the rules");
    SetText(m.folder, u"Elsewhere");
  });
  ASSERT_TRUE(core->Flush());
  const auto stored = test::StoredContent(dir_.path() / "Data");
  ASSERT_EQ(stored.macros.size(), 2u);
  EXPECT_EQ(GetText(stored.macros[1].name), u"Reload");
  EXPECT_EQ(GetText(stored.macros[1].folder), u"Work");
  EXPECT_EQ(stored.macros[1].loop_count, 7);
  EXPECT_EQ(stored.current().buttons[4].macro_index, 1);
  EXPECT_EQ(stored.current().buttons[4].item_param, 7);
}

}  // namespace
}  // namespace mw
