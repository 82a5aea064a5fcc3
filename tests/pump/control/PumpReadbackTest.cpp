// The pump's readback channels: opened in the run's raw data file by a load, written by each
// poll while the run goes on, closed at its end; and the solvent monitor's status XML.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pump/control/PumpControlFixture.h"

namespace pump_test {
namespace {

using Kind = RecordedRawOp::Kind;

// Drives a pump control against a scripted instrument component and checks what reaches the raw
// data store. A test queues GetData replies on script_, loads a method, moves the instrument from
// state to state with PollState, and then reads the recorded operations back through RawOps. A
// load opens the channels, and each running poll reads a channel until it answers with no data or
// reaches a bound. The queue is shared by both channels, and channel 1 is read first, so the order
// of the pushes decides which channel gets a value.
class PumpReadbackTest : public PumpControlTest {
 protected:
  PumpReadbackTest() {
    AcquireSample();
    // The rates, 10 and 2 points a second, set the expected times in minutes: point n lies at
    // n/600 on channel 1 and at n/120 on channel 2.
    script_->GetChannels.SetDefault(
        {S_OK, {Channel("Pressure", 10, 400, "bar"), Channel("Absorbance", 2, 1, "AU")}});
  }

  // A pump whose channels are open for the run.
  void LoadedPump() {
    ReadyPump();
    // A failed ASSERT returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_EQ(pump_->LoadMethod(MethodName()), 1);
  }

  struct Point {
    int channel;
    float time;
    float value;
  };
  // Flattens the recorded writes, each of which may carry several points, into one list in the
  // order written.
  std::vector<Point> Points() {
    std::vector<Point> points;
    for (const RecordedRawOp& op : RawOps(Kind::kWriteChannelPoints))
      for (std::size_t i = 0; i < op.x.size(); ++i)
        points.push_back({op.channel, op.x[i], op.y[i]});
    return points;
  }
};

TEST_F(PumpReadbackTest, LoadOpensEveryChannelInTheRunsFile) {
  LoadedPump();
  const auto opens = RawOps(Kind::kOpenChannels);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].fileName, "run1.raw");
  EXPECT_EQ(opens[0].handleKind, platform::RawHandleKind::kReadback);
  EXPECT_EQ(opens[0].handleArgument, 1);
  // The last field counts the channels from 0, while the written points carry channel numbers from
  // 1.
  EXPECT_EQ(opens[0].channels,
            (std::vector<platform::RawChannelInfo>{{"Pressure", "bar", 400.0f, 3, 0, 0},
                                                   {"Absorbance", "AU", 1.0f, 3, 0, 1}}));
  // The channels must be asked of the same method that was set up, so the first arguments have to
  // agree.
  EXPECT_EQ(script_->LastCall("GetChannels").args.at(0),
            script_->LastCall("SetupMethod").args.at(0));
}

// The text logged when a channel reaches the bound of reads in one poll.
std::string BoundText(int channel) {
  // Compared as a whole with the delivered log entries, so a change of wording in the control has
  // to be made here too.
  return "Readback channel " + std::to_string(channel) + " was read " +
         std::to_string(CCorvanGenPumpPlugInCtrl::kMaxReadbackReadsPerPoll) +
         " times without running dry; the rest is read at the next poll.";
}

// A component that keeps answering with data: the poll stops each channel at the bound, goes on
// with the next channel, and takes up the rest at the next poll.
TEST_F(PumpReadbackTest, ChannelThatDoesNotRunDryStopsAtTheBoundAndGoesOnNextPoll) {
  constexpr std::size_t kBound = CCorvanGenPumpPlugInCtrl::kMaxReadbackReadsPerPoll;
  LoadedPump();
  // The first poll takes kBound replies for each channel and leaves 5 queued. In the second,
  // channel 1 reads those 5 and then one empty answer, and channel 2 reads one empty answer, which
  // makes 5 + 2 further calls.
  for (std::size_t i = 0; i < 2 * kBound + 5; ++i) script_->GetData.Push({S_OK, Floats({1})});
  PollState(kStateRunning);
  EXPECT_EQ(script_->CountOf("GetData"), 2 * kBound);
  PollState(kStateRunning);
  EXPECT_EQ(script_->CountOf("GetData"), 2 * kBound + 5 + 2);

  std::vector<Point> first, second;
  for (const Point& point : Points()) (point.channel == 1 ? first : second).push_back(point);
  ASSERT_EQ(first.size(), kBound + 5);
  // The time goes on across the two polls: the last point is number kBound + 5 of the load, not
  // number 5 of its poll.
  EXPECT_NEAR(first.back().time, static_cast<float>(kBound + 5) / 600.0f, 1e-4f);
  ASSERT_EQ(second.size(), kBound);
  EXPECT_NEAR(second.back().time, static_cast<float>(kBound) / 120.0f, 1e-4f);

  const auto entries = Delivered();
  for (int channel : {1, 2}) {
    // Channel 1 is read in both polls but reaches the bound only in the first, so one entry for
    // each channel is right.
    EXPECT_EQ(CountText(entries, BoundText(channel)), 1) << channel;
    for (const auto& entry : entries) {
      if (entry.text == BoundText(channel)) {
        EXPECT_EQ(entry.type, LogType::Warning);
      }
    }
  }
}

