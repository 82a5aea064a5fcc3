#pragma once
// What a raw-data handle shares with the manager's worker thread. A handle may be deleted as soon
// as its close is queued, so every queued command holds this state, never the handle itself.

#include <atomic>
#include <cstdint>

#include "rawdata/RawDataStore.h"

namespace platform {

struct RawHandleState {
  RawHandleState(RawHandleKind handleKind, int handleArgument);

  const RawHandleId id;  // unique while the process lives; never 0
  const RawHandleKind kind;
  const int argument;  // the channel handle's constructor argument; 0 for a spectral handle
  // Nonzero while the handle's file or channels are open. Written only by the manager's worker.
  std::atomic<int> open{0};
};

}  // namespace platform
