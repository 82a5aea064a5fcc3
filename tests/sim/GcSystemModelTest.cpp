// The GC model: the method's programs, the oven's lag, carrier gas through the column, the GC
// sample table and where compounds elute.

#include "sim/GcSystemModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/text/Text.h"
#include "sim/GcMethod.h"

namespace inlet_sim_test {
namespace {

using inlet_sim::GcColumn;
using inlet_sim::GcCompound;
using inlet_sim::GcInletMode;
using inlet_sim::GcMethod;
using inlet_sim::GcProgram;
using inlet_sim::GcRamp;
using inlet_sim::GcRunConditions;

// Checks the GC simulation from its parts up to a whole injection: set-point programs and XML
// methods, the lagging oven, flow through the column, the sample-table text, then predicted peaks.
// Expected values come from closed formulas worked out in the tests, or from an ordering that must
// hold, such as hotter meaning earlier. ExampleOven gives a program of known shape to the program,
// lag and retention tests. Isothermal gives run conditions that stay constant, for which retention
// has a closed form. The tests share only the constant kColumn, so they can run in any order.
GcProgram ExampleOven() {
  // 50 C for 0.5 min, 40 C/min to 250 C for 1 min, then 10 C/min down to 200 C.
  GcProgram oven;
  oven.initial = 50;
  oven.initialHoldMinutes = 0.5;
  // Each ramp is rate, final value, hold. The rate has no sign: the second ramp falls because its
  // target of 200 lies below 250.
  oven.ramps = {GcRamp{40, 250, 1}, GcRamp{10, 200, 0}};
  return oven;
}

TEST(GcProgramTest, HoldsRampsAndHoldsAgain) {
  const GcProgram oven = ExampleOven();
  // Hold 0.5, climb (250 - 50) / 40 = 5, hold 1, fall (250 - 200) / 10 = 5: 11.5 min in all.
  EXPECT_DOUBLE_EQ(oven.LengthMinutes(), 0.5 + 5 + 1 + 5);
  struct Case {
    double minutes;
    double value;
  };
  // The cases take the corners of the program and a point inside each ramp. At 1.5 min the first
  // ramp has run 1 min, 50 + 40 = 90; at 9 min the second has run 2.5 min, 250 - 25 = 225. At 100
  // min, long past the end, the last value still holds.
  for (const Case& c : {Case{0, 50}, Case{0.5, 50}, Case{1.5, 90}, Case{5.5, 250}, Case{6.5, 250},
                        Case{9, 225}, Case{11.5, 200}, Case{100, 200}})
    EXPECT_NEAR(oven.At(c.minutes), c.value, 1e-9) << c.minutes;
}

TEST(GcMethodTest, ReadsTheWholeDocument) {
  GcMethod method;
  std::string error;
  ASSERT_TRUE(inlet_sim::ParseGcMethod(
      u"<?xml version=\"1.0\"?><GCMethod><RunTime> 7 </RunTime><Oven><InitialTemp>40"
      u"</InitialTemp><Ramp><Rate>50</Rate><Final>140</Final></Ramp></Oven><Inlet><Mode>flow"
      u"</Mode><Initial>1.2</Initial><Ramp><Rate>0.5</Rate><Final>2.2</Final><Hold>1</Hold>"
      u"</Ramp></Inlet><PostRun><Temp>150</Temp><Time>2</Time></PostRun></GCMethod>",
      &method, &error))
      << error;
  // The document carries no name of its own, so the name comes from the root element.
  EXPECT_EQ(method.name, "GCMethod");
  EXPECT_DOUBLE_EQ(method.runTimeMinutes, 7);
  // The oven has no hold elements, and a missing hold counts as zero. Its length is then the ramp
  // alone, (140 - 40) / 50 = 2 min.
  EXPECT_DOUBLE_EQ(method.oven.initialHoldMinutes, 0);
  EXPECT_DOUBLE_EQ(method.oven.LengthMinutes(), 2);
  EXPECT_EQ(method.inletMode, GcInletMode::kFlow);
  // The inlet program is the longer one: 2 min of ramp and 1 of hold.
  EXPECT_DOUBLE_EQ(method.ProgramMinutes(), 3);
  // The post-run temperature is optional, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(method.postRunTempC);
  EXPECT_DOUBLE_EQ(*method.postRunTempC, 150);
  EXPECT_DOUBLE_EQ(method.postRunMinutes, 2);
}

TEST(OvenTrackTest, LagsARampByRateTimesTauAndSettlesExponentially) {
  const double tau = 0.25;  // minutes
  GcProgram oven = ExampleOven();
  // The track works in milliseconds while programs and tau are in minutes, hence the factors of
  // 60000. At 4 min the ramp has run 3.5 min, or 14 tau, so the transient from its start, about 10
  // x exp(-14), is far below the 1e-3 allowed.
  const inlet_sim::OvenTrack track(0, 50, inlet_sim::ProgramPieces(oven), tau);
  // Well into the ramp the oven trails its set point by rate x tau.
  EXPECT_NEAR(track.SetpointAt(4.0 * 60000) - track.TemperatureAt(4.0 * 60000), 40 * tau, 1e-3);
  // On the hold after it, the lag decays as exp(-t / tau).
  const double t = 1.0;  // minutes after the end of the ramp at 5.5 min
  // The lag at the end of the ramp is 40 x 0.25 = 10 C. One minute later is 4 tau, which leaves 10
  // x exp(-4) = 0.18 C, so the oven reads about 249.82.
  const double expected = 250 - 40 * tau * std::exp(-t / tau);
  EXPECT_NEAR(track.TemperatureAt((5.5 + t) * 60000), expected, 1e-6);
  // Asked in any order, the answer is the same.
  EXPECT_DOUBLE_EQ(track.TemperatureAt(3 * 60000), track.TemperatureAt(3 * 60000));
  // Starts at 1000 ms and 200 C with a set point of 100 C. One tau is 15000 ms, after which 36.8
  // of the 100 C excess is left.
  const inlet_sim::OvenTrack constant = inlet_sim::OvenTrack::Constant(1000, 200, 100, tau);
  EXPECT_NEAR(constant.TemperatureAt(1000 + tau * 60000), 100 + 100 * std::exp(-1.0), 1e-9);
  // Solves the decay for time: from 100 C off to 1 C off takes ln(100) = 4.6 tau, about 69 s after
  // the start at 1000 ms.
  EXPECT_NEAR(constant.WithinToleranceMs(1), 1000 + tau * std::log(100.0) * 60000, 1e-6);
  // No lag at all follows the set point.
  const inlet_sim::OvenTrack instant(0, 20, inlet_sim::ProgramPieces(oven), 0);
  // With tau 0 the starting temperature of 20 C plays no part either: 1 min into the ramp the oven
  // is at 90 C.
  EXPECT_DOUBLE_EQ(instant.TemperatureAt(1.5 * 60000), 90);
}

const GcColumn kColumn{15, 0.25};

TEST(GcColumnTest, ViscosityRisingWithTemperatureSlowsTheFlowOrRaisesThePressure) {
  // The starting values are beyond any real result, so the first pass of the loop always holds.
  // The temperatures must stay in rising order, since each pass compares with the one before.
  double lastFlow = 1e9;
  double lastPressure = 0;
  for (const double celsius : {-40.0, 0.0, 50.0, 100.0, 200.0, 300.0, 400.0}) {
    SCOPED_TRACE(celsius);
    const double flow = inlet_sim::ColumnFlow(kColumn, 15, celsius);
    const double pressure = inlet_sim::ColumnPressure(kColumn, 1.5, celsius);
    EXPECT_LT(flow, lastFlow);
    EXPECT_GT(pressure, lastPressure);
    EXPECT_GT(inlet_sim::CarrierViscosity(celsius), inlet_sim::CarrierViscosity(celsius - 10));
    // One is the other's inverse.
    EXPECT_NEAR(inlet_sim::ColumnFlow(kColumn, pressure, celsius), 1.5, 1e-9);
    lastFlow = flow;
    lastPressure = pressure;
  }
}

TEST(GcColumnTest, FollowsPoiseuilleForACompressibleGas) {
  const double base = inlet_sim::ColumnFlow(kColumn, 10, 50);
  // Helium at 50 C: 9.68 psi drive 1.5 mL/min through 15 m x 0.25 mm, and an unretained
  // compound crosses in 0.614 min.
  EXPECT_NEAR(inlet_sim::ColumnPressure(kColumn, 1.5, 50), 9.68, 0.01);
  EXPECT_NEAR(inlet_sim::HoldupMinutes(kColumn, 9.68, 50), 0.614, 0.002);
  // Flow goes as d^4 / L at one pressure drop, and as pi^2 - po^2.
  EXPECT_NEAR(inlet_sim::ColumnFlow(GcColumn{30, 0.25}, 10, 50), base / 2, 1e-9);
  // Twice the diameter gives 2^4 = 16 times the flow; the tolerance is wider because the value is
  // larger.
  EXPECT_NEAR(inlet_sim::ColumnFlow(GcColumn{15, 0.5}, 10, 50), base * 16, 1e-6);
  // Pressures passed to the model are psi above the outlet, but the squares need absolute pascals:
  // one atmosphere plus 6894.757 Pa per psi. Going from 10 to 20 psi therefore multiplies the flow
  // by about 2.51, not by 2.
  const double po = 101325;
  const double pi10 = po + 10 * 6894.757;
  const double pi20 = po + 20 * 6894.757;
  EXPECT_NEAR(inlet_sim::ColumnFlow(kColumn, 20, 50) / base,
              (pi20 * pi20 - po * po) / (pi10 * pi10 - po * po), 1e-9);
  // No pressure drop means no flow, and a hold-up time that is infinite rather than a failed
  // division.
  EXPECT_DOUBLE_EQ(inlet_sim::ColumnFlow(kColumn, 0, 50), 0);
  EXPECT_TRUE(std::isinf(inlet_sim::HoldupMinutes(kColumn, 0, 50)));
  // More pressure, faster through.
  EXPECT_LT(inlet_sim::HoldupMinutes(kColumn, 20, 50), inlet_sim::HoldupMinutes(kColumn, 10, 50));
}

TEST(GcSampleTableTest, ReadsColumnCompoundsAndVials) {
  inlet_sim::GcSampleTable table;
  std::string error;
  ASSERT_TRUE(
      inlet_sim::ParseGcSampleTable("# comment\r\n"
                                    "column plates 80000\r\n"
                                    "compound Toluene a -11.9 b 4600 response 15\n"
                                    "compound Decane a -13.2 b 5700 tailing 0.2\n"
                                    "vial 1:A,1\n"
                                    "toluene 2.5   # ng/uL\n"
                                    "vial 2\n",
                                    &table, &error))
      << error;
  EXPECT_DOUBLE_EQ(table.plates, 80000);
  ASSERT_EQ(table.compounds.size(), 2u);
  // Names are found whatever their case, and the vial's line above writes "toluene" for Toluene as
  // well.
  EXPECT_DOUBLE_EQ(table.FindCompound("DECANE")->tailing, 0.2);
  EXPECT_DOUBLE_EQ(table.FindCompound("Toluene")->response, 15);
  // The lookup drops spaces around the vial's text and ignores case.
  ASSERT_TRUE(table.Vial(" 1:a,1 "));
  EXPECT_EQ(table.Vial("1:A,1")->size(), 1u);
  // A vial listed with nothing in it gives an empty list, while an unlisted one gives null.
  // Callers must test the pointer before using it.
  EXPECT_TRUE(table.Vial("2")->empty());
  EXPECT_EQ(table.Vial("3"), nullptr);
  // ln k = a + b / T.
  EXPECT_NEAR(table.FindCompound("Toluene")->RetentionFactor(50), std::exp(-11.9 + 4600 / 323.15),
              1e-9);
}

TEST(GcSampleTableTest, RefusesWhatBreaksItsRules) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each text breaks one rule, and the message must give the line at fault, counted from 1.
  // Compounds "X" and "x" clash because names ignore case.
  for (const Case& c : {
           Case{"column plates 0\n", "line 1: plates must be a number from 1"},
           Case{"column length 15\n", "line 1: unknown column property \"length\""},
           Case{"compound\n", "line 1: a compound needs a name"},
           Case{"compound X a 1\ncompound x b 2\n", "line 2: compound \"x\" given twice"},
           Case{"compound X kw 3\n", "line 1: unknown compound property \"kw\""},
           Case{"compound X a\n", "line 1: \"a\" lacks its value"},
           Case{"Toluene 1\n", "line 1: \"Toluene\" is no keyword"},
           Case{"vial 1\nToluene 1\n", "line 2: unknown compound \"Toluene\""},
           Case{"compound X\nvial 1\nX -1\n", "line 3: the concentration must be"},
           Case{"compound X\nvial 1\nX 1 2\n", "line 3: a vial's line is"},
           Case{"vial 1\nvial 1\n", "line 2: vial \"1\" given twice"},
       }) {
    inlet_sim::GcSampleTable table;
    std::string error;
    EXPECT_FALSE(inlet_sim::ParseGcSampleTable(c.text, &table, &error)) << c.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the message must begin with the expected text and may go on after it.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
  }
}

// A program of one hold as long as the run, with no ramps, keeps temperature and pressure
// constant. The oven also starts at its set point, so the lag set by tauMinutes has nothing to act
// on.
GcRunConditions Isothermal(double celsius, double psi, double minutes) {
  GcRunConditions run;
  run.method.runTimeMinutes = minutes;
  run.method.oven.initial = celsius;
  run.method.oven.initialHoldMinutes = minutes;
  run.method.inletMode = GcInletMode::kPressure;
  run.method.inlet.initial = psi;
  run.column = kColumn;
  run.ovenAtInjectionC = celsius;
  run.tauMinutes = 0.1;
  return run;
}

TEST(GcRetentionTest, IsothermalRetentionIsHoldupTimesOnePlusK) {
  // The two numbers after the name are a and b of ln k = a + b / T, and the last is the tailing.
  // At 60 C, k = exp(-11.9 + 4600 / 333.15), about 6.7; at 120 C it is about 0.8.
  const GcCompound compound{"X", -11.9, 4600, 10, 0};
  for (const double celsius : {60.0, 90.0, 120.0}) {
    SCOPED_TRACE(celsius);
    const GcRunConditions run = Isothermal(celsius, 10, 30);
    const auto peak = inlet_sim::PredictGcPeak(run, 40000, compound);
    ASSERT_TRUE(peak);
    const double expected =
        inlet_sim::HoldupMinutes(kColumn, 10, celsius) * (1 + compound.RetentionFactor(celsius));
    EXPECT_NEAR(peak->retentionMinutes, expected, 0.002);
    // Sigma is retention over the square root of the plate count, and sqrt(40000) = 200.
    EXPECT_NEAR(peak->sigmaMinutes, expected / 200, 1e-5);
    EXPECT_DOUBLE_EQ(peak->tauMinutes, 0);
  }
  // Past the run the conditions hold: a compound still in the column elutes under them.
  const GcRunConditions shortRun = Isothermal(60, 10, 0.5);
  EXPECT_NEAR(inlet_sim::PredictGcPeak(shortRun, 40000, compound)->retentionMinutes,
              inlet_sim::PredictGcPeak(Isothermal(60, 10, 30), 40000, compound)->retentionMinutes,
              0.002);
}

TEST(GcRetentionTest, ATemperatureProgramElutesBetweenItsEndsAndWidthGrowsWithRetention) {
  GcRunConditions programmed = Isothermal(50, 10, 6.5);
  programmed.method.oven = ExampleOven();
  // Dropping the falling ramp leaves 0.5 + 5 + 1 = 6.5 min, equal to the run time, and makes 250 C
  // both the end and the highest point.
  programmed.method.oven.ramps.pop_back();
  const GcCompound early{"Early", -11.9, 4600, 10, 0};
  // Held far harder at 50 C, where k is about 2700 against 10 for the early compound, but released
  // at 250 C, where k is about 0.4.
  const GcCompound late{"Late", -15.0, 7400, 10, 0.5};
  const auto a = inlet_sim::PredictGcPeak(programmed, 60000, early);
  const auto b = inlet_sim::PredictGcPeak(programmed, 60000, late);
  ASSERT_TRUE(a && b);
  EXPECT_LT(a->retentionMinutes, b->retentionMinutes);
  EXPECT_LT(a->sigmaMinutes, b->sigmaMinutes);
  EXPECT_DOUBLE_EQ(b->tauMinutes, 0.5 * b->sigmaMinutes);
  for (const GcCompound& c : {early, late}) {
    SCOPED_TRACE(c.name);
    // The program never exceeds 250 C, so a run held there is the lower bound on retention.
    const double hot =
        inlet_sim::PredictGcPeak(Isothermal(250, 10, 30), 60000, c)->retentionMinutes;
    const double at = inlet_sim::PredictGcPeak(programmed, 60000, c)->retentionMinutes;
    EXPECT_GT(at, hot);
    const auto cold = inlet_sim::PredictGcPeak(Isothermal(50, 10, 30), 60000, c);
    // The late compound may give no peak within the cold run, so the upper bound is checked only
    // when there is one.
    if (cold) {
      EXPECT_LT(at, cold->retentionMinutes);
    }
  }
  // A compound the column never lets go gives no peak.
  const GcCompound stuck{"Stuck", 0, 20000, 10, 0};
  EXPECT_FALSE(inlet_sim::PredictGcPeak(Isothermal(50, 10, 5), 60000, stuck));
}

TEST(GcInjectionTest, PeaksFromTheVialScaleWithVolumeAndAreaIsAmountTimesResponse) {
  inlet_sim::GcSampleTable table;
  std::string error;
  ASSERT_TRUE(inlet_sim::ParseGcSampleTable(
      "compound X a -11.9 b 4600 response 12\nvial 7\nX 4\nvial 8\n", &table, &error));
  const GcRunConditions run = Isothermal(100, 10, 10);
  // 2.5 uL at 4 ng/uL puts 10 ng on the column.
  const auto injection = inlet_sim::MakeGcInjection(5000, run, table, "7", 2.5);
  ASSERT_EQ(injection->peaks.size(), 1u);
  EXPECT_DOUBLE_EQ(injection->peaks[0].amountNg, 10);
  // The area in pA s: the current integrated over the peak.
  const double tr = injection->peaks[0].peak.retentionMinutes;
  double area = 0;
  // Current takes minutes from the injection, so the start at 5000 ms does not enter. The factor
  // 60 turns minutes into seconds, and the sum should reach 10 ng x 12 = 120 pA s.
  for (double t = tr - 1; t < tr + 1; t += 0.0001) area += injection->Current(t) * 0.0001 * 60;
  EXPECT_NEAR(area, 10 * 12, 0.1);
  // An empty vial, a zero volume and an unknown vial each still return an injection, only without
  // peaks.
  EXPECT_TRUE(inlet_sim::MakeGcInjection(0, run, table, "8", 1)->peaks.empty());
  EXPECT_TRUE(inlet_sim::MakeGcInjection(0, run, table, "7", 0)->peaks.empty());
  EXPECT_TRUE(inlet_sim::MakeGcInjection(0, run, table, "unknown", 1)->peaks.empty());
}

}  // namespace
}  // namespace inlet_sim_test
