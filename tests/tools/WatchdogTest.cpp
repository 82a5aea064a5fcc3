#include "tools/host/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "tests/support/InletTestFixture.h"

namespace inlet_run {
namespace {

class WatchdogTest : public inlet_test::InletTest {
 protected:
  // Records every report; `reported` is fulfilled by the first one named `awaited`.
  Watchdog watchdog_{[this](const std::string& what) {
    std::lock_guard lock(mutex_);
    reports_.push_back(what);
    if (what == awaited_) reported_.set_value();
  }};

  bool AwaitReport() {
    // A whole clock hour; at the fixture's speed a few seconds at most.
    return reported_.get_future().wait_until(platform::Clock::RealDeadline(3600 * 1000)) ==
           std::future_status::ready;
  }

  std::vector<std::string> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  std::mutex mutex_;
  std::vector<std::string> reports_;
  std::string awaited_ = "late";
  std::promise<void> reported_;
};

TEST_F(WatchdogTest, ReportsACallThatOverrunsItsAllowanceOnce) {
  const auto guard = watchdog_.Watch("late", 1000);
  ASSERT_TRUE(AwaitReport());
  EXPECT_EQ(Reports(), std::vector<std::string>{"late"});
}

TEST_F(WatchdogTest, ACallThatReturnsInTimeIsNotReported) {
  {
    // Ends long before its allowance; the earlier deadline must not keep it alive.
    const auto early = watchdog_.Watch("early", 3600 * 1000);
  }
  const auto late = watchdog_.Watch("late", 1000);
  ASSERT_TRUE(AwaitReport());
  EXPECT_EQ(Reports(), std::vector<std::string>{"late"});
}

TEST_F(WatchdogTest, AnEndedWatchThatTheThreadSleepsForLetsALaterOneBeReported) {
  {
    // The thread sleeps until this one's deadline, which it finds gone when it wakes.
    const auto ended = watchdog_.Watch("ended", 500);
  }
  const auto late = watchdog_.Watch("late", 1500);
  ASSERT_TRUE(AwaitReport());
  EXPECT_EQ(Reports(), std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace inlet_run
