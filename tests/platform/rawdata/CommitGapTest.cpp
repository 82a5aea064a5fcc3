// When the raw-data manager commits a queue that has run dry: on its own once the gap since the
// last commit has passed, and not once per dry queue while commands trickle in.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/clock/Clock.h"
#include "rawdata/InletRawDataManager.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/RecordingRawData.h"

namespace {

using namespace CommonRawCommand;
using inlet_test::RecordingRawData;

constexpr unsigned long kFlushMs = 60UL * 1000 * 1000;

class CommitGap : public inlet_test::InletTest {
 protected:
  // Opens one readback channel; every write below goes to it.
  void Open() {
    RawCommandOpenChannelData open{&handle_, "Run1", &names_, 1};
    ASSERT_EQ(manager_->AddOpenChannelCommand(open, views_.data()), 1);
  }
  int WritePoint(float time) {
    return manager_->AddWriteScanChannelCommand({&handle_, 1, time, 1.0f});
  }
  // Until the worker has carried out everything queued (a few seconds of clock time at most).
  bool Drained() {
    for (int i = 0; i < 10000 && manager_->QueuedBytes() != 0; ++i) platform::Clock::SleepMs(1);
    return manager_->QueuedBytes() == 0;
  }

  std::vector<std::string> names_ = {"Pressure"};
  std::vector<CRawCommandViewParamData> views_ = {{"bar", 1.0f, 3, 0, 0}};
  CRawHandleReadback handle_{1};
  std::shared_ptr<RecordingRawData> store_ = std::make_shared<RecordingRawData>();
  std::unique_ptr<CInletRawDataManager> manager_ = std::make_unique<CInletRawDataManager>(store_);
};

// Nobody flushes: the commit still comes, by the end of the gap.
TEST_F(CommitGap, ADryQueueIsCommittedWithoutAFlush) {
  Open();
  ASSERT_EQ(WritePoint(0.0f), 1);
  for (int i = 0; i < 10000 && store_->Commits() == 0; ++i) platform::Clock::SleepMs(10);
  EXPECT_GE(store_->Commits(), 1);
}

// With the floor on waits for real work (as inlet-run sets it), points that each find the queue
// dry within the gap share commits, and a flush still commits at once what they wrote.
TEST_F(CommitGap, PointsArrivingWithinTheGapShareACommit) {
  platform::Clock::SetRealWorkFloor(true);
  struct Floor {
    ~Floor() { platform::Clock::SetRealWorkFloor(false); }
  } floor;
  Open();
  ASSERT_TRUE(Drained());
  ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  const int before = store_->Commits();
  constexpr int kPoints = 50;
  for (int i = 0; i < kPoints; ++i) {
    ASSERT_EQ(WritePoint(static_cast<float>(i)), 1);
    ASSERT_TRUE(Drained());
  }
  ASSERT_EQ(manager_->WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(store_->OpsOfKind(inlet_test::RecordedRawOp::Kind::kWriteChannelPoints).size(),
            static_cast<std::size_t>(kPoints));
  // One commit per dry queue would be 50; the gap of 100 ms lets a few through at most, unless
  // the 50 rounds took seconds.
  EXPECT_LT(store_->Commits() - before, kPoints / 2);
  EXPECT_GE(store_->Commits() - before, 1);
}

}  // namespace
