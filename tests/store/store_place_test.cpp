/*
 * Tests how the store folder is chosen, how the reason a store cannot be written is worded, which
 * folders and files CheckStorePlace accepts, and how CreateStoreFolder makes a folder. Every test
 * is table-driven: each case builds a tree inside a fresh TempDir through its setup, calls the
 * function under test, and matches the result or the refusal text against the case. Root passes
 * every permission check, so calls that depend on permissions run under AsNobodyWhenRoot. OpenUp
 * then restores folder modes so TempDir can remove the tree. Cases that need another user's files
 * are skipped unless the tests run as root.
 */
#include "store/store_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "config/store_location.h"
#include "tests/test_support.h"

namespace mw {
namespace {
namespace fs = std::filesystem;

using test::AsNobodyWhenRoot;
using test::GiveToNobody;
using test::IsRoot;
using test::kNobody;

// create_directories makes any missing parents with default modes, and chmod then sets the exact
// mode on the last folder only, unaffected by umask.
void MakeDir(const fs::path& p, mode_t mode) {
  fs::create_directories(p);
  ::chmod(p.c_str(), mode);
}

// WriteText writes the single byte "x" and also creates the parent folders; chmod then sets the
// mode, so 0444 gives a read-only file.
void MakeFile(const fs::path& p, mode_t mode) {
  test::WriteText(p, "x");
  ::chmod(p.c_str(), mode);
}

// Lets the scratch folder be removed again after a case made parts of it read-only.
void OpenUp(const fs::path& tree) {
  ::chmod(tree.c_str(), 0755);
  // The top folder is opened first because listing a folder needs read and search permission on
  // it. Links are skipped so chmod cannot follow one and change a folder outside the scratch tree.
  for (const auto& entry : fs::recursive_directory_iterator(tree))
    if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
}

// What, if anything, sits at bin/Data before the location is resolved.
enum class Beside { kNothing, kWritableData, kReadOnlyData, kFileNamedData };

// ini_beside puts Data.ini in the program folder. portable is the expected outcome: true means
// bin/Data, false means /xdg/mousewright/Data.
struct LocationCase {
  const char* name;
  bool ini_beside;
  Beside data;
  bool exe_dir_writable;
  bool portable;
};

TEST(StoreLocation, PortableStoreIsNeverSilentlyAbandoned) {
  // For example, "no Data, read-only folder" has Data.ini beside, nothing at Data and bin at 0555,
  // so the expected result is /xdg/mousewright/Data. The installed case has a writable Data beside
  // but no Data.ini, and it still expects the user's folder.
  const LocationCase cases[] = {
      {"writable Data beside", true, Beside::kWritableData, true, true},
      {"read-only Data beside stays the store", true, Beside::kReadOnlyData, true, true},
      {"read-only Data in a read-only folder stays the store", true, Beside::kReadOnlyData, false, true},
      {"a file named Data is reported, not passed over", true, Beside::kFileNamedData, false, true},
      {"no Data, writable folder: made beside", true, Beside::kNothing, true, true},
      {"no Data, read-only folder: the user's data folder", true, Beside::kNothing, false, false},
      {"installed (no Data.ini) never writes into its own folder", false, Beside::kWritableData, true, false},
  };
  for (const LocationCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path exe_dir = dir / "bin";
    MakeDir(exe_dir, 0755);
    if (c.ini_beside) MakeFile(exe_dir / "Data.ini", 0644);
    if (c.data == Beside::kWritableData) MakeDir(exe_dir / "Data", 0700);
    if (c.data == Beside::kReadOnlyData) MakeDir(exe_dir / "Data", 0555);
    if (c.data == Beside::kFileNamedData) MakeFile(exe_dir / "Data", 0644);
    // The folder is made read-only only after Data.ini and Data are created inside it, since
    // creating them in a 0555 folder would fail.
    if (!c.exe_dir_writable) ::chmod(exe_dir.c_str(), 0555);
    StoreLocation location;
    {
      // The scope ends before the checks, so root's effective uid is back before OpenUp changes
      // modes on the tree, which by then is owned by nobody.
      AsNobodyWhenRoot as_nobody(dir.path());
      // The non-portable expectation is built under the first UserDirs entry, "/xdg", plus
      // mousewright/Data.
      location = ResolveStoreLocation(exe_dir, UserDirs{"/xdg", "/home/u"});
    }
    EXPECT_EQ(location.data_dir, c.portable ? exe_dir / "Data" : fs::path("/xdg/mousewright/Data"));
    EXPECT_TRUE(location.problem.empty());
    OpenUp(dir.path());
  }
}

// Each string in expected must appear somewhere in the reason; an empty list means the reason must
// be the empty string.
struct WriteCase {
  const char* name;
  std::function<void(const fs::path& root)> setup;
  const char* data_dir;              // below root
  std::vector<std::string> expected;  // in the reason; empty: writable
};

TEST(StoreWriteProblem, SaysWhyTheStoreCannotBeWrittenAndHowToFixIt) {
  // For example, a 0555 Data yields a reason naming "/Data is read-only", "mode 0555", "chmod u+w"
  // and "--dir". For a missing share/a/Data under a 0555 share, the reason says the folder does
  // not exist and names share as the read-only folder.
  const WriteCase cases[] = {
      {"own writable folder", [](const fs::path& r) { MakeDir(r / "Data", 0700); }, "Data", {}},
      {"read-only folder", [](const fs::path& r) { MakeDir(r / "Data", 0555); }, "Data",
       {"/Data is read-only", "mode 0555", "chmod u+w", "--dir"}},
      {"read-only database", [](const fs::path& r) {
         MakeDir(r / "Data", 0700);
         MakeFile(r / "Data" / "mousewright.db", 0444);
       }, "Data", {"mousewright.db is read-only", "mode 0444", "chmod u+w"}},
      {"missing, parent writable", [](const fs::path& r) { MakeDir(r / "share", 0700); }, "share/a/Data", {}},
      {"missing, parent read-only", [](const fs::path& r) { MakeDir(r / "share", 0555); }, "share/a/Data",
       {"does not exist", "/share is read-only", "mode 0555"}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    c.setup(dir.path());
    std::string reason;
    {
      // Without the switch, root could write into the 0555 folders and every case would look
      // writable.
      AsNobodyWhenRoot as_nobody(dir.path());
      reason = StoreWriteProblem(dir / c.data_dir);
    }
    if (c.expected.empty()) {
      EXPECT_EQ(reason, "");
    }
    // Each part is checked on its own, and a miss prints the whole reason.
    for (const std::string& part : c.expected) EXPECT_NE(reason.find(part), std::string::npos) << reason;
    OpenUp(dir.path());
  }
}

struct PlaceCase {
  const char* name;
  std::function<void(const fs::path& root)> setup;
  const char* expected;  // in the refusal; nullptr: accepted
};

// root/Data is the store folder; every case builds it and whatever it links to under root.
void OwnStore(const fs::path& r) { MakeDir(r / "Data", 0700); }

// Unlike the other runners, this one calls CheckStorePlace as the current user without
// AsNobodyWhenRoot.
void RunPlaceCases(const std::vector<PlaceCase>& cases) {
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    c.setup(dir.path());
    const Status s = CheckStorePlace(dir / "Data");
    if (!c.expected) {
      EXPECT_TRUE(s.ok()) << s.error();
      continue;
    }
    // A failed ASSERT returns from RunPlaceCases, so the remaining cases in the table do not run.
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find(c.expected), std::string::npos) << s.error();
    // Besides the expected phrase, every refusal must contain the full path of root/Data.
    EXPECT_NE(s.error().find((dir / "Data").string()), std::string::npos) << s.error();  // names the place
  }
}

// For example, a 0770 folder is refused with "chmod go-w". A 0600 file linked from a 0777 folder
// is refused with "holding the target", because the folder that holds the link's target is checked
// as well.
TEST(CheckStorePlace, AcceptsOnlyTheUsersOwnFolderAndFiles) {
  RunPlaceCases({
      {"missing folder", [](const fs::path&) {}, nullptr},
      {"own folder and files", [](const fs::path& r) {
         OwnStore(r);
         // Every listed store file name is made with mode 0600.
         for (const char* name : kStoreFileNames) MakeFile(r / "Data" / name, 0600);
       }, nullptr},
      {"group-writable folder", [](const fs::path& r) { MakeDir(r / "Data", 0770); }, "chmod go-w"},
      {"world-writable folder", [](const fs::path& r) { MakeDir(r / "Data", 0777); }, "mode 0777"},
      {"a file in place of the folder", [](const fs::path& r) { MakeFile(r / "Data", 0600); }, "not a folder"},
      {"world-writable store file", [](const fs::path& r) {
         OwnStore(r);
         MakeFile(r / "Data" / "profile.bin", 0666);
       }, "chmod go-w"},
      {"named pipe as the database", [](const fs::path& r) {
         OwnStore(r);
         ::mkfifo((r / "Data" / "mousewright.db").c_str(), 0600);
       }, "a named pipe, not a regular file"},
      {"folder as a store file", [](const fs::path& r) {
         OwnStore(r);
         MakeDir(r / "Data" / "macro.bin", 0700);
       }, "a folder, not a regular file"},
      {"linked file within own files", [](const fs::path& r) {
         OwnStore(r);
         MakeDir(r / "mine", 0700);
         MakeFile(r / "mine" / "profile.bin", 0600);
         fs::create_symlink(r / "mine" / "profile.bin", r / "Data" / "profile.bin");
       }, nullptr},
      {"linked own file in a world-writable folder", [](const fs::path& r) {
         OwnStore(r);
         MakeDir(r / "shared", 0777);
         MakeFile(r / "shared" / "gun.bin", 0600);
         fs::create_symlink(r / "shared" / "gun.bin", r / "Data" / "gun.bin");
       }, "holding the target"},
      {"dangling file link", [](const fs::path& r) {
         OwnStore(r);
         fs::create_symlink(r / "nowhere" / "mousewright.db", r / "Data" / "mousewright.db");
       }, "cannot be followed"},
      {"linked folder within own files", [](const fs::path& r) {
         MakeDir(r / "elsewhere", 0700);
         MakeFile(r / "elsewhere" / "profile.bin", 0600);
         fs::create_symlink(r / "elsewhere", r / "Data");
       }, nullptr},
      {"linked folder: own world-writable folder", [](const fs::path& r) {
         MakeDir(r / "shared", 0777);
         fs::create_symlink(r / "shared", r / "Data");
       }, "chmod go-w"},
  });
}

// lchown hands the files to uid 65534, so each refusal is expected to say "belongs to nobody".
TEST(CheckStorePlace, RefusesAnotherUsersFolderAndFiles) {
  if (!IsRoot()) GTEST_SKIP() << "only root can hand files to another user";
  RunPlaceCases({
      {"folder of another user", [](const fs::path& r) {
         OwnStore(r);
         GiveToNobody(r / "Data");
       }, "belongs to nobody"},
      {"store file of another user", [](const fs::path& r) {
         OwnStore(r);
         MakeFile(r / "Data" / "Data.bin", 0600);
         GiveToNobody(r / "Data" / "Data.bin");
       }, "belongs to nobody"},
      {"linked file of another user", [](const fs::path& r) {
         OwnStore(r);
         MakeDir(r / "mine", 0700);
         MakeFile(r / "mine" / "profile.bin", 0600);
         GiveToNobody(r / "mine" / "profile.bin");
         fs::create_symlink(r / "mine" / "profile.bin", r / "Data" / "profile.bin");
       }, "belongs to nobody"},
      {"linked folder: another user's world-writable folder", [](const fs::path& r) {
         MakeDir(r / "theirs", 0777);
         MakeFile(r / "theirs" / "profile.bin", 0666);
         GiveToNobody(r / "theirs" / "profile.bin");
         GiveToNobody(r / "theirs");
         fs::create_symlink(r / "theirs", r / "Data");
       }, "belongs to nobody"},
  });
}

struct CreateCase {
  const char* name;
  std::function<void(const fs::path& root)> setup;
  const char* data_dir;  // below root
  const char* expected;  // in the refusal; nullptr: made
};

// symlink_status records whether the parent existed without following a link; after a refusal,
// that state must be unchanged.
void RunCreateCases(const std::vector<CreateCase>& cases) {
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    c.setup(dir.path());
    const fs::path data_dir = dir / c.data_dir;
    const bool existed = fs::exists(fs::symlink_status(data_dir.parent_path()));
    const Status s = CreateStoreFolder(data_dir);
    if (c.expected) {
      ASSERT_FALSE(s.ok());
      EXPECT_NE(s.error().find(c.expected), std::string::npos) << s.error();
      EXPECT_EQ(fs::exists(fs::symlink_status(data_dir.parent_path())), existed);  // a refusal makes nothing
      continue;
    }
    ASSERT_TRUE(s.ok()) << s.error();
    struct stat st {};
    ASSERT_EQ(::stat(data_dir.c_str(), &st), 0);
    // A made folder must have exactly mode 0700 and belong to the effective user. In the "already
    // there" case OwnStore has already made it 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
}

TEST(CreateStoreFolder, MakesAPrivateFolder) {
  // In "a file in the way", a is a regular file, so a/Data is refused with "not a folder", and a
  // must still exist afterwards.
  RunCreateCases({
      {"missing parents", [](const fs::path&) {}, "a/b/Data", nullptr},
      {"already there", OwnStore, "Data", nullptr},
      {"a file in the way", [](const fs::path& r) { MakeFile(r / "a", 0600); }, "a/Data", "not a folder"},
      {"an existing folder that is not private", [](const fs::path& r) { MakeDir(r / "Data", 0777); }, "Data",
       "chmod go-w"},
  });
}

// tmp has mode 01777 and is owned by nobody; tmp/me/Data is made there. theirs has mode 0777
// without the sticky bit, so theirs/me/Data is refused with "which any user can change", and
// theirs/me must not be created.
TEST(CreateStoreFolder, NeverInsideAFolderAnotherUserCanSwap) {
  if (!IsRoot()) GTEST_SKIP() << "only root can hand folders to another user";
  RunCreateCases({
      {"in a shared folder with the sticky bit", [](const fs::path& r) {
         MakeDir(r / "tmp", 01777);
         GiveToNobody(r / "tmp");
       }, "tmp/me/Data", nullptr},
      {"in another user's world-writable folder", [](const fs::path& r) {
         MakeDir(r / "theirs", 0777);
         GiveToNobody(r / "theirs");
       }, "theirs/me/Data", "which any user can change"},
  });
}

}  // namespace
}  // namespace mw
