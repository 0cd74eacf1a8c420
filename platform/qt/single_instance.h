#pragma once
// One running program per user: an flock on a lock file decides who runs (two starts at the
// same moment cannot both win, and a lock whose process died is free again at once), a Unix
// socket carries the second start's "show yourself" request, with the activation token its
// launcher gave it (a Wayland compositor raises a window only for a token it issued). Both live in a folder only this
// user can enter: $XDG_RUNTIME_DIR/mousewright, else the user's cache folder; never /tmp.
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

namespace mw::qt {

class SingleInstance {
 public:
  // The lock and socket live in `folder` (default: the private folder described above).
  explicit SingleInstance(QString folder = {});
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  enum class Outcome { kThisRuns, kAnotherRuns, kRefused };
  // kRefused when the folder cannot be made private (see error()).
  Outcome Acquire();
  QString error() const { return error_; }
  // From a second start: asks the running one to show itself, passing on `token` (empty: none).
  // False when it did not answer.
  bool AskRunningToShow(const QString& token = {});
  // The handler gets the token passed on, or an empty one (none, or not a token).
  void OnShowRequest(std::function<void(const QString& token)> handler) { on_show_ = std::move(handler); }

  // The default folder, from the environment and the user database.
  static QString DefaultFolder();

 private:
  QString folder_;
  QString error_;
  void Listen(const QString& path);
  void AcceptConnections();
  void ReadRequest(int fd);

  int lock_fd_ = -1;
  int server_fd_ = -1;
  std::unique_ptr<QSocketNotifier> server_notifier_;
  std::map<int, std::unique_ptr<QSocketNotifier>> connections_;  // fd -> its notifier
  std::function<void(const QString& token)> on_show_;
};

}  // namespace mw::qt
