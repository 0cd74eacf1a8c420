/*
 * Watches the data folder and its parent through one non-blocking inotify descriptor. The parent
 * watch sees the folder's name appear, vanish or be renamed, and the folder watch sees the
 * database and its log change. Start opens the descriptor, watches the parent, then calls Arm to
 * watch the folder if it exists. Drain empties the queue, notes store changes, and when the folder
 * may have been swapped calls Arm again, which compares device and inode with the watched folder.
 */
#include "store/store_watch.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "store/store_db.h"

namespace mw {
namespace {

constexpr std::uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
constexpr std::uint32_t kFolderEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Reads errno, so it must be called straight after the failing call, before anything else can
// overwrite it.
Error Failed(const char* what, const std::filesystem::path& path) {
  return Error{std::string("the store folder cannot be watched (") + what + " " + path.string() + "): " + std::strerror(errno)};
}

// The database and its log; the shared-memory index changes on every read and is left out.
bool IsStoreFile(std::string_view name) {
  const std::string_view db = kStoreDatabaseFile;
  // The log's name is the database name plus "-wal"; the exact size check turns away "-shm" and
  // any longer name ending in "-wal".
  return name == db || (name.size() == db.size() + 4 && name.starts_with(db) && name.ends_with("-wal"));
}

}  // namespace

Result<StoreWatch> StoreWatch::Start(std::filesystem::path data_dir) {
  StoreWatch watch;
  watch.dir_ = std::move(data_dir);
  // "Data/" has an empty filename, which Drain could never match against parent events.
  if (!watch.dir_.has_filename()) watch.dir_ = watch.dir_.parent_path();  // "Data/" is "Data"
  watch.fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch.fd_ < 0) return Failed("inotify", watch.dir_);
  // A bare name has no parent part, so its parent is the working folder.
  const std::filesystem::path parent = watch.dir_.has_parent_path() ? watch.dir_.parent_path() : ".";
  watch.parent_wd_ = ::inotify_add_watch(watch.fd_, parent.c_str(), kParentEvents);
  if (watch.parent_wd_ < 0) return Failed("its parent", parent);
  if (auto armed = watch.Arm(); !armed) return Error{armed.error()};
  return watch;
}

StoreWatch::StoreWatch(StoreWatch&& other) noexcept { *this = std::move(other); }

StoreWatch& StoreWatch::operator=(StoreWatch&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  dir_ = std::move(other.dir_);
  fd_ = std::exchange(other.fd_, -1);
  // The moved-from object keeps fd -1, so its destructor closes nothing; the watch numbers belong
  // to the descriptor taken with them.
  parent_wd_ = other.parent_wd_;
  dir_wd_ = other.dir_wd_;
  dir_dev_ = other.dir_dev_;
  dir_ino_ = other.dir_ino_;
  return *this;
}

StoreWatch::~StoreWatch() {
  if (fd_ >= 0) ::close(fd_);
}

Result<bool> StoreWatch::Arm() {
  struct stat st {};
  const bool present = ::stat(dir_.c_str(), &st) == 0;
  // A missing folder or missing path component counts as absent, not as a failure.
  if (!present && errno != ENOENT && errno != ENOTDIR) return Failed("looking at", dir_);
  if (!present || !S_ISDIR(st.st_mode)) {
    const bool was_watched = dir_wd_ >= 0;
    if (was_watched) (void)::inotify_rm_watch(fd_, dir_wd_);  // gone already when it was deleted
    dir_wd_ = -1;
    return was_watched;
  }
  if (dir_wd_ >= 0 && st.st_dev == dir_dev_ && st.st_ino == dir_ino_) return false;
  if (dir_wd_ >= 0) (void)::inotify_rm_watch(fd_, dir_wd_);  // the folder moved away
  dir_wd_ = ::inotify_add_watch(fd_, dir_.c_str(), kFolderEvents);
  if (dir_wd_ < 0) return Failed("watching", dir_);
  dir_dev_ = st.st_dev;
  dir_ino_ = st.st_ino;
  return true;
}

Result<StoreWatch::Changes> StoreWatch::Drain() {
  Changes changes;
  bool folder_moved = false;
  // Aligned so events can be read in place; each is a header followed by len bytes of padded name.
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The queue is empty; zero bytes or any other error is a failure.
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) return Failed("reading the events of", dir_);
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
      // Events were lost, so assume the store changed and recheck the folder.
      if (event->mask & IN_Q_OVERFLOW) {
        changes.store = folder_moved = true;
      } else if (event->wd == parent_wd_) {
        if (name == dir_.filename().native()) folder_moved = true;
      } else if (event->wd == dir_wd_) {
        // IN_IGNORED arrives once the kernel drops the watch, as when the folder is deleted.
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) folder_moved = true;
        if (IsStoreFile(name)) changes.store = true;
      }
    }
  }
  if (folder_moved) {
    auto replaced = Arm();
    if (!replaced) return Error{replaced.error()};
    if (*replaced) changes.store = changes.replaced = true;
  }
  return changes;
}

}  // namespace mw
