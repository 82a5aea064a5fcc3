// The pump's status poll: state texts, the status XML's figures, the error latch, the end of a
// run, switching the pump, and what the control does before it has a component.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/ConnectionProfile.h"
#include "platform/clock/Clock.h"
#include "platform/host/InletMessages.h"
#include "tests/pump/control/PumpControlFixture.h"

namespace pump_test {
namespace {

// ---- State texts ---------------------------------------------------------------------------

struct StateCase {
  // The number is written out, not taken from the named constants, so the table also covers states
  // that have no name in these tests.
  LONG state;
  const char* statusText;
  const char* errorInfo;
  // 2 marks an error and 0 none; notReady uses the same pair of values.
  int error;
  const char* notReadyInfo;
  int notReady;
  // Expected both in the status record and from MethodRunning(), which have to agree.
  int running;
  friend void PrintTo(const StateCase& c, std::ostream* os) { *os << "State" << c.state; }
};

class PumpStateTexts : public PumpControlTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PumpStateTexts, FollowTheTable) {
  const StateCase& c = GetParam();
  ReadyPump();
  // PollState() queues the state for the detail call as well as for GetStatus, so both tell the
  // same.
  const CInletSystemStatus status = PollState(c.state);
  EXPECT_EQ(status.GetStatusInfo(), c.statusText);
  EXPECT_EQ(status.GetErrorInfo(), c.errorInfo);
  EXPECT_EQ(status.GetError(), c.error);
  EXPECT_EQ(status.GetNotReadyInfo(), c.notReadyInfo);
  EXPECT_EQ(status.GetNotReady(), c.notReady);
  EXPECT_EQ(status.GetRunning(), c.running);
  EXPECT_EQ(pump_->MethodRunning(), c.running);
}

// State 5 is the one that counts as running, and it carries no text. 0 and 9 give the same error,
// 4 and 7 the same busy text, and 8 leaves every field empty. 10 and 12 are reported as not ready,
// which is no error. The double space before "Idle" is part of the text.
INSTANTIATE_TEST_SUITE_P(
    States, PumpStateTexts,
    ::testing::Values(StateCase{0, "", "L Error :-\nInstrument Not Found", 2, "", 0, 0},
                      StateCase{1, "L pump - Initializing", "", 0, "", 0, 0},
                      StateCase{2, "L pump -  Idle", "", 0, "", 0, 0},
                      StateCase{3, "L pump - Ready to Trigger", "", 0, "", 0, 0},
                      StateCase{4, "L pump - Busy", "", 0, "", 0, 0},
                      StateCase{5, "", "", 0, "", 0, 1},
                      StateCase{6, "", "Failed to obtain L pump status information", 2, "", 0, 0},
                      StateCase{7, "L pump - Busy", "", 0, "", 0, 0},
                      StateCase{8, "", "", 0, "", 0, 0},
                      StateCase{9, "", "L Error :-\nInstrument Not Found", 2, "", 0, 0},
                      StateCase{10, "", "", 0, "L is currently busy", 2, 0},
                      StateCase{12, "", "", 0, "L is currently busy", 2, 0}),
    [](const auto& info) { return "State" + std::to_string(info.param.state); });

TEST_F(PumpControlTest, StateComesFromGetStatusAfterTheDetail) {
  ReadyPump();
  // The two calls disagree on purpose: the detail says idle, GetStatus says busy. The record has
  // to follow the later call.
  script_->GetStatusDetail.Push({S_OK, kStateIdle, 0, u"<Status/>"});
  script_->GetStatus.Push({S_OK, kStateBusy, 0});
  EXPECT_EQ(Poll().GetStatusInfo(), "L pump - Busy");
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"GetStatusDetail", "GetStatus"}));
}

TEST_F(PumpControlTest, MissingLabelIsNamedSo) {
  // An empty label is treated like a missing one: a fixed phrase takes its place in the status
  // texts. It has to be set before the pump is made.
  SetValue("Label", "");
  MakePump();
  ASSERT_EQ(pump_->Initialise(), 1);
  EXPECT_EQ(PollState(kStateIdle).GetStatusInfo(), "Instrument Label key Not Found pump -  Idle");
}

// ---- Status XML ----------------------------------------------------------------------------

struct FigureCase {
  const char* what;
  const char* xml;
  // In mL/min, whatever unit the XML uses.
  float flow;
  int pumpOn;
  friend void PrintTo(const FigureCase& c, std::ostream* os) { *os << c.what; }
};

class PumpFlowFigures : public PumpControlTest, public ::testing::WithParamInterface<FigureCase> {};

