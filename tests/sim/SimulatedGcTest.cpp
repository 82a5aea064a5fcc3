// The simulated GC at its component interface: states and status detail through a run, the
// oven's lag and readiness, the inlet at the oven's temperature, cryo time-out, refusals, the
// printed method and the injection it reports to the GC model.

#include "sim/SimulatedGC.h"

#include <cmath>
#include <tuple>

#include "platform/host/RunData.h"
#include "sim/GcSystemModel.h"
#include "tests/sim/SimulatedGcFixture.h"
#include "tests/support/TempDir.h"

namespace inlet_sim_test {
namespace {

// 60 C for 0.5 min, 40 C/min to 120 C held 1 min: 3 minutes of program.
const std::u16string kShortProgram =
    GcMethodXml(3, 60, 0.5, GcRamp(40, 120, 1), "Pressure", 12,
                "<PostRun><Temp>130</Temp><Time>0.5</Time></PostRun>");

// One polled status cut down to the fields that tell the stages of a run apart. The defaulted
// comparison covers all four, so a change in a single field makes a new phase.
struct Phase {
  LONG state;
  std::string runState;
  std::string als;
  std::string readiness;
  bool operator==(const Phase&) const = default;
};

// Lets gtest print phases in words when a comparison of the recorded and expected sequences fails.
std::ostream& operator<<(std::ostream& out, const Phase& p) {
  return out << "{" << p.state << ", " << p.runState << ", " << p.als << ", " << p.readiness << "}";
}

// Records each distinct phase in the order the polls meet it, then compares the whole sequence, so
// a skipped, repeated or extra phase fails the test. The settings go in before CreateGc, as they
// do throughout these tests.
TEST_F(SimulatedGcTest, RunsFromPrepThroughRunAndPostRunBackToReady) {
  SetSetting("PrepSeconds", 20);
  SetSetting("EquilibrationSeconds", 5);
  CreateGc();
  Prepare(kShortProgram);
  EXPECT_EQ(Status().state, kStateIdle);
  ASSERT_EQ(gc_->EnableRun(0, 0), S_OK);
  // EnableRun changes the readiness text, so WaitUntilReady, which compares with exactly "Ready",
  // would not succeed between here and the trigger.
  EXPECT_NE(Status().xml.find("<Readiness>Ready For Prep</Readiness>"), std::string::npos);

  // The trigger takes effect at some moment between these two clock readings. Limits on later
  // times use whichever reading makes them hold for certain.
  const double triggeredFrom = static_cast<double>(platform::Clock::MonotonicMs());
  ASSERT_EQ(gc_->TriggerMethod(), S_OK);
  const double triggeredBy = static_cast<double>(platform::Clock::MonotonicMs());

  std::vector<Phase> seen;
  double lastPreRunMs = 0;
  double firstRunMs = -1;
  double lastRemaining = 1e9;
  ASSERT_TRUE(WaitFor([&](const GcStatus& s) {
    const Phase phase{s.state, s.runState, s.als, s.readiness};
    // Only a change from the last recorded phase is added, so hundreds of equal polls collapse
    // into one entry while a phase that came back later would still show.
    if (seen.empty() || !(seen.back() == phase)) seen.push_back(phase);
    if (s.runState == "Pre Run") {
      // The status was taken no earlier than beforeMs and no later than afterMs. The last poll
      // before the injection therefore keeps its early bound and the first poll in the run its
      // late bound, which leaves the timing checks at the end independent of how long a call
      // takes.
      lastPreRunMs = s.beforeMs;
      EXPECT_DOUBLE_EQ(s.runTimeRemaining, 3.0);
    }
    if (s.runState == "Run") {
      if (firstRunMs < 0) firstRunMs = s.afterMs;
      EXPECT_LE(s.runTimeRemaining, lastRemaining);
      lastRemaining = s.runTimeRemaining;
    }
    if (s.runState == "Post Run" || s.runState == "Idle") {
      EXPECT_DOUBLE_EQ(s.runTimeRemaining, 0);
    }
    // Both conditions are needed: readiness also reads "Ready" during the run, and the run state
    // is already "Idle" while the oven is still returning from the post run.
    return s.runState == "Idle" && s.readiness == "Ready";
  }));

  // The fourth phase is the way back from 130 C to the initial 60 C and the 5 s of equilibration
  // after it: the run is over but the state stays busy.
  const std::vector<Phase> expected = {
      {kStateRunning, "Pre Run", "Preparing Samples", "Ready"},
      {kStateRunning, "Run", "Idle", "Ready"},
      {kStateBusy, "Post Run", "Idle", "Not Ready"},
      {kStateBusy, "Idle", "Idle", "Not Ready"},
      {kStateIdle, "Idle", "Idle", "Ready"},
  };
  EXPECT_EQ(seen, expected);
  // The injection comes after the preparation.
  EXPECT_LE(lastPreRunMs, triggeredBy + 20000);
  EXPECT_GE(firstRunMs, triggeredFrom + 20000);
}

TEST_F(SimulatedGcTest, PostRunHeadsForItsTemperatureForItsTime) {
  // A bare 0 also converts to a null pointer, so the cast settles that a number is meant.
  SetSetting("PrepSeconds", static_cast<DWORD>(0));
  // With a lag of 3 s the 30 s post run lasts ten time constants. The 10 C step from 120 to 130 C
  // has then shrunk to well under 0.001 C, so the last reading can be held to within 1 C.
  SetSetting("OvenTimeConstantSeconds", 3);
  CreateGc();
  Prepare(kShortProgram);
  Start();
  // The post run starts after the last poll in the run and before the first in the post run;
  // it ends after the last poll in it and before the first after it.
  GcStatus lastRun;
  // The state of a default GcStatus is -1, which serves here as the mark that no such poll has
  // been seen yet.
  GcStatus firstPost;
  GcStatus lastPost;
  GcStatus firstAfter;
  ASSERT_TRUE(WaitFor([&](const GcStatus& s) {
    if (s.runState == "Run") lastRun = s;
    if (s.runState == "Post Run") {
      if (firstPost.state < 0) firstPost = s;
      lastPost = s;
    }
    // Idle counts only once a post run has been seen, so firstAfter is the poll that ends the
    // wait.
    if (s.runState == "Idle" && firstPost.state >= 0) firstAfter = s;
    return firstAfter.state >= 0;
  }));
  EXPECT_NEAR(lastPost.ovenC, 130, 1.0);
  // The 0.5 min of post run is 30000 ms. The first difference is the shortest duration the polls
  // allow and must not exceed it; the second is the longest and must not fall below it.
  EXPECT_LE(lastPost.beforeMs - firstPost.afterMs, 30000);
  EXPECT_GE(firstAfter.afterMs - lastRun.beforeMs, 30000);
}

// T(t) = S + (T0 - S) exp(-t / tau) towards a constant set point.
double Lagged(double startC, double setC, double tauMs, double ms) {
  // Negative times count as zero, so the result is the start temperature until the set point has
  // changed.
  return setC + (startC - setC) * std::exp(-std::max(0.0, ms) / tauMs);
}

// Compares the oven with the closed form at each poll, from 25 C towards 100 C, and checks that
// readiness turns at the moment the same formula gives.
TEST_F(SimulatedGcTest, OvenFollowsItsSetPointWithAFirstOrderLagAndIsReadyOnceSettled) {
  SetSetting("OvenTimeConstantSeconds", 60);
  SetSetting("EquilibrationSeconds", 20);
  SetSetting("ReadyToleranceC", 1);
  SetSetting("AmbientTempC", 25);
  CreateGc();
  ASSERT_EQ(gc_->Identify(u"", 1), S_OK);
  // The method is accepted while the GC is off, so switching it on below is the single event that
  // starts the heating.
  ASSERT_EQ(gc_->SetupMethod(GcMethodXml(1, 100, 1), 1, 0, u""), S_OK);
  // Switched off, the GC leaves its oven at ambient.
  GcStatus off = Status();
  EXPECT_NEAR(off.ovenC, 25, 0.05);
  EXPECT_EQ(off.readiness, "Not Ready");
  EXPECT_EQ(off.state, kStateIdle);

  const double onFrom = static_cast<double>(platform::Clock::MonotonicMs());
  ASSERT_EQ(gc_->RunFunctions(kGcOn), S_OK);
  const double onBy = static_cast<double>(platform::Clock::MonotonicMs());
  // Within 1 C after tau ln(75 / 1), then 20 s of equilibration.
  const double readyAfterMs = 60000 * std::log(75.0) + 20000;
  // The ready time comes to 60 s x ln 75 + 20 s, about 279 s. The 80 polls at 5 s intervals cover
  // some 400 s, so both sides of the change are sampled.
  int checked = 0;
  for (int i = 0; i < 80; ++i) {
    const GcStatus s = Status();
    // The oven is rising, so the least time that can have passed since switching on gives the
    // lower limit and the greatest gives the upper one. The 0.051 C beyond them leaves room for
    // rounding in the reading.
    const double low = Lagged(25, 100, 60000, s.beforeMs - onBy);
    const double high = Lagged(25, 100, 60000, s.afterMs - onFrom);
    EXPECT_GE(s.ovenC, low - 0.051) << "at " << s.beforeMs - onFrom;
    EXPECT_LE(s.ovenC, high + 0.051) << "at " << s.beforeMs - onFrom;
    // A poll that falls within about a millisecond of the expected change could rightly read
    // either way, so it matches neither branch and is not counted.
    if (s.afterMs - onFrom < readyAfterMs - 1) {
      EXPECT_EQ(s.readiness, "Not Ready");
      EXPECT_EQ(s.state, kStateBusy);
      ++checked;
    } else if (s.beforeMs - onBy > readyAfterMs + 1) {
      EXPECT_EQ(s.readiness, "Ready");
      EXPECT_EQ(s.state, kStateIdle);
      ++checked;
    }
    platform::Clock::SleepMs(5000);
  }
  // Guards against a loop in which nearly all polls fell into the undecided gap and nothing about
  // readiness was checked.
  EXPECT_GT(checked, 70);
}

// Loads the same conditions a second time. The oven is already at 80 C, so what takes the
// readiness away is the load itself, and the full 30 s of equilibration must pass again.
TEST_F(SimulatedGcTest, ANewMethodMakesItNotReadyUntilEquilibratedAgain) {
  SetSetting("EquilibrationSeconds", 30);
  CreateGc();
  Prepare(GcMethodXml(1, 80, 1));
  BYTE at = 0;
  ASSERT_EQ(gc_->AtMethodConditions(&at), S_OK);
  EXPECT_EQ(at, 1);

  // Taken before the load, so it is no later than the start of the equilibration and the lower
  // limit on the ready time holds.
  const double loadedFrom = static_cast<double>(platform::Clock::MonotonicMs());
  ASSERT_EQ(gc_->SetupMethod(GcMethodXml(1, 80, 1), 1, 0, u""), S_OK);
  ASSERT_EQ(gc_->AtMethodConditions(&at), S_OK);
  EXPECT_EQ(at, 0);
  GcStatus s = Status();
  EXPECT_EQ(s.readiness, "Not Ready");
  EXPECT_EQ(s.state, kStateBusy);
  ASSERT_TRUE(WaitUntilReady());
  EXPECT_GE(platform::Clock::MonotonicMs(), loadedFrom + 30000);
}

TEST_F(SimulatedGcTest, StartsSwitchedOffUnlessTheSettingSaysOn) {
  // The default has to come first: the loop does not remove GCAtStart again once it is set.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "GCAtStart On" : "default");
    if (on) SetSetting("GCAtStart", "On");
    CreateGc();
    ASSERT_EQ(gc_->Identify(u"", 1), S_OK);
    // Ten minutes of clock time let the oven settle. No method is loaded here, so a GC that is on
    // goes to its standby temperature and one that is off stays at ambient.
    platform::Clock::SleepMs(10 * 60000);
    const GcStatus s = Status();
    EXPECT_EQ(s.readiness, on ? "Ready" : "Not Ready");
    EXPECT_NEAR(s.ovenC, on ? inlet_sim::kDefaultStandbyC : inlet_sim::kDefaultAmbientC, 1.0);
    EXPECT_EQ(s.pressure0 > 0, on);
    gc_.Reset();
  }
}

// Searches the raw XML and not the parsed value, so an added space or attribute in the Readiness
// element would fail the test too.
TEST_F(SimulatedGcTest, ReadinessTextsAreExactlyTheOnesTheControlSearchesFor) {
  CreateGc();
  ASSERT_EQ(gc_->Identify(u"", 1), S_OK);
  EXPECT_NE(Status().xml.find("<Readiness>Not Ready</Readiness>"), std::string::npos);
  ASSERT_EQ(gc_->RunFunctions(kGcOn), S_OK);
  ASSERT_EQ(gc_->SetupMethod(GcMethodXml(1, 60, 1), 1, 0, u""), S_OK);
  ASSERT_TRUE(WaitUntilReady());
  EXPECT_NE(Status().xml.find("<Readiness>Ready</Readiness>"), std::string::npos);
  ASSERT_EQ(gc_->EnableRun(0, 0), S_OK);
  EXPECT_NE(Status().xml.find("<Readiness>Ready For Prep</Readiness>"), std::string::npos);
  // Switching off also drops the enabled run: the state returns to idle, and pressure and flow
  // read exactly zero.
  ASSERT_EQ(gc_->RunFunctions(kGcOff), S_OK);
  const GcStatus off = Status();
  EXPECT_NE(off.xml.find("<Readiness>Not Ready</Readiness>"), std::string::npos);
  EXPECT_EQ(off.state, kStateIdle);
  EXPECT_EQ(off.pressure0, 0);
  EXPECT_EQ(off.flow0, 0);
}

struct InletCase {
  const char* name;
  const char* mode;
  double value;
};

class GcInletTest : public SimulatedGcTest, public ::testing::WithParamInterface<InletCase> {};

// At a held pressure the carrier's viscosity rising with temperature slows the flow; at a held
// flow the pressure must rise instead.
TEST_P(GcInletTest, TheHeldValueStaysAndTheOtherFollowsTheOven) {
  SetSetting("PrepSeconds", static_cast<DWORD>(0));
  CreateGc();
  // The program fills the run exactly: 0.5 min at 50 C, 200 C at 40 C/min in 5 min, then 0.5 min
  // at 250 C, 6 min in all.
  Prepare(GcMethodXml(6, 50, 0.5, GcRamp(40, 250, 0.5), GetParam().mode, GetParam().value));
  Start();
  // The mode is a C string, so it is turned into a std::string to compare the text and not the
  // pointers.
  const bool pressureMode = std::string(GetParam().mode) == "Pressure";
  std::vector<GcStatus> run;
  ASSERT_TRUE(WaitFor([&](const GcStatus& s) {
    if (s.runState == "Run") run.push_back(s);
    return s.runState == "Idle";
  }));
  // Has to be an ASSERT, because front() and back() below are undefined on an empty vector.
  ASSERT_GT(run.size(), 20u);
  EXPECT_GT(run.back().ovenC - run.front().ovenC, 150);
  int rises = 0;
  // Points into the vector, which no longer changes from here on, so the pointer stays valid
  // through the loop.
  const GcStatus* before = &run.front();
  for (const GcStatus& b : run) {
    EXPECT_NEAR(pressureMode ? b.pressure0 : b.flow0, GetParam().value, 0.006);
    // The figures are rounded: compare across a clear rise of the oven.
    if (b.ovenC <= before->ovenC + 2) continue;
    ++rises;
    if (pressureMode) {
      EXPECT_LT(b.flow0, before->flow0) << before->ovenC << " -> " << b.ovenC;
    } else {
      EXPECT_GT(b.pressure0, before->pressure0) << before->ovenC << " -> " << b.ovenC;
    }
    // The reference moves only when a rise has been counted. Small steps between polls, about 0.03
    // C at 40 C/min and 50 ms, thus add up until they pass 2 C.
    before = &b;
  }
  // Makes sure that comparisons took place at all; a rise of 200 C leaves room for nearly a
  // hundred steps of just over 2 C.
  EXPECT_GT(rises, 10);
}

// The case name becomes part of the test name, so it must be unique within the suite and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, GcInletTest,
                         ::testing::Values(InletCase{"ConstantPressure", "Pressure", 15},
                                           InletCase{"ConstantFlow", "Flow", 1.5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedGcTest, AnInletProgramRampsFromTheInjection) {
  SetSetting("PrepSeconds", static_cast<DWORD>(0));
  CreateGc();
  // The inlet program lasts as long as the run: 0.5 min at 10, 1 min of ramp to 20 at 10 per
  // minute, and 0.5 min of hold make 2 min.
  const std::u16string method = platform::ToUtf16(
      "<GCMethod><RunTime>2</RunTime><Oven><InitialTemp>80</InitialTemp><InitialHold>2"
      "</InitialHold></Oven><Inlet><Mode>Pressure</Mode><Initial>10</Initial><InitialHold>0.5"
      "</InitialHold><Ramp><Rate>10</Rate><Final>20</Final><Hold>0.5</Hold></Ramp></Inlet>"
      "</GCMethod>");
  Prepare(method);
  EXPECT_NEAR(Status().pressure0, 10, 0.006);
  // There is no preparation, so the injection falls between these two readings and the inlet
  // program counts from there.
  const double startedFrom = static_cast<double>(platform::Clock::MonotonicMs());
  Start();
  const double startedBy = static_cast<double>(platform::Clock::MonotonicMs());
  ASSERT_TRUE(WaitFor([&](const GcStatus& s) {
    if (s.runState == "Run") {
      // 10 psi for 0.5 min, then 10 psi/min to 20 psi.
      const auto programmed = [](double ms) {
        const double min = ms / 60000.0;
        // One minute after the injection, for example, gives 10 + 10 x 0.5 = 15 psi; from 1.5 min
        // on the minimum holds it at 20.
        return min < 0.5 ? 10.0 : std::min(20.0, 10 + 10 * (min - 0.5));
      };
      // The programmed pressure never falls, so the shortest possible elapsed time gives the lower
      // limit and the longest the upper. A program with a falling ramp would need the two
      // exchanged.
      EXPECT_GE(s.pressure0, programmed(s.beforeMs - startedBy) - 0.006);
      EXPECT_LE(s.pressure0, programmed(s.afterMs - startedFrom) + 0.006);
    }
    return s.runState == "Idle";
  }));
}

TEST_F(SimulatedGcTest, ColumnsFollowTheSettings) {
  struct Case {
    const char* name;
    std::optional<DWORD> columns;
    std::optional<DWORD> secondLength;
  };
  for (const Case& c : {Case{"two alike by default", {}, {}}, Case{"one column", 1u, {}},
                        Case{"a longer second column", {}, 30u}}) {
    SCOPED_TRACE(c.name);
    // The third case expects two columns again after the second has set one, so settings must not
    // carry over between passes. This has to stand before the first SetSetting of the pass.
    platform::ScopedRegistry fresh;
    if (c.columns) SetSetting("Columns", *c.columns);
    if (c.secondLength) SetSetting("Column1LengthM", *c.secondLength);
    CreateGc();
    Prepare(GcMethodXml(1, 60, 1, {}, "Pressure", 12));
    const GcStatus s = Status();
    EXPECT_NEAR(s.pressure0, 12, 0.006);
    // The condition asks whether the case sets the number of columns, not what it is. That works
    // because the one case that sets it asks for a single column. The ASSERT also guards the
    // dereferences below.
    ASSERT_EQ(s.pressure1.has_value(), !c.columns);
    if (!c.columns) {
      EXPECT_NEAR(*s.pressure1, 12, 0.006);
      // Poiseuille: at one pressure drop the flow goes as 1 / length.
      const double expected = c.secondLength ? s.flow0 * 15.0 / 30.0 : s.flow0;
      // With 15 m in the first column and 30 m in the second, the second flow is half the first;
      // two alike give equal flows.
      EXPECT_NEAR(*s.flow1, expected, 0.002);
    }
    // Releases the GC while the registry scope of this pass still stands, since `fresh` is
    // destroyed only at the end of the loop body.
    gc_.Reset();
  }
}

TEST_F(SimulatedGcTest, CryoTimeOutCountsDownWhileReadyAndIdleAndARunResetsIt) {
  SetSetting("CryoTimeOutMinutes", 2);
  SetSetting("OvenTimeConstantSeconds", 60);
  // Without equilibration the GC is ready as soon as the oven is within its tolerance, which is
  // also when the coolant starts to count.
  SetSetting("EquilibrationSeconds", static_cast<DWORD>(0));
  SetSetting("PrepSeconds", static_cast<DWORD>(0));
  CreateGc();
  ASSERT_EQ(gc_->Identify(u"", 1), S_OK);
  ASSERT_EQ(gc_->RunFunctions(kGcOn), S_OK);
  ASSERT_EQ(gc_->SetupMethod(GcMethodXml(1, 60, 1), 1, 0, u""), S_OK);
  // Heating does not use up coolant.
  GcStatus s = Status();
  ASSERT_TRUE(s.cryo.has_value());
  EXPECT_DOUBLE_EQ(*s.cryo, 2.0);
  ASSERT_TRUE(WaitUntilReady());
  platform::Clock::SleepMs(60000);
  s = Status();
  // At least the 60 s slept have passed since it became ready, so of the 2 min no more than 1 is
  // left, give or take the rounding.
  EXPECT_LT(*s.cryo, 1.005);
  EXPECT_GT(*s.cryo, 0.2);

  Start();
  EXPECT_DOUBLE_EQ(*Status().cryo, 2.0);
  // Reads as an implication: while the run state is "Run" the time must stay at exactly 2 min; in
  // other states it is not checked here.
  ASSERT_TRUE(WaitFor([](const GcStatus& st) {
    EXPECT_TRUE(st.runState != "Run" || *st.cryo == 2.0);
    return st.runState == "Idle";
  }));
  // Counting from the moment it was ready again, which lies after the last poll not ready.
  double notReadyMs = 0;
  ASSERT_TRUE(WaitFor([&](const GcStatus& st) {
    if (st.readiness != "Ready") notReadyMs = st.beforeMs;
    return st.readiness == "Ready";
  }));
  s = Status();
  EXPECT_LE(*s.cryo, 2.0);
  // The count began after the last poll that was not ready, so no more than the time from that
  // poll to the end of this call can have been used up.
  EXPECT_GE(*s.cryo, 2.0 - (s.afterMs - notReadyMs) / 60000 - 0.005);

  // Run out, the GC switches itself off and says why.
  ASSERT_TRUE(WaitFor([](const GcStatus& st) { return st.readiness == "Not Ready"; }, 3 * 60000));
  s = Status();
  EXPECT_DOUBLE_EQ(*s.cryo, 0);
  EXPECT_NE(s.xml.find("<Power>Off</Power>"), std::string::npos);
  EXPECT_EQ(s.offersError, 1);
  EXPECT_TRUE(AnyErrorHas(Errors(), "Cryo coolant timed out"));
  ASSERT_EQ(gc_->RunFunctions(kGcOn), S_OK);
  // Restored; it may be counting already if the oven had not yet cooled out of the tolerance.
  s = Status();
  EXPECT_LE(*s.cryo, 2.0);
  // Switching on restores the full 2 min; 0.1 min allows for at most 6 s of counting since then.
  EXPECT_GT(*s.cryo, 1.9);
}

TEST_F(SimulatedGcTest, WithoutTheCryoSettingThereIsNoCryoElement) {
  CreateGc();
  Prepare(GcMethodXml(1, 60, 1));
  EXPECT_FALSE(Status().cryo.has_value());
  // The path behind `cryo` looks only directly below the root, while this search covers the whole
  // document.
  EXPECT_EQ(Status().xml.find("CryoTimeOut"), std::string::npos);
}

// A method document the GC must turn down, with a fragment of the message that has to name the
// cause.
struct RefusedMethod {
  const char* name;
  std::u16string xml;
  const char* reason;
};

class GcRefusedMethodTest : public SimulatedGcTest,
                            public ::testing::WithParamInterface<RefusedMethod> {};

// A good method is loaded first, so the test can also show that a refusal leaves the earlier
// method and its readiness untouched.
TEST_P(GcRefusedMethodTest, SetupMethodFailsWithAClearEntry) {
  CreateGc();
  ASSERT_EQ(gc_->Identify(u"", 1), S_OK);
  ASSERT_EQ(gc_->RunFunctions(kGcOn), S_OK);
  ASSERT_EQ(gc_->SetupMethod(GcMethodXml(1, 60, 1), 1, 0, u""), S_OK);
  ASSERT_TRUE(WaitUntilReady());
  EXPECT_EQ(gc_->SetupMethod(GetParam().xml, 1, 0, u""), E_INVALIDARG);
  // Read before Errors(), which hands over the entries gathered so far and leaves the list empty
  // for the next call.
  EXPECT_EQ(Status().offersError, 1);
  const std::vector<ErrorListEntry> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, 2);
  const std::string text = platform::ToUtf8(errors[0].message);
  EXPECT_NE(text.find("GC method refused"), std::string::npos) << text;
  EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
  // The method held before stays, and so does readiness.
  EXPECT_EQ(Status().readiness, "Ready");
  std::u16string report;
  ASSERT_EQ(gc_->PrintMethod(u"", u"", 4, &report), S_OK);
  EXPECT_NE(report.find(u"Run time: 1.00 min"), std::u16string::npos);
}

// Puts its parts in exactly as given, so a case can leave out a whole section or give a run time
// that is not a number, which GcMethodXml cannot do.
std::u16string WithPart(const char* oven, const char* inlet, const char* runTime = "5") {
  return platform::ToUtf16(
      platform::StrFormat("<GCMethod><RunTime>%s</RunTime>%s%s</GCMethod>", runTime, oven, inlet));
}
// This oven and inlet are acceptable as they stand, so a case built with them is refused for the
// part it changes.
constexpr const char* kOven = "<Oven><InitialTemp>50</InitialTemp></Oven>";
constexpr const char* kInlet = "<Inlet><Mode>Pressure</Mode><Initial>10</Initial></Inlet>";

// The reason is matched as well as the result, so a case refused by some other check fails. For
// the run time that is too short, the program needs 0.5 + 200 / 40 + 1 = 6.5 min against the 4
// given.
INSTANTIATE_TEST_SUITE_P(
    Methods, GcRefusedMethodTest,
    ::testing::Values(
        RefusedMethod{"NotXml", u"RunTime 5", "not well-formed"},
        RefusedMethod{"AnotherDocument", u"<Pump><RunTime>5</RunTime></Pump>",
                      "root element is Pump"},
        RefusedMethod{"NoRunTime",
                      platform::ToUtf16(std::string("<GCMethod>") + kOven + kInlet + "</GCMethod>"),
                      "RunTime is missing"},
        RefusedMethod{"RunTimeNotANumber", WithPart(kOven, kInlet, "five"), "RunTime must be"},
        RefusedMethod{"RunTimeShorterThanTheProgram", GcMethodXml(4, 50, 0.5, GcRamp(40, 250, 1)),
                      "shorter than the program"},
        RefusedMethod{"NoOven", WithPart("", kInlet), "oven program (Oven) is missing"},
        RefusedMethod{"NoInlet", WithPart(kOven, ""), "inlet program (Inlet) is missing"},
        RefusedMethod{"UnknownMode",
                      WithPart(kOven, "<Inlet><Mode>Split</Mode><Initial>1</Initial></Inlet>"),
                      "Mode must be Pressure or Flow"},
        RefusedMethod{"OvenTooHot", GcMethodXml(5, 600, 1), "oven initial value must be"},
        RefusedMethod{"RampWithoutRate", GcMethodXml(9, 50, 0, "<Ramp><Final>100</Final></Ramp>"),
                      "oven ramp 1 rate is missing"},
        RefusedMethod{"RampRateZero", GcMethodXml(9, 50, 0, GcRamp(0, 100, 0)),
                      "oven ramp 1 rate must be"},
        RefusedMethod{"RampThatDoesNotChange", GcMethodXml(9, 50, 0, GcRamp(10, 50, 0)),
                      "oven ramp 1 does not change"},
        RefusedMethod{"NegativeHold", GcMethodXml(9, 50, -1), "oven initial hold must be"},
        RefusedMethod{"NoFlow", GcMethodXml(5, 50, 1, {}, "Flow", 0), "inlet flow initial value"},
        RefusedMethod{
            "PostRunWithoutTime",
            GcMethodXml(5, 50, 1, {}, "Pressure", 10, "<PostRun><Temp>200</Temp></PostRun>"),
            "post-run time is missing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedGcTest, OperationsOutOfOrderAreRefusedWithAnEntry) {
  // The slow oven and the 150 C set point keep the GC from being ready right after the load, which
  // the second EnableRun below depends on.
  SetSetting("OvenTimeConstantSeconds", 60);
  CreateGc();
  ASSERT_EQ(gc_->Identify(u"", 1), S_OK);
  ASSERT_EQ(gc_->RunFunctions(kGcOn), S_OK);

  EXPECT_EQ(gc_->EnableRun(0, 0), E_UNEXPECTED);
  EXPECT_TRUE(AnyErrorHas(Errors(), "no method is loaded"));
  ASSERT_EQ(gc_->SetupMethod(GcMethodXml(1, 150, 1), 1, 0, u""), S_OK);
  EXPECT_EQ(gc_->EnableRun(0, 0), E_UNEXPECTED);
  EXPECT_TRUE(AnyErrorHas(Errors(), "not ready"));
  EXPECT_EQ(gc_->TriggerMethod(), E_UNEXPECTED);
  EXPECT_TRUE(AnyErrorHas(Errors(), "not enabled"));
  ASSERT_TRUE(WaitUntilReady());
  // Being ready is not enough to trigger: the run must be enabled first. The entries were taken
  // out by the earlier Errors() call, so the one found next belongs to this attempt.
  EXPECT_EQ(gc_->TriggerMethod(), E_UNEXPECTED);
  EXPECT_TRUE(AnyErrorHas(Errors(), "not enabled"));
  Start();
  EXPECT_EQ(gc_->SetupMethod(GcMethodXml(1, 150, 1), 1, 0, u""), E_UNEXPECTED);
  EXPECT_TRUE(AnyErrorHas(Errors(), "a run is in progress"));
  EXPECT_EQ(State(), kStateRunning);
}

TEST_F(SimulatedGcTest, FunctionsOtherThanOnAndOffAreRefused) {
  CreateGc();
  ASSERT_EQ(gc_->Identify(u"", 1), S_OK);
  struct Case {
    const char16_t* xml;
    HRESULT result;
    const char* entry;
  };
  // A document without a GC element is accepted and adds no entry, and the value is read without
  // regard to case or surrounding spaces. The counts of one and zero hold only because Errors()
  // empties the list in each pass.
  for (const Case& c :
       {Case{u"<Functions><GC>Standby</GC></Functions>", E_INVALIDARG, "must be On or Off"},
        Case{u"<Functions><GC>", E_INVALIDARG, "not well-formed"},
        Case{u"<Functions><Lamp>On</Lamp></Functions>", S_OK, nullptr},
        Case{u"<Functions><GC> on </GC></Functions>", S_OK, nullptr}}) {
    SCOPED_TRACE(platform::ToUtf8(c.xml));
    EXPECT_EQ(gc_->RunFunctions(c.xml), c.result);
    const std::vector<ErrorListEntry> errors = Errors();
    EXPECT_EQ(errors.size(), c.entry ? 1u : 0u);
    if (c.entry) {
      EXPECT_TRUE(AnyErrorHas(errors, c.entry));
    }
  }
  // The GC starts switched off, so it is the last case, with " on ", that must have switched it
  // on.
  EXPECT_NE(Status().xml.find("<Power>On</Power>"), std::string::npos);
}

TEST_F(SimulatedGcTest, StopAbortsTheRunSkipsThePostRunAndReturnsToInitialConditions) {
  SetSetting("PrepSeconds", static_cast<DWORD>(0));
  SetSetting("EquilibrationSeconds", 5);
  CreateGc();
  Prepare(kShortProgram);
  Start();
  // Above 90 C the oven is halfway up its ramp from 60 to 120 C, so the stop comes in the middle
  // of the run and leaves a real way back to cool.
  ASSERT_TRUE(WaitFor([](const GcStatus& s) { return s.ovenC > 90; }));
  ASSERT_EQ(gc_->Stop(0), S_OK);
  // Both flags gather over all polls, because the final status alone could not show a state that
  // was passed through on the way.
  bool postRun = false;
  bool busy = false;
  ASSERT_TRUE(WaitFor([&](const GcStatus& s) {
    postRun = postRun || s.runState == "Post Run";
    busy = busy || s.state == kStateBusy;
    EXPECT_EQ(s.runTimeRemaining, 0);
    return s.readiness == "Ready";
  }));
  EXPECT_FALSE(postRun);
  EXPECT_TRUE(busy);
  const GcStatus s = Status();
  EXPECT_EQ(s.state, kStateIdle);
  EXPECT_NEAR(s.ovenC, 60, 1.0);
}

TEST_F(SimulatedGcTest, StopDuringThePreparationInjectsNothing) {
  SetSetting("PrepSeconds", 600);
  CreateGc();
  Prepare(kShortProgram);
  // The model is shared with other tests in the process, so the test compares with what was there
  // before and does not assume that it is empty.
  inlet_sim::GcSystemModel& model = inlet_sim::GcSystemModel::Shared();
  const std::uint64_t before = model.InjectionCount();
  // The time lies far beyond any clock reading, so this asks for the latest injection there is.
  const auto latest = model.InjectionAt(1e18);
  Start();
  platform::Clock::SleepMs(10000);
  // The injection is announced at the trigger for 600 s later, so it can be found here although
  // only 10 s have passed.
  EXPECT_TRUE(model.InjectionAfter(before)) << "announced for the end of the preparation";
  ASSERT_EQ(gc_->Stop(0), S_OK);
  // Only 70 s of the 600 are over by the end of this sleep. Since the announced injection was
  // found before its time, its absence now means that it was withdrawn and not merely that it is
  // still to come.
  platform::Clock::SleepMs(60000);
  EXPECT_FALSE(model.InjectionAfter(before)) << "taken back";
  EXPECT_EQ(model.InjectionAt(1e18), latest);
  EXPECT_EQ(Status().als, "Idle");
}

TEST_F(SimulatedGcTest, PrintsTheMethodAsReadableLines) {
  CreateGc();
  std::u16string report;
  ASSERT_EQ(gc_->PrintMethod(u"", u"", 4, &report), S_OK);
  EXPECT_EQ(report, u"Simulated GC\r\nNo method loaded\r\n");
  // The program takes 0.5 min, 200 C at 40 C/min and 1 min, 6.5 min in all, which is the program
  // length the report must show.
  const std::u16string method = GcMethodXml(6.5, 50, 0.5, GcRamp(40, 250, 1), "Flow", 1.5,
                                            "<PostRun><Temp>260</Temp><Time>0.5</Time></PostRun>");
  ASSERT_EQ(gc_->PrintMethod(method, u"", 4, &report), S_OK);
  const std::string text = platform::ToUtf8(report);
  for (const char* line :
       {"Run time: 6.50 min\r\n", "Oven program:\r\n", "  Initial: 50 C for 0.5 min\r\n",
        "  Ramp 1: 40 C/min to 250 C, hold 1 min\r\n", "  Program length: 6.50 min\r\n",
        "Inlet program: flow\r\n", "  Initial: 1.5 mL/min for 0 min\r\n",
        "Post run: 260 C for 0.5 min\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // Each line feed must have a carriage return before it; the search resumes one character past
  // the last match until none is left.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    EXPECT_EQ(text[at - 1], '\r');
  EXPECT_EQ(gc_->PrintMethod(u"<UVDetector/>", u"", 4, &report), E_INVALIDARG);
}

TEST_F(SimulatedGcTest, FailsTheNamedOperationWithTheResultGiven) {
  // Names two operations, and the count of 2 is shared between them: SetupMethod uses up the first
  // failure and GetStatus the second, after which both succeed.
  SetSetting("FailOperation", "SetupMethod; GetStatus");
  SetSetting("FailResult", "0x80070057");
  SetSetting("FailCount", 2);
  CreateGc();
  ASSERT_EQ(gc_->Identify(u"", 1), S_OK);
  EXPECT_EQ(gc_->SetupMethod(GcMethodXml(1, 60, 1), 1, 0, u""), MakeHResult(0x80070057));
  LONG state = 0;
  BYTE offersError = 0;
  EXPECT_EQ(gc_->GetStatus(&state, &offersError), MakeHResult(0x80070057));
  // Two failures in all.
  EXPECT_EQ(gc_->GetStatus(&state, &offersError), S_OK);
  EXPECT_EQ(gc_->SetupMethod(GcMethodXml(1, 60, 1), 1, 0, u""), S_OK);
}

// Prepare polls GetStatusDetail many times and must succeed, so the failure may only begin at the
// given minute of a run.
TEST_F(SimulatedGcTest, FailsFromAMinuteOfTheRunOn) {
  SetSetting("FailOperation", "GetStatusDetail");
  SetSetting("FailFromMinute", "1.5");
  SetSetting("PrepSeconds", static_cast<DWORD>(0));
  CreateGc();
  Prepare(kShortProgram);
  const double triggered = static_cast<double>(platform::Clock::MonotonicMs());
  Start();
  LONG state = 0;
  BYTE offersError = 0;
  std::u16string xml;
  // Calls the GC directly, since Status() expects S_OK and would report the failure this loop is
  // waiting for.
  for (;;) {
    const double before = static_cast<double>(platform::Clock::MonotonicMs());
    const HRESULT result = gc_->GetStatusDetail(&state, &offersError, &xml);
    if (FAILED(result)) {
      // Minute 1.5 is 90000 ms after the injection, which without preparation is no earlier than
      // the trigger reading. The clock is read after the call, so it cannot be too early.
      EXPECT_GE(static_cast<double>(platform::Clock::MonotonicMs()), triggered + 90000);
      break;
    }
    // Ends the loop if the failure does not come: a call that still succeeds 100 s after the
    // trigger reading fails the test.
    ASSERT_LT(before, triggered + 100000);
    platform::Clock::SleepMs(kPollMs);
  }
}

TEST_F(SimulatedGcTest, StuckInRunningNeverEndsTheRun) {
  SetSetting("StuckInState", kStateRunning);
  SetSetting("PrepSeconds", static_cast<DWORD>(0));
  CreateGc();
  Prepare(kShortProgram);
  Start();
  // Ten minutes are well past the 3 min run and its 0.5 min post run, so a GC that was not stuck
  // would be idle by now.
  platform::Clock::SleepMs(10 * 60000);
  EXPECT_EQ(State(), kStateRunning);
  // Stop is accepted and reports success, yet the state does not change.
  EXPECT_EQ(gc_->Stop(0), S_OK);
  EXPECT_EQ(State(), kStateRunning);
}

// The state stays normal until a method is loaded, then holds from there on.
TEST_F(SimulatedGcTest, StuckInAStateItNeverReachesEntersItAtSetupMethod) {
  SetSetting("StuckInState", kStateDiagnostics);
  CreateGc();
  ASSERT_EQ(gc_->Identify(u"", 1), S_OK);
  EXPECT_EQ(State(), kStateIdle);
  ASSERT_EQ(gc_->SetupMethod(GcMethodXml(1, 60, 1), 1, 0, u""), S_OK);
  EXPECT_EQ(State(), kStateDiagnostics);
  platform::Clock::SleepMs(60000);
  const GcStatus s = Status();
  EXPECT_EQ(s.state, kStateDiagnostics);
  EXPECT_EQ(s.readiness, "Not Ready");
  // EnableRun succeeds although the readiness is "Not Ready", where an ordinary GC refuses it, and
  // it does not move the state either.
  EXPECT_EQ(gc_->EnableRun(0, 0), S_OK);
  EXPECT_EQ(State(), kStateDiagnostics);
}

TEST_F(SimulatedGcTest, RaisesTheConfiguredErrorAtItsMinute) {
  SetSetting("ErrorAtMinute", "1");
  SetSetting("ErrorText", "Inlet septum leak");
  SetSetting("ErrorLevel", 3);
  SetSetting("PrepSeconds", static_cast<DWORD>(0));
  CreateGc();
  Prepare(kShortProgram);
  Start();
  EXPECT_EQ(Status().offersError, 0);
  // The 70 s take the run 10 s past the minute at which the error is due.
  platform::Clock::SleepMs(70000);
  EXPECT_EQ(Status().offersError, 1);
  // Exactly one entry shows that the error is raised once and not again at each later moment of
  // the run.
  const std::vector<ErrorListEntry> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, 3);
  EXPECT_EQ(errors[0].message, u"Inlet septum leak");
}

TEST_F(SimulatedGcTest, TheInjectionTakesTheHostsCurrentSample) {
  inlet_test::TempDir dir("gc-sim");
  const std::string table = dir.Write("samples.txt",
                                      "column plates 40000\n"
                                      "compound Toluene a -11.9 b 4600 response 15\n"
                                      "compound Decane a -13.2 b 5700 response 14\n"
                                      "vial 1:A,3\nToluene 10\nDecane 5\n");
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, inlet_sim::kGcSimulatorSettingsKey,
                                          "SampleTable", table));
  // The first sample names a vial that is not in the table, so taking the wrong entry of the list
  // would show in the vial, the volume and the peaks.
  platform::host::InletRunData first;
  first.vial = "9";
  first.injectionVolume = 1;
  platform::host::InletRunData second;
  second.vial = "1:A,3";
  second.injectionVolume = 2;
  platform::host::SetHostSampleList({first, second});
  // Sample numbers count from 1: number 2 selects `second`.
  platform::host::SetAcquisitionSampleNumber(2);

  SetSetting("PrepSeconds", 10);
  CreateGc();
  Prepare(GcMethodXml(6.5, 50, 0.5, GcRamp(40, 250, 1), "Flow", 1.5));
  const double triggered = static_cast<double>(platform::Clock::MonotonicMs());
  Start();
  ASSERT_TRUE(WaitFor([](const GcStatus& s) { return s.runState == "Run"; }));
  // Asks for the injection as of now. The run state is already "Run", so the 10 s of preparation
  // are over and the injection lies in the past.
  const auto injection = inlet_sim::GcSystemModel::Shared().InjectionAt(
      static_cast<double>(platform::Clock::MonotonicMs()));
  ASSERT_TRUE(injection);
  EXPECT_NEAR(static_cast<double>(injection->clockMs), triggered + 10000, 1000);
  EXPECT_EQ(injection->vial, "1:A,3");
  EXPECT_DOUBLE_EQ(injection->volume, 2);
  EXPECT_EQ(injection->problem, "");
  ASSERT_EQ(injection->peaks.size(), 2u);
  EXPECT_EQ(injection->peaks[0].compound, "Toluene");
  // The amount is the table's figure times the injection volume: 10 x 2 = 20 for toluene and 5 x 2
  // = 10 for decane.
  EXPECT_DOUBLE_EQ(injection->peaks[0].amountNg, 20);
  EXPECT_DOUBLE_EQ(injection->peaks[1].amountNg, 10);
  // Decane is retained more strongly and elutes later.
  EXPECT_LT(injection->peaks[0].peak.retentionMinutes, injection->peaks[1].peak.retentionMinutes);
}

// The run must go ahead in spite of the bad table. The injection is still reported, but without
// peaks and with the line and the cause in its problem text.
TEST_F(SimulatedGcTest, AnUnreadableSampleTableLeavesABaselineAndSaysWhy) {
  inlet_test::TempDir dir("gc-sim");
  const std::string table = dir.Write("samples.txt", "compound Toluene a x\n");
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, inlet_sim::kGcSimulatorSettingsKey,
                                          "SampleTable", table));
  HostAcquires("1", 1);
  SetSetting("PrepSeconds", static_cast<DWORD>(0));
  CreateGc();
  Prepare(kShortProgram);
  Start();
  // Without preparation the injection takes place at the trigger, so it can be looked up at once
  // without waiting for the run state.
  const auto injection = inlet_sim::GcSystemModel::Shared().InjectionAt(
      static_cast<double>(platform::Clock::MonotonicMs()));
  ASSERT_TRUE(injection);
  EXPECT_TRUE(injection->peaks.empty());
  EXPECT_NE(injection->problem.find("line 1: a must be a number"), std::string::npos)
      << injection->problem;
}

}  // namespace
}  // namespace inlet_sim_test
