/*
 * Checks how a Thread reports its end: through a timed Wait, through HasEnded and ExitCode, and
 * through a destructor that joins, except after Detach or when the body itself destroys the
 * object. The blocking cases hold a body at an Event, look at the thread while it runs, then open
 * the gate and check the result. Bodies that wait return one code when released and another when
 * their own wait ran out, so the exit code tells the two apart.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/threading/Threading.h"
#include "tests/platform/threading/Waiters.h"

namespace platform {
namespace {

using threading_test::ClockMsSince;
using threading_test::kLongWait;

class ThreadExitCodeTest : public ::testing::TestWithParam<DWORD> {};

TEST_P(ThreadExitCodeTest, KeepsTheBodysResult) {
  const DWORD code = GetParam();
  Thread thread([code] { return code; });
  ASSERT_EQ(thread.Wait(kLongWait), WaitResult::kSignaled);
  EXPECT_TRUE(thread.HasEnded());
  EXPECT_EQ(thread.ExitCode(), code);
  // Waiting again on an ended thread succeeds at once.
  EXPECT_EQ(thread.Wait(0), WaitResult::kSignaled);
}

INSTANTIATE_TEST_SUITE_P(Codes, ThreadExitCodeTest, ::testing::Values(0u, 42u, 0xFFFFFFFEu),
                         [](const auto& info) { return "Code" + std::to_string(info.param); });

TEST(Thread, WaitTimesOutWhileTheBodyIsBlocked) {
  Event gate(EventReset::kManual, EventInitialState::kNonSignaled);
  Thread thread([&] { return gate.Wait(kLongWait) == WaitResult::kSignaled ? 7u : 1u; });

  const std::int64_t start = Clock::MonotonicMs();
  EXPECT_EQ(thread.Wait(500), WaitResult::kTimeout);
  EXPECT_GE(ClockMsSince(start), 500);
  EXPECT_FALSE(thread.HasEnded());
  // A running body has no result yet, so ExitCode gives kStillActive here and the 7 only after the
  // gate is open.
  EXPECT_EQ(thread.ExitCode(), kStillActive);

  gate.Set();
  ASSERT_EQ(thread.Wait(kLongWait), WaitResult::kSignaled);
  EXPECT_EQ(thread.ExitCode(), 7u);
}

TEST(Thread, ExceptionEndsTheThreadWithTheFailureCode) {
  Thread standard([]() -> DWORD { throw std::runtime_error("lost connection"); });
  // An int is not derived from std::exception, so a handler for standard exceptions alone would
  // miss it.
  Thread other([]() -> DWORD { throw 5; });
  // A default-constructed Body has nothing to call; it must end with the same code as a throw.
  Thread empty{Thread::Body()};
  for (Thread* thread : {&standard, &other, &empty}) {
    ASSERT_EQ(thread->Wait(kLongWait), WaitResult::kSignaled);
    EXPECT_EQ(thread->ExitCode(), kExitByException);
  }
}

TEST(Thread, IdIsTheThreadsOwnCurrentThreadId) {
  std::atomic<ThreadId> seen{0};
  Thread first([&] {
    seen = CurrentThreadId();
    return 0u;
  });
  ASSERT_EQ(first.Wait(kLongWait), WaitResult::kSignaled);
  EXPECT_EQ(first.Id(), seen.load());

  Thread second([] { return 0u; });
  EXPECT_GT(second.Id(), first.Id());
  EXPECT_NE(first.Id(), CurrentThreadId());
  EXPECT_EQ(CurrentThreadId(), CurrentThreadId());
}

TEST(Thread, DestructorWaitsForTheBody) {
  std::atomic<bool> finished{false};
  {
    Thread thread([&] {
      // Keeps the body busy while the block closes, so finished is true below only if the
      // destructor waited.
      Sleep(200);
      finished = true;
      return 0u;
    });
  }
  EXPECT_TRUE(finished.load());
}

// Joining from several waiters at once must be safe.
TEST(Thread, SeveralThreadsWaitForTheSameEnd) {
  Event gate(EventReset::kManual, EventInitialState::kNonSignaled);
  Thread target([&] { return gate.Wait(kLongWait) == WaitResult::kSignaled ? 3u : 1u; });
  // Uses target by reference; a and b are declared after it and so are destroyed, and joined,
  // before it.
  auto waitForTarget = [&] { return target.Wait(kLongWait) == WaitResult::kSignaled ? 0u : 1u; };
  Thread a(waitForTarget);
  Thread b(waitForTarget);
  gate.Set();
  ASSERT_EQ(a.Wait(kLongWait), WaitResult::kSignaled);
  ASSERT_EQ(b.Wait(kLongWait), WaitResult::kSignaled);
  EXPECT_EQ(a.ExitCode(), 0u);
  EXPECT_EQ(b.ExitCode(), 0u);
  EXPECT_EQ(target.ExitCode(), 3u);
}

// A body that destroys its own Thread object must not deadlock joining itself.
TEST(Thread, BodyMayDestroyItsOwner) {
  Event start(EventReset::kManual, EventInitialState::kNonSignaled);
  Event done(EventReset::kManual, EventInitialState::kNonSignaled);
  auto owner = std::make_shared<std::unique_ptr<Thread>>();
  *owner = std::make_unique<Thread>([owner, &start, &done] {
    // Holds the body back until the assignment has stored the Thread; an earlier reset() would
    // find an empty pointer.
    start.Wait(kLongWait);
    owner->reset();
    done.Set();
    return 0u;
  });
  start.Set();
  EXPECT_EQ(done.Wait(kLongWait), WaitResult::kSignaled);
}

// A detached thread blocked in its body lets its owner go at once, and still finishes later.
TEST(Thread, DetachedThreadOutlivesItsOwner) {
  auto gate = std::make_shared<Event>(EventReset::kManual, EventInitialState::kNonSignaled);
  auto done = std::make_shared<Event>(EventReset::kManual, EventInitialState::kNonSignaled);
  {
    // The body holds its own shares of both events, because a detached thread may still use them
    // after the test has returned.
    Thread thread([gate, done] {
      gate->Wait(INFINITE);
      done->Set();
      return 0u;
    });
    thread.Detach();
    thread.Detach();  // a second time does nothing
  }
  // The Thread object is gone but the body is still blocked, so its destructor did not wait.
  EXPECT_EQ(done->Wait(0), WaitResult::kTimeout);
  gate->Set();
  EXPECT_EQ(done->Wait(kLongWait), WaitResult::kSignaled);
}

}  // namespace
}  // namespace platform
