// What the models are told was drawn: the marks keep the vial, volume and time of each
// injection; the LC and GC models take the sample they are given, whatever the host acquires;
// and an instrument injecting by hand reads the host's current sample.

#include <gtest/gtest.h>

#include <string>

#include "sim/GcSystemModel.h"
#include "sim/HostSample.h"
#include "sim/InjectionMarks.h"
#include "sim/LcSystemModel.h"
#include "sim/SimulatedPumpMethod.h"
#include "tests/sim/SimulatedPumpFixture.h"

namespace inlet_sim_test {
namespace {

using inlet_sim::DrawnSample;

// Gives the marks, the LC model and the GC model samples made by hand, and checks that vial,
// volume and clock come back as given and that the peaks carry the matching amount. The host's own
// sample is set to a different vial beforehand, so a model that looked there would be caught.
// HostSampleAt is tested apart, as the call that does read the host.
TEST(DrawnSampleMarks, KeepWhatWasDrawnWithEachInjection) {
  inlet_sim::InjectionMarks marks;
  const std::uint64_t first = marks.Add({"1.A.1", 4, 1000});
  const std::uint64_t second = marks.Add({"1.A.2", 8, 2000});
  // The argument is the number Add returned, not a clock time, and the mark with that number is
  // itself left out. Once the second is removed, nothing follows the first.
  const std::optional<DrawnSample> latest = marks.LatestAfter(first);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->vial, "1.A.2");
  EXPECT_DOUBLE_EQ(latest->volume, 8);
  EXPECT_EQ(latest->clockMs, 2000);
  marks.Remove(second);
  EXPECT_FALSE(marks.LatestAfter(first)) << "taken back";
}

// The host acquires vial 9 throughout: what the models record must be what they were told.
class DrawnSampleTest : public SimulatedPumpTest {
 protected:
  // Neither sample table below lists vial 9, so a model that read the host could not produce the
  // expected peaks.
  void SetUp() override { HostAcquires("9", 10); }
};

TEST_F(DrawnSampleTest, TheHostsCurrentSampleIsWhatAHandInjectionDraws) {
  const DrawnSample drawn = inlet_sim::HostSampleAt(1234);
  EXPECT_EQ(drawn.vial, "9");
  EXPECT_DOUBLE_EQ(drawn.volume, 10);
  EXPECT_EQ(drawn.clockMs, 1234);
  // With number 0 the host has no current sample, and the result is an empty vial and no volume,
  // not the values read before.
  platform::host::SetAcquisitionSampleNumber(0);
  const DrawnSample none = inlet_sim::HostSampleAt(1234);
  EXPECT_EQ(none.vial, "");
  EXPECT_DOUBLE_EQ(none.volume, 0);
}

TEST_F(DrawnSampleTest, TheLcModelInjectsTheSampleItIsToldOf) {
  // None of the model calls below is given a table, so it has to be in place before them.
  UseLcSampleTable(
      "compound Caffeine kw 25 S 3.6 response 25\nband 273 12 1\nvial 2\nCaffeine 0.5\n");
  inlet_sim::SimulatedPumpMethod method;
  ASSERT_TRUE(inlet_sim::ParsePumpMethod(RampMethod(5, 0.5, 5, 0.5, 95), &method));
  inlet_sim::LcSystemModel model;
  model.PumpTriggered({"2", 10, 1000}, method, true);
  const auto standIn = model.SourceAt(1000).injection;
  ASSERT_TRUE(standIn);
  EXPECT_EQ(standIn->vial, "2");
  EXPECT_EQ(standIn->clockMs, 1000);
  ASSERT_EQ(standIn->peaks.size(), 1u);
  EXPECT_DOUBLE_EQ(standIn->peaks[0].amountNg, 5);

  model.AutosamplerInjected({"2", 4, 6000});
  const auto drawn = model.SourceAt(6000).injection;
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->vial, "2");
  EXPECT_DOUBLE_EQ(drawn->volume, 4);
  ASSERT_EQ(drawn->peaks.size(), 1u);
  EXPECT_DOUBLE_EQ(drawn->peaks[0].amountNg, 2);
  EXPECT_EQ(model.InjectionAfter(0), 6000);
}

TEST_F(DrawnSampleTest, TheGcModelInjectsTheSampleItIsToldOf) {
  ASSERT_TRUE(platform::RegistrySetString(
      HKEY_LOCAL_MACHINE, inlet_sim::kGcSimulatorSettingsKey, "SampleTable",
      dir_.Write("gc.txt", "compound X a -11.9 b 4600 response 12\nvial 7\nX 4\n")));
  // Oven and inlet pressure stay constant for the whole 10 minutes, and the oven temperature at
  // injection agrees with the method's 100.
  inlet_sim::GcRunConditions run;
  run.method.runTimeMinutes = 10;
  run.method.oven.initial = 100;
  run.method.oven.initialHoldMinutes = 10;
  run.method.inletMode = inlet_sim::GcInletMode::kPressure;
  run.method.inlet.initial = 10;
  run.ovenAtInjectionC = 100;
  inlet_sim::GcSystemModel model;
  const std::uint64_t number = model.Injected({"7", 2.5, 5000}, run);
  const auto injection = model.InjectionAt(5000);
  ASSERT_TRUE(injection);
  EXPECT_EQ(injection->vial, "7");
  EXPECT_DOUBLE_EQ(injection->volume, 2.5);
  ASSERT_EQ(injection->peaks.size(), 1u);
  // Vial 7 holds 4 and 2.5 is injected: 4 * 2.5 = 10.
  EXPECT_DOUBLE_EQ(injection->peaks[0].amountNg, 10);
  // The number just before this injection's own makes this the one that follows.
  EXPECT_EQ(model.InjectionAfter(number - 1), 5000);
}

}  // namespace
}  // namespace inlet_sim_test