TEST_P(PumpFlowFigures, AreScaledByTheFlowUnits) {
  const FigureCase& c = GetParam();
  ReadyPump();
  const CInletSystemStatus status = PollState(kStateIdle, platform::ToUtf16(c.xml));
  EXPECT_FLOAT_EQ(status.GetFlow(), c.flow);
  EXPECT_EQ(status.GetPumpOn(), c.pumpOn);
  // The control keeps the same answer for later callers as it puts in the record.
  EXPECT_EQ(pump_->PumpOn(), c.pumpOn);
}

// 250 uL/min is divided by 1000 and gives 0.25; without units the number is taken as mL/min. The
// leading number of the text counts, so "  3.25 mL" is 3.25 and "none" is 0. 1e999 is held at the
// largest float. A flow above zero means the pump is on. Unlike the method length, the search
// stays with the direct children of the root.
INSTANTIATE_TEST_SUITE_P(
    Flows, PumpFlowFigures,
    ::testing::Values(
        FigureCase{"MicrolitresAreConverted",
                   "<S><Flow>250</Flow><FlowUnits>uL/min</FlowUnits></S>", 0.25f, 1},
        FigureCase{"UnitsIgnoreCase", "<S><Flow>1.5</Flow><FlowUnits>ML/MIN</FlowUnits></S>", 1.5f,
                   1},
        FigureCase{"NoUnitsMeansMillilitres", "<S><Flow>2</Flow></S>", 2.0f, 1},
        FigureCase{"ZeroFlowIsOff", "<S><Flow>0</Flow><FlowUnits>mL/min</FlowUnits></S>", 0.0f, 0},
        FigureCase{"LeadingNumberOfTheText", "<S><Flow>  3.25 mL</Flow></S>", 3.25f, 1},
        FigureCase{"TextWithoutNumberIsZero", "<S><Flow>none</Flow></S>", 0.0f, 0},
        FigureCase{"HugeNumberIsHeld", "<S><Flow>1e999</Flow></S>", 3.4028235e38f, 1},
        FigureCase{"OnlyChildrenOfTheRootCount", "<S><Detail><Flow>9</Flow></Detail></S>", 0.0f, 0},
        FigureCase{"FirstChildOfTheName", "<S><Flow>4</Flow><Flow>5</Flow></S>", 4.0f, 1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PumpControlTest, UnitsWithoutAFlowLeaveTheStoredFlowAlone) {
  ReadyPump();
  PollState(kStateIdle, u"<S><Flow>250</Flow><FlowUnits>uL/min</FlowUnits></S>");
  // Repeated because a stored flow that was converted again would shrink with each poll, from 0.25
  // to 0.00025 and on.
  for (int poll = 0; poll < 3; ++poll) {
    const CInletSystemStatus status =
        PollState(kStateIdle, u"<S><FlowUnits>uL/min</FlowUnits></S>");
    EXPECT_FLOAT_EQ(status.GetFlow(), 0.25f) << poll;
    EXPECT_EQ(status.GetPumpOn(), 1) << poll;
  }
}

TEST_F(PumpControlTest, FiguresAreCopiedAndCompositionsCAndDStayZero) {
  ReadyPump();
  const CInletSystemStatus status = PollState(
      kStateRunning,
      u"<PumpStatus><State>5</State><Flow>1.2</Flow><FlowUnits>mL/min</FlowUnits>"
      u"<CompositionA>60</CompositionA><CompositionB>40</CompositionB>"
      u"<CompositionC>30</CompositionC><CompositionD>20</CompositionD>"
      u"<RunTime>3.5</RunTime><Pressure>212.5</Pressure><VentState>1</VentState></PumpStatus>");
  EXPECT_FLOAT_EQ(status.GetFlow(), 1.2f);
  EXPECT_FLOAT_EQ(status.GetPercentA(), 60.0f);
  EXPECT_FLOAT_EQ(status.GetPercentB(), 40.0f);
  // The XML carries 30 and 20 for these two, and they still have to come out as 0.
  EXPECT_EQ(status.GetPercentC(), 0.0f);
  EXPECT_EQ(status.GetPercentD(), 0.0f);
  EXPECT_FLOAT_EQ(status.GetTime(), 3.5f);
  EXPECT_FLOAT_EQ(status.GetHighPressure(), 212.5f);
  EXPECT_EQ(status.GetRunning(), 1);
  for (int id : {16, 15}) {
    // -1 is not what the poll stores, so a 0 read back proves that the value was really written to
    // the host's status.
    float value = -1.0f;
    EXPECT_TRUE(platform::QLStatusGetFloat(id, &value)) << id;
    EXPECT_EQ(value, 0.0f) << id;
  }
}

TEST_F(PumpControlTest, UnreadableXmlKeepsTheFlowAndClearsTheRest) {
  ReadyPump();
  PollState(kStateIdle, u"<S><Flow>2</Flow><CompositionA>70</CompositionA></S>");
  // The XML breaks off, so no figure can be read from it. The flow of the previous poll and the
  // pump-on answer made from it stay, while the composition falls back from 70 to 0.
  const CInletSystemStatus status = PollState(kStateIdle, u"<S><Flow>");
  EXPECT_FLOAT_EQ(status.GetFlow(), 2.0f);
  EXPECT_EQ(status.GetPumpOn(), 1);
  EXPECT_EQ(status.GetPercentA(), 0.0f);
}

TEST_F(PumpControlTest, NotReadyRecordKeepsItsFigures) {
  ReadyPump();
  // State 12 is reported as not ready. The flow of 2 in the XML is then neither copied to the
  // record nor are the host's status values written.
  const CInletSystemStatus status = PollState(12, u"<S><Flow>2</Flow></S>");
  EXPECT_EQ(status.GetFlow(), 0.0f);
  float value = -1.0f;
  EXPECT_FALSE(platform::QLStatusGetFloat(16, &value));
}

// ---- Error latch ---------------------------------------------------------------------------

TEST_F(PumpControlTest, FailedStateLatchesUntilInitialise) {
  ReadyPump();
  PollState(kStateOperationFailed);
  script_->ClearLog();
  for (int poll = 0; poll < 2; ++poll) {
    // The idle answers queued here are never fetched: a latched error is repeated without a call
    // to the component, as the counts below confirm.
    const CInletSystemStatus status = PollState(kStateIdle);
    EXPECT_EQ(status.GetErrorInfo(), "Failed to obtain L pump status information");
    EXPECT_EQ(status.GetError(), 2);
    EXPECT_EQ(status.GetStatusInfo(), "");
  }
  EXPECT_EQ(script_->CountOf("GetStatusDetail"), 0u);
  EXPECT_EQ(script_->CountOf("GetStatus"), 0u);

  // The answers left over from the two latched polls are removed; they would otherwise be served
  // before the new ones.
  script_->GetStatusDetail.Clear();
  script_->GetStatus.Clear();
  // Initialise() is what lifts the latch; an idle pump alone does not.
  ASSERT_EQ(pump_->Initialise(), 1);
  const CInletSystemStatus status = PollState(kStateIdle);
  EXPECT_EQ(status.GetError(), 0);
  EXPECT_EQ(status.GetStatusInfo(), "L pump -  Idle");
}

// Reported by the poll that failed, and by every poll after it: after a run's last poll there is
// none to report it.
TEST_F(PumpControlTest, FailedDetailIsReportedAtOnce) {
  ReadyPump();
  script_->GetStatusDetail.Push(E_FAIL);
  const CInletSystemStatus first = Poll();
  EXPECT_EQ(first.GetError(), 2);
  EXPECT_EQ(first.GetStatusInfo(), "");
  const CInletSystemStatus second = Poll();
  EXPECT_EQ(second.GetError(), 2);
  // Checked as a prefix. The missing space before "failed" is part of the text.
  EXPECT_EQ(second.GetErrorInfo().rfind(
                "Error detected in method:  Pump method  GetStatusDetailfailed because of the "
                "error 80004005:",
                0),
            0u)
      << second.GetErrorInfo();
}

struct AlarmCase {
  const char* what;
  // What GetErrorList returns; the first number of each entry is its level.
  std::vector<ErrorListEntry> entries;
  int error;
  friend void PrintTo(const AlarmCase& c, std::ostream* os) { *os << c.what; }
};

class PumpAlarms : public PumpControlTest, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(PumpAlarms, LatchOnlyWhenFatal) {
  const AlarmCase& c = GetParam();
  ReadyPump();
  script_->GetErrorList.Push({S_OK, c.entries});
  // The last argument is the error flag of the status. It makes the poll fetch the error list;
  // with the flag at 0 the list is not read.
  const CInletSystemStatus status = PollState(kStateIdle, u"<S/>", 1);
  EXPECT_EQ(status.GetError(), c.error);
  EXPECT_EQ(script_->CountOf("GetErrorList"), 1u);
  if (c.error == 2) {
    EXPECT_NE(status.GetErrorInfo().find("Fatal : seal leak\n"), std::string::npos)
        << status.GetErrorInfo();
    // This poll comes without the flag and still reports the error, so the alarm was latched.
    EXPECT_EQ(PollState(kStateIdle).GetError(), 2);
  } else {
    EXPECT_EQ(status.GetStatusInfo(), "L pump -  Idle");
  }
}

// Level 3 is fatal, 1 and 2 are not. The fatal entry stands second, so the whole list has to be
// looked through and not just its head.
INSTANTIATE_TEST_SUITE_P(
    Levels, PumpAlarms,
    ::testing::Values(AlarmCase{"Warning", {{2, 0, u"low solvent"}}, 0},
                      AlarmCase{"Fatal", {{1, 0, u"note"}, {3, 0, u"seal leak"}}, 2}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PumpControlTest, NoAlarmReadWithoutTheErrorFlag) {
  ReadyPump();
  PollState(kStateIdle);
  EXPECT_EQ(script_->CountOf("GetErrorList"), 0u);
}

// ---- End of a run --------------------------------------------------------------------------

TEST_F(PumpControlTest, ProxiedPumpResetsPrivilegesAtTheEndOfARun) {
  // For this type the control creates the system proxy in place of the pump component and tells it
  // which component to stand for.
  SetValue("InstrumentType", "SYSTEM");
  // A script of its own, so that calls to the proxy can be told from calls to the pump behind
  // script_.
  auto proxy = std::make_shared<FakeInstrumentScript>();
  proxy->GetStatus.SetDefault(inlet_test::StatusResult(S_OK, kStateReadyToTrigger));
  const platform::ComponentRegistration registration =
      inlet_test::RegisterFakeInstrument(CLSID_PumpSystemProxy, proxy);
  MakePump(3);
  ASSERT_EQ(pump_->Initialise(), 1);
  // The proxy receives the class of the real pump and the number 3 passed to MakePump().
  EXPECT_EQ(proxy->LastCall("SetComponentCLSID"),
            (FakeCall{"SetComponentCLSID", {platform::FormatGuid(kPumpClass), "3"}}));

  // Queued by hand, because PollState() feeds script_ and not the proxy's script.
  proxy->GetStatusDetail.Push({S_OK, kStateRunning, 0, u"<S/>"});
  proxy->GetStatus.Push({S_OK, kStateRunning, 0});
  Poll();
  EXPECT_EQ(proxy->CountOf("ResetInstrumentPrivileges"), 0u);
  proxy->GetStatusDetail.Push({S_OK, kStateIdle, 0, u"<S/>"});
  proxy->GetStatus.Push({S_OK, kStateIdle, 0});
  Poll();
  // Sent once, by the poll that sees the change from running to idle; while the run goes on it
  // must not be sent.
  EXPECT_EQ(proxy->CountOf("ResetInstrumentPrivileges"), 1u);
  EXPECT_EQ(pump_->MethodRunning(), 0);
  pump_.reset();
  EXPECT_EQ(proxy->LiveObjects(), 0);
}

TEST_F(PumpControlTest, DirectPumpDoesNotResetPrivileges) {
  ReadyPump();
  PollState(kStateRunning);
  PollState(kStateIdle);
  // The same change of state as for the proxied pump, but without a proxy there are no privileges
  // to reset.
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"), 0u);
  EXPECT_EQ(pump_->MethodRunning(), 0);
}

// ---- Switching -----------------------------------------------------------------------------

struct SwitchCase {
  Switch value;
  const char* word;
  friend void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << "Switch" << static_cast<int>(c.value);
  }
};

class PumpSwitching : public PumpControlTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(PumpSwitching, SendsTheFunctionAndWaitsTenSeconds) {
  ReadyPump();
  const auto start = platform::Clock::MonotonicMs();
  EXPECT_EQ(pump_->SwitchPump(GetParam().value), 1);
  // The wait is part of the call: SwitchPump() blocks its caller for ten seconds before it
  // returns.
  EXPECT_GE(platform::Clock::MonotonicMs() - start, 10000);
  EXPECT_EQ(script_->LastCall("RunFunctions"),
            (FakeCall{"RunFunctions",
                      {std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><Pump>") +
                       GetParam().word + "</Pump></Functions>"}}));
}

// A value outside the enumeration, here 7, is sent as "On".
INSTANTIATE_TEST_SUITE_P(Values, PumpSwitching,
                         ::testing::Values(SwitchCase{On, "On"}, SwitchCase{Off, "Off"},
                                           SwitchCase{static_cast<Switch>(7), "On"}),
                         [](const auto& info) {
                           return "Switch" + std::to_string(static_cast<int>(info.param.value));
                         });

TEST_F(PumpControlTest, FailedSwitchLatchesAndStillWaits) {
  ReadyPump();
  script_->RunFunctions.Push(E_FAIL);
  const auto start = platform::Clock::MonotonicMs();
  EXPECT_EQ(pump_->SwitchPump(On), 0);
  // The wait does not depend on the outcome, so a caller has to allow for ten seconds even when
  // the result is 0.
  EXPECT_GE(platform::Clock::MonotonicMs() - start, 10000);
  EXPECT_EQ(Poll().GetErrorInfo().rfind("Error detected in method:  Pump method  SwitchPump", 0),
            0u);
}

// ---- Without a component -------------------------------------------------------------------

TEST_F(PumpControlTest, EveryCallBeforeInitialiseIsHarmless) {
  // Made but not initialised, so no component exists yet; Initialise() would create it.
  CCorvanGenPumpPlugInCtrl& pump = MakePump();
  pump.InitialiseRawDataManager(&manager_);
  const auto start = platform::Clock::MonotonicMs();
  EXPECT_EQ(pump.SwitchPump(On), 0);
  // Without a component there is nothing to switch and hence nothing to wait for.
  EXPECT_LT(platform::Clock::MonotonicMs() - start, 10000);
  EXPECT_EQ(pump.StopMethod(), 0);
  EXPECT_EQ(pump.LoadMethod(MethodName()), 0);
  // Starting reports 1 even without a component, whereas loading and stopping report 0, so this
  // result is no proof that a run has begun.
  EXPECT_EQ(pump.StartMethod(), 1);
  EXPECT_EQ(pump.StartMethod(MethodName()), 1);
  EXPECT_EQ(pump.DoLoadMethod(u"<L/>"), 0);
  std::u16string xml;
  EXPECT_FALSE(pump.GetSolventMonitorStatusDetail(xml));
  pump.GetChannelData();
  pump.CloseRawHandle(false);
  EXPECT_EQ(pump.GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0), 1);
  EXPECT_EQ(pump.GenericOp(WM_ZEPHANE_RELEASE_EXCLUSIVE, 0), 1);
  EXPECT_EQ(pump.GetAlarm(), 0);
  EXPECT_EQ(pump.PumpOn(), 0);
  EXPECT_EQ(pump.MethodRunning(), 0);
  EXPECT_EQ(pump.PostRunning(), 0);

  CInletSystemStatus status;
  // The call itself succeeds; the missing component is told in the record, as an error of level 2.
  EXPECT_EQ(pump.ReadStatus(status), 1);
  EXPECT_EQ(status.GetErrorInfo(), "CorvanGenPumpPlugInCtrl instance not created.");
  EXPECT_EQ(status.GetError(), 2);
  EXPECT_EQ(script_->Creations(), 0);
  pump_.reset();
  // No channels were opened, so neither CloseRawHandle() nor the destructor has anything to close.
  EXPECT_TRUE(RawOps(RecordedRawOp::Kind::kClose).empty());
}

TEST_F(PumpControlTest, CallsAfterCloseDownCommsStillWork) {
  ReadyPump();
  EXPECT_EQ(pump_->CloseDownComms(), 1);
  // Called twice on purpose: the second call has to succeed as well. The component is kept, so
  // polling and stopping work afterwards, and destruction releases it.
  EXPECT_EQ(pump_->CloseDownComms(), 1);
  EXPECT_EQ(PollState(kStateIdle).GetStatusInfo(), "L pump -  Idle");
  EXPECT_EQ(pump_->StopMethod(), 1);
  pump_.reset();
  EXPECT_EQ(script_->LiveObjects(), 0);
}

TEST_F(PumpControlTest, DestructionReleasesExclusiveControl) {
  ReadyPump();
  // Delivered() ends the pump's life, which is why the release call and the zero live objects can
  // be checked right after it.
  const auto entries = Delivered();
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"ReleaseExclusive"}));
  EXPECT_EQ(script_->LiveObjects(), 0);
  EXPECT_TRUE(HasText(
      entries, "ReleaseExclusive() call returned successfully in ~CCorvanGenPumpPlugInCtrl()"));
}

TEST_F(PumpControlTest, SmallQueriesAnswerAsTheHostExpects) {
  ReadyPump();
  // A text the queries could overwrite; both return 1 and leave it as it is.
  std::string text = "kept";
  EXPECT_EQ(pump_->NotReady(text), 1);
  EXPECT_EQ(pump_->Error(text), 1);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(pump_->PostRunning(), 0);
  EXPECT_EQ(pump_->InitialiseComms(), 1);
  EXPECT_TRUE(HasText(Delivered(), "Error() method called\n"));
}

}  // namespace
}  // namespace pump_test
