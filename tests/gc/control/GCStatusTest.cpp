// The GC's status poll: the state table, the switched-off report, the error latch, alarms, the
// end of a run through the system proxy; and the trivial answers.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/gc/control/GCControlFixture.h"

namespace gc_test {
namespace {

using StatusTest = GCControlTest;

// Polls the GC control with scripted component answers and checks the record that ReadStatus
// fills, the running flag and the calls made. A poll asks for the status, then the detail, and
// translates the state into status, not-ready or error text. A failed call or a fatal alarm is
// latched: later polls repeat the error without asking the component until Initialise is called
// again. A run ends when a poll leaves the running state or an error latches, and with the system
// proxy in use a return to idle also resets the instrument's privileges. The table below pairs
// each state with its expected record.
struct StateCase {
  const char* name;
  LONG state;
  const char* statusText;
  // 2 when the state makes the GC not ready, otherwise 0; error uses the same two values.
  int notReady;
  const char* notReadyText;
  int error;
  const char* errorText;
  // Expected both in the record and from MethodRunning() after the poll.
  int running;
};

void PrintTo(const StateCase& c, std::ostream* out) {
  *out << c.name;
}

class StateTableTest : public GCControlTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTableTest, StateIsTranslated) {
  const StateCase& c = GetParam();
  ReadyGC();
  // Detail("") counts as ready, so a not-ready result here comes from the state and not from the
  // switched-off report.
  const CInletSystemStatus status = Poll(c.state, Detail(""));
  EXPECT_EQ(status.GetStatusInfo(), c.statusText);
  EXPECT_EQ(status.GetNotReady(), c.notReady);
  EXPECT_EQ(status.GetNotReadyInfo(), c.notReadyText);
  EXPECT_EQ(status.GetError(), c.error);
  EXPECT_EQ(status.GetErrorInfo(), c.errorText);
  EXPECT_EQ(status.GetRunning(), c.running);
  EXPECT_EQ(gc_->MethodRunning(), c.running);
}

// State 9 is treated like 0 and gives an error, while 12 and -1 fall outside the table and give an
// unknown status together with the busy text. Busy itself leaves the status text empty. Of all the
// states, 5 alone raises the running flag.
INSTANTIATE_TEST_SUITE_P(
    States, StateTableTest,
    ::testing::Values(
        StateCase{"Initializing", 1, "G GC-Initializing", 0, "", 0, "", 0},
        StateCase{"Idle", 2, "G GC-Idle", 0, "", 0, "", 0},
        StateCase{"ReadyToTrigger", 3, "G GC-Ready to Trigger", 0, "", 0, "", 0},
        StateCase{"Busy", 4, "", 2, "G GC - Instrument Busy", 0, "", 0},
        StateCase{"Running", 5, "G GC - Instrument Running", 0, "", 0, "", 1},
        StateCase{"Failed", 6, "", 0, "", 2, "Failed to obtain G status information", 0},
        StateCase{"Diagnostics", 7, "G GC -Diagnostics", 0, "", 0, "", 0},
        StateCase{"Terminated", 8, "G GC -Terminated", 0, "", 0, "", 0},
        StateCase{"NotFound", 0, "", 0, "", 2, "G Error :-\nInstrument Not Found", 0},
        StateCase{"Nine", 9, "", 0, "", 2, "G Error :-\nInstrument Not Found", 0},
        StateCase{"Twelve", 12, "Unknown Detector status", 2, "G GC - Instrument Busy", 0, "", 0},
        StateCase{"Negative", -1, "Unknown Detector status", 2, "G GC - Instrument Busy", 0, "",
                  0}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(StatusTest, PollAsksStatusThenDetail) {
  ReadyGC();
  Poll(kStateIdle, Detail(""));
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"GetStatus", "GetStatusDetail"}));
}

