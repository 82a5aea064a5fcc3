// An autosampler's injection in the LC model: which run takes it, when its peaks start and under
// which gradient, and what a detector then records.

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

// Gives the LC model pump triggers and injections at chosen clock times, then asks SourceAt which
// injection holds at a moment and checks its vial, amount and retention. Table and Ramp build the
// same sample and gradient for every test, and ExpectedRetention puts them through PredictPeak
// directly, so what is tested is the gradient start the model chose. The rule tests each have a
// model of their own. The last test runs pump, sampler and detector together and reads the shared
// model.
SampleTable Table() {
  SampleTable table;
  std::string error;
  EXPECT_TRUE(
      inlet_sim::ParseSampleTable("compound Caffeine kw 25 S 3.6 response 25\nband 273 12 1\n"
                                  "vial 1.A.1\nCaffeine 0.5\nvial 2\nCaffeine 2\n",
                                  &table, &error))
      << error;
  return table;
}

// startMinutes is how far the gradient has already run at the injection: the injection's clock
// minus the trigger's, in minutes.
DeliveredGradient Ramp(double startMinutes = 0) {
  DeliveredGradient gradient;
  EXPECT_TRUE(inlet_sim::ParsePumpMethod(RampMethod(5, 0.5, 5, 0.5, 95), &gradient.method));
  gradient.startMinutes = startMinutes;
  return gradient;
}

double ExpectedRetention(double startMinutes) {
  // Both temporary tables live until the end of this full expression, so the compound pointer
  // stays valid during the call.
  const auto peak =
      inlet_sim::PredictPeak(Ramp(startMinutes), Table().column, *Table().FindCompound("Caffeine"));
  EXPECT_TRUE(peak);
  // No retention is negative, so a missing prediction also fails the caller's comparison instead
  // of reading an empty optional.
  return peak ? peak->retentionMinutes : -1;
}

class InjectionRuleTest : public ::testing::Test {
 protected:
  inlet_sim::LcSystemModel model_;
};

TEST_F(InjectionRuleTest, AnInjectionAfterTheTriggerReplacesTheStandIn) {
  model_.PumpTriggered(0, Ramp(), Table(), "2", 10);
  ASSERT_EQ(model_.SourceAt(1).injection->peaks.size(), 1u) << "the stand-in until then";
  model_.AutosamplerInjected(60000, Table(), "1.A.1", 4);

  // One millisecond before the injection the run still has an injection object, but one without
  // peaks. That differs from having no injection at all.
  const auto before = model_.SourceAt(59999).injection;
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->peaks.empty()) << "the stand-in's peaks vanish";
  const auto injection = model_.SourceAt(60000).injection;
  ASSERT_TRUE(injection);
  EXPECT_EQ(injection->clockMs, 60000);
  EXPECT_EQ(injection->vial, "1.A.1");
  EXPECT_DOUBLE_EQ(injection->volume, 4);
  ASSERT_EQ(injection->peaks.size(), 1u);
  EXPECT_DOUBLE_EQ(injection->peaks[0].amountNg, 2);
  // A minute into the ramp the mobile phase is stronger: it elutes sooner than from the trigger.
  EXPECT_NEAR(injection->peaks[0].peak.retentionMinutes, ExpectedRetention(1), 1e-9);
  EXPECT_LT(ExpectedRetention(1), ExpectedRetention(0));
  EXPECT_EQ(model_.LatestTrigger().count, 1u);
}

TEST_F(InjectionRuleTest, AnInjectionBeforeTheTriggerIsTheNextRunsAndNoStandInIsMade) {
  model_.AutosamplerInjected(30000, Table(), "1.A.1", 4);
  EXPECT_TRUE(model_.SourceAt(30000).injection->peaks.empty()) << "no pump: no flow known";
  // Reported after the injection, yet with an earlier clock. The model has to match the two by
  // clock time and give the waiting injection this gradient.
  model_.PumpTriggered(20000, Ramp(), Table(), "2", 10);
  EXPECT_FALSE(model_.SourceAt(25000).injection) << "no stand-in at the trigger";
  const auto injection = model_.SourceAt(30000).injection;
  ASSERT_TRUE(injection);
  EXPECT_EQ(injection->vial, "1.A.1");
  ASSERT_EQ(injection->peaks.size(), 1u);
  // The gradient ran from 20000 to 30000 ms before the injection, which is a sixth of a minute.
  EXPECT_NEAR(injection->peaks[0].peak.retentionMinutes, ExpectedRetention(10000 / 60000.0), 1e-9);
}

