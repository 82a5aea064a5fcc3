// The live view's model: thinning, what a run's events make of the view, and what changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "tests/live/Feed.h"
#include "tools/live/LiveModel.h"
#include "tools/live/Series.h"

namespace inlet_live {
namespace {

using inlet_live_test::Points;
using inlet_live_test::Stage;
using inlet_run::SampleStage;

// Checks the live view's model without a server: a series that thins its points, and a model that
// turns a run's events into JSON. The fixture starts a list of two samples; the tests then feed
// events through the On... methods and read the outcome back. State gives the whole view, while
// Changes gives what is new since the caller's Cursor and moves that cursor on, so the order of
// feeding and reading matters.
struct SeriesCase {
  int points;
  std::size_t limit;
};

class MinMaxSeriesTest : public ::testing::TestWithParam<SeriesCase> {};

// However many points come, at most `limit` are kept, in time order, and the highest and lowest
// point (a peak and the baseline's dip) are among them.
TEST_P(MinMaxSeriesTest, KeepsTheExtremesWithinTheLimit) {
  const SeriesCase c = GetParam();
  MinMaxSeries series(c.limit);
  // Integer division keeps both places in range and apart: for 1000 points the peak is at 666 and
  // the dip at 200.
  const int peakAt = c.points * 2 / 3;
  const int dipAt = c.points / 5;
  for (int i = 0; i < c.points; ++i) {
    // The sine stays between -1 and 1, so 100 and -50 are the single highest and lowest values,
    // and thinning that lost either would show.
    float value = std::sin(static_cast<float>(i) * 0.01f);
    if (i == peakAt) value = 100;
    if (i == dipAt) value = -50;
    series.Add(static_cast<float>(i) * 0.001f, value);
  }
  std::vector<float> times, values;
  series.Points(&times, &values);
  EXPECT_LE(times.size(), c.limit);
  EXPECT_EQ(times.size(), series.Size());
  EXPECT_EQ(series.Added(), static_cast<std::uint64_t>(c.points));
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(*std::max_element(values.begin(), values.end()), 100);
  EXPECT_EQ(*std::min_element(values.begin(), values.end()), -50);
  // The peak must keep its own time as well as its value, so its index in `values` is used to look
  // up `times`.
  const auto peak = std::find(values.begin(), values.end(), 100.0f) - values.begin();
  EXPECT_FLOAT_EQ(times[static_cast<std::size_t>(peak)], static_cast<float>(peakAt) * 0.001f);
  // Up to half the limit nothing may be dropped: 10 points with a limit of 100 come back as 10,
  // while 1000 with the same limit skip this check.
  if (static_cast<std::size_t>(c.points) <= c.limit / 2) {
    EXPECT_EQ(times.size(), static_cast<std::size_t>(c.points));  // nothing thinned yet
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MinMaxSeriesTest,
                         ::testing::Values(SeriesCase{10, 100}, SeriesCase{1000, 100},
                                           SeriesCase{200000, 2000}, SeriesCase{5000, 4}));

TEST(MinMaxSeriesTest, LeavesOutGapsAndTakesLatePointsIntoTheLastBucket) {
  MinMaxSeries series(100);
  series.Add(1, 1);
  // A NaN in either the time or the value makes the point a gap: it is neither stored nor counted,
  // so Added() is 2 after four calls.
  series.Add(NAN, 2);
  series.Add(2, NAN);
  series.Add(0.5f, 7);  // earlier than the last point
  std::vector<float> times, values;
  series.Points(&times, &values);
  EXPECT_EQ(series.Added(), 2u);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(times, (std::vector<float>{0.5f, 1}));
  EXPECT_EQ(values, (std::vector<float>{7, 1}));
}

class LiveModelTest : public ::testing::Test {
 protected:
  LiveModelTest() { model_.OnListStarted(inlet_live_test::TwoSamples("/tmp/out")); }
  // Small limits, so that a few events reach them: 100 points a series, 8 points a scan and 5
  // messages. The tests below rely on these numbers.
  LiveModel model_{ModelLimits{100, 8, 5}};
};

TEST_F(LiveModelTest, ShowsTheListTheSamplesAndTheInstruments) {
  const nlohmann::json state = model_.State();
  ASSERT_EQ(state["samples"].size(), 2u);
  EXPECT_EQ(state["samples"][0]["name"], "Blank");
  EXPECT_EQ(state["samples"][0]["vial"], "1");
  EXPECT_EQ(state["samples"][0]["volume"], 10);
  EXPECT_EQ(state["samples"][1]["stage"], "waiting");
  EXPECT_EQ(state["list"]["total"], 2);
  EXPECT_EQ(state["list"]["outDir"], "/tmp/out");
  ASSERT_EQ(state["devices"].size(), 2u);
  EXPECT_EQ(state["devices"][1]["label"], "PDA");
  EXPECT_EQ(state["devices"][1]["kind"], "detector");
}

TEST_F(LiveModelTest, FollowsASampleThroughItsStagesToItsFiles) {
  model_.OnSample(Stage(1, SampleStage::kInjecting));
  EXPECT_EQ(model_.State()["list"]["current"], 1);
  model_.OnSample(Stage(1, SampleStage::kRunning));
  model_.OnDevice(inlet_live_test::PumpReading(1, 123));
  nlohmann::json state = model_.State();
  EXPECT_EQ(state["samples"][0]["stage"], "running");
  EXPECT_EQ(state["devices"][0]["state"], "Running");
  EXPECT_EQ(state["devices"][0]["fields"][0]["name"], "pressure");
  EXPECT_EQ(state["devices"][0]["fields"][0]["value"], "123.000000 bar");
  EXPECT_FLOAT_EQ(state["devices"][0]["methodLength"].get<float>(), 5);

  inlet_run::SampleResult result;
  result.number = 1;
  result.status = inlet_run::SampleStatus::kOk;
  result.rawFile = "raw/Run001.sqlite";
  result.experimentRecord = "Run001.rec";
  result.exports = {"raw/Run001.cdf"};
  inlet_run::SampleEvent ended = Stage(1, SampleStage::kOk, 1);
  // The event holds a plain pointer, so `result` must stay alive through the OnSample call.
  ended.result = &result;
  model_.OnSample(ended);
  state = model_.State();
  EXPECT_EQ(state["samples"][0]["stage"], "ok");
  EXPECT_EQ(state["samples"][0]["rawFile"], "raw/Run001.sqlite");
  EXPECT_EQ(state["samples"][0]["exports"][0], "raw/Run001.cdf");
  EXPECT_EQ(state["list"]["done"], 1);
  EXPECT_EQ(model_.RawFileOf(1), "raw/Run001.sqlite");
  // Sample 2 has no result yet and sample 3 is not in the list; both give an empty name instead of
  // failing.
  EXPECT_EQ(model_.RawFileOf(2), "");
  EXPECT_EQ(model_.RawFileOf(3), "");
}

// Channels of one unit share a chart (one axis); each unit has a chart of its own.
TEST_F(LiveModelTest, GroupsChannelsByUnitAndThinsThem) {
  std::vector<float> times(1000), values(1000);
  for (std::size_t i = 0; i < times.size(); ++i) {
    times[i] = static_cast<float>(i) * 0.01f;
    values[i] = static_cast<float>(i % 7);
  }
  model_.OnData(Points("Run001", "UV 254", "mAU", times, values));
  model_.OnData(Points("Run001", "UV 280", "mAU", times, values));
  model_.OnData(Points("Run001", "Pressure", "bar", times, values));
  const nlohmann::json charts = model_.State()["charts"];
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[0]["units"], "bar");
  EXPECT_EQ(charts[1]["units"], "mAU");
  ASSERT_EQ(charts[1]["series"].size(), 2u);
  EXPECT_LE(charts[1]["series"][0]["t"].size(), 100u);
  EXPECT_EQ(charts[1]["series"][0]["received"], 1000);
}

TEST_F(LiveModelTest, KeepsTheLatestScanAndAMaxPlot) {
  const std::vector<float> x = {200, 210, 220, 230, 240, 250, 260, 270, 280, 290, 300, 310};
  std::vector<float> y(x.size(), 1);
  // Only the point at x = 290 stands out from the flat 1, so it is the highest of whichever
  // stretch it falls in.
  y[9] = 40;
  model_.OnData(inlet_live_test::Scan("Run001", 0.1f, x, y));
  y[9] = 60;
  model_.OnData(inlet_live_test::Scan("Run001", 0.2f, x, y));
  const nlohmann::json spectrum = model_.State()["spectrum"];
  EXPECT_FLOAT_EQ(spectrum["latest"]["time"].get<float>(), 0.2f);
  // 12 points thinned to the limit of 8 by the highest of each stretch: the peak stays.
  EXPECT_LE(spectrum["latest"]["y"].size(), 8u);
  const auto ys = spectrum["latest"]["y"].get<std::vector<float>>();
  EXPECT_EQ(*std::max_element(ys.begin(), ys.end()), 60);
  // One value a scan, its highest: 40 at 0.1 and 60 at 0.2. The plot keeps both scans although
  // `latest` holds just the second.
  EXPECT_EQ(spectrum["maxPlot"]["v"], (std::vector<float>{40, 60}));
}

TEST_F(LiveModelTest, ChangesHoldOnlyWhatChanged) {
  // State with a cursor gives the whole view and marks it as seen, so a Changes straight after it
  // has nothing to tell and returns null.
  LiveModel::Cursor cursor;
  (void)model_.State(&cursor);
  EXPECT_TRUE(model_.Changes(&cursor).is_null());

  model_.OnDevice(inlet_live_test::PumpReading(1, 100));
  nlohmann::json changes = model_.Changes(&cursor);
  EXPECT_TRUE(changes.contains("devices"));
  EXPECT_FALSE(changes.contains("samples"));
  EXPECT_FALSE(changes.contains("charts"));
  EXPECT_TRUE(model_.Changes(&cursor).is_null());

  const std::vector<float> t = {0.1f}, v = {1};
  model_.OnData(Points("Run001", "UV 254", "mAU", t, v));
  model_.OnData(Points("Run001", "FID", "pA", t, v));
  changes = model_.Changes(&cursor);
  EXPECT_EQ(changes["chartsReset"], true);  // the first data of a file
  EXPECT_EQ(changes["charts"].size(), 2u);
  // Only FID gets new data here, so its pA chart is sent alone and the mAU chart is left out;
  // without a new file there is no reset.
  model_.OnData(Points("Run001", "FID", "pA", t, v));
  changes = model_.Changes(&cursor);
  EXPECT_FALSE(changes.contains("chartsReset"));
  ASSERT_EQ(changes["charts"].size(), 1u);
  EXPECT_EQ(changes["charts"][0]["units"], "pA");

  model_.OnSample(Stage(2, SampleStage::kRunning));
  changes = model_.Changes(&cursor);
  // The changed samples come as a shorter list: position 0 holds sample 2, so a reader must go by
  // `number` and not by position.
  ASSERT_EQ(changes["samples"].size(), 1u);
  EXPECT_EQ(changes["samples"][0]["number"], 2);

  // The next sample's file replaces the charts.
  model_.OnData(Points("Run002", "UV 254", "mAU", t, v));
  changes = model_.Changes(&cursor);
  EXPECT_EQ(changes["chartsReset"], true);
  EXPECT_EQ(changes["hostFile"], "Run002");
  EXPECT_EQ(model_.State()["charts"].size(), 1u);
}

TEST_F(LiveModelTest, KeepsTheLatestMessagesOnly) {
  LiveModel::Cursor cursor;
  (void)model_.State(&cursor);
  // Twelve messages against a limit of 5 leave warnings 8 to 12, with the newest at index 4. The
  // cursor was taken before all twelve, yet Changes can bring only the five that are kept.
  for (int i = 1; i <= 12; ++i)
    model_.OnMessage(
        {0, "LC pump", inlet_run::MessageLevel::kWarning, "warning " + std::to_string(i)});
  const nlohmann::json messages = model_.State()["messages"];
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[4]["text"], "warning 12");
  EXPECT_EQ(messages[4]["level"], "warning");
  EXPECT_EQ(model_.Changes(&cursor)["messages"].size(), 5u);
}

TEST_F(LiveModelTest, TheSummaryHasTheLastWord) {
  inlet_run::RunSummary summary;
  inlet_run::SampleResult& first = summary.samples.emplace_back();
  first.number = 1;
  first.status = inlet_run::SampleStatus::kFailed;
  first.error = "LC pump: the run did not start";
  inlet_run::SampleResult& second = summary.samples.emplace_back();
  second.number = 2;
  second.status = inlet_run::SampleStatus::kNotRun;
  // Sample 1 is still running when the list ends, with no end event of its own, so its failed
  // stage and error can only come from the summary.
  model_.OnSample(Stage(1, SampleStage::kRunning));
  model_.OnListEnded(summary, 1);
  const nlohmann::json state = model_.State();
  EXPECT_EQ(state["samples"][0]["stage"], "failed");
  EXPECT_EQ(state["samples"][0]["error"], "LC pump: the run did not start");
  // kNotRun has no stage of its own in the view: the sample goes on as waiting.
  EXPECT_EQ(state["samples"][1]["stage"], "waiting");
  EXPECT_EQ(state["list"]["ended"], true);
  EXPECT_EQ(state["list"]["exitStatus"], 1);
  EXPECT_EQ(state["list"]["current"], 0);
  EXPECT_TRUE(model_.Ended());
}

// The raw-data writer's thread feeds points while the host thread and a reader go on: no race
// (under ThreadSanitizer) and nothing lost from the count.
TEST_F(LiveModelTest, TakesDataFromAnotherThreadWhileRead) {
  std::thread writer([this] {
    std::vector<float> t(1), v(1);
    for (int i = 0; i < 2000; ++i) {
      t[0] = static_cast<float>(i) * 0.001f;
      v[0] = static_cast<float>(i);
      model_.OnData(Points("Run001", "UV 254", "mAU", t, v));
    }
  });
  // This thread plays both the host, with OnDevice, and the reader, with Changes; the cursor is
  // used here only, so it needs no lock.
  LiveModel::Cursor cursor;
  for (int i = 0; i < 200; ++i) {
    model_.OnDevice(inlet_live_test::PumpReading(1, static_cast<float>(i)));
    (void)model_.Changes(&cursor);
  }
  // The count is read after the join, since before it the writer may have calls left.
  writer.join();
  EXPECT_EQ(model_.State()["charts"][0]["series"][0]["received"], 2000);
}

}  // namespace
}  // namespace inlet_live
