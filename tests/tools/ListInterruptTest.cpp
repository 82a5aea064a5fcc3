// The list's line once a stop has ended the list: the interrupted sample is neither done nor
// failed, and no finish is promised.

#include <gtest/gtest.h>

#include <chrono>

#include "tools/host/Progress.h"

namespace inlet_run {
namespace {

TEST(ListInterrupt, TheStoppedSampleIsNotCountedAndNoFinishIsEstimated) {
  using std::chrono::seconds;
  const std::chrono::steady_clock::time_point start{};
  const auto wall = std::chrono::system_clock::now();
  ListTracker list(4);
  list.SetExpected({60, 60, 60, 60});
  list.BeginSample(start);
  list.EndSample(SampleEnd::kFailed, start + seconds(60));
  list.BeginSample(start + seconds(60));
  ASSERT_TRUE(list.Status(start + seconds(70), wall).finish.has_value());
  list.EndSample(SampleEnd::kInterrupted, start + seconds(80));

  const ListStatus status = list.Status(start + seconds(80), wall);
  EXPECT_EQ(status.done, 1);
  EXPECT_EQ(status.failed, 1);
  EXPECT_TRUE(status.interrupted);
  EXPECT_FALSE(status.finish.has_value());
  EXPECT_EQ(FormatListLine(status, wall), "list 1/4 done, 1 failed, interrupted");
}

TEST(ListInterrupt, AFinishGivenWithAStopIsNotShown) {
  const auto now = std::chrono::system_clock::now();
  ListStatus status;
  status.total = 3;
  status.finish = now + std::chrono::seconds(90);
  status.interrupted = true;
  EXPECT_EQ(FormatListLine(status, now), "list 0/3 done, interrupted");
}

}  // namespace
}  // namespace inlet_run