TEST_F(InjectionRuleTest, ASecondInjectionWaitsForTheNextTrigger) {
  model_.PumpTriggered(0, Ramp(), Table(), "2", 10);
  model_.AutosamplerInjected(10000, Table(), "1.A.1", 4);
  // The first run already has its injection, so this one is kept until the trigger at 600000 is
  // reported. It then lies (900000 - 600000) / 60000 = 5 minutes into that run's gradient.
  model_.AutosamplerInjected(900000, Table(), "2", 1);
  model_.PumpTriggered(600000, Ramp(), Table(), "2", 10);
  EXPECT_EQ(model_.SourceAt(10000).injection->vial, "1.A.1");
  EXPECT_FALSE(model_.SourceAt(600000).injection->clockMs == 600000) << "no stand-in";
  const auto second = model_.SourceAt(900000).injection;
  EXPECT_EQ(second->vial, "2");
  ASSERT_EQ(second->peaks.size(), 1u);
  EXPECT_NEAR(second->peaks[0].peak.retentionMinutes, ExpectedRetention(5), 1e-9);
}

TEST_F(InjectionRuleTest, AWithdrawnInjectionLeavesItsRunEmptyAndFreesItsPlace) {
  model_.PumpTriggered(0, Ramp(), Table(), "2", 10);
  const std::uint64_t number = model_.AutosamplerInjected(60000, Table(), "1.A.1", 4);
  model_.WithdrawInjection(number);
  EXPECT_TRUE(model_.SourceAt(120000).injection->peaks.empty());
  // The run falls back to its trigger's clock, 0, and does not keep the withdrawn injection's
  // 60000.
  EXPECT_EQ(model_.SourceAt(120000).injection->clockMs, 0);
  model_.AutosamplerInjected(90000, Table(), "2", 1);
  EXPECT_EQ(model_.SourceAt(120000).injection->vial, "2") << "this run's again";
  // The number must stay bound to the withdrawn injection. If it were given out again, this call
  // would remove the later one from vial 2.
  model_.WithdrawInjection(number);  // a second time changes nothing
  EXPECT_EQ(model_.SourceAt(120000).injection->vial, "2");
}

// The whole system: the autosampler injects into the pump's run some seconds after its trigger,
// and its injection starts the detector armed by wire.
class AutosamplerPeakTest : public LcSystemTest {};

TEST_F(AutosamplerPeakTest, TheDetectorSeesTheInjectedVialsPeakFromTheInjection) {
  SetSetting("SamplingRate", "20");
  SetSetting("Wavelengths", "273");
  CreateDetector();
  LoadAndArm(DetectorMethodXml("UVDetector", 3), 1);
  // Takes the header off the channel first, so that Drain below returns nothing but points.
  ASSERT_FALSE(Packet(0).empty()) << "the header";

  ArmPumpAndSampler();

  ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  const std::int64_t triggerMs = inlet_sim::LcSystemModel::Shared().LatestTrigger().clockMs;
  ASSERT_EQ(autosampler_->DrawSample(10, u"1.A.1", 0, 0, u""), S_OK);
  ASSERT_TRUE(WaitForState(kStateIdle, 10 * 60000));

  // A clock far beyond the run asks for the latest injection.
  const auto injection = inlet_sim::LcSystemModel::Shared().SourceAt(1e15).injection;
  ASSERT_TRUE(injection);
  EXPECT_EQ(injection->vial, "1.A.1");
  EXPECT_GE(injection->clockMs, triggerMs + 9000) << "drawn for 6 s and injected for 3 s";
  ASSERT_EQ(injection->peaks.size(), 1u);
  const double offsetMinutes = static_cast<double>(injection->clockMs - triggerMs) / 60000.0;
  const std::vector<BYTE> points = Drain(0);
  // Three minutes at 20 points a second, each a 4-byte float: 3600 points, 14400 bytes.
  ASSERT_EQ(points.size(), 3u * 60 * 20 * 4);
  std::size_t apex = 0;
  // The strict comparison keeps the first of several equal maxima.
  for (std::size_t i = 0; i < points.size() / 4; ++i)
    if (FloatAt(points, 4 * i) > FloatAt(points, 4 * apex)) apex = i;
  // The detector's run starts at the injection, under the gradient the pump has run since its
  // trigger.
  EXPECT_GT(offsetMinutes, 0.15);
  // Point i lies i / 20 seconds after the injection, so index 1200 is one minute. The apex can
  // only fall on a sampled point, hence the tolerance of one sampling interval plus a little for
  // rounding.
  EXPECT_NEAR(apex / 20.0 / 60.0, injection->peaks[0].peak.retentionMinutes, 1.0 / 20 / 60 + 1e-9);
  EXPECT_GT(FloatAt(points, 4 * apex), 1.0f) << "a real peak, in mAU";
  EXPECT_LT(FloatAt(points, 0), 0.01f) << "the baseline at the injection";
}

}  // namespace
}  // namespace inlet_sim_test
