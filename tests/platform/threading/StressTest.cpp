// Many threads on one object at once; run under ThreadSanitizer these also check that the
// objects order memory between the threads they synchronise.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/threading/Threading.h"
#include "tests/platform/threading/Waiters.h"

namespace platform {
namespace {

using threading_test::kLongWait;

// Producers push units into a small semaphore, retrying while it is full; consumers take a fixed
// share each. No unit may be lost or made up, and the count never passes the maximum.
TEST(SemaphoreStress, ProducersAndConsumersBalance) {
  constexpr int kProducers = 4;
  constexpr int kConsumers = 2;
  constexpr int kUnitsPerProducer = 500;
  constexpr LONG kMaximum = 8;
  Semaphore semaphore(0, kMaximum);
  std::atomic<int> rejected{0};
  std::atomic<int> overfull{0};
  std::vector<std::unique_ptr<Thread>> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.push_back(std::make_unique<Thread>([&] {
      for (int i = 0; i < kUnitsPerProducer; ++i) {
        LONG previous = 0;
        while (!semaphore.Release(1, &previous)) {
          rejected.fetch_add(1);
          Sleep(0);
        }
        if (previous >= kMaximum) overfull.fetch_add(1);
      }
      return 0u;
    }));
  }
  constexpr int kShare = kProducers * kUnitsPerProducer / kConsumers;
  for (int c = 0; c < kConsumers; ++c) {
    threads.push_back(std::make_unique<Thread>([&] {
      for (int i = 0; i < kShare; ++i) {
        if (semaphore.Wait(kLongWait) != WaitResult::kSignaled) return 1u;
      }
      return 0u;
    }));
  }
  for (const auto& thread : threads) {
    ASSERT_EQ(thread->Wait(kLongWait), WaitResult::kSignaled);
    EXPECT_EQ(thread->ExitCode(), 0u);
  }
  EXPECT_EQ(semaphore.Count(), 0);
  EXPECT_EQ(overfull.load(), 0);
}

// Two threads take turns on a plain counter, handing over with auto-reset events; the events
// alone must make the counter's accesses ordered.
TEST(EventStress, PingPongOrdersPlainData) {
  constexpr int kRounds = 2000;
  Event ping(EventReset::kAuto, EventInitialState::kNonSignaled);
  Event pong(EventReset::kAuto, EventInitialState::kNonSignaled);
  int counter = 0;
  Thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (ping.Wait(kLongWait) != WaitResult::kSignaled) return 1u;
      ++counter;
      pong.Set();
    }
    return 0u;
  });
  for (int i = 0; i < kRounds; ++i) {
    ++counter;
    ping.Set();
    ASSERT_EQ(pong.Wait(kLongWait), WaitResult::kSignaled);
  }
  ASSERT_EQ(partner.Wait(kLongWait), WaitResult::kSignaled);
  EXPECT_EQ(partner.ExitCode(), 0u);
  EXPECT_EQ(counter, 2 * kRounds);
}

// Several setters and waiters on one manual event, with resets in between: every waiter gets
// through once the last Set has happened.
TEST(EventStress, ManualEventWithManySetters) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  Event event(EventReset::kManual, EventInitialState::kNonSignaled);
  std::vector<std::unique_ptr<Thread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(std::make_unique<Thread>([&] {
      for (int i = 0; i < kRounds; ++i) {
        event.Set();
        if (event.Wait(kLongWait) != WaitResult::kSignaled) return 1u;
        event.Reset();
      }
      event.Set();
      return 0u;
    }));
  }
  for (const auto& thread : threads) {
    ASSERT_EQ(thread->Wait(kLongWait), WaitResult::kSignaled);
    EXPECT_EQ(thread->ExitCode(), 0u);
  }
  EXPECT_TRUE(event.IsSet());
}

}  // namespace
}  // namespace platform
