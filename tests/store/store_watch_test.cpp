#include "store/store_watch.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>

#include "store/config_store.h"
#include "config/text.h"
#include "tests/test_support.h"

namespace mw {
namespace {
namespace fs = std::filesystem;

// A store in `dir` opened as a program opens it, standing for another process.
std::unique_ptr<ConfigStore> Opened(const fs::path& dir) {
  auto store = std::make_unique<ConfigStore>(dir, test::ShippedSettings());
  (void)store->LoadAll();
  return store;
}

void Rename(ConfigStore& store, std::u16string_view name) {
  ASSERT_TRUE(store.Commit(kProfilesFileBit, [&](ConfigStore& s) { SetText(s.profiles[0].name, name); }));
}

// What the watch reports until `done` holds, waiting on its descriptor (at most five seconds).
StoreWatch::Changes WaitUntil(StoreWatch& watch, const std::function<bool(const StoreWatch::Changes&)>& done) {
  StoreWatch::Changes seen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done(seen) && std::chrono::steady_clock::now() < end) {
    pollfd p{watch.fd(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    auto changes = watch.Drain();
    EXPECT_TRUE(changes) << changes.error();
    if (!changes) break;
    seen.store |= changes->store;
    seen.replaced |= changes->replaced;
  }
  return seen;
}
bool StoreChanged(const StoreWatch::Changes& c) { return c.store; }
bool Replaced(const StoreWatch::Changes& c) { return c.replaced; }

// Nothing waiting: a read of the store by this process stirs no event.
bool Quiet(StoreWatch& watch) {
  pollfd p{watch.fd(), POLLIN, 0};
  if (::poll(&p, 1, 200) <= 0) return true;
  auto changes = watch.Drain();
  return changes && !changes->store;
}

TEST(StoreWatch, SeesAnotherProgramsSaveAndFollowsAFolderPutInPlace) {
  test::TempDir root;
  const fs::path data = root / "Data";
  auto mine = Opened(data);
  auto watch = StoreWatch::Start(data);
  ASSERT_TRUE(watch) << watch.error();

  auto other = Opened(data);
  Rename(*other, u"Saved elsewhere");
  EXPECT_TRUE(WaitUntil(*watch, StoreChanged).store);
  ASSERT_TRUE(mine->ReloadIfChanged());
  EXPECT_EQ(GetText(mine->profiles[0].name), u"Saved elsewhere");
  EXPECT_TRUE(Quiet(*watch));

  // Another store prepared beside, then swapped in under the name.
  const fs::path fresh = root / "Data.new";
  Rename(*Opened(fresh), u"From the new folder");
  fs::rename(data, root / "Data.old");
  EXPECT_TRUE(WaitUntil(*watch, Replaced).replaced);
  EXPECT_FALSE(fs::exists(data));  // the watch waits for it and makes nothing
  auto reopened = mine->ReopenIfReplaced();
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_FALSE(*reopened);  // none there yet: the open one stays
  fs::rename(fresh, data);
  const StoreWatch::Changes swapped = WaitUntil(*watch, Replaced);
  EXPECT_TRUE(swapped.replaced && swapped.store);
  reopened = mine->ReopenIfReplaced();
  ASSERT_TRUE(reopened) << reopened.error();
  EXPECT_TRUE(*reopened);
  EXPECT_EQ(GetText(mine->profiles[0].name), u"From the new folder");
  reopened = mine->ReopenIfReplaced();
  ASSERT_TRUE(reopened);
  EXPECT_FALSE(*reopened);  // the same file: nothing to do

  // Saves in the new folder are seen; ones in the folder moved away are not.
  (void)Quiet(*watch);  // opening the new database made its log
  Rename(*other, u"In the old folder");
  EXPECT_TRUE(Quiet(*watch));
  Rename(*Opened(data), u"In the new folder");
  EXPECT_TRUE(WaitUntil(*watch, StoreChanged).store);
  ASSERT_TRUE(mine->ReloadIfChanged());
  EXPECT_EQ(GetText(mine->profiles[0].name), u"In the new folder");
}

TEST(StoreWatch, AFolderNotThereYetIsWaitedForNotMade) {
  test::TempDir root;
  const fs::path data = root / "Data";
  auto watch = StoreWatch::Start(data);
  ASSERT_TRUE(watch) << watch.error();
  EXPECT_FALSE(fs::exists(data));
  Rename(*Opened(data), u"First");  // another program makes the store
  EXPECT_TRUE(WaitUntil(*watch, StoreChanged).store);
  Rename(*Opened(data), u"Second");
  EXPECT_TRUE(WaitUntil(*watch, StoreChanged).store);

  EXPECT_FALSE(StoreWatch::Start(root / "missing" / "Data"));  // a parent that is not there is told
}

}  // namespace
}  // namespace mw
