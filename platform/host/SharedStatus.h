#pragma once
// The host's shared status library: process-wide values by number that the host's kernel and its
// devices read and write (the current project and sample list, run flags, the pump's readings).
// Each number holds one value of one kind; setting it again replaces the value and its kind.
// The host driver and the tests set the values. Safe to call from any thread.

#include <cstddef>
#include <string>

namespace platform {

// The longest text the library holds; longer texts are cut to this length when set.
inline constexpr std::size_t kSharedStatusTextMax = 255;

// Each Get returns false, leaving *value unchanged, when the number holds no value of that kind
// or value is null.
bool QLStatusGetInt(int id, int* value);
bool QLStatusGetString(int id, std::string* value);
bool QLStatusGetFloat(int id, float* value);

bool QLStatusSetInt(int id, int value);
bool QLStatusSetString(int id, const std::string& value);
bool QLStatusSetFloat(int id, float value);

// Forgets every value.
void QLStatusClear();

// Starts a scope (a test) with no values and forgets what the scope set when it ends.
class ScopedSharedStatus {
 public:
  ScopedSharedStatus();
  ~ScopedSharedStatus();
  ScopedSharedStatus(const ScopedSharedStatus&) = delete;
  ScopedSharedStatus& operator=(const ScopedSharedStatus&) = delete;
};

}  // namespace platform
