// The autosampler's readback channels: opened in the run's raw data file by a load, written by
// each poll while the run goes on, closed at its end; and its part of the experiment record.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/host/GenericExpRecord.h"
#include "platform/host/UserInterface.h"
#include "tests/autosampler/control/AutosamplerControlFixture.h"

namespace autosampler_test {
namespace {

using Kind = RecordedRawOp::Kind;

// Starts from a run list of one sample acquiring into run1.raw and a component that lists two
// channels. The helpers flatten what the recording store saw, so tests compare points and close
// flags instead of raw operations.
class ReadbackTest : public AutosamplerControlTest {
 protected:
  ReadbackTest() {
    SetSamples({Sample("1.A.1", 5, "run1.raw")}, 1);
    // A default answers every GetChannels call, so a second load gets the same list; a pushed
    // answer takes precedence for one call.
    script_->GetChannels.SetDefault(
        {S_OK, {Channel("Tray temperature", 2, 50, "C"), Channel("Absorbance", 10, 1, "AU")}});
  }

  // A sampler whose channels are open for the run.
  void LoadedSampler() {
    // A failed ASSERT returns from this helper only, and the calling test goes on.
    ReadySampler();
    ASSERT_EQ(sampler_->LoadMethod("Inject"), 1);
  }

  // Channel numbers start at 1, in the order GetChannels lists them. Times are in minutes.
  struct Point {
    int channel;
    float time;
    float value;
  };
  // One write carries parallel x and y arrays for a channel; they are unrolled here in the order
  // written.
  std::vector<Point> Points() {
    std::vector<Point> points;
    for (const RecordedRawOp& op : RawOps(Kind::kWriteChannelPoints))
      for (std::size_t i = 0; i < op.x.size(); ++i)
        points.push_back({op.channel, op.x[i], op.y[i]});
    return points;
  }
  std::vector<Point> PointsOf(int channel) {
    std::vector<Point> points;
    for (const Point& point : Points())
      if (point.channel == channel) points.push_back(point);
    return points;
  }
  // One flag per close, so the vector's length also shows how often the file was closed.
  std::vector<int> CloseFlags() {
    std::vector<int> flags;
    for (const RecordedRawOp& op : RawOps(Kind::kClose)) flags.push_back(op.flag);
    return flags;
  }
};

// The third channel differs from the second in the case of its units: "AU" gives 1 in the last
// field and "au" gives 0, so the comparison is case-sensitive.
TEST_F(ReadbackTest, LoadOpensEveryChannelInTheRunsFile) {
  script_->GetChannels.SetDefault(
      {S_OK,
       {Channel("Tray temperature", 2, 50, "C"), Channel("Absorbance", 10, 1, "AU"),
        Channel("Lower", 10, 1, "au")}});
  LoadedSampler();
  const auto opens = RawOps(Kind::kOpenChannels);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].fileName, "run1.raw");
  EXPECT_EQ(opens[0].handleKind, platform::RawHandleKind::kReadback);
  EXPECT_EQ(opens[0].handleArgument, 1);
  EXPECT_EQ(opens[0].channels,
            (std::vector<platform::RawChannelInfo>{{"Tray temperature", "C", 50.0f, 3, 0, 0},
                                                   {"Absorbance", "AU", 1.0f, 3, 0, 1},
                                                   {"Lower", "au", 1.0f, 3, 0, 0}}));
  // The channels are asked for with the same method text that SetupMethod was given.
  EXPECT_EQ(script_->LastCall("GetChannels").args.at(0),
            script_->LastCall("SetupMethod").args.at(0));
}

// The default answer never comes back empty, so only the bound ends the loop. Each of the two
// channels is read kBound times at one value a read, which makes 2 * kBound reads, and each gets
// its own warning.
TEST_F(ReadbackTest, ChannelThatNeverRunsDryStopsAtTheBound) {
  constexpr std::size_t kBound = CCorvanGenAutosamplerPlugInCtrl::kMaxReadbackReadsPerPoll;
  LoadedSampler();
  script_->GetData.SetDefault({S_OK, Floats({1})});
  PollState(kStateRunning);
  EXPECT_EQ(script_->CountOf("GetData"), 2 * kBound);
  EXPECT_EQ(PointsOf(1).size(), kBound);
  EXPECT_EQ(PointsOf(2).size(), kBound);
  const auto entries = Delivered();
  for (int channel : {1, 2}) {
    EXPECT_EQ(CountText(entries,
                        "Readback channel " + std::to_string(channel) + " was read " +
                            std::to_string(kBound) +
                            " times without running dry; the rest is read at the next poll.",
                        LogType::Warning),
              1)
        << channel;
  }
}

// The first load writes two points, so points[2] is the first one after the second load. At 2
// samples a second it lies one interval in, 1 / (2 * 60) = 1/120 minute; had the count carried on,
// it would be 3/120.
TEST_F(ReadbackTest, ChannelTimesRestartWithEachLoad) {
  LoadedSampler();
  script_->GetData.Push({S_OK, Floats({1, 2})});
  PollState(kStateRunning);
  ASSERT_EQ(sampler_->LoadMethod("Inject"), 1);
  script_->GetData.Push({S_OK, Floats({3})});
  PollState(kStateRunning);
  const std::vector<Point> points = PointsOf(1);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_NEAR(points[2].time, 1.0f / 120.0f, 1e-7f);
}

