// The shared chromatography model: retention under a gradient, peak shape, spectra, noise and the
// injection the pump's trigger stands in for.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "platform/host/RunData.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "sim/LcSystemModel.h"
#include "tests/sim/SimulatedPumpFixture.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/TempDir.h"

namespace inlet_sim_test {
namespace {

using inlet_sim::ColumnModel;
using inlet_sim::Compound;
using inlet_sim::DeliveredGradient;
using inlet_sim::PeakPrediction;
using inlet_sim::SampleTable;

// A method that fails to parse is reported as a failed expectation, but the gradient is still
// returned. The fields other than the method keep their defaults, so a test that needs another
// value, such as no flow, sets it afterwards.
DeliveredGradient Gradient(const std::u16string& pumpMethod) {
  DeliveredGradient gradient;
  EXPECT_TRUE(inlet_sim::ParsePumpMethod(pumpMethod, &gradient.method));
  return gradient;
}

// The tests below share this compound, and their expected numbers rest on these values. With a
// tailing of 0 the peak is a plain Gaussian, which lets a test compute its height in closed form.
// Each band is a centre in nm, a width and a relative height.
Compound Analyte(double tailing = 0) {
  Compound compound;
  compound.name = "Analyte";
  compound.kw = 1000;
  compound.s = 4.5;
  compound.tailing = tailing;
  compound.response = 20;
  compound.bands = {{254, 12, 1.0}, {210, 8, 2.0}};
  return compound;
}

// Time of the highest value of `f` on a fine grid between `from` and `to`.
template <class F>
std::pair<double, double> Apex(F&& f, double from, double to) {
  // Starting from the value at `from` means a signal below zero still yields a point of the curve.
  // The strict comparison below keeps the earliest of equal maxima. The step of 0.00005 min is 3
  // ms, well inside the tolerances the callers allow.
  std::pair<double, double> best{from, f(from)};
  for (double t = from; t <= to; t += 0.00005) {
    const double value = f(t);
    if (value > best.second) best = {t, value};
  }
  return best;
}

TEST(RetentionTest, IsocraticRetentionIsTheDeadTimeTimesOnePlusK) {
  // Starting and ending at 60 % keeps the composition constant, so one retention factor, taken at
  // 0.6, holds for the whole run and the dwell volume cannot shift the peak.
  const DeliveredGradient gradient = Gradient(RampMethod(10, 0.5, 60, 0.5, 60));
  const ColumnModel column;  // 0.2 mL dead volume: t0 = 0.4 min at 0.5 mL/min
  const Compound compound = Analyte();
  const auto peak = inlet_sim::PredictPeak(gradient, column, compound);
  ASSERT_TRUE(peak);
  const double k = compound.RetentionFactor(0.6);
  EXPECT_NEAR(peak->retentionMinutes, 0.4 * (1 + k), 0.002);
  // The width follows from the plate count: sigma is the retention time divided by the square root
  // of the plates.
  EXPECT_NEAR(peak->sigmaMinutes, 0.4 * (1 + k) / std::sqrt(column.plates), 1e-4);
}

TEST(RetentionTest, ASteeperGradientElutesEarlier) {
  const ColumnModel column;
  const Compound compound = Analyte();
  // Larger than any retention time, so the first and slowest gradient always passes. After that
  // each shorter ramp over the same 5 to 95 % must beat the one before it.
  double previous = 1e9;
  for (const double minutes : {20.0, 10.0, 5.0, 2.0}) {
    const auto peak =
        inlet_sim::PredictPeak(Gradient(RampMethod(minutes, 0.5, 5, 0.5, 95)), column, compound);
    ASSERT_TRUE(peak) << minutes;
    EXPECT_LT(peak->retentionMinutes, previous) << "gradient over " << minutes << " min";
    previous = peak->retentionMinutes;
  }
}

TEST(RetentionTest, TheDwellVolumeDelaysAGradientPeak) {
  const DeliveredGradient gradient = Gradient(RampMethod(5, 0.5, 5, 0.5, 95));
  ColumnModel column;
  column.dwellVolume = 0;
  const auto early = inlet_sim::PredictPeak(gradient, column, Analyte());
  column.dwellVolume = 0.5;  // one minute at 0.5 mL/min
  const auto late = inlet_sim::PredictPeak(gradient, column, Analyte());
  ASSERT_TRUE(early && late);
  // The peak moves by less than the full minute of extra delay, because the compound already
  // travels some way down the column in the starting eluent while the gradient is still on its
  // way.
  EXPECT_GT(late->retentionMinutes, early->retentionMinutes + 0.3);
  EXPECT_LT(late->retentionMinutes, early->retentionMinutes + 1.0);
}

TEST(RetentionTest, NoFlowElutesNothing) {
  DeliveredGradient gradient = Gradient(RampMethod(5, 0.5, 5, 0.5, 95));
  // The method still asks for 0.5 mL/min. This flag alone must suppress the peak, so the
  // prediction comes back empty instead of with an endless retention time.
  gradient.flowing = false;
  EXPECT_FALSE(inlet_sim::PredictPeak(gradient, ColumnModel{}, Analyte()));
}

TEST(PeakShapeTest, HasUnitAreaAndTailsLater) {
  // The values are the retention time, sigma and tau, in minutes. A tau of 0 is a case of its own,
  // since a formula that divides by tau would fail there.
  const PeakPrediction gaussian{2.0, 0.01, 0.0};
  const PeakPrediction tailing{2.0, 0.01, 0.02};
  for (const PeakPrediction& peak : {gaussian, tailing}) {
    double area = 0;
    // A plain sum stands in for the integral. The range begins 50 sigma before the peak and ends
    // 40 tau after it, so nothing that matters is cut off, and the step is a hundredth of sigma.
    for (double t = 1.5; t < 2.8; t += 0.0001) area += inlet_sim::PeakShape(t, peak) * 0.0001;
    EXPECT_NEAR(area, 1.0, 1e-3) << "tau " << peak.tauMinutes;
  }
  const auto shape = [](const PeakPrediction& p) {
    return [p](double t) { return inlet_sim::PeakShape(t, p); };
  };
  EXPECT_NEAR(Apex(shape(gaussian), 1.9, 2.1).first, 2.0, 1e-4);
  // Tailing moves the apex itself to a later time, so the retention time of a tailing peak is not
  // where its maximum lies.
  EXPECT_GT(Apex(shape(tailing), 1.9, 2.2).first, 2.002);
  // Far from the apex the shape stays finite and small on both sides.
  for (const double t : {0.0, 1.0, 3.0, 50.0}) {
    // At 0 the point lies 200 sigma before the peak and at 50 it lies 2400 tau after it, where
    // exponential terms can overflow or vanish. A NaN or an infinity fails the check below.
    const double value = inlet_sim::PeakShape(t, tailing);
    EXPECT_TRUE(std::isfinite(value) && value >= 0 && value < 1e-3) << t;
  }
}

class InjectionTest : public inlet_test::InletTest {
 protected:
  SampleTable Table(double tailing = 0) {
    SampleTable table;
    // The vial refers to its compound by name, so the two names must match. At 0.5 ng/uL, an
    // injection of 10 uL puts 5 ng on the column.
    table.compounds = {Analyte(tailing)};
    table.vials["2"] = {{"Analyte", 0.5}};
    return table;
  }

