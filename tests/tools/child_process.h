#pragma once
// A child process for the desktop tests: a server, a window or `mwctl follow`, with its
// standard output read line by line.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mw::test {

// In a forked child: runs `argv` (argv[0] looked up in PATH), or ends with 127.
[[noreturn]] inline void ExecOrExit(std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

struct ChildOptions {
  std::optional<uid_t> uid;  // runs as this user (and `gid`) when the test runs as root
  gid_t gid = 0;
  std::string errors_to;     // a file for its standard error; empty: the test's own
};

class Child {
 public:
  using Options = ChildOptions;

  // `argv[0]` is looked up in PATH; `env` entries are set over the test's environment, a name
  // without `=` is removed from it.
  Child(std::vector<std::string> argv, std::vector<std::string> env, Options options = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      if (!options.errors_to.empty()) {
        const int err = ::open(options.errors_to.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (err >= 0) ::dup2(err, 2);
      }
      for (const std::string& e : env) {
        if (e.find('=') == std::string::npos)
          ::unsetenv(e.c_str());
        else
          ::putenv(const_cast<char*>(e.c_str()));
      }
      if (options.uid && ::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(options.gid) != 0 || ::setuid(*options.uid) != 0))
        ::_exit(126);
      ExecOrExit(argv);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line, or none when none came within `wait`.
  std::optional<std::string> Line(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // The next line that starts with `prefix`, skipping others.
  std::optional<std::string> LineStarting(const std::string& prefix, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (auto line = Line(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())))
      if (line->starts_with(prefix)) return line;
    return std::nullopt;
  }
  // Its exit status once it ended, -1 when it did not end within `wait`.
  int Wait(std::chrono::milliseconds wait) {
    if (pid_ <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Its exit status after SIGTERM, -1 when it did not end within `wait`.
  int Terminate(std::chrono::milliseconds wait) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    return Wait(wait);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

// A server that says on a pipe where it listens once it is ready (Xvfb -displayfd, dbus-daemon
// --print-address): "{fd}" in `argv` becomes the pipe's descriptor. The pipe stays open while
// it runs, since such a server ends when a write to it fails; it is stopped with SIGTERM.
class AnnouncingServer {
 public:
  explicit AnnouncingServer(std::vector<std::string> argv) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(out[0]);
      for (std::string& a : argv)
        if (const auto at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(out[1]));
      ExecOrExit(argv);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~AnnouncingServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  AnnouncingServer(const AnnouncingServer&) = delete;
  AnnouncingServer& operator=(const AnnouncingServer&) = delete;

  // What it said, up to the end of its line; none when it said nothing within `wait`.
  std::optional<std::string> Line(std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    std::string line;
    while (pid_ > 0 && fd_ >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      char c = 0;
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 || ::read(fd_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

}  // namespace mw::test
