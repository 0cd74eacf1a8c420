/*
 * Launches a program detached in a new session through posix_spawn, passing its path as the only
 * argument along with this process's environment.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace mw {

Status StartDetached(const std::filesystem::path& program) {
  // Checked first so that a missing or non-executable file is reported with errno's reason before
  // any spawn is tried.
  if (::access(program.c_str(), X_OK) != 0)
    return Error{program.string() + " cannot be run: " + std::strerror(errno)};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error{path + " could not be started: " + std::strerror(rc)};
  return {};
}

}  // namespace mw
