// A dozing consumer is woken by a batch of entries, or by one pushed to wake it at once (the
// stop): either way the doze ends long before its time, with the entries there to take.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "logging/LogEntryQueue.h"
#include "platform/clock/Clock.h"
#include "platform/threading/Threading.h"
#include "tests/support/InletTestFixture.h"

namespace {

struct DozeCase {
  const char* name;
  std::uint32_t entries;
  bool wakeNow;
};

class LogEntryDozeTest : public inlet_test::InletTest,
                         public ::testing::WithParamInterface<DozeCase> {};

TEST_P(LogEntryDozeTest, EndsTheDozeWithTheEntriesThere) {
  CLogEntryQueue queue(1024);
  std::atomic<bool> found{false};
  platform::Thread consumer([&]() -> DWORD {
    // A doze of an hour: only a wake-up ends it within the test's time.
    found = queue.Doze(std::chrono::hours(1));
    return 0;
  });
  platform::Clock::SleepMs(100);  // the consumer has begun to doze (or finds the entries there)
  const DozeCase& c = GetParam();
  for (std::uint32_t i = 0; i < c.entries; ++i) {
    const std::string text = std::to_string(i);
    LogEntryHeader header;
    std::unique_ptr<char[]> spill;
    ASSERT_TRUE(queue.Push(header, text.data(), static_cast<std::uint32_t>(text.size()), spill,
                           INFINITE, c.wakeNow && i + 1 == c.entries));
  }
  // A clock hour: seconds of real time at the fixture's speed, against the doze's real hour.
  ASSERT_EQ(consumer.Wait(3600 * 1000), platform::WaitResult::kSignaled);
  EXPECT_TRUE(found);
  EXPECT_EQ(queue.Count(), c.entries);
}

INSTANTIATE_TEST_SUITE_P(
    Wakes, LogEntryDozeTest,
    ::testing::Values(DozeCase{"OneEntryThatWakesAtOnce", 1, true},
                      DozeCase{"ABatchOfEntries", CLogEntryQueue::DozeBatch(), false},
                      DozeCase{"MoreThanABatch", 3 * CLogEntryQueue::DozeBatch(), false}),
    [](const ::testing::TestParamInfo<DozeCase>& info) { return std::string(info.param.name); });

}  // namespace
