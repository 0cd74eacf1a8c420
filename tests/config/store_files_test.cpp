/*
 * Tests writing store files atomically, reading whole files, and choosing where the store lives.
 * An atomic write must keep the target's permissions, create missing folders, and leave the old
 * bytes when it fails or is stopped before the rename. After cleanup, no temporary file may
 * remain. A writable program folder with Data.ini beside it is portable; otherwise the data goes
 * under the XDG data dir, or under .local/share in the home dir.
 */
#include "config/store_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "config/store_location.h"
#include "tests/test_support.h"

namespace mw {
namespace {
namespace fs = std::filesystem;

// Lowers the file-size limit so writes fail as on a full disk, even for root.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of ending the
  // process. The old limit and handler are saved for the destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Puts back the saved limit first and the saved signal handler second.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

TEST(AtomicWrite, ReplacesTheFileAndKeepsItsPermissions) {
  test::TempDir dir;
  const fs::path file = dir / "profile.bin";
  test::WriteBytes(file, {1, 2, 3});
  ::chmod(file.c_str(), 0600);
  const std::vector<std::uint8_t> data = {9, 8, 7, 6};
  ASSERT_TRUE(WriteFileAtomically(file, data));
  EXPECT_EQ(test::ReadBytes(file), data);
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporaries
}

TEST(AtomicWrite, CreatesMissingFolders) {
  test::TempDir dir;
  const fs::path file = dir / "a" / "b" / "gun.bin";
  ASSERT_TRUE(WriteFileAtomically(file, std::vector<std::uint8_t>{}));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(AtomicWrite, InterruptedBeforeTheRenameLeavesTheOldFile) {
  test::TempDir dir;
  const fs::path file = dir / "macro.bin";
  const std::vector<std::uint8_t> old_bytes = test::RandomBytes(856 * 2, 5);
  test::WriteBytes(file, old_bytes);
  // The third argument is consulted before the rename. Returning false stops the write there,
  // leaving a temporary behind.
  const Status s = WriteFileAtomically(file, test::RandomBytes(856, 6), [] { return false; });
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(test::ReadBytes(file), old_bytes);

  RemoveStaleTemporaries(file);  // the crash's leftovers go
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, FailedWriteIsReportedAndKeepsTheOldFile) {
  test::TempDir dir;
  const fs::path file = dir / "profile.bin";
  const std::vector<std::uint8_t> old_bytes = test::RandomBytes(100, 7);
  test::WriteBytes(file, old_bytes);
  Status s;
  {
    // A limit of 1000 bytes cannot hold the 59088-byte write, so it fails midway. The block ends
    // the limit before the checks run.
    FileSizeLimit limit(1000);
    s = WriteFileAtomically(file, test::RandomBytes(59088, 8));
  }
  EXPECT_FALSE(s.ok());
  // The error message names the file it failed to write.
  EXPECT_NE(s.error().find("profile.bin"), std::string::npos);
  EXPECT_EQ(test::ReadBytes(file), old_bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicWrite, UnwritableTargetIsReported) {
  test::TempDir dir;
  test::WriteBytes(dir / "blocker", {1});
  // A regular file named blocker sits where a folder is needed, so the path cannot be created and
  // the write must fail.
  EXPECT_FALSE(WriteFileAtomically(dir / "blocker" / "Data.bin", std::vector<std::uint8_t>{0}).ok());
}

TEST(ReadWholeFile, TellsMissingFromEmpty) {
  test::TempDir dir;
  // A missing file is a success with exists false, not an error, so callers can tell it apart from
  // an empty file.
  auto missing = ReadWholeFile(dir / "none");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->exists);
  test::WriteBytes(dir / "empty", {});
  auto empty = ReadWholeFile(dir / "empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->exists);
  EXPECT_TRUE(empty->bytes.empty());
}

TEST(StoreLocation, WritableFolderBesideTheProgramIsPortable) {
  test::TempDir dir;
  test::WriteText(dir / "Data.ini", "[Default]\n");
  // UserDirs holds the XDG data dir and then the home dir, as the expected paths show.
  const StoreLocation loc = ResolveStoreLocation(dir.path(), UserDirs{"/xdg", "/home/u"});
  EXPECT_EQ(loc.data_dir, dir / "Data");
  EXPECT_EQ(loc.ini_path, dir / "Data.ini");
  EXPECT_EQ(loc.template_path, dir / "Data" / "Default.pbin");

  test::TempDir installed;  // writable, but no Data.ini beside it: not portable
  EXPECT_EQ(ResolveStoreLocation(installed.path(), UserDirs{"/xdg", "/home/u"}).data_dir,
            std::filesystem::path("/xdg/mousewright/Data"));
}

TEST(StoreLocation, InstalledProgramKeepsTheStoreInTheUserDataDir) {
  const fs::path exe_dir = "/nonexistent-prefix/bin";
  EXPECT_EQ(ResolveStoreLocation(exe_dir, UserDirs{"/xdg", "/home/u"}).data_dir, fs::path("/xdg/mousewright/Data"));
  // With an empty XDG dir, the store falls back to .local/share under the home dir.
  const StoreLocation loc = ResolveStoreLocation(exe_dir, UserDirs{"", "/home/u"});
  EXPECT_EQ(loc.data_dir, fs::path("/home/u/.local/share/mousewright/Data"));
  EXPECT_EQ(loc.ini_path, fs::path("/nonexistent-prefix/bin/Data.ini"));  // none exists: the first candidate
}

}  // namespace
}  // namespace mw
