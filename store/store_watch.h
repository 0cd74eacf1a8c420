#pragma once
// Tells, without polling, when another program may have changed the store: the database or
// its write-ahead log written, created, renamed or removed in the data folder, or the folder
// itself removed, moved away or put back under its name (then the new folder is watched).
// Linux inotify; it only looks and never creates anything.
#include <sys/types.h>

#include <filesystem>

#include "config/result.h"

namespace mw {

class StoreWatch {
 public:
  struct Changes {
    bool store = false;     // the store may have changed: read it
    bool replaced = false;  // the folder went away, came back or another took its place
  };

  // Watches `data_dir`, which need not exist yet; its parent folder must.
  static Result<StoreWatch> Start(std::filesystem::path data_dir);
  StoreWatch(StoreWatch&& other) noexcept;
  StoreWatch& operator=(StoreWatch&& other) noexcept;
  StoreWatch(const StoreWatch&) = delete;
  StoreWatch& operator=(const StoreWatch&) = delete;
  ~StoreWatch();

  // Readable when events wait; then call Drain. Non-blocking.
  int fd() const { return fd_; }
  // Reads every event waiting and watches the folder now under the name when it changed.
  Result<Changes> Drain();

 private:
  StoreWatch() = default;
  // Watches the folder now under the name (none while there is none); true when that is
  // another folder than the one watched before, or none where there was one.
  Result<bool> Arm();

  std::filesystem::path dir_;
  int fd_ = -1;
  int parent_wd_ = -1;
  int dir_wd_ = -1;
  dev_t dir_dev_ = 0;
  ino_t dir_ino_ = 0;
};

}  // namespace mw