// The value is queued after the running poll, so only the idle poll can fetch it. That poll must
// therefore read before it closes.
TEST_F(ReadbackTest, RunEndReadsOnceMoreAndCloses) {
  LoadedSampler();
  PollState(kStateRunning);
  script_->GetData.Push({S_OK, Floats({5})});
  PollState(kStateIdle);
  ASSERT_EQ(PointsOf(1).size(), 1u);
  EXPECT_EQ(CloseFlags(), (std::vector<int>{0}));
  // Closed: later polls read nothing.
  script_->ClearLog();
  // The running state comes back without a load in between, which is not enough to reopen the
  // channels.
  PollState(kStateRunning);
  EXPECT_EQ(script_->CountOf("GetData"), 0u);
}

// A failed status detail makes the poll return 0, and the same poll ends the run and closes the
// channels with flag 0, as a normal end does.
TEST_F(ReadbackTest, LatchedFailureEndsTheRun) {
  LoadedSampler();
  PollState(kStateRunning);
  ASSERT_EQ(sampler_->MethodRunning(), 1);
  script_->GetStatusDetail.Push(E_FAIL);
  CInletSystemStatus status;
  EXPECT_EQ(sampler_->ReadStatus(status), 0);
  EXPECT_EQ(sampler_->MethodRunning(), 0);
  EXPECT_EQ(CloseFlags(), (std::vector<int>{0}));
}

// The channels are open here; it is the state that holds back the reads.
TEST_F(ReadbackTest, NothingIsReadWhileNotRunning) {
  LoadedSampler();
  PollState(kStateReadyToTrigger);
  EXPECT_EQ(script_->CountOf("GetData"), 0u);
}

