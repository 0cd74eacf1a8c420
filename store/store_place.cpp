/*
 * Checks and prepares the folder that holds the store before the database is used. The folder, and
 * each store file in it, must be the right kind, belong to the effective user and be closed to
 * writes by group and others; links are followed to their canonical targets. CheckStorePlace
 * gathers lstat or stat results, resolves links through LinkTarget and lets CheckOwn judge them.
 * CreateStoreFolder makes the missing parts of the path with mode 0700, then runs the same check.
 * StoreWriteProblem returns, as text for the user, why the folder or its database cannot be
 * written, or an empty string when they can.
 */
#include "store/store_place.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mw {
namespace fs = std::filesystem;
namespace {

// A missing account entry or an empty name falls back to the number, e.g. "uid 1001".
std::string UserName(uid_t uid) {
  const struct passwd* pw = ::getpwuid(uid);
  if (pw && pw->pw_name && pw->pw_name[0]) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
  char text[8];
  // Only permission and special bits are kept, as four octal digits: a regular file's 0100644
  // shows as "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string KindText(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISLNK(mode)) return "a link";
  return "an unknown kind of file";
}

// The place must be the expected kind, owned by this process's effective user and closed to
// writes by group and others. `subject` names it in the message; `target` is what the fix acts on.
Status CheckOwn(const std::string& subject, const fs::path& target, const struct stat& st, bool want_dir) {
  // The kind is checked before the owner, so a folder where a file should be is reported as such.
  if (want_dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return Error{subject + " is " + KindText(st.st_mode) + ", not " + (want_dir ? "a folder" : "a regular file") +
                 "; move it out of the way, or use another folder (mwctl --dir DIR)"};
  const uid_t me = ::geteuid();
  if (st.st_uid != me)
    return Error{subject + " belongs to " + UserName(st.st_uid) + " (mode " + ModeText(st.st_mode) + "), not to you (" +
                 UserName(me) + "); the store is kept only in your own files: use a folder of your own (mwctl --dir "
                 "DIR), or, if it is meant to be yours, run chown " + UserName(me) + " " + target.string()};
  // Only write bits matter: 0644 passes, while 0664 or 0646 is refused.
  if (st.st_mode & (S_IWGRP | S_IWOTH))
    return Error{subject + " can be changed by other users (owner " + UserName(st.st_uid) + ", mode " +
                 ModeText(st.st_mode) + "); run chmod go-w " + target.string()};
  return {};
}

// Resolves a link in the store's place; a link that leads nowhere is refused, since writing
// through it would create a file wherever it points.
Result<fs::path> LinkTarget(const std::string& subject, const fs::path& link) {
  std::error_code ec;
  // canonical resolves the whole chain of links and fails when the final target does not exist,
  // which is how a dangling link is refused.
  const fs::path target = fs::canonical(link, ec);
  if (!ec) return target;
  std::error_code read_ec;
  // read_symlink serves only the message; when it fails too, the message says "a place".
  const fs::path points_to = fs::read_symlink(link, read_ec);
  return Error{subject + " is a link to " + (read_ec ? std::string("a place") : points_to.string()) +
               " that cannot be followed (" + ec.message() + "); remove the link, or use another folder "
               "(mwctl --dir DIR)"};
}

Status CheckStoreFile(const fs::path& file) {
  const std::string subject = "the store file " + file.string();
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    // A file not there yet passes: it is created inside the folder that was already checked.
    if (errno == ENOENT) return {};
    return Error{"cannot examine " + subject + ": " + std::strerror(errno)};
  }
  // A file that is not a link is judged by its own lstat result.
  if (!S_ISLNK(st.st_mode)) return CheckOwn(subject, file, st, false);

  Result<fs::path> target = LinkTarget(subject, file);
  if (!target) return Error{target.error()};
  const std::string linked = subject + " (a link to " + target->string() + ")";
  // The target's stat result replaces the link's in `st`.
  if (::stat(target->c_str(), &st) != 0) return Error{"cannot examine " + linked + ": " + std::strerror(errno)};
  if (Status own = CheckOwn(linked, *target, st, false); !own) return own;
  // The target's folder decides who can swap the file for another.
  const fs::path folder = target->parent_path();
  if (::stat(folder.c_str(), &st) != 0) return Error{"cannot examine the folder " + folder.string() + ": " + std::strerror(errno)};
  return CheckOwn("the folder " + folder.string() + " holding the target of " + subject, folder, st, true);
}

bool CanWrite(const fs::path& p, int& error) {
  // AT_EACCESS tests with the effective ids, the same user CheckOwn compares against; errno is
  // kept for WriteProblem.
  if (::faccessat(AT_FDCWD, p.c_str(), W_OK, AT_EACCESS) == 0) return true;
  error = errno;
  return false;
}

// Why `p` (which exists) cannot be written, and what to do about it.
std::string WriteProblem(const std::string& subject, const fs::path& p, int error) {
  const std::string elsewhere = "use another folder (mwctl --dir DIR)";
  if (error == EROFS) return subject + " is on a read-only file system: remount it read-write, or " + elsewhere;
  struct stat st {};
  // Only EACCES with a stat result gets the owner and mode; any other error is reported with its
  // own text.
  if (error != EACCES || ::stat(p.c_str(), &st) != 0)
    return subject + " cannot be written (" + std::strerror(error) + "); " + elsewhere;
  const std::string mode = " (owner " + UserName(st.st_uid) + ", mode " + ModeText(st.st_mode) + ")";
  // When another user owns it, chmod would not help, so only another folder is offered.
  if (st.st_uid != ::geteuid()) return subject + " is read-only for you" + mode + ": " + elsewhere;
  return subject + " is read-only" + mode + ": run chmod u+w " + p.string() + ", or " + elsewhere;
}

}  // namespace

