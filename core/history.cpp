#include "core/history.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>
#include <unordered_map>
#include <utility>

namespace mw {
namespace {

template <class Rec>
bool SameBytes(const Rec& a, const Rec& b) {
  return std::memcmp(&a, &b, sizeof(Rec)) == 0;
}

template <class Rec>
bool SameList(const RecordList<Rec>& a, const RecordList<Rec>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameBytes(a[i], b[i])) return false;
  return true;
}

// `wanted` put in place of `now`: a record keeps its row when that row is still in the list,
// one whose row is gone becomes a new row.
template <class Rec>
void Restore(RecordList<Rec>& now, const RecordList<Rec>& wanted) {
  RecordList<Rec> next;
  next.reserve(wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    const std::int64_t id = wanted.id(i);
    next.Append(wanted[i], now.PositionOf(id) >= 0 ? id : 0);
  }
  now = std::move(next);
}

std::int64_t CurrentId(const ConfigStore& s) {
  const int current = s.current_profile();
  return current >= 0 && static_cast<std::size_t>(current) < s.profiles.size() ? s.ProfileId(current) : 0;
}

bool SameSnapshot(const StoreSnapshot& a, const StoreSnapshot& b) {
  switch (a.scope) {
    case StoreSnapshot::Scope::kOneProfile: return a.profile_id == b.profile_id && SameBytes(*a.profile, *b.profile);
    case StoreSnapshot::Scope::kCurrent: return a.profile_id == b.profile_id;
    case StoreSnapshot::Scope::kLists:
      return a.current == b.current && SameList(a.profiles, b.profiles) && SameList(a.macros, b.macros) &&
             SameList(a.guns, b.guns);
  }
  return true;
}

struct IdMap {
  std::unordered_map<std::int64_t, std::int64_t> profiles, macros, guns;
};

// The ids that changed between a list as it was put back and as it is stored now (same order).
template <class Rec>
void Renumbered(const RecordList<Rec>& was, const RecordList<Rec>& now, std::unordered_map<std::int64_t, std::int64_t>& map) {
  if (was.size() != now.size()) return;
  for (std::size_t i = 0; i < was.size(); ++i)
    if (was.id(i) != 0 && was.id(i) != now.id(i)) map[was.id(i)] = now.id(i);
}

template <class Rec>
void Renumber(RecordList<Rec>& list, const std::unordered_map<std::int64_t, std::int64_t>& map) {
  if (map.empty()) return;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (const auto found = map.find(list.id(i)); found != map.end()) list.set_id(i, found->second);
}

void Renumber(StoreSnapshot& s, const IdMap& map) {
  if (const auto found = map.profiles.find(s.profile_id); found != map.profiles.end()) s.profile_id = found->second;
  Renumber(s.profiles, map.profiles);
  Renumber(s.macros, map.macros);
  Renumber(s.guns, map.guns);
}

// A profile's record as the parts a step takes back whole: each setting, each button's binding.
// A part another program changed since is never mixed with the step's.
struct Unit {
  std::size_t offset, size;
};

const std::vector<Unit>& ProfileUnits() {
  static const std::vector<Unit> units = [] {
    std::vector<Unit> out;
    const ProfileRecord probe{};
    const auto* base = reinterpret_cast<const unsigned char*>(&probe);
    ProfileRecord::Fields(probe, [&](const auto& field) {
      using Field = std::decay_t<decltype(field)>;
      const auto offset = static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&field) - base);
      if constexpr (std::is_same_v<Field, decltype(probe.buttons)>) {
        for (std::size_t i = 0; i < field.size(); ++i) out.push_back({offset + i * sizeof(ButtonBinding), sizeof(ButtonBinding)});
      } else {
        out.push_back({offset, sizeof(Field)});
      }
    });
    std::size_t covered = 0;
    for (const Unit& u : out) covered += u.size;
    assert(covered == sizeof(ProfileRecord) && "every byte of a profile belongs to one part");
    (void)covered;
    return out;
  }();
  return units;
}

}  // namespace

std::size_t StoreSnapshot::Bytes() const {
  return (profile ? sizeof(ProfileRecord) : 0) + profiles.size() * sizeof(ProfileRecord) +
         macros.size() * sizeof(MacroRecord) + guns.size() * sizeof(GunRecord);
}

StoreSnapshot History::OneProfile(const ConfigStore& store, int profile) {
  std::lock_guard lock(store.mutex());
  StoreSnapshot s;
  s.scope = StoreSnapshot::Scope::kOneProfile;
  if (profile < 0 || static_cast<std::size_t>(profile) >= store.profiles.size()) return Lists(store, kProfilesFileBit);
  s.profile_id = store.ProfileId(profile);
  if (s.profile_id <= 0) return Lists(store, kProfilesFileBit);  // not stored yet: found by no row
  s.profile = std::make_unique<ProfileRecord>(store.profiles[static_cast<std::size_t>(profile)]);
  return s;
}

StoreSnapshot History::Current(const ConfigStore& store) {
  std::lock_guard lock(store.mutex());
  StoreSnapshot s;
  s.scope = StoreSnapshot::Scope::kCurrent;
  s.profile_id = CurrentId(store);
  return s;
}

StoreSnapshot History::Lists(const ConfigStore& store, unsigned lists) {
  std::lock_guard lock(store.mutex());
  StoreSnapshot s;
  s.scope = StoreSnapshot::Scope::kLists;
  s.lists = lists | kProfilesFileBit;  // library changes reach the bindings that play the items
  s.profiles = store.profiles;
  s.current = store.current_profile();
  if (lists & kMacrosFileBit) s.macros = store.macros;
  if (lists & kGunsFileBit) s.guns = store.guns;
  return s;
}