  // Each test gets a model of its own, so neither injections nor noise settings carry over as they
  // would in the shared one.
  inlet_sim::LcSystemModel model_;
};

TEST_F(InjectionTest, ThePeakPeaksAtThePredictedTimeAndHeight) {
  // Noise and drift are both zero here, otherwise the search for the highest value could settle
  // beside the true apex.
  model_.SetNoise({1, 0, 0});
  const DeliveredGradient gradient = Gradient(RampMethod(5, 0.5, 5, 0.5, 95));
  model_.Inject(1000, gradient, Table(), "2", 10);
  const inlet_sim::SignalSource source = model_.SourceAt(1000);
  ASSERT_TRUE(source.injection);
  ASSERT_EQ(source.injection->peaks.size(), 1u);
  const PeakPrediction predicted = source.injection->peaks[0].peak;

  // The clock runs in milliseconds and the run in minutes. The injection came at clock time 1000,
  // so minute 2 of the run is clock time 121000.
  const auto signal = [&](double minutes) {
    return source.Absorbance(1000 + minutes * 60000.0, minutes, 254);
  };
  const auto [apexMinutes, apexAu] = Apex(signal, 0.5, 5.0);
  EXPECT_NEAR(apexMinutes, predicted.retentionMinutes, 0.001);
  // 5 ng x 20 mAU s/ng = 0.1 AU s at relative absorbance 1 (254 nm plus the 210 nm band's tail).
  const double relative = Analyte().RelativeAbsorbance(254);
  // A Gaussian of unit area is 1 / (sigma * sqrt(2 pi)) high. Dividing by 60 turns AU s into AU
  // min, to match a sigma in minutes.
  const double expected =
      0.1 / 60.0 * relative / (predicted.sigmaMinutes * std::sqrt(2 * std::numbers::pi));
  EXPECT_NEAR(apexAu, expected, expected * 0.01);
  // The spectrum: the 210 nm band is twice as high as the 254 nm one.
  const double at210 = source.Absorbance(1000 + apexMinutes * 60000.0, apexMinutes, 210);
  EXPECT_NEAR(at210 / apexAu, Analyte().RelativeAbsorbance(210) / relative, 1e-6);
}

TEST_F(InjectionTest, TheAmountScalesWithTheInjectionVolume) {
  model_.SetNoise({1, 0, 0});
  const DeliveredGradient gradient = Gradient(RampMethod(5, 0.5, 5, 0.5, 95));
  model_.Inject(0, gradient, Table(0.5), "2", 10);
  const auto ten = model_.SourceAt(0);
  // Ten minutes later, with the same gradient and table, so the retention time is unchanged and
  // only the amount differs: 10 ng against 5.
  model_.Inject(600000, gradient, Table(0.5), "2", 20);
  const auto twenty = model_.SourceAt(600000);
  ASSERT_EQ(ten.injection->peaks.size(), 1u);
  const double tr = ten.injection->peaks[0].peak.retentionMinutes;
  EXPECT_DOUBLE_EQ(twenty.injection->Absorbance(tr, 254), 2 * ten.injection->Absorbance(tr, 254));
  // One millisecond before the second injection the model must still hand out the very same object
  // as before, since a detector may read its points late.
  EXPECT_EQ(model_.SourceAt(599999).injection, ten.injection) << "the earlier run still reads";
}

// A zero volume, a vial the table lacks and no vial at all each still record an injection, but one
// without peaks. A null injection means something else: that nothing was injected yet.
TEST_F(InjectionTest, NoInjectionIsBaselineOnly) {
  model_.SetNoise({7, 0, 0.001});
  const DeliveredGradient gradient = Gradient(RampMethod(5, 0.5, 5, 0.5, 95));
  for (const auto& [vial, volume] :
       {std::pair{"2", 0.0}, std::pair{"9", 10.0}, std::pair{"", 0.0}}) {
    model_.Inject(0, gradient, Table(), vial, volume);
    const inlet_sim::SignalSource source = model_.SourceAt(0);
    EXPECT_TRUE(source.injection->peaks.empty()) << vial;
    // With the noise at zero only the drift of 0.001 AU per minute is left, so minute 4 reads
    // 0.004.
    for (double minutes = 0; minutes < 5; minutes += 0.01)
      ASSERT_NEAR(source.Absorbance(minutes * 60000, minutes, 254), 0.001 * minutes, 1e-12);
  }
  EXPECT_FALSE(inlet_sim::LcSystemModel().SourceAt(0).injection) << "nothing injected yet";
}

TEST(NoiseTest, RepeatsWithItsSeedAndHasUnitSpread) {
  // The noise depends on nothing but its arguments, so reading the same point twice gives the same
  // value. Seed and wavelength must each change it.
  EXPECT_EQ(inlet_sim::NoiseAt(5, 1.25, 254), inlet_sim::NoiseAt(5, 1.25, 254));
  EXPECT_NE(inlet_sim::NoiseAt(5, 1.25, 254), inlet_sim::NoiseAt(6, 1.25, 254));
  EXPECT_NE(inlet_sim::NoiseAt(5, 1.25, 254), inlet_sim::NoiseAt(5, 1.25, 256));
  double sum = 0;
  double squares = 0;
  constexpr int kCount = 20000;
  // The points lie 0.1 s apart. For 20000 independent values the mean strays by about 0.007, so
  // 0.03 leaves ample room, and the fixed seed makes the outcome the same on each run.
  for (int i = 0; i < kCount; ++i) {
    const double value = inlet_sim::NoiseAt(5, i / 600.0, 254);
    sum += value;
    squares += value * value;
  }
  EXPECT_NEAR(sum / kCount, 0.0, 0.03);
  EXPECT_NEAR(std::sqrt(squares / kCount), 1.0, 0.03);
}

struct TableCase {
  const char* name;
  const char* text;
  const char* error;  // expected in the message; null for a table that reads
};

// GoogleTest prints a parameter through this operator, so a failure shows the case's name.
std::ostream& operator<<(std::ostream& out, const TableCase& c) {
  return out << c.name;
}

class SampleTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(SampleTableTest, ReadsOrNamesTheLine) {
  const TableCase& c = GetParam();
  SampleTable table;
  std::string error;
  const bool read = inlet_sim::ParseSampleTable(c.text, &table, &error);
  // A null error marks a text that must be read. In the other cases the message only has to
  // contain the expected part, so its remaining wording may change.
  if (!c.error) {
    EXPECT_TRUE(read) << error;
    return;
  }
  EXPECT_FALSE(read);
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SampleTableTest,
    ::testing::Values(
        TableCase{"CommentsAndBlankLines", "# none\r\n\n  \ncolumn plates 3000 # short\n", nullptr},
        TableCase{"KeywordsInAnyCase", "Compound A KW 5 s 2\nBAND 254 10 1\nVial 1:A\nA 0.5\n",
                  nullptr},
        TableCase{"ContentBeforeAnyVial", "compound A\nA 1\n", "line 2: \"A\" is no keyword"},
        TableCase{"BandBeforeAnyCompound", "band 254 10 1\n", "line 1: a band belongs"},
        TableCase{"UnknownCompoundInAVial", "vial 1\n\nB 1\n", "line 3: unknown compound \"B\""},
        TableCase{"NumberWithTrailingText", "compound A kw 5x\n", "line 1: kw must be a number"},
        TableCase{"NegativeConcentration", "compound A\nvial 1\nA -1\n",
                  "line 3: the concentration"},
        TableCase{"ZeroDeadVolume", "column dead-volume 0\n", "line 1: dead-volume must be"},
        TableCase{"PropertyWithoutValue", "column plates\n", "line 1: \"plates\" lacks its value"},
        TableCase{"UnknownProperty", "compound A colour red\n", "unknown compound property"},
        TableCase{"CompoundTwice", "compound A\ncompound a\n",
                  "line 2: compound \"a\" given twice"},
        TableCase{"VialTwice", "vial 1\nvial 1\n", "line 2: vial \"1\" given twice"}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(SampleTableTest, TheExampleTableReadsAndFindsVialsByText) {
  SampleTable table;
  std::string error;
  ASSERT_TRUE(inlet_sim::ParseSampleTable(
      "column dead-volume 0.3 plates 4000\ncompound Caffeine kw 25 S 3.6\nband 273 12 1\n"
      "vial  2 \nCAFFEINE 0.5\n",
      &table, &error))
      << error;
  EXPECT_DOUBLE_EQ(table.column.deadVolume, 0.3);
  // A property the column line leaves out keeps its default.
  EXPECT_DOUBLE_EQ(table.column.dwellVolume, ColumnModel{}.dwellVolume);
  ASSERT_TRUE(table.Vial("2"));
  // Spaces around a vial's name are dropped both in the table and in the lookup, and the content
  // line finds its compound in any case.
  EXPECT_DOUBLE_EQ(table.Vial(" 2")->at(0).concentration, 0.5);
  EXPECT_FALSE(table.Vial("3"));
  ASSERT_TRUE(table.FindCompound("caffeine"));
  EXPECT_EQ(table.FindCompound("caffeine")->bands.size(), 1u);
}

// The pump's trigger injects the host's current sample from the table the settings name.
class PumpTriggerInjectionTest : public SimulatedPumpTest {
 protected:
  // This only writes the file. A test still has to name it with SetTable before it calls Trigger.
  void SetUp() override {
    path_ = dir_.Write("samples.txt",
                       "compound Caffeine kw 25 S 3.6 response 25\nband 273 12 1\n"
                       "vial 2\nCaffeine 0.5\n");
  }

  void SetTable(const std::string& path) {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, inlet_sim::kLcSimulatorSettingsKey,
                                            "SampleTable", path));
  }

