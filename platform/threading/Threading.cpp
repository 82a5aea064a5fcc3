/*
 * Implements the event and the semaphore as a small state under a mutex with a condition variable.
 * Signalling changes the state and notifies under the lock; waiting sleeps until the state allows
 * passage, then consumes it where needed. Sleeping is handed to the clock.
 */
#include "platform/threading/Threading.h"

#include <stdexcept>

#include "platform/clock/Clock.h"
#include "platform/threading/TimedWait.h"

namespace platform {

Event::Event(EventReset reset, EventInitialState initial)
    : reset_(reset), signaled_(initial == EventInitialState::kSignaled) {}

void Event::Set() {
  std::lock_guard lock(mutex_);
  signaled_ = true;
  // An auto-reset event lets one waiter through; the others would only find it reset again.
  if (reset_ == EventReset::kManual) {
    changed_.notify_all();
  } else {
    changed_.notify_one();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  signaled_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(mutex_);
  return signaled_;
}

WaitResult Event::Wait(DWORD timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!detail::WaitWithTimeout(lock, changed_, timeoutMs, [this] { return signaled_; })) {
    return WaitResult::kTimeout;
  }
  // Consumed under the same lock that saw the signal, so two waiters cannot both pass on one Set.
  if (reset_ == EventReset::kAuto) signaled_ = false;
  return WaitResult::kSignaled;
}

Semaphore::Semaphore(LONG initial, LONG maximum) : maximum_(maximum), count_(initial) {
  if (maximum <= 0 || initial < 0 || initial > maximum) {
    throw std::invalid_argument("semaphore counts out of range");
  }
}

bool Semaphore::Release(LONG count, LONG* previous) {
  std::lock_guard lock(mutex_);
  // Comparing with the room left avoids overflow in the sum: with maximum 5 and count 3, releasing
  // 3 exceeds 2 and fails.
  if (count <= 0 || count > maximum_ - count_) return false;
  if (previous != nullptr) *previous = count_;
  count_ += count;
  if (count == 1) {
    // One added unit can satisfy only one waiter, so waking more would be wasted.
    available_.notify_one();
  } else {
    available_.notify_all();
  }
  return true;
}

WaitResult Semaphore::Wait(DWORD timeoutMs) {
  std::unique_lock lock(mutex_);
  if (!detail::WaitWithTimeout(lock, available_, timeoutMs, [this] { return count_ > 0; })) {
    return WaitResult::kTimeout;
  }
  --count_;
  return WaitResult::kSignaled;
}

LONG Semaphore::Count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void Sleep(DWORD ms) {
  Clock::SleepMs(ms);
}

}  // namespace platform
