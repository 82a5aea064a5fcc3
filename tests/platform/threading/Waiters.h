#pragma once
// Threads that block on one waitable object, for tests that count how many get through.

#include <functional>
#include <memory>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/threading/Threading.h"

namespace platform::threading_test {

// Long enough for any passing wait under a sanitizer (about 30 s real at the test speed), short
// enough that a fault fails the test instead of hanging it.
constexpr DWORD kLongWait = 30'000'000;

// Clock milliseconds since `start`, a value of Clock::MonotonicMs().
inline std::int64_t ClockMsSince(std::int64_t start) {
  return Clock::MonotonicMs() - start;
}

// Starts `count` threads that each wait once on `object` without a limit and report every pass
// through `passed`. The destructor calls `release` until every waiter has ended, so a test that
// fails early still ends.
class Waiters {
 public:
  Waiters(WaitableObject& object, int count, std::function<void()> release)
      : passed_(0, count), release_(std::move(release)) {
    for (int i = 0; i < count; ++i) {
      threads_.push_back(std::make_unique<Thread>([this, &object] {
        const WaitResult result = object.Wait(INFINITE);
        passed_.Release();
        return result == WaitResult::kSignaled ? 0u : 1u;
      }));
    }
  }

  ~Waiters() {
    while (!AllEnded()) {
      release_();
      Sleep(1);
    }
  }

  Waiters(const Waiters&) = delete;
  Waiters& operator=(const Waiters&) = delete;

  // Waits for one more waiter to get through; false when none did within `timeoutMs`.
  bool NextPassed(DWORD timeoutMs) { return passed_.Wait(timeoutMs) == WaitResult::kSignaled; }

  bool AllEnded() const {
    for (const auto& thread : threads_) {
      if (!thread->HasEnded()) return false;
    }
    return true;
  }

  const std::vector<std::unique_ptr<Thread>>& Threads() const { return threads_; }

 private:
  Semaphore passed_;
  std::function<void()> release_;
  std::vector<std::unique_ptr<Thread>> threads_;
};

}  // namespace platform::threading_test