// Each row takes away one thing that opening needs: the file name, a current sample (numbers start
// at 1, so 0 picks none) or the raw-data manager.
struct NotOpenedCase {
  const char* name;
  int current;  // sample being acquired
  const char* rawFile;
  bool withManager;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// struct's bytes.
void PrintTo(const NotOpenedCase& c, std::ostream* out) {
  *out << c.name;
}

class NotOpenedTest : public ReadbackTest, public ::testing::WithParamInterface<NotOpenedCase> {};

// Channels are described but never opened, and nothing is read from them.
TEST_P(NotOpenedTest, ChannelsWithoutAFileAreNotOpened) {
  // Replaces the sample list of the fixture's constructor, and has to come before the load that
  // looks at it.
  SetSamples({Sample("1.A.1", 5, GetParam().rawFile)}, GetParam().current);
  // ReadySampler would hand over the manager in every case, so its steps are spelled out here.
  MakeSampler();
  ASSERT_EQ(sampler_->Initialise(), 1);
  if (GetParam().withManager) sampler_->InitialiseRawDataManager(&manager_);
  ASSERT_EQ(sampler_->LoadMethod("Inject"), 1);
  EXPECT_EQ(script_->CountOf("GetChannels"), 1u);
  PollState(kStateRunning);
  // A direct call must find nothing to read either, not just a poll.
  sampler_->GetChannelData();
  EXPECT_EQ(script_->CountOf("GetData"), 0u);
  EXPECT_TRUE(RawOps(Kind::kOpenChannels).empty());
}

INSTANTIATE_TEST_SUITE_P(Samples, NotOpenedTest,
                         ::testing::Values(NotOpenedCase{"NoFileName", 1, "", true},
                                           NotOpenedCase{"NoSample", 0, "run1.raw", true},
                                           NotOpenedCase{"NoManager", 1, "run1.raw", false}),
                         [](const ::testing::TestParamInfo<NotOpenedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ReadbackTest, HplcImportRunsSetUpNoChannels) {
  for (int flag : {74, 75}) {
    // Each pass sets one flag and clears the other, which shows that either alone is enough to
    // skip the channels.
    platform::QLStatusSetInt(74, flag == 74 ? 1 : 0);
    platform::QLStatusSetInt(75, flag == 75 ? 1 : 0);
    ReadySampler();
    ASSERT_EQ(sampler_->LoadMethod("Inject"), 1);
    EXPECT_EQ(script_->CountOf("GetChannels"), 0u) << flag;
  }
}

// The failure is queued before ReadySampler, whose ClearLog drops recorded calls but not queued
// answers. The logged number is E_FAIL, 0x80004005, as a signed decimal.
TEST_F(ReadbackTest, FailedGetChannelsLeavesTheLoadGood) {
  script_->GetChannels.Push(E_FAIL);
  ReadySampler();
  EXPECT_EQ(sampler_->LoadMethod("Inject"), 1);
  EXPECT_TRUE(RawOps(Kind::kOpenChannels).empty());
  EXPECT_EQ(CountText(Delivered(), "Sampler GetChannels failed with HRESULT = -2147467259"), 1);
}

struct CloseCase {
  const char* name;
  const char* how;  // what closes the channels
  std::vector<int> flags;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
  *out << c.name;
}

class CloseTest : public ReadbackTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ChannelsAreClosedOnce) {
  const CloseCase& c = GetParam();
  ReadySampler();
  ASSERT_EQ(sampler_->LoadMethod("Inject"), 1);
  // As a std::string the comparisons below look at the text; on the bare pointers they would
  // compare addresses.
  const std::string how = c.how;
  if (how == "stop") {
    EXPECT_EQ(sampler_->StopMethod(), 1);
  } else if (how == "initialise") {
    EXPECT_EQ(sampler_->Initialise(), 1);
  } else {
    // Destroyed here rather than by the fixture, so that the close is recorded in time for the
    // check.
    sampler_.reset();
  }
  EXPECT_EQ(CloseFlags(), c.flags);
}

// Stop and a second Initialise close with flag 0; destruction is the forced close, with flag 1.
INSTANTIATE_TEST_SUITE_P(Closes, CloseTest,
                         ::testing::Values(CloseCase{"Stop", "stop", {0}},
                                           CloseCase{"Initialise", "initialise", {0}},
                                           CloseCase{"Destruction", "destroy", {1}}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- Experiment record ----

class ExpRecordTest : public AutosamplerControlTest {
 protected:
  // Expects 1 from WriteExpRecord whatever the print did, so the failure tests also check that a
  // failed print does not fail the record.
  std::string Record(const std::string& name = "Inject") {
    CGenericExpRecord record;
    EXPECT_EQ(sampler_->WriteExpRecord(record, name), 1);
    return record.Text();
  }
};

TEST_F(ExpRecordTest, PrintedLinesGoIntoTheRecord) {
  ReadySampler();
  // Of the five lines, the two starting with "<?xml" in either case and the empty one are dropped.
  // The other two are kept without their carriage returns, between the label's blank line and the
  // closing ones.
  script_->PrintMethod.Push(
      {S_OK, u"<?xml version=\"1.0\"?>\r\nSyringe speed 3\r\n\r\n<?XML again\nInject ahead\r"});
  EXPECT_EQ(Record(), "S\n\nSyringe speed 3\nInject ahead\n\n\n");
  EXPECT_EQ(script_->LastCall("PrintMethod"), (FakeCall{"PrintMethod", {kMethodText, "", "4"}}));
}

// The imported 12.5 replaces the method file's 5.000 and is written with three decimals.
TEST_F(ExpRecordTest, HplcMethodIsImportedBeforePrinting) {
  ReadySampler();
  std::string hplc = dir_.Write("run.hplc", "HPLC Method 1\nRunTime = 12.5\n");
  CGenericExpRecord record;
  EXPECT_EQ(sampler_->WriteExpRecord(record, "Inject", hplc, eRunType2), 1);
  EXPECT_NE(script_->LastCall("PrintMethod").args.at(0).find("<RunTime>12.500</RunTime>"),
            std::string::npos);
}

struct PrintFailureCase {
  const char* name;
  HRESULT hr;
  const char* record;
};

void PrintTo(const PrintFailureCase& c, std::ostream* out) {
  *out << c.name;
}

class PrintFailureTest : public ExpRecordTest,
                         public ::testing::WithParamInterface<PrintFailureCase> {};

// The text that comes with the failure must not reach the record.
TEST_P(PrintFailureTest, FailedPrintLeavesTheLabel) {
  ReadySampler();
  script_->PrintMethod.Push({GetParam().hr, u"ignored"});
  EXPECT_EQ(Record(), GetParam().record);
}

// E_NOTIMPL adds a line saying so; another failure leaves just the label and the blank lines.
INSTANTIATE_TEST_SUITE_P(
    Failures, PrintFailureTest,
    ::testing::Values(
        PrintFailureCase{"NotImplemented", E_NOTIMPL,
                         "S\n\nAutoSampler:S control's PrintMethod is not implemented.\n\n\n"},
        PrintFailureCase{"Failed", E_FAIL, "S\n\n\n\n"}),
    [](const ::testing::TestParamInfo<PrintFailureCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(ExpRecordTest, UnreadableHplcMethodIsShownAndTheMethodStillPrinted) {
  platform::host::RecordedErrorReports reports;
  ReadySampler();
  // Only the path is formed and no file is written, so the import has nothing to read.
  std::string hplc = dir_.Path("missing.hplc");
  CGenericExpRecord record;
  EXPECT_EQ(sampler_->WriteExpRecord(record, "Inject", hplc, eRunType1), 1);
  EXPECT_EQ(reports.Reports().size(), 1u);
  EXPECT_EQ(script_->CountOf("PrintMethod"), 1u);
}

// Without Initialise the sampler has no component to print the method.
TEST_F(ExpRecordTest, WithoutComponentOnlyTheLabelIsWritten) {
  MakeSampler();
  EXPECT_EQ(Record(), "S\n\n\n\n");
}

}  // namespace
}  // namespace autosampler_test