TEST_F(StatusTest, FailedStateIsReportedWithoutLatching) {
  ReadyGC();
  // Here the call succeeds and merely reports a failed state. Such an error belongs to that poll's
  // record and is gone once the state is idle again.
  Poll(kStateOperationFailed, Detail(""));
  const CInletSystemStatus status = Poll(kStateIdle, Detail(""));
  EXPECT_EQ(status.GetError(), 0);
  EXPECT_EQ(status.GetStatusInfo(), "G GC-Idle");
}

// ---- Switched off ----

TEST_F(StatusTest, GCWithoutReadinessIsReportedSwitchedOff) {
  const struct {
    const char* name;
    const char* detail;
    int notReady;
    const char* notReadyText;
  } cases[] = {
      {"ready", "<S><Readiness>Ready</Readiness></S>", 0, ""},
      {"ready for prep", "<S><Readiness>Ready For Prep</Readiness></S>", 0, ""},
      {"not ready", "<S><Readiness>Not Ready</Readiness></S>", 2, "The G GC is switched off."},
      {"no readiness", "<S/>", 2, "The G GC is switched off."},
  };
  // The rows share one control, so readiness from the first two must not carry over to the last
  // two.
  ReadyGC();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CInletSystemStatus status = Poll(kStateIdle, c.detail);
    EXPECT_EQ(status.GetNotReady(), c.notReady);
    EXPECT_EQ(status.GetNotReadyInfo(), c.notReadyText);
    EXPECT_EQ(status.GetStatusInfo(), "G GC-Idle") << "the state is still translated";
  }
  // Two of the four rows lack an accepted readiness text, and each adds one log line.
  EXPECT_EQ(CountText(Delivered(), "GC is switched off"), 2);
}

// ---- Error latch ----

TEST_F(StatusTest, WithoutComponentThePollReportsNotCreated) {
  // Without Initialise there is no component to ask, so the poll answers 0 with a fixed text.
  MakeGC();
  CInletSystemStatus status;
  EXPECT_EQ(gc_->ReadStatus(status), 0);
  EXPECT_EQ(status.GetError(), 2);
  EXPECT_EQ(status.GetErrorInfo(), "HVR Instance Not Created");
}

TEST_F(StatusTest, FailureLatchesUntilInitialise) {
  ReadyGC();
  // A single failure is queued. If the component were asked again it would succeed, so the
  // repeated error in the loop can come from the latch alone.
  script_->GetStatus.Push(E_FAIL);
  CInletSystemStatus first;
  EXPECT_EQ(gc_->ReadStatus(first), 0);
  EXPECT_EQ(first.GetError(), 2);
  // 80004005 is E_FAIL in hexadecimal.
  EXPECT_NE(first.GetErrorInfo().find("Detector method  GetStatusfailed because of the error "
                                      "80004005:"),
            std::string::npos)
      << first.GetErrorInfo();

  script_->ClearLog();
  for (int poll = 0; poll < 3; ++poll) {
    CInletSystemStatus status;
    EXPECT_EQ(gc_->ReadStatus(status), 0);
    EXPECT_EQ(status.GetErrorInfo(), first.GetErrorInfo());
    EXPECT_EQ(status.GetError(), 2);
  }
  EXPECT_TRUE(script_->Calls().empty()) << "nothing is asked while latched";

  // Called on the same control, which shows that Initialise clears the latch without a new object.
  ASSERT_EQ(gc_->Initialise(), 1);
  EXPECT_EQ(Poll(kStateIdle, Detail("")).GetError(), 0);
}

TEST_F(StatusTest, FailedDetailStillTranslatesTheStatusState) {
  ReadyGC();
  OpenEditor();
  script_->GetStatus.Push({S_OK, kStateReadyToTrigger, 0});
  // The failed call fills its outputs with another state; they are not taken.
  script_->GetStatusDetail.Push({E_FAIL, kStateRunning, 0, platform::ToUtf16(Detail(""))});
  CInletSystemStatus status;
  // The answer is still 1 because the status call itself succeeded; the error is already in the
  // record, and the latch turns the answer to 0 from the next poll on.
  EXPECT_EQ(gc_->ReadStatus(status), 1);
  EXPECT_EQ(status.GetStatusInfo(), "G GC-Ready to Trigger");
  // Reported by the poll that failed: after a run's last poll there is none to report it.
  EXPECT_EQ(status.GetError(), 2);
  EXPECT_NE(status.GetErrorInfo().find("Detector method  GetStatusDetail()failed"),
            std::string::npos);
  EXPECT_EQ(status.GetRunning(), 0);
  EXPECT_TRUE(editorMessages_.empty()) << "no detail, no additional status";

  CInletSystemStatus next;
  EXPECT_EQ(gc_->ReadStatus(next), 0);
  EXPECT_NE(next.GetErrorInfo().find("Detector method  GetStatusDetail()failed"), std::string::npos)
      << next.GetErrorInfo();
}