Status CheckStorePlace(const fs::path& data_dir) {
  const std::string subject = "the store folder " + data_dir.string();
  struct stat st {};
  if (::lstat(data_dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};  // made later, with mode 0700
    return Error{"cannot examine " + subject + ": " + std::strerror(errno)};
  }
  fs::path folder = data_dir;
  std::string shown = subject;
  // For a linked folder, every later check acts on its canonical target, and messages name both
  // the link and the target.
  if (S_ISLNK(st.st_mode)) {
    Result<fs::path> target = LinkTarget(subject, data_dir);
    if (!target) return Error{target.error()};
    folder = *target;
    shown = subject + " (a link to " + folder.string() + ")";
    if (::stat(folder.c_str(), &st) != 0) return Error{"cannot examine " + shown + ": " + std::strerror(errno)};
  }
  if (Status own = CheckOwn(shown, folder, st, true); !own) return own;
  // The first store file that fails stops the check and its error is returned.
  for (const char* name : kStoreFileNames)
    if (Status file = CheckStoreFile(folder / name); !file) return file;
  return {};
}

Status CreateStoreFolder(const fs::path& data_dir) {
  std::error_code ec;
  // Making the path absolute lets the walk below start at the root and visit every folder above
  // the store.
  const fs::path absolute = fs::absolute(data_dir, ec);
  if (ec) return Error{"cannot make the store folder " + data_dir.string() + ": " + ec.message()};
  fs::path current;
  std::string unsafe;  // an existing folder above that another user could rename or replace
  // Iterating the path yields the root and then each name, so `current` grows one level at a time,
  // e.g. /, /home, /home/u, /home/u/store.
  for (const fs::path& part : absolute) {
    current /= part;
    struct stat st {};
    if (::stat(current.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        return Error{"cannot make the store folder " + data_dir.string() + ": " + current.string() + " is " +
                     KindText(st.st_mode) + ", not a folder"};
      // A folder owned by someone else, writable by anyone and without the sticky bit is
      // remembered; /tmp with mode 1777 is not. Once set, `unsafe` stays for the rest of the walk.
      if (st.st_uid != ::geteuid() && (st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
        unsafe = current.string() + " (owner " + UserName(st.st_uid) + ", mode " + ModeText(st.st_mode) + ")";
      continue;
    }
    if (errno != ENOENT)
      return Error{"cannot make the store folder " + data_dir.string() + ": " + current.string() + ": " + std::strerror(errno)};
    // Refused only when a folder has to be made below such a place; a path that exists whole is
    // left to CheckStorePlace.
    if (!unsafe.empty())
      return Error{"will not make the store folder " + data_dir.string() + " inside " + unsafe +
                   ", which any user can change; use a folder of your own (mwctl --dir DIR)"};
    // EEXIST on a folder means another process made it after the stat, which is accepted.
    if (::mkdir(current.c_str(), 0700) != 0 && !(errno == EEXIST && fs::is_directory(current, ec)))
      return Error{"cannot make the store folder " + data_dir.string() + ": " + current.string() + ": " + std::strerror(errno)};
  }
  // The finished path, whether made or found, must meet the same rules as an existing store.
  return CheckStorePlace(data_dir);
}

std::string StoreWriteProblem(const fs::path& data_dir) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(data_dir, ec);
  const std::string subject = "the folder " + data_dir.string();
  struct stat st {};
  int error = 0;
  // stat follows links, so a linked folder is judged by its target.
  if (::stat(data_dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return subject + " is " + KindText(st.st_mode) + ", not a folder; move it out of the way, or use another folder (mwctl --dir DIR)";
    if (!CanWrite(data_dir, error)) return WriteProblem(subject, data_dir, error);
    const fs::path database = data_dir / "mousewright.db";
    // A database file that does not exist yet needs nothing beyond a writable folder.
    if (::stat(database.c_str(), &st) == 0 && !CanWrite(database, error))
      return WriteProblem("the store file " + database.string(), database, error);
    return {};
  }
  if (errno != ENOENT || ec) return subject + " cannot be reached (" + std::strerror(errno) + "); use another folder (mwctl --dir DIR)";
  // Missing: it is made in the nearest folder that exists.
  fs::path parent = absolute.parent_path();
  while (::stat(parent.c_str(), &st) != 0 && parent != parent.parent_path()) parent = parent.parent_path();
  const std::string where = subject + " does not exist and cannot be made: " + parent.string();
  if (!S_ISDIR(st.st_mode)) return where + " is " + KindText(st.st_mode) + ", not a folder; use another folder (mwctl --dir DIR)";
  // That folder must be writable, since the missing folders would be made inside it.
  if (!CanWrite(parent, error)) return WriteProblem(where, parent, error);
  return {};
}

}  // namespace mw
