// The readback channels the pump and the autosampler carry into the run's raw data file, read by
// the code both share: what a poll writes from what the component hands over.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ConnectionProfile.h"
#include "core/ControlSkeleton.h"
#include "platform/com/Com.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "rawdata/InletRawDataManager.h"
#include "tests/support/ControlTestFixture.h"
#include "tests/support/FakeInstrument.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/RecordingRawData.h"

namespace {

using inlet_test::DataResult;
using inlet_test::FloatBytes;
using inlet_test::ReadbackChannel;
using inlet_test::RecordedRawOp;

constexpr const char* kLogger = "ReadbackSetTest";
// A second logger name, used to mark the end of the log when the warnings are checked.
constexpr const char* kSentinel = "ReadbackSetTestSentinel";

// Times are in minutes from the load. Value number n of a channel with r values a second lies at n
// / (60 * r), so the first pressure value, at 10 a second, has the time 1/600.
struct Point {
  int channel;
  float time;
  float value;
};

struct Spot {
  std::size_t index;  // in the order written
  Point point;
};

struct ReadbackCase {
  const char* name;
  // Points and warnings number the channels from 1 in this order.
  std::vector<ChannelDescription> channels;
  // What GetData answers, one list for each poll; an empty answer ends a channel's reads.
  std::vector<std::vector<DataResult>> polls;
  bool reloadAfterFirstPoll = false;
  std::size_t points = 0;
  // Only chosen points are compared one by one; the count above covers the rest.
  std::vector<Spot> spots;
  std::size_t reads = 0;  // GetData calls in all
  // Warnings the reads log, each once.
  std::vector<std::string> warnings = {};
};

// A pressure channel at 10 values a second and an absorbance channel at 2.
std::vector<ChannelDescription> TwoChannels() {
  return {ReadbackChannel("Pressure", 10, 400, "bar"), ReadbackChannel("Absorbance", 2, 1, "AU")};
}

// Joins the real readback code and raw data manager to a scripted instrument on one side and a
// recording store on the other, so a test sees what was asked of the component and what was
// written.
class ReadbackSetTest : public inlet_test::InletTest,
                        public ::testing::WithParamInterface<ReadbackCase> {
 protected:
  ReadbackSetTest() {
    inlet_test::DeliverEverythingOf(kLogger);
    inlet_test::DeliverEverythingOf(kSentinel);
    skeleton_ = std::make_unique<ControlSkeleton>(kLogger, PumpConnectionProfile(), "Pump1", 1);
    inlet_test::AcquireHostSample("run1.raw");
    // A constructor cannot use the ASSERT macros, as they return from the function, so a failure
    // here is noted and the test runs on.
    EXPECT_TRUE(SUCCEEDED(inlet_test::MakeFakeInstrument(script_).As(&detector_)));
    readbacks_.TakeManager(&manager_);
  }

  // Forgetting first makes every load a fresh start, including the channel times.
  void Load(const std::vector<ChannelDescription>& channels) {
    readbacks_.Forget();
    readbacks_.Open(channels);
  }

  std::vector<Point> Points() {
    // The manager may still have writes waiting, so the store is complete only after the flush.
    EXPECT_EQ(manager_.WaitForFlush(INFINITE), 1);
    std::vector<Point> points;
    for (const RecordedRawOp& op : store_->OpsOfKind(RecordedRawOp::Kind::kWriteChannelPoints))
      for (std::size_t i = 0; i < op.x.size(); ++i)
        points.push_back({op.channel, op.x[i], op.y[i]});
    return points;
  }

  platform::ScopedSharedStatus sharedStatus_;
  platform::host::ScopedRunData runData_;
  std::shared_ptr<inlet_test::FakeInstrumentScript> script_ =
      std::make_shared<inlet_test::FakeInstrumentScript>();
  ComPtr<IDetector> detector_;
  std::shared_ptr<inlet_test::RecordingRawData> store_ =
      std::make_shared<inlet_test::RecordingRawData>();
  // Declared after the store it is built from and before the readbacks that are given its address.
  // Members are destroyed in reverse order, so the manager outlives those readbacks.
  CInletRawDataManager manager_{store_};
  // Made once the thresholds above are in the registry: a logger reads them when it is made.
  std::unique_ptr<ControlSkeleton> skeleton_;
  ReadbackSet readbacks_;
};

TEST_P(ReadbackSetTest, PollWritesWhatTheComponentHandsOver) {
  const ReadbackCase& c = GetParam();
  Load(c.channels);
  ASSERT_TRUE(readbacks_.open);
  for (std::size_t poll = 0; poll < c.polls.size(); ++poll) {
    // The answers form one queue for all channels, so which channel gets which answer depends on
    // the order of reading and on where each channel stops.
    for (const DataResult& answer : c.polls[poll]) script_->GetData.Push(answer);
    readbacks_.Collect(*skeleton_, detector_.Get(), false, false, "read %d: %d bytes");
    if (poll == 0 && c.reloadAfterFirstPoll) Load(c.channels);
  }

  const std::vector<Point> points = Points();
  // Stops the test on a wrong count, since the spots index into this list.
  ASSERT_EQ(points.size(), c.points);
  for (const Spot& spot : c.spots) {
    ASSERT_LT(spot.index, points.size());
    const Point& point = points[spot.index];
    EXPECT_EQ(point.channel, spot.point.channel) << spot.index;
    // The tolerance is relative, one part in ten thousand, because the times are computed
    // fractions. The values are only carried through and must match exactly.
    EXPECT_NEAR(point.time, spot.point.time, spot.point.time * 1e-4f) << spot.index;
    EXPECT_EQ(point.value, spot.point.value) << spot.index;
  }
  // The read that finds a channel empty counts too. In the first case each poll needs two reads
  // for the pressure and one for the absorbance, so two polls make 6.
  EXPECT_EQ(script_->CountOf("GetData"), c.reads);
  // 10000 bytes hold 2500 four-byte values, the most that one read can deliver.
  EXPECT_EQ(script_->LastCall("GetData").args.at(1), "10000") << "the buffer offered";
  // A failed read before the channels close loses nothing for good: no error is latched.
  EXPECT_FALSE(skeleton_->connection.ErrorLatched());
  if (!c.warnings.empty()) {
    const auto entries = DeliveredUpTo(kSentinel, "end of the readback log");
    // The count covers all polls, so a warning repeated in the second poll would fail the test.
    for (const std::string& warning : c.warnings)
      EXPECT_EQ(inlet_test::CountText(entries, warning, LogType::Warning), 1) << warning;
  }
}

// Six bytes give one value, and the two left over are dropped. A claimed length of 1000000 is cut
// to the buffer, giving 2500 values, of which those beyond the two delivered are 0. Channels
// without a usable rate are still read until empty, so their answers do not slip into the next
// channel: six reads a poll, 12 in all. The reload case sets the pressure channel back to 1/600,
// while without a reload the times run on from poll to poll.
INSTANTIATE_TEST_SUITE_P(
    Reads, ReadbackSetTest,
    ::testing::Values(
        // Channel times run at the channel's rate per minute from the load; trailing bytes that
        // make no whole value are no value.
        ReadbackCase{
            "ValuesAreSpacedByTheSamplingRate",
            TwoChannels(),
            {{{S_OK, FloatBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}},
             {{S_OK, FloatBytes({11, 0}), 6}}},
            false,
            11,
            {{0, {1, 1.0f / 600, 1}}, {9, {1, 10.0f / 600, 10}}, {10, {1, 11.0f / 600, 11}}},
            6},
        ReadbackCase{"EachChannelIsReadUntilItIsEmpty",
                     TwoChannels(),
                     {{{S_OK, FloatBytes({1})},
                       {S_OK, FloatBytes({2})},
                       {S_OK, {}},
                       {S_OK, FloatBytes({3})}}},
                     false,
                     3,
                     {{0, {1, 1.0f / 600, 1}}, {1, {1, 2.0f / 600, 2}}, {2, {2, 1.0f / 120, 3}}},
                     5},
        ReadbackCase{
            "FailedReadEndsOnlyItsOwnChannelAndWritesNothingOfIt",
            TwoChannels(),
            {{{S_OK, FloatBytes({1})}, {E_FAIL, FloatBytes({99, 98})}, {S_OK, FloatBytes({7})}}},
            false,
            2,
            {{0, {1, 1.0f / 600, 1}}, {1, {2, 1.0f / 120, 7}}},
            4},
        ReadbackCase{"LengthBeyondTheBufferIsNotTrusted",
                     TwoChannels(),
                     {{{S_OK, FloatBytes({1, 2}), 1000000}}},
                     false,
                     2500,
                     {{1, {1, 2.0f / 600, 2}}, {2499, {1, 2500.0f / 600, 0}}},
                     3},
        ReadbackCase{"NegativeLengthEndsTheChannel",
                     TwoChannels(),
                     {{{S_OK, FloatBytes({1}), -4}}},
                     false,
                     0,
                     {},
                     2},
        ReadbackCase{
            "ChannelWithoutSamplingRateIsSkippedAndReportedOnce",
            {ReadbackChannel("Dead", 0, 1, "bar"), ReadbackChannel("Backwards", -2, 1, "C"),
             ReadbackChannel("Flow", 60, 10, "mL/min")},
            {{{S_OK, FloatBytes({1, 2})},
              {S_OK, {}},
              {S_OK, FloatBytes({3})},
              {S_OK, {}},
              {S_OK, FloatBytes({4})}},
             {{S_OK, FloatBytes({1, 2})},
              {S_OK, {}},
              {S_OK, FloatBytes({3})},
              {S_OK, {}},
              {S_OK, FloatBytes({5})}}},
            false,
            2,
            {{0, {3, 1.0f / 3600, 4}}, {1, {3, 2.0f / 3600, 5}}},
            12,
            {"Readback channel 1 has no usable sampling rate; its values are not recorded.",
             "Readback channel 2 has no usable sampling rate; its values are not recorded."}},
        ReadbackCase{"ChannelTimesRestartWithEachLoad",
                     TwoChannels(),
                     {{{S_OK, FloatBytes({1, 2})}}, {{S_OK, FloatBytes({3})}}},
                     true,
                     3,
                     {{1, {1, 2.0f / 600, 2}}, {2, {1, 1.0f / 600, 3}}},
                     6}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