TEST_F(StatusTest, FatalAlarmLatchesTheAlarmTexts) {
  ReadyGC();
  script_->GetErrorList.Push({S_OK, {{3, 0, u"Oven fault"}}});
  CInletSystemStatus status;
  // Unlike a failed detail call, a fatal alarm makes the poll that finds it answer 0. Severity 3
  // is written as "Fatal : ".
  EXPECT_EQ(Poll(status, kStateIdle, Detail(""), 1), 0);
  EXPECT_EQ(status.GetError(), 2);
  EXPECT_EQ(status.GetErrorInfo(), "Fatal : Oven fault\n");
  // No alarm list is queued for this poll, so the text has to come from the latch.
  CInletSystemStatus next;
  EXPECT_EQ(gc_->ReadStatus(next), 0);
  EXPECT_EQ(next.GetErrorInfo(), "Fatal : Oven fault\n");
}

// A GC that keeps a warning listed for many polls, then a fatal error: the latched text holds
// the list of that poll, not every earlier poll's warning.
TEST_F(StatusTest, ErrorTextHoldsOnlyTheLatestList) {
  ReadyGC();
  for (int poll = 0; poll < 5; ++poll) {
    script_->GetErrorList.Push({S_OK, {{2, 0, u"Carrier low"}}});
    CInletSystemStatus status;
    // A warning, severity 2, neither latches nor sets the error: the answer stays 1 and the idle
    // state is still translated.
    EXPECT_EQ(Poll(status, kStateIdle, Detail(""), 1), 1);
    EXPECT_EQ(status.GetError(), 0);
    EXPECT_EQ(status.GetStatusInfo(), "G GC-Idle");
  }
  script_->GetErrorList.Push({S_OK, {{2, 0, u"Carrier low"}, {3, 0, u"Inlet leak"}}});
  CInletSystemStatus status;
  EXPECT_EQ(Poll(status, kStateIdle, Detail(""), 1), 0);
  // After five polls with the same warning the text holds one "Warning" line and not six, so the
  // list is rebuilt at each poll.
  EXPECT_EQ(status.GetErrorInfo(), "Warning : Carrier low\nFatal : Inlet leak\n");
}

// A latched control asks the component nothing more, so it would never see an idle state. The flag
// has to be cleared when the error latches, or the run would seem to go on for good.
TEST_F(StatusTest, LatchedGCEndsTheRunItWasIn) {
  ReadyGC();
  Poll(kStateRunning, Detail(""));
  ASSERT_EQ(gc_->MethodRunning(), 1);
  script_->GetStatus.Push(E_FAIL);
  CInletSystemStatus status;
  EXPECT_EQ(gc_->ReadStatus(status), 0);
  EXPECT_EQ(gc_->MethodRunning(), 0);
}

// ---- End of a run ----

struct KindCase {
  const char* name;
  const char* model;
  // True when Initialise should hand the GC's class to the proxy and the end of a run should reset
  // the privileges.
  bool viaProxy;
};

void PrintTo(const KindCase& c, std::ostream* out) {
  *out << c.name;
}

