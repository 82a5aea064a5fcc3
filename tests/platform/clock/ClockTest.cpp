/*
 * Checks a clock that runs at a settable multiple of real time, stays continuous when that
 * multiple changes and turns clock timeouts into real deadlines, while its UTC readings ignore the
 * speed. Many tests bracket clock readings with steady_clock readings, so a scheduling delay
 * widens the allowed range instead of failing the test. The speed is shared by the whole process
 * and expected to be 1000 between tests, so a test that changes it uses ScopedClockSpeed or ends
 * by setting 1000 again.
 */
#include "platform/clock/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using RealClock = std::chrono::steady_clock;

// Keeps fractions of a millisecond: at speed 1000, one real microsecond is already a whole clock
// millisecond.
double RealMs(RealClock::time_point from, RealClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST(Clock, TestProcessRunsAtSpeed1000) {
  EXPECT_EQ(Clock::Speed(), 1000.0);
}

TEST(Clock, SleepLastsItsClockTime) {
  const std::int64_t start = Clock::MonotonicMs();
  const RealClock::time_point realStart = RealClock::now();
  Clock::SleepMs(2000);
  EXPECT_GE(Clock::MonotonicMs() - start, 2000);
  // At speed 1000, 2000 ms of clock time take 2 ms of real time.
  EXPECT_GE(RealMs(realStart, RealClock::now()), 2.0);
}

TEST(Clock, ZeroSleepReturns) {
  const std::int64_t start = Clock::MonotonicMs();
  Clock::SleepMs(0);
  EXPECT_GE(Clock::MonotonicMs(), start);
}

class ClockSpeedTest : public ::testing::TestWithParam<double> {};

// The clock advance is bracketed by real time measured just inside and just outside it.
TEST_P(ClockSpeedTest, ClockRunsAtSpeedTimesRealTime) {
  const double speed = GetParam();
  ScopedClockSpeed scoped(speed);
  const RealClock::time_point outerStart = RealClock::now();
  const std::int64_t start = Clock::MonotonicMs();
  const RealClock::time_point innerStart = RealClock::now();
  Clock::SleepMs(200);
  const RealClock::time_point innerEnd = RealClock::now();
  const std::int64_t end = Clock::MonotonicMs();
  const RealClock::time_point outerEnd = RealClock::now();

  EXPECT_GE(end - start, 200);
  // The clock interval contains the inner real interval and lies within the outer one. The 1.0
  // absorbs the rounding of both readings to whole milliseconds: 0.25 ms of real time at speed
  // 1000 must show at least 249 ms.
  EXPECT_GE(static_cast<double>(end - start), RealMs(innerStart, innerEnd) * speed - 1.0);
  EXPECT_LE(static_cast<double>(end - start), RealMs(outerStart, outerEnd) * speed + 1.0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ClockSpeedTest, ::testing::Values(20.0, 1000.0, 50000.0),
                         [](const auto& info) {
                           // Test names may not contain a dot, so 20.0 becomes "Times20".
                           return "Times" + std::to_string(static_cast<long>(info.param));
                         });

TEST(Clock, SpeedChangesKeepTheClockContinuous) {
  Clock::SleepMs(1000);  // lets clock time accumulate at the starting speed
  for (const double speed : {100000.0, 1.0, 1000.0}) {
    const RealClock::time_point realStart = RealClock::now();
    const std::int64_t before = Clock::MonotonicMs();
    Clock::SetSpeed(speed);
    const std::int64_t after = Clock::MonotonicMs();
    // 100000 is the highest speed in play, so real time multiplied by it bounds the advance on
    // both sides of the change. A clock that applied the new speed to time already past would
    // break this: the 1 real ms slept above would turn from 1000 ms into 100000 ms.
    const double bound = RealMs(realStart, RealClock::now()) * 100000.0 + 1.0;

    EXPECT_GE(after, before) << "speed " << speed;
    EXPECT_LE(static_cast<double>(after - before), bound) << "speed " << speed;
  }
}

struct InvalidSpeed {
  const char* name;
  double factor;

  friend void PrintTo(const InvalidSpeed& c, std::ostream* os) { *os << c.name; }
};

class InvalidSpeedTest : public ::testing::TestWithParam<InvalidSpeed> {};

TEST_P(InvalidSpeedTest, IsIgnored) {
  // 3.0 differs from the process speed of 1000, so a reset to that speed would also be noticed.
  ScopedClockSpeed scoped(3.0);
  Clock::SetSpeed(GetParam().factor);
  EXPECT_EQ(Clock::Speed(), 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, InvalidSpeedTest,
    ::testing::Values(InvalidSpeed{"Zero", 0.0}, InvalidSpeed{"NegativeZero", -0.0},
                      InvalidSpeed{"Negative", -1.0},
                      InvalidSpeed{"NaN", std::numeric_limits<double>::quiet_NaN()},
                      InvalidSpeed{"Infinity", std::numeric_limits<double>::infinity()},
                      InvalidSpeed{"NegativeInfinity", -std::numeric_limits<double>::infinity()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScopedClockSpeed, RestoresThePreviousSpeed) {
  {
    ScopedClockSpeed outer(5.0);
    EXPECT_EQ(Clock::Speed(), 5.0);
    {
      ScopedClockSpeed inner(0.5);
      EXPECT_EQ(Clock::Speed(), 0.5);
    }
    EXPECT_EQ(Clock::Speed(), 5.0);
  }
  EXPECT_EQ(Clock::Speed(), 1000.0);
}

// Hours of clock time pass in milliseconds, and the UTC time stamps stay with the real wall time.
TEST(Clock, UtcTimeIgnoresTheSpeed) {
  ScopedClockSpeed fast(1e6);
  // Two hours are 7,200,000 ms, which at speed 1e6 last 7.2 ms of real time.
  Clock::SleepMs(2 * 3600 * 1000);
  const auto before = std::chrono::system_clock::now();
  const auto utc = Clock::UtcNow();
  const std::int32_t unix = Clock::UnixTime32();
  const auto after = std::chrono::system_clock::now();

  EXPECT_GE(utc, before);
  EXPECT_LE(utc, after);
  const auto seconds = [](auto time) {
    return static_cast<std::int32_t>(
        std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
  };
  // Both bounds are cut to whole seconds because the reading has no fraction: taken just after
  // 100.7 s, it may show 100.
  EXPECT_GE(unix, seconds(before));
  EXPECT_LE(unix, seconds(after));
  // The coarse reading lags by a clock tick at most, so it may still show the second before.
  const std::int32_t coarse = Clock::CoarseUnixTime32();
  EXPECT_GE(coarse, seconds(before) - 1);
  EXPECT_LE(coarse, seconds(std::chrono::system_clock::now()));
}

TEST(Clock, RealDeadlineDividesBySpeed) {
  const RealClock::time_point before = RealClock::now();
  const RealClock::time_point deadline = Clock::RealDeadline(5000);
  const RealClock::time_point after = RealClock::now();
  // 5000 ms of clock time at speed 1000 are 5 ms of real time. The extra microsecond in the upper
  // bound leaves room for rounding in the division.
  EXPECT_GE(deadline, before + std::chrono::milliseconds(5));
  EXPECT_LE(deadline, after + std::chrono::milliseconds(5) + std::chrono::microseconds(1));
}

TEST(Clock, RealDeadlineForInfiniteIsNever) {
  // INFINITE is the largest DWORD. Taken as a duration it would end after about 72 real minutes at
  // speed 1000.
  EXPECT_EQ(Clock::RealDeadline(INFINITE), RealClock::time_point::max());
}

TEST(Clock, RealDeadlineAtATinySpeedDoesNotOverflow) {
  ScopedClockSpeed scoped(1e-300);
  // 1000 / 1e-300 is 1e303 ms, far more than a time_point can hold, so the deadline must saturate
  // before it is converted.
  EXPECT_EQ(Clock::RealDeadline(1000), RealClock::time_point::max());
}

// Readers racing with speed changes never see the clock go back.
TEST(Clock, MonotonicUnderConcurrentSpeedChanges) {
  std::atomic<bool> stop{false};
  std::atomic<int> backwards{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      // Each reader compares with its own previous reading, so no ordering between the readers is
      // needed.
      std::int64_t last = Clock::MonotonicMs();
      while (!stop.load()) {
        const std::int64_t now = Clock::MonotonicMs();
        if (now < last) backwards.fetch_add(1);
        last = now;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) Clock::SetSpeed(i % 2 == 0 ? 1.0 : 100000.0);
  stop.store(true);
  for (std::thread& reader : readers) reader.join();
  // The loop ends on an odd index and so leaves the speed at 100000, while later tests expect
  // 1000.
  Clock::SetSpeed(1000.0);
  EXPECT_EQ(backwards.load(), 0);
}

}  // namespace
}  // namespace platform
