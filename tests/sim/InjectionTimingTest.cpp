// Where a run's time zero lies: at the injection. The LC model numbers its injections so a
// detector or pump armed before one can find it, an injection after an ended run waits for the
// next trigger, and in the whole system a pump and a detector triggered before or long after the
// autosampler's injection both count their runs from it, so the peak lies where the model puts
// it.

#include <algorithm>
#include <string>

#include "sim/LcSystemModel.h"
#include "sim/SimulatedAutosampler.h"
#include "sim/SimulatedPump.h"
#include "tests/sim/SimulatedAutosamplerFixture.h"
#include "tests/sim/SimulatedDetectorFixture.h"

namespace inlet_sim_test {
namespace {

using inlet_sim::DeliveredGradient;
using inlet_sim::SampleTable;
using platform::Clock;

constexpr char kTable[] =
    "column dead-volume 0.2 dwell-volume 0.1 plates 2000\n"
    "compound Caffeine kw 25 S 3.6 response 25\nband 273 12 1.0\n"
    "vial 1.A.1\nCaffeine 0.5\n";

SampleTable Table() {
  SampleTable table;
  std::string error;
  EXPECT_TRUE(inlet_sim::ParseSampleTable(kTable, &table, &error)) << error;
  return table;
}

// The run's gradient, met by an injection `startMinutes` into it.
DeliveredGradient Ramp(double startMinutes = 0) {
  DeliveredGradient gradient;
  EXPECT_TRUE(inlet_sim::ParsePumpMethod(RampMethod(3, 0.5, 5, 0.5, 95), &gradient.method));
  gradient.startMinutes = startMinutes;
  return gradient;
}

double ExpectedRetention(double startMinutes) {
  const auto peak =
      inlet_sim::PredictPeak(Ramp(startMinutes), Table().column, *Table().FindCompound("Caffeine"));
  EXPECT_TRUE(peak);
  return peak ? peak->retentionMinutes : -1;
}

TEST(InjectionMarks, ADetectorArmedBeforeAnInjectionFindsItUnlessItWasTakenBack) {
  inlet_sim::LcSystemModel model;
  const std::uint64_t armed = model.InjectionCount();
  EXPECT_FALSE(model.InjectionAfter(armed));
  model.PumpTriggered(1000, Ramp(), Table(), "1.A.1", 0);
  EXPECT_EQ(model.InjectionAfter(armed), 1000) << "the trigger stands in for the injection";
  const std::uint64_t number = model.AutosamplerInjected(10000, Table(), "1.A.1", 4);
  EXPECT_EQ(model.InjectionAfter(armed), 10000) << "the sampler's injection replaces it";
  model.WithdrawInjection(number);
  EXPECT_FALSE(model.InjectionAfter(armed)) << "neither the stand-in nor the withdrawn one";

  const std::uint64_t later = model.InjectionCount();
  model.AutosamplerInjected(500000, Table(), "1.A.1", 4);
  EXPECT_EQ(model.InjectionAfter(later), 500000) << "announced ahead of its clock time";
  EXPECT_FALSE(model.InjectionAfter(model.InjectionCount()));
}

// A wash runs on the pump's trigger alone; the next sample's injection, long after the wash's
// run has ended, belongs to the next trigger and meets that run's gradient.
TEST(InjectionMarks, AnInjectionAfterTheLatestRunHasEndedWaitsForTheNextTrigger) {
  inlet_sim::LcSystemModel model;
  model.PumpTriggered(0, Ramp(), Table(), "", 0);
  model.AutosamplerInjected(600000, Table(), "1.A.1", 4);
  model.PumpTriggered(590000, Ramp(), Table(), "", 0);
  const auto injection = model.SourceAt(600000).injection;
  ASSERT_TRUE(injection);
  EXPECT_EQ(injection->vial, "1.A.1");
  ASSERT_EQ(injection->peaks.size(), 1u);
  EXPECT_NEAR(injection->peaks[0].peak.retentionMinutes, ExpectedRetention(10000 / 60000.0), 1e-9);
}

// When the pump and the detector are triggered, relative to the injection's clock time.
struct TriggerCase {
  const char* name;
  int triggerAfterInjectionMs;
};

class WholeSystemTiming : public LcSystemTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(WholeSystemTiming, ThePumpAndTheDetectorCountTheirRunsFromTheInjection) {
  SetSetting("SamplingRate", "20");
  SetSetting("Wavelengths", "273");
  CreateDetector();
  LoadAndArm(DetectorMethodXml("UVDetector", 3), 0);
  ASSERT_FALSE(Packet(0).empty()) << "the header";

  ArmPumpAndSampler();

  // Drawn for 6 s and injected for 3: the sample reaches the column 9 s from now.
  const std::int64_t drawnMs = Clock::MonotonicMs();
  ASSERT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), S_OK);
  const std::int64_t triggerMs = drawnMs + 9000 + GetParam().triggerAfterInjectionMs;
  Clock::SleepMs(static_cast<DWORD>(std::max<std::int64_t>(0, triggerMs - Clock::MonotonicMs())));
  ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  const auto injection = inlet_sim::LcSystemModel::Shared().SourceAt(1e15).injection;
  ASSERT_TRUE(injection);
  ASSERT_EQ(injection->vial, "1.A.1");
  const double lateMinutes =
      static_cast<double>(Clock::MonotonicMs() - injection->clockMs) / 60000.0;
  std::vector<BYTE> points;
  if (GetParam().triggerAfterInjectionMs > 0) {
    EXPECT_GE(RunTimeOf(pump_.Get()), lateMinutes - 0.01) << "its run began with the injection";
  } else {
    ASSERT_LT(lateMinutes, 0) << "triggered ahead of the injection";
    EXPECT_EQ(State(), kStateRunning);
    const double pumpMinutes = RunTimeOf(pump_.Get());
    points = Packet(0);
    // Unless a slow build has let the injection come meanwhile.
    if (Clock::MonotonicMs() < injection->clockMs) {
      EXPECT_EQ(pumpMinutes, 0) << "it waits for the injection";
      EXPECT_TRUE(points.empty()) << "no point before the injection";
    }
  }
  ASSERT_TRUE(WaitForState(kStateIdle, 10 * 60000));

  ASSERT_EQ(injection->peaks.size(), 1u);
  EXPECT_NEAR(injection->peaks[0].peak.retentionMinutes, ExpectedRetention(0), 1e-9)
      << "the gradient starts with the injection";
  const std::vector<BYTE> rest = Drain(0);
  points.insert(points.end(), rest.begin(), rest.end());
  ASSERT_EQ(points.size(), 3u * 60 * 20 * 4) << "the whole run from the injection";
  std::size_t apex = 0;
  for (std::size_t i = 0; i < points.size() / 4; ++i)
    if (FloatAt(points, 4 * i) > FloatAt(points, 4 * apex)) apex = i;
  EXPECT_NEAR(apex / 20.0 / 60.0, ExpectedRetention(0), 1.0 / 20 / 60 + 1e-9);
  EXPECT_GT(FloatAt(points, 4 * apex), 1.0f) << "a real peak, in mAU";
}

INSTANTIATE_TEST_SUITE_P(Triggers, WholeSystemTiming,
                         ::testing::Values(TriggerCase{"BeforeTheInjection", -5000},
                                           TriggerCase{"HalfAMinuteAfterIt", 30000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inlet_sim_test