TEST_F(PumpReadbackTest, ChannelRunningDryAtTheBoundIsNotReported) {
  constexpr std::size_t kBound = CCorvanGenPumpPlugInCtrl::kMaxReadbackReadsPerPoll;
  LoadedPump();
  // kBound - 1 replies with data and one empty reply use up exactly the bound on channel 1.
  // Channel 2 adds a single empty read, hence kBound + 1 calls and kBound - 1 points.
  for (std::size_t i = 0; i + 1 < kBound; ++i) script_->GetData.Push({S_OK, Floats({1})});
  script_->GetData.Push({S_OK, {}});
  PollState(kStateRunning);
  EXPECT_EQ(script_->CountOf("GetData"), kBound + 1);
  EXPECT_EQ(Points().size(), kBound - 1);
  const auto entries = Delivered();
  EXPECT_EQ(CountText(entries, BoundText(1)), 0);
  EXPECT_EQ(CountText(entries, BoundText(2)), 0);
}

TEST_F(PumpReadbackTest, ChannelTimesRestartWithEachLoad) {
  LoadedPump();
  script_->GetData.Push({S_OK, Floats({1, 2})});
  PollState(kStateRunning);
  ASSERT_EQ(pump_->LoadMethod(MethodName()), 1);
  script_->GetData.Push({S_OK, Floats({3})});
  PollState(kStateRunning);
  const std::vector<Point> points = Points();
  ASSERT_EQ(points.size(), 3u);
  // Without the restart this third point would lie at 3/600 min instead of 1/600.
  EXPECT_NEAR(points[2].time, 1.0f / 600.0f, 1e-6f);
}

TEST_F(PumpReadbackTest, EndOfRunCollectsTheLastDataAndCloses) {
  LoadedPump();
  script_->GetData.Push({S_OK, Floats({1})});
  PollState(kStateRunning);
  // This value is queued before the poll that finds the pump idle, so it is kept only if that poll
  // reads once more before closing.
  script_->GetData.Push({S_OK, Floats({2})});
  PollState(kStateIdle);
  EXPECT_EQ(pump_->MethodRunning(), 0);
  const auto closes = RawOps(Kind::kClose);
  ASSERT_EQ(closes.size(), 1u);
  // Flag 0 marks a close at the end of a run; destroying the control closes with 1.
  EXPECT_EQ(closes[0].flag, 0);
  EXPECT_EQ(Points().size(), 2u);

  // The log is emptied so that the count below covers the second idle poll alone.
  script_->ClearLog();
  PollState(kStateIdle);
  EXPECT_EQ(script_->CountOf("GetData"), 0u);
}

// No poll comes after the one that ends the run: a failed read there is tried again, and values
// it still cannot read make the run's end an error, not a complete run.
TEST_F(PumpReadbackTest, TheLastReadOfARunIsTriedAgain) {
  LoadedPump();
  PollState(kStateRunning);
  // Both replies go to channel 1 within the same poll: the first attempt fails and the second
  // brings the value.
  script_->GetData.Push(E_FAIL);
  script_->GetData.Push({S_OK, Floats({5})});
  const CInletSystemStatus ended = PollState(kStateIdle);
  EXPECT_EQ(ended.GetError(), 0) << ended.GetErrorInfo();
  ASSERT_EQ(Points().size(), 1u);
  EXPECT_EQ(Points()[0].value, 5.0f);
}

TEST_F(PumpReadbackTest, ALastReadThatKeepsFailingEndsTheRunWithAnError) {
  LoadedPump();
  PollState(kStateRunning);
  // Exactly as many failures as there are attempts, all used up by channel 1, so the error names
  // that channel.
  for (int i = 0; i < kLastReadbackAttempts; ++i) script_->GetData.Push(E_FAIL);
  const CInletSystemStatus ended = PollState(kStateIdle);
  EXPECT_EQ(ended.GetError(), 2);
  EXPECT_EQ(ended.GetErrorInfo(),
            "The last readback values of channel 1 could not be read from the instrument.");
  EXPECT_EQ(RawOps(Kind::kClose).size(), 1u) << "the channels are closed all the same";
}

TEST_F(PumpReadbackTest, NothingIsReadWhileNotRunning) {
  LoadedPump();
  PollState(kStateReadyToTrigger);
  EXPECT_EQ(script_->CountOf("GetData"), 0u);
}

TEST_F(PumpReadbackTest, StopClosesTheChannels) {
  LoadedPump();
  PollState(kStateRunning);
  ASSERT_EQ(pump_->StopMethod(), 1);
  const auto closes = RawOps(Kind::kClose);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].flag, 0);
}

