#pragma once
// One running program per user: a lock file decides who runs (two starts at the same moment
// cannot both win), a local socket carries the second start's "show yourself" request.
#include <QLocalServer>
#include <QLockFile>
#include <QString>
#include <functional>
#include <memory>

namespace mw::qt {

class SingleInstance {
 public:
  // The lock and socket live in `runtime_dir` (the user's runtime folder by default).
  explicit SingleInstance(QString runtime_dir = {});
  ~SingleInstance();

  // True when this process is the one that runs.
  bool Acquire();
  // From a second start: asks the running one to show itself. False when it did not answer.
  bool AskRunningToShow();
  void OnShowRequest(std::function<void()> handler) { on_show_ = std::move(handler); }

 private:
  QString server_name_;
  QLockFile lock_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> on_show_;
};

}  // namespace mw::qt
