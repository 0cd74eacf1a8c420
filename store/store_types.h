#pragma once
// What the store's operations report, for every layer: front ends see these results without
// seeing the store itself.
#include "config/result.h"

namespace mw {

// What a library change did to the bindings, and whether the library file was saved.
struct LibraryChange {
  bool current_profile_touched = false;
  Status saved;
};

// The store's parts as bits, for saying what a change touches.
enum StoreFileBits : unsigned {
  kAppStateFileBit = 1,
  kProfilesFileBit = 2,
  kMacrosFileBit = 4,
  kGunsFileBit = 8,
  kAllStoreFiles = 15,
};

// What a save made by the saver thread found and did.
struct StagedSave {
  bool saved_any = false;
  bool outside_change = false;  // another process had changed the store: memory must reload
  Status status;
};

}  // namespace mw