TEST_F(PumpReadbackTest, LatchedErrorClosesTheChannels) {
  LoadedPump();
  PollState(kStateOperationFailed);
  // The poll that meets the failure does not close yet; the next one does.
  EXPECT_TRUE(RawOps(Kind::kClose).empty());
  Poll();
  EXPECT_EQ(RawOps(Kind::kClose).size(), 1u);
}

TEST_F(PumpReadbackTest, DestructionClosesForGood) {
  LoadedPump();
  pump_.reset();
  const auto closes = RawOps(Kind::kClose);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].flag, 1);
}

class PumpRunFlags : public PumpReadbackTest, public ::testing::WithParamInterface<int> {};

TEST_P(PumpRunFlags, KeepTheChannelsClosed) {
  // Set before the load, because the load is where the control decides whether to ask for channels
  // at all.
  platform::QLStatusSetInt(GetParam(), 1);
  LoadedPump();
  EXPECT_EQ(script_->CountOf("GetChannels"), 0u);
  script_->GetData.Push({S_OK, Floats({1})});
  PollState(kStateRunning);
  EXPECT_EQ(script_->CountOf("GetData"), 0u);
  EXPECT_TRUE(RawOps(Kind::kOpenChannels).empty());
}

INSTANTIATE_TEST_SUITE_P(Flags, PumpRunFlags, ::testing::Values(74, 75),
                         [](const auto& info) { return "Flag" + std::to_string(info.param); });

TEST_F(PumpReadbackTest, NoRawFileKeepsTheChannelsClosed) {
  LoadedPump();  // opens the handle in the manager
  // With sample number 0 the second load opens nothing, so the count of opens stays at the one
  // from the first load.
  platform::host::SetAcquisitionSampleNumber(0);
  ASSERT_EQ(pump_->LoadMethod(MethodName()), 1);
  EXPECT_EQ(RawOps(Kind::kOpenChannels).size(), 1u);

  script_->GetData.Push({S_OK, Floats({1})});
  PollState(kStateRunning);
  EXPECT_EQ(script_->CountOf("GetData"), 0u);
  pump_->CloseRawHandle(false);
  // With no channels open, a close with false records nothing, while a close with true still
  // reaches the store.
  EXPECT_TRUE(RawOps(Kind::kClose).empty());
  pump_->CloseRawHandle(true);
  const auto closes = RawOps(Kind::kClose);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].flag, 1);
}

TEST_F(PumpReadbackTest, EmptyRawFileNameOpensNothing) {
  AcquireSample("");
  LoadedPump();
  // Unlike with the run flags, the component is still asked for its channels; only the opening is
  // left out.
  EXPECT_EQ(script_->CountOf("GetChannels"), 1u);
  EXPECT_TRUE(RawOps(Kind::kOpenChannels).empty());
}

TEST_F(PumpReadbackTest, FirstRawDataManagerStays) {
  auto otherStore = std::make_shared<inlet_test::RecordingRawData>();
  CInletRawDataManager other(otherStore);
  CCorvanGenPumpPlugInCtrl& pump = MakePump();
  // Neither a null pointer nor a later manager may displace manager_.
  pump.InitialiseRawDataManager(nullptr);
  pump.InitialiseRawDataManager(&manager_);
  pump.InitialiseRawDataManager(&other);
  ASSERT_EQ(pump.Initialise(), 1);
  ASSERT_EQ(pump.LoadMethod(MethodName()), 1);
  // Destroyed before the checks, so that a closing sent to the wrong manager would show up as
  // well.
  pump_.reset();
  EXPECT_EQ(RawOps(Kind::kOpenChannels).size(), 1u);
  // Operations may still be queued in the manager; the count means something only after the flush.
  EXPECT_EQ(other.WaitForFlush(INFINITE), 1);
  EXPECT_EQ(otherStore->Count(), 0u);
}

TEST_F(PumpReadbackTest, WithoutDataInterfaceThereAreNoChannels) {
  // Must be set before LoadedPump, which readies the pump.
  script_->offersDetector = false;
  LoadedPump();
  PollState(kStateRunning);
  PollState(kStateIdle);
  pump_.reset();
  EXPECT_EQ(script_->CountOf("GetChannels"), 0u);
  EXPECT_EQ(store_->Count(), 0u);
}

// ---- Solvent monitor -----------------------------------------------------------------------

TEST_F(PumpReadbackTest, SolventMonitorGetsTheRawStatus) {
  ReadyPump();
  // The XML has to come through unchanged, character for character.
  script_->GetStatusDetail.Push({S_OK, kStateIdle, 0, u"<S><Flow>1</Flow></S>"});
  std::u16string xml;
  EXPECT_TRUE(pump_->GetSolventMonitorStatusDetail(xml));
  EXPECT_EQ(xml, u"<S><Flow>1</Flow></S>");
  script_->GetStatusDetail.Push(E_FAIL);
  EXPECT_FALSE(pump_->GetSolventMonitorStatusDetail(xml));
}

}  // namespace
}  // namespace pump_test
