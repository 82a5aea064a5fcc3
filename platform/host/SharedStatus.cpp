/*
 * Keeps a process-wide table from a number to an int, a float or a text, behind one mutex. The
 * typed setters wrap their argument in a variant and share one store path; the typed getters share
 * one lookup that also checks the kind held. A scope object empties the whole table at both ends,
 * so values set before it are lost too.
 */
#include "platform/host/SharedStatus.h"

#include <map>
#include <mutex>
#include <variant>

namespace platform {
namespace {

using Value = std::variant<int, float, std::string>;

struct SharedStatusState {
  std::mutex mutex;
  std::map<int, Value> values;  // guarded by mutex
};

SharedStatusState& State() {
  static SharedStatusState state;
  return state;
}

template <typename T>
bool Get(int id, T* value) {
  if (value == nullptr) return false;
  SharedStatusState& state = State();
  std::lock_guard lock(state.mutex);
  const auto found = state.values.find(id);
  if (found == state.values.end()) return false;
  // The kind must match exactly, with no conversion: after QLStatusSetInt(7, 3), a
  // QLStatusGetFloat for 7 returns false.
  const T* held = std::get_if<T>(&found->second);
  if (held == nullptr) return false;
  *value = *held;
  return true;
}

bool Set(int id, Value value) {
  SharedStatusState& state = State();
  std::lock_guard lock(state.mutex);
  state.values.insert_or_assign(id, std::move(value));
  return true;
}

}  // namespace

bool QLStatusGetInt(int id, int* value) {
  return Get(id, value);
}
bool QLStatusGetString(int id, std::string* value) {
  return Get(id, value);
}
bool QLStatusGetFloat(int id, float* value) {
  return Get(id, value);
}

bool QLStatusSetInt(int id, int value) {
  return Set(id, value);
}
bool QLStatusSetFloat(int id, float value) {
  return Set(id, value);
}

bool QLStatusSetString(int id, const std::string& value) {
  return Set(id, value.substr(0, kSharedStatusTextMax));
}

void QLStatusClear() {
  SharedStatusState& state = State();
  std::lock_guard lock(state.mutex);
  state.values.clear();
}

ScopedSharedStatus::ScopedSharedStatus() {
  QLStatusClear();
}
ScopedSharedStatus::~ScopedSharedStatus() {
  QLStatusClear();
}

}  // namespace platform
