/*
 * Checks threads that start suspended: the body runs once after the first Resume, and not at all
 * if the thread is destroyed before that. Until the thread has ended, Wait times out and ExitCode
 * gives kStillActive; afterwards ExitCode is what the body returned. The bodies count their runs
 * in atomics because the test reads them from another thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/threading/Threading.h"
#include "tests/platform/threading/Waiters.h"

namespace platform {
namespace {

using threading_test::kLongWait;

TEST(SuspendedThread, RunsTheBodyOnlyAfterResume) {
  // Declared before the thread, and so destroyed after it, because the body writes to both through
  // references.
  std::atomic<int> runs{0};
  std::atomic<ThreadId> seen{0};
  Thread thread(
      [&] {
        ++runs;
        seen = CurrentThreadId();
        return 11u;
      },
      ThreadStart::kSuspended);

  EXPECT_EQ(thread.Wait(200), WaitResult::kTimeout);
  EXPECT_FALSE(thread.HasEnded());
  EXPECT_EQ(thread.ExitCode(), kStillActive);
  EXPECT_EQ(runs.load(), 0);

  thread.Resume();
  thread.Resume();  // a second Resume changes nothing
  ASSERT_EQ(thread.Wait(kLongWait), WaitResult::kSignaled);
  thread.Resume();  // nor does one after the end
  EXPECT_EQ(thread.ExitCode(), 11u);
  EXPECT_EQ(runs.load(), 1);
  // The number is the one the thread had from its creation on.
  EXPECT_EQ(seen.load(), thread.Id());
}

TEST(SuspendedThread, ResumeOnARunningThreadChangesNothing) {
  std::atomic<int> runs{0};
  Thread thread(
      [&] {
        ++runs;
        return 2u;
      },
      ThreadStart::kRunning);
  thread.Resume();
  ASSERT_EQ(thread.Wait(kLongWait), WaitResult::kSignaled);
  EXPECT_EQ(thread.ExitCode(), 2u);
  EXPECT_EQ(runs.load(), 1);
}

TEST(SuspendedThread, DestroyedWithoutResumeNeverRunsTheBodyAndReleasesIt) {
  std::atomic<int> runs{0};
  // The body holds a copy of this pointer, so the use count tells whether the body object still
  // exists: 2 while the thread object lives, 1 once it is gone.
  auto held = std::make_shared<int>(0);
  {
    Thread thread(
        [&runs, held] {
          ++runs;
          return 0u;
        },
        ThreadStart::kSuspended);
    EXPECT_EQ(held.use_count(), 2);
  }
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(held.use_count(), 1);
}

// Resume followed at once by destruction: the body still runs, exactly once, before the
// destructor returns.
TEST(SuspendedThread, DestroyedRightAfterResumeRunsTheBodyToItsEnd) {
  std::atomic<int> runs{0};
  // Repeated because scheduling decides whether the body has begun when the destructor runs. Each
  // thread is destroyed at the end of its turn, so the count needs no further wait.
  for (int i = 0; i < 200; ++i) {
    Thread thread(
        [&] {
          ++runs;
          return 0u;
        },
        ThreadStart::kSuspended);
    thread.Resume();
  }
  EXPECT_EQ(runs.load(), 200);
}

TEST(SuspendedThread, ResumeFromAnotherThreadReleasesAWaiter) {
  Thread target([] { return 5u; }, ThreadStart::kSuspended);
  // Either helper thread may get going first, so the wait must succeed whether Resume comes before
  // it or during it.
  Thread waiter([&] { return target.Wait(kLongWait) == WaitResult::kSignaled ? 0u : 1u; });
  Thread resumer([&] {
    target.Resume();
    return 0u;
  });
  ASSERT_EQ(waiter.Wait(kLongWait), WaitResult::kSignaled);
  EXPECT_EQ(waiter.ExitCode(), 0u);
  // Needs no wait on target itself: the waiter's exit code of 0 means that target had already
  // ended.
  EXPECT_EQ(target.ExitCode(), 5u);
}

}  // namespace
}  // namespace platform
