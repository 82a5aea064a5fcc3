/*
 * Checks Semaphore, a count of units between zero and a fixed maximum: a successful Wait takes one
 * unit and Release adds one or more. The constructor throws unless the maximum is at least 1 and
 * the initial count lies from 0 to the maximum. Release works as a whole or not at all, returning
 * false when the amount is below 1 or would pass the maximum. Most tests poll on one thread; the
 * last one blocks several threads to count how many a release wakes.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

#include "platform/threading/Threading.h"
#include "tests/platform/threading/Waiters.h"

namespace platform {
namespace {

using threading_test::kLongWait;
using threading_test::Waiters;

struct CountsCase {
  const char* name;
  LONG initial;
  LONG maximum;
  friend void PrintTo(const CountsCase& c, std::ostream* os) { *os << c.name; }
};

class SemaphoreBadCountsTest : public ::testing::TestWithParam<CountsCase> {};

TEST_P(SemaphoreBadCountsTest, ConstructorRejects) {
  EXPECT_THROW(Semaphore(GetParam().initial, GetParam().maximum), std::invalid_argument);
}

// In ZeroMaximum the initial count does lie within the maximum, so that row is refused for the
// maximum alone.
INSTANTIATE_TEST_SUITE_P(Counts, SemaphoreBadCountsTest,
                         ::testing::Values(CountsCase{"NegativeInitial", -1, 1},
                                           CountsCase{"InitialAboveMaximum", 2, 1},
                                           CountsCase{"ZeroMaximum", 0, 0},
                                           CountsCase{"NegativeMaximum", 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Semaphore, EachWaitTakesOneUnit) {
  Semaphore semaphore(2, 5);
  EXPECT_EQ(semaphore.Count(), 2);
  EXPECT_EQ(semaphore.Wait(0), WaitResult::kSignaled);
  EXPECT_EQ(semaphore.Count(), 1);
  EXPECT_EQ(semaphore.Wait(100), WaitResult::kSignaled);
  EXPECT_EQ(semaphore.Count(), 0);
  // With no unit left the poll times out, and the failed wait must not take the count below zero.
  EXPECT_EQ(semaphore.Wait(0), WaitResult::kTimeout);
  EXPECT_EQ(semaphore.Count(), 0);
}

TEST(Semaphore, ReleaseReportsThePreviousCount) {
  Semaphore semaphore(1, 5);
  // No count can be -1, so reading 1 afterwards proves that Release stored it.
  LONG previous = -1;
  ASSERT_TRUE(semaphore.Release(3, &previous));
  EXPECT_EQ(previous, 1);
  // Without arguments one unit is released and no previous count is reported. 1 + 3 + 1 reaches
  // the maximum of 5 exactly, which is still allowed.
  ASSERT_TRUE(semaphore.Release());
  EXPECT_EQ(semaphore.Count(), 5);
}

struct RejectedRelease {
  const char* name;
  LONG initial;
  LONG maximum;
  LONG release;
  friend void PrintTo(const RejectedRelease& c, std::ostream* os) { *os << c.name; }
};

class SemaphoreRejectedReleaseTest : public ::testing::TestWithParam<RejectedRelease> {};

// A rejected release changes neither the count nor the caller's previous count.
TEST_P(SemaphoreRejectedReleaseTest, ChangesNothing) {
  const auto& param = GetParam();
  Semaphore semaphore(param.initial, param.maximum);
  // A value that no count can have, so any write to it would show.
  LONG previous = -7;
  EXPECT_FALSE(semaphore.Release(param.release, &previous));
  EXPECT_EQ(previous, -7);
  EXPECT_EQ(semaphore.Count(), param.initial);
}

constexpr LONG kMaxLong = std::numeric_limits<LONG>::max();

// In PastMaximum one of the two units would still fit, yet neither is added. In Overflow the new
// count cannot be computed as a LONG at all; comparing the amount with maximum less count, here
// kMaxLong - 1, avoids forming the sum.
INSTANTIATE_TEST_SUITE_P(Table, SemaphoreRejectedReleaseTest,
                         ::testing::Values(RejectedRelease{"PastMaximum", 2, 3, 2},
                                           RejectedRelease{"AtMaximum", 3, 3, 1},
                                           RejectedRelease{"Zero", 0, 3, 0},
                                           RejectedRelease{"Negative", 1, 3, -1},
                                           // The sum would overflow a LONG.
                                           RejectedRelease{"Overflow", 1, kMaxLong, kMaxLong}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Semaphore, ReleaseOfManyWakesAsManyWaiters) {
  Semaphore semaphore(0, 4);
  Waiters waiters(semaphore, 3, [&] { (void)semaphore.Release(); });
  // Two units for three waiters: two get through and the third stays blocked until the release of
  // one more unit below.
  ASSERT_TRUE(semaphore.Release(2));
  ASSERT_TRUE(waiters.NextPassed(kLongWait));
  ASSERT_TRUE(waiters.NextPassed(kLongWait));
  EXPECT_FALSE(waiters.NextPassed(200));
  // Zero shows that each waiter that got through took its unit.
  EXPECT_EQ(semaphore.Count(), 0);
  ASSERT_TRUE(semaphore.Release(1));
  ASSERT_TRUE(waiters.NextPassed(kLongWait));
}

}  // namespace
}  // namespace platform
