#include "platform/host/InletUtilities.h"

#include <mutex>

namespace platform::host {
namespace {

struct VialRangeState {
  std::mutex mutex;
  VialRange range;  // guarded by mutex
};

VialRangeState& VialRangeStore() {
  static VialRangeState state;
  return state;
}

}  // namespace

void SetVialRange(int first, int last) {
  VialRangeState& state = VialRangeStore();
  std::lock_guard lock(state.mutex);
  state.range = VialRange{first, last};
}

VialRange GetVialRange() {
  VialRangeState& state = VialRangeStore();
  std::lock_guard lock(state.mutex);
  return state.range;
}

}  // namespace platform::host
