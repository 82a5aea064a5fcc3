#include "platform/host/InletUtilities.h"

#include <cstdlib>

#include <mutex>

#include "platform/registry/Registry.h"

namespace platform::host {
namespace {

constexpr char kInstrumentsKey[] = "SOFTWARE\\Corvan\\Instruments\\";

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

bool RegGetInstrumentLabel(const std::string& key, std::string& label) {
  std::string text;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInstrumentsKey + key, "Label", &text) ||
      text.empty())
    return false;
  label = text;
  return true;
}

int GetTotalSimultaneousInlets() {
  std::string text;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInletKernelSettingsKey,
                                   "TotalSimultaneousInlets", &text))
    return 1;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return value > 0 && value < 1000 ? static_cast<int>(value) : 1;
}

}  // namespace platform::host