StoreSnapshot History::Again(const ConfigStore& store, const StoreSnapshot& before) {
  switch (before.scope) {
    case StoreSnapshot::Scope::kOneProfile: {
      std::lock_guard lock(store.mutex());
      StoreSnapshot s;
      s.scope = StoreSnapshot::Scope::kOneProfile;
      s.profile_id = before.profile_id;
      const int at = store.ProfilePosition(before.profile_id);
      if (at < 0) return s;  // gone: no record, nothing to keep
      s.profile = std::make_unique<ProfileRecord>(store.profiles[static_cast<std::size_t>(at)]);
      return s;
    }
    case StoreSnapshot::Scope::kCurrent: return Current(store);
    case StoreSnapshot::Scope::kLists: return Lists(store, before.lists);
  }
  return {};
}

void History::Record(StoreSnapshot before, StoreSnapshot after) {
  if (before.scope != after.scope) return;
  if (before.scope == StoreSnapshot::Scope::kOneProfile && (!before.profile || !after.profile)) return;
  if (SameSnapshot(before, after)) return;
  // The same profile or list edited again is a new step all the same: each can be taken back.
  undo_.push_back({std::move(before), std::move(after), ++recorded_});
  redo_.clear();
  Trim();
}

void History::Trim() {
  std::size_t bytes = 0;
  for (const Step& s : undo_) bytes += s.before.Bytes() + s.after.Bytes();
  while (undo_.size() > 1 && (undo_.size() > max_steps_ || bytes > budget_)) {
    bytes -= undo_.front().before.Bytes() + undo_.front().after.Bytes();
    undo_.pop_front();
  }
}

Status History::Undo(ConfigStore& store) { return Move(store, true); }
Status History::Redo(ConfigStore& store) { return Move(store, false); }

Status History::Move(ConfigStore& store, bool undo) {
  std::deque<Step>& from = undo ? undo_ : redo_;
  std::deque<Step>& to = undo ? redo_ : undo_;
  if (from.empty()) return Error{undo ? "there is nothing to undo" : "there is nothing to redo"};
  Step& step = from.back();
  const StoreSnapshot& was = undo ? step.after : step.before;   // what the step left
  const StoreSnapshot& back = undo ? step.before : step.after;  // what it is to become
  Status refused;
  // The front end says that nothing was undone (or redone); this says why.
  const Error changed_since{"another program changed this since"};
  const unsigned files = was.scope == StoreSnapshot::Scope::kLists ? was.lists | kAppStateFileBit
                         : was.scope == StoreSnapshot::Scope::kCurrent ? kAppStateFileBit
                                                                        : kProfilesFileBit;
  Status saved = store.Commit(files, [&](ConfigStore& s) {
    switch (was.scope) {
      case StoreSnapshot::Scope::kOneProfile: {
        // Only the bytes the step changed go back, and only where they are still as it left
        // them: another program's change to other settings of the profile stays.
        const int at = s.ProfilePosition(was.profile_id);
        if (at < 0) return void(refused = Error{"the profile was deleted since"});
        auto* now = reinterpret_cast<unsigned char*>(&s.profiles[static_cast<std::size_t>(at)]);
        const auto* left = reinterpret_cast<const unsigned char*>(was.profile.get());
        const auto* wanted = reinterpret_cast<const unsigned char*>(back.profile.get());
        const auto differs = [](const unsigned char* a, const unsigned char* b, const Unit& u) {
          return std::memcmp(a + u.offset, b + u.offset, u.size) != 0;
        };
        for (const Unit& u : ProfileUnits())
          if (differs(left, wanted, u) && differs(now, left, u))
            return void(refused = changed_since);
        for (const Unit& u : ProfileUnits())
          if (differs(left, wanted, u)) std::memcpy(now + u.offset, wanted + u.offset, u.size);
        return;
      }
      case StoreSnapshot::Scope::kCurrent: {
        if (CurrentId(s) != was.profile_id) return void(refused = changed_since);
        const int at = s.ProfilePosition(back.profile_id);
        if (at < 0) return void(refused = Error{"the profile was deleted since"});
        s.SelectProfile(at);
        return;
      }
      case StoreSnapshot::Scope::kLists: {
        const bool macros = was.lists & kMacrosFileBit, guns = was.lists & kGunsFileBit;
        if (!SameList(s.profiles, was.profiles) || (macros && !SameList(s.macros, was.macros)) ||
            (guns && !SameList(s.guns, was.guns)))
          return void(refused = changed_since);
        // The current profile goes back with the lists unless another program chose another.
        const bool current_kept = s.current_profile() == was.current;
        Restore(s.profiles, back.profiles);
        if (macros) Restore(s.macros, back.macros);
        if (guns) Restore(s.guns, back.guns);
        if (current_kept || s.current_profile() >= static_cast<int>(s.profiles.size()))
          s.app_state.current_profile = std::min(back.current, static_cast<int>(s.profiles.size()) - 1);
        return;
      }
    }
  });
  if (!saved) return saved;
  if (!refused) return refused;
  // Rows re-made for records that had gone have new ids: the step keeps the ones they have now,
  // and so do the steps still to be taken the same way, which found those records by the old.
  IdMap moved;
  if (back.scope == StoreSnapshot::Scope::kLists) {
    StoreSnapshot now = Lists(store, back.lists);
    Renumbered(back.profiles, now.profiles, moved.profiles);
    Renumbered(back.macros, now.macros, moved.macros);
    Renumbered(back.guns, now.guns, moved.guns);
    (undo ? step.before : step.after) = std::move(now);
  }
  to.push_back(std::move(step));
  from.pop_back();
  for (Step& older : from) {
    Renumber(older.before, moved);
    Renumber(older.after, moved);
  }
  return {};
}

}  // namespace mw