class RunEndTest : public GCControlTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(RunEndTest, RunEndResetsPrivilegesOnlyThroughTheProxy) {
  // The model has to be stored before Initialise, which chooses between proxy and direct use.
  SetValue("InstrumentType", GetParam().model);
  MakeGC();
  ASSERT_EQ(gc_->Initialise(), 1);
  if (GetParam().viaProxy) {
    EXPECT_EQ(script_->LastCall("SetComponentCLSID"),
              (FakeCall{"SetComponentCLSID", {platform::FormatGuid(kGCClass), "1"}}));
  } else {
    EXPECT_EQ(script_->CountOf("SetComponentCLSID"), 0u);
  }
  // The reset belongs to the change from running to idle. Two running polls cause none, the first
  // idle poll causes one, and the second idle poll must not add another.
  Poll(kStateRunning, Detail(""));
  Poll(kStateRunning, Detail(""));
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"), 0u) << "still running";
  Poll(kStateIdle, Detail(""));
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"), GetParam().viaProxy ? 1u : 0u);
  Poll(kStateIdle, Detail(""));
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"), GetParam().viaProxy ? 1u : 0u);
  if (GetParam().viaProxy) {
    EXPECT_EQ(CountText(Delivered(), "ResetInstrumentPrivileges() of the SIP layer called"), 1);
  }
}

// The comparison is exact and case-sensitive: GCSYSTEM selects the proxy, while gcsystem and
// SYSTEM are treated as direct.
INSTANTIATE_TEST_SUITE_P(Kinds, RunEndTest,
                         ::testing::Values(KindCase{"GCSystem", "GCSYSTEM", true},
                                           KindCase{"Direct", "GC", false},
                                           KindCase{"SystemIsDirectForAGC", "SYSTEM", false},
                                           KindCase{"LowerCaseIsDirect", "gcsystem", false}),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(StatusTest, InitialiseFailuresOfTheProxyAreReported) {
  SetValue("InstrumentType", "GCSYSTEM");
  const struct {
    const char* name;
    bool offersProxy;
    HRESULT setClsid;
    const char* words;
  } cases[] = {
      {"no proxy interface", false, S_OK,
       "Detector method  QueryInterface: IID_ISystemInstrumentProxy"},
      {"proxy refuses the class", true, E_FAIL, "Detector method  SetComponentCLSID:failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_->offersSystemProxy = c.offersProxy;
    // Set as a default and assigned in both rows. The first row fails before SetComponentCLSID is
    // reached, so a pushed result would be left in the queue.
    script_->SetComponentCLSID.SetDefault(c.setClsid);
    MakeGC();
    EXPECT_EQ(gc_->Initialise(), 0);
    CInletSystemStatus status;
    // A failed Initialise also latches, so its reason reaches the host through the next poll.
    EXPECT_EQ(gc_->ReadStatus(status), 0);
    EXPECT_NE(status.GetErrorInfo().find(c.words), std::string::npos) << status.GetErrorInfo();
  }
}

// ---- Trivial answers ----

TEST_F(StatusTest, TrivialAnswersAreOneAndLeaveTheTextAlone) {
  MakeGC();
  // Both strings are filled beforehand so that an overwrite or a clear would show. The 1 these
  // methods answer says nothing about the GC's condition; it comes back even though there is no
  // component.
  std::string notReady = "kept";
  std::string error = "kept too";
  EXPECT_EQ(gc_->PostRunning(), 1);
  EXPECT_EQ(gc_->NotReady(notReady), 1);
  EXPECT_EQ(gc_->Error(error), 1);
  EXPECT_EQ(notReady, "kept");
  EXPECT_EQ(error, "kept too");
  EXPECT_EQ(gc_->InitialiseComms(), 1);
  EXPECT_EQ(gc_->CloseDownComms(), 1);
  EXPECT_EQ(gc_->GCOn(), 0);
  EXPECT_EQ(gc_->MethodRunning(), 0);
}

TEST_F(StatusTest, UnlabelledInstrumentIsNamedSo) {
  SetValue("Label", "");
  ReadyGC();
  // The fallback text takes the place in front of " GC-Idle" where the other tests see the label
  // "G".
  EXPECT_EQ(Poll(kStateIdle, Detail("")).GetStatusInfo(), "Instrument Label key Not Found GC-Idle");
}

}  // namespace
}  // namespace gc_test