  std::shared_ptr<const inlet_sim::Injection> Trigger() {
    CreatePump();
    // The model is shared by the whole process and may already have counted triggers of other
    // tests, so only the increase by one can be checked.
    const auto before = inlet_sim::LcSystemModel::Shared().LatestTrigger().count;
    LoadAndTrigger(RampMethod(5, 0.5, 5, 0.5, 95));
    EXPECT_EQ(inlet_sim::LcSystemModel::Shared().LatestTrigger().count, before + 1);
    // A clock time far beyond any real one selects the latest injection.
    return inlet_sim::LcSystemModel::Shared().SourceAt(1e15).injection;
  }

  std::string path_;
};

TEST_F(PumpTriggerInjectionTest, InjectsTheCurrentSamplesVialAndVolume) {
  SetTable(path_);
  HostAcquires("2", 10);
  const auto injection = Trigger();
  ASSERT_TRUE(injection);
  EXPECT_EQ(injection->vial, "2");
  EXPECT_DOUBLE_EQ(injection->volume, 10);
  ASSERT_EQ(injection->peaks.size(), 1u);
  // 10 uL at 0.5 ng/uL.
  EXPECT_DOUBLE_EQ(injection->peaks[0].amountNg, 5);
  EXPECT_TRUE(injection->problem.empty()) << injection->problem;
  // The table has no column line, so the default column applies, and the agreement to 1e-9
  // requires that the gradient start together with the injection.
  const auto expected = inlet_sim::PredictPeak(Gradient(RampMethod(5, 0.5, 5, 0.5, 95)),
                                               ColumnModel{}, injection->peaks[0].compound);
  ASSERT_TRUE(expected);
  EXPECT_NEAR(injection->peaks[0].peak.retentionMinutes, expected->retentionMinutes, 1e-9);
}

TEST_F(PumpTriggerInjectionTest, NoSampleOrNoVolumeInjectsNothing) {
  SetTable(path_);
  // Without a current sample the trigger still records an injection, only one without peaks.
  EXPECT_TRUE(Trigger()->peaks.empty()) << "no sample being acquired";
}

TEST_F(PumpTriggerInjectionTest, AnUnreadableTableIsAProblemAndNoPeaks) {
  // No file is written under this name. The trigger must go through all the same, and the
  // injection carries the reason in its problem text.
  SetTable(dir_.Path("missing.txt"));
  HostAcquires("2", 10);
  const auto injection = Trigger();
  EXPECT_TRUE(injection->peaks.empty());
  EXPECT_NE(injection->problem.find("missing.txt"), std::string::npos) << injection->problem;
}

TEST_F(PumpTriggerInjectionTest, ABrokenTableNamesItsLine) {
  // The vial's content names a compound that no line defines. The parser's message, line number
  // included, must reach the injection's problem text.
  SetTable(dir_.Write("broken.txt", "vial 2\nCaffeine 0.5\n"));
  HostAcquires("2", 10);
  const auto injection = Trigger();
  EXPECT_TRUE(injection->peaks.empty());
  EXPECT_NE(injection->problem.find("line 2: unknown compound"), std::string::npos)
      << injection->problem;
}

}  // namespace
}  // namespace inlet_sim_test
