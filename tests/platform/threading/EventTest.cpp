/*
 * Checks both kinds of Event, with polls on a single thread and with Waiters, a helper that puts
 * several threads on one object. A manual-reset event stays set until Reset and lets all its
 * waiters through, while an auto-reset event is cleared by the wait that succeeds. IsSet looks at
 * the state without consuming it. Steps that must succeed get a long time limit, and short limits
 * show that nothing further happens.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "platform/threading/Threading.h"
#include "tests/platform/threading/Waiters.h"

namespace platform {
namespace {

using threading_test::kLongWait;
using threading_test::Waiters;

struct InitialCase {
  const char* name;
  EventReset reset;
  EventInitialState initial;
  friend void PrintTo(const InitialCase& c, std::ostream* os) { *os << c.name; }
};

class EventInitialStateTest : public ::testing::TestWithParam<InitialCase> {};

// A poll (timeout 0) reports the initial state; only an auto-reset event consumes it.
TEST_P(EventInitialStateTest, PollSeesInitialState) {
  const auto& param = GetParam();
  Event event(param.reset, param.initial);
  const bool signaled = param.initial == EventInitialState::kSignaled;
  // Asked before the wait on purpose: if IsSet consumed the signal, the poll on the next line
  // would time out for an auto-reset event.
  EXPECT_EQ(event.IsSet(), signaled);
  EXPECT_EQ(event.Wait(0), signaled ? WaitResult::kSignaled : WaitResult::kTimeout);
  EXPECT_EQ(event.IsSet(), signaled && param.reset == EventReset::kManual);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EventInitialStateTest,
    ::testing::Values(
        InitialCase{"ManualNonSignaled", EventReset::kManual, EventInitialState::kNonSignaled},
        InitialCase{"ManualSignaled", EventReset::kManual, EventInitialState::kSignaled},
        InitialCase{"AutoNonSignaled", EventReset::kAuto, EventInitialState::kNonSignaled},
        InitialCase{"AutoSignaled", EventReset::kAuto, EventInitialState::kSignaled}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManualEvent, StaysSetUntilReset) {
  Event event(EventReset::kManual, EventInitialState::kNonSignaled);
  event.Set();
  EXPECT_EQ(event.Wait(0), WaitResult::kSignaled);
  // Succeeds without another Set, since the wait before it left the event set.
  EXPECT_EQ(event.Wait(100), WaitResult::kSignaled);
  EXPECT_TRUE(event.IsSet());
  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(event.Wait(0), WaitResult::kTimeout);
}

TEST(ManualEvent, OneSetReleasesEveryWaiter) {
  Event event(EventReset::kManual, EventInitialState::kNonSignaled);
  Waiters waiters(event, 4, [&] { event.Set(); });
  event.Set();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(waiters.NextPassed(kLongWait)) << "waiter " << i;
  EXPECT_TRUE(event.IsSet());
  for (const auto& thread : waiters.Threads()) {
    ASSERT_EQ(thread->Wait(kLongWait), WaitResult::kSignaled);
    EXPECT_EQ(thread->ExitCode(), 0u);
  }
}

// Each Set lets exactly one waiter through, whether or not the waiters were already blocked.
TEST(AutoEvent, EachSetReleasesOneWaiter) {
  Event event(EventReset::kAuto, EventInitialState::kNonSignaled);
  Waiters waiters(event, 3, [&] { event.Set(); });
  for (int i = 0; i < 3; ++i) {
    // The next Set comes only after the previous one has let a waiter through. Two in a row could
    // merge into one, as SetsDoNotAccumulate shows, and leave a waiter blocked.
    event.Set();
    ASSERT_TRUE(waiters.NextPassed(kLongWait)) << "set " << i;
    // This waits for something that must not happen, so a correct run spends the full time limit
    // here in each round.
    EXPECT_FALSE(waiters.NextPassed(200)) << "a second waiter got through set " << i;
    // The waiter that got through has consumed the signal.
    EXPECT_FALSE(event.IsSet());
  }
  for (const auto& thread : waiters.Threads()) {
    EXPECT_EQ(thread->Wait(kLongWait), WaitResult::kSignaled);
  }
}

TEST(AutoEvent, SetsDoNotAccumulate) {
  Event event(EventReset::kAuto, EventInitialState::kNonSignaled);
  event.Set();
  // The event holds a state and not a count, so setting it again while it is set adds nothing.
  event.Set();
  EXPECT_EQ(event.Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(event.Wait(0), WaitResult::kTimeout);
}

TEST(AutoEvent, ResetCancelsAPendingSet) {
  // Starting in the signaled state takes the place of a Set that no wait has consumed yet.
  Event event(EventReset::kAuto, EventInitialState::kSignaled);
  event.Reset();
  EXPECT_EQ(event.Wait(0), WaitResult::kTimeout);
}

}  // namespace
}  // namespace platform
