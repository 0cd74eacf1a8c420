#pragma once
// The core's undo and redo: each change made through the core is a step that keeps what it
// changed as it was before and after. Undoing makes the store what it was before, inside one
// transaction on the store as it is then, and only where it is still what the step left: a
// change another program made meanwhile to the same records is never undone blindly (the step
// is refused and stays). The core's own; front ends call AppCore::Undo and Redo.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "config/records.h"
#include "config/result.h"
#include "store/config_store.h"

namespace mw {

// What a change may touch, taken before and after it.
struct StoreSnapshot {
  enum class Scope {
    kOneProfile,  // one profile's record (settings and buttons), by its row
    kCurrent,     // which profile is current, by its row
    kLists,       // whole lists (`lists`: profile, macro and gun bits), the current profile with the profiles
  };
  Scope scope = Scope::kOneProfile;
  unsigned lists = 0;
  std::int64_t profile_id = 0;  // kOneProfile: its row; kCurrent: the current one's row
  std::unique_ptr<ProfileRecord> profile;
  RecordList<ProfileRecord> profiles;
  int current = 0;
  RecordList<MacroRecord> macros;
  RecordList<GunRecord> guns;

  std::size_t Bytes() const;
};

class History {
 public:
  // At most this many steps are kept, and no more memory than `budget` bytes (the oldest go).
  explicit History(std::size_t max_steps = 100, std::size_t budget = 64u << 20)
      : max_steps_(max_steps), budget_(budget) {}

  // Of the store in memory, under its lock. `profile`: the profile a kOneProfile change edits.
  static StoreSnapshot OneProfile(const ConfigStore& store, int profile);
  static StoreSnapshot Current(const ConfigStore& store);
  static StoreSnapshot Lists(const ConfigStore& store, unsigned lists);
  // The same part of the store as `before` took, as it is now (a profile found by its row).
  static StoreSnapshot Again(const ConfigStore& store, const StoreSnapshot& before);

  // A change made: kept as a step when it changed anything; what was undone can no longer be
  // redone.
  void Record(StoreSnapshot before, StoreSnapshot after);

  void Clear() {
    undo_.clear();
    redo_.clear();
  }
  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }
  // What Undo would take back now: each recorded change has a number of its own (0: none).
  std::uint64_t NextUndo() const { return undo_.empty() ? 0 : undo_.back().number; }
  // One transaction on the store (saved at once). An error says why nothing changed: nothing
  // to undo, another program changed the same records since, or the save failed.
  Status Undo(ConfigStore& store);
  Status Redo(ConfigStore& store);

 private:
  struct Step {
    StoreSnapshot before, after;
    std::uint64_t number = 0;
  };
  Status Move(ConfigStore& store, bool undo);
  void Trim();

  std::size_t max_steps_, budget_;
  std::deque<Step> undo_, redo_;
  std::uint64_t recorded_ = 0;
};

}  // namespace mw
