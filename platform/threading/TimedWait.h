#pragma once
// The timeout rule every waitable object follows, in one place.

#include <condition_variable>
#include <mutex>

#include "platform/Types.h"
#include "platform/clock/Clock.h"

namespace platform::detail {

// Waits on `changed` until `ready()` holds, for at most `timeoutMs` clock milliseconds: 0 only
// tests, INFINITE has no limit. Returns whether `ready()` held; spurious wake-ups wait again.
// With `realWork`, the wait is on real work and follows Clock::WorkDeadline.
template <class Predicate>
bool WaitWithTimeout(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                     DWORD timeoutMs, Predicate ready, bool realWork = false) {
  if (ready()) return true;
  if (timeoutMs == 0) return false;
  if (timeoutMs == INFINITE) {
    changed.wait(lock, ready);
    return true;
  }
  return changed.wait_until(
      lock, realWork ? Clock::WorkDeadline(timeoutMs) : Clock::RealDeadline(timeoutMs), ready);
}

}  // namespace platform::detail
