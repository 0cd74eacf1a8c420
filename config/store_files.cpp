/*
 * Wraps POSIX file calls in Status results for the store. Saves write a temporary file created
 * beside the target and rename it over the target. Reads open without blocking, check type and
 * size with fstat, then read exactly that many bytes. FileDescriptor closes each opened descriptor
 * on every return path, and SystemError adds the strerror text of a captured errno.
 * RemoveStaleTemporaries matches the same TempPrefix names that WriteFileAtomically creates.
 */
#include "config/store_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace mw {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTempMarker = ".tmp-";

// For Data.bin the prefix is ".Data.bin.tmp-"; mkstemp fills the six X's appended to it, which is
// why RemoveStaleTemporaries wants exactly six more characters.
std::string TempPrefix(const fs::path& path) {
  std::string prefix(1, '.');
  prefix += path.filename().string();
  prefix += kTempMarker;
  return prefix;
}

Error SystemError(const std::string& what, const fs::path& path, int err) {
  return Error{what + " " + path.string() + ": " + std::strerror(err)};
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Marks the descriptor closed even when close fails, so the destructor never closes it again,
  // and returns close's result so a failed close can be reported.
  int Close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// write may take fewer bytes than asked, so the loop resumes after each partial write; EINTR
// retries, any other error returns false with errno left for the caller.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

Status SyncDirectory(const fs::path& dir) {
  FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return SystemError("cannot open folder", dir, errno);
  if (::fsync(fd.get()) != 0) return SystemError("cannot sync folder", dir, errno);
  return {};
}

}  // namespace

Status EnsureDirectory(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) return Error{"cannot create folder " + dir.string() + ": " + ec.message()};
  return {};
}

Status SyncFolder(const fs::path& dir) { return SyncDirectory(dir); }

Status SyncFile(const fs::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return SystemError("cannot open", path, errno);
  if (::fsync(fd.get()) != 0) return SystemError("cannot sync", path, errno);
  return {};
}

Status WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                           const BeforeReplaceHook& before_replace, bool sync_folder) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (Status made = EnsureDirectory(dir); !made) return made;

  // Creating the temporary in the target's own folder keeps the rename on one filesystem.
  std::string temp = (dir / (TempPrefix(path) + "XXXXXX")).string();
  FileDescriptor fd(::mkstemp(temp.data()));
  if (!fd.valid()) return SystemError("cannot create a temporary file for", path, errno);

  // Every failure before the rename goes through here: errno is copied first because close and
  // unlink can change it, then the partial temporary is deleted and the old file stays as it was.
  auto fail = [&](const char* what) {
    const int err = errno;
    fd.Close();
    ::unlink(temp.c_str());
    return SystemError(what, path, err);
  };

  struct stat old_stat {};
  // The owner can always read back what was saved, whatever mode the old file had.
  const mode_t mode = (::stat(path.c_str(), &old_stat) == 0 ? (old_stat.st_mode & 07777) : 0644) | S_IRUSR | S_IWUSR;
  if (::fchmod(fd.get(), mode) != 0) return fail("cannot set permissions of");
  if (!WriteAll(fd.get(), bytes)) return fail("cannot write");
  // The data must be on disk before the rename can make the new name point at it.
  if (::fdatasync(fd.get()) != 0) return fail("cannot flush");
  if (fd.Close() != 0) return fail("cannot close");

  // An abandoned save leaves its temporary in place, as a crash would, for RemoveStaleTemporaries
  // to find.
  if (before_replace && !before_replace()) return Error{"save of " + path.string() + " was interrupted"};

  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return SystemError("cannot replace", path, err);
  }
  return sync_folder ? SyncDirectory(dir) : Status{};
}

Status WriteExportFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link at the path is seen as a link and refused.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error{path.string() + " is a folder; nothing was written"};
    if (!S_ISREG(st.st_mode))
      return Error{path.string() + " is not a regular file (" +
                   (S_ISLNK(st.st_mode) ? "a symbolic link" : S_ISFIFO(st.st_mode) ? "a FIFO" : "a device or socket") +
                   "); nothing was written"};
  } else if (errno != ENOENT) {
    return SystemError("cannot look at", path, errno);
  }
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Error{"there is no folder " + dir.string() + "; nothing was written"};
  return WriteFileAtomically(path, bytes);
}

namespace {

// Opens a file for reading without waiting (a FIFO with no writer would block an ordinary
// open) and refuses anything but a regular file within `limit` bytes. Fills `size`; -1 for
// a missing file.
Result<int> OpenRegular(const fs::path& path, std::uintmax_t limit, std::uintmax_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // -1 marks a missing file, which ReadFileInto turns into nullopt rather than an error.
  if (fd < 0 && errno == ENOENT) return -1;
  if (fd < 0) return SystemError("cannot open", path, errno);
  FileDescriptor guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SystemError("cannot read", path, errno);
  if (!S_ISREG(st.st_mode)) return Error{path.string() + " is not a regular file" +
                                          (S_ISDIR(st.st_mode) ? " but a folder" : S_ISFIFO(st.st_mode) ? " but a pipe" : "")};
  size = static_cast<std::uintmax_t>(st.st_size);
  if (size > limit)
    return Error{path.string() + " is " + std::to_string(size) + " bytes, more than the " + std::to_string(limit) +
                 " such a file may have; it was not read"};
  // Reads from here on may wait for the disk, as reads of a regular file do.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // The duplicate outlives guard, which closes the original on return; the caller owns it.
  return ::dup(guard.get());
}

Status ReadExactly(int fd, const fs::path& path, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    const ssize_t n = ::read(fd, into.data(), into.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SystemError("cannot read", path, errno);
    // Zero bytes before the size fstat gave means the file shrank meanwhile; that is an error
    // rather than short data.
    if (n == 0) return Error{"cannot read " + path.string() + ": it shrank while being read"};
    into = into.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<FileContent> ReadWholeFile(const fs::path& path, std::uintmax_t limit) {
  FileContent content;
  // The vector is sized to the whole file, so ReadExactly fills every byte of it.
  auto size = ReadFileInto(path, limit, [&](std::uintmax_t n) {
    content.bytes.resize(static_cast<std::size_t>(n));
    return std::span<std::uint8_t>(content.bytes);
  });
  if (!size) return Error{size.error()};
  content.exists = size->has_value();
  return content;
}

Result<std::optional<std::uintmax_t>> ReadFileInto(const fs::path& path, std::uintmax_t limit, const RoomForFile& room) {
  std::uintmax_t size = 0;
  auto opened = OpenRegular(path, limit, size);
  if (!opened) return Error{opened.error()};
  if (*opened < 0) return std::optional<std::uintmax_t>{};
  FileDescriptor fd(*opened);
  // The span room returns sets how much is read; a span shorter than size reads only the leading
  // bytes.
  if (Status read = ReadExactly(fd.get(), path, room(size)); !read) return Error{read.error()};
  return std::optional<std::uintmax_t>{size};
}

void RemoveStaleTemporaries(const fs::path& path) {
  std::error_code ec;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string prefix = TempPrefix(path);
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Opening the folder and each removal report into ec, which is not checked.
    if (name.starts_with(prefix) && name.size() == prefix.size() + 6) fs::remove(entry.path(), ec);
  }
}

}  // namespace mw
