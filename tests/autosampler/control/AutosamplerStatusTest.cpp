// The autosampler's status poll: the state table, the elevator's invalid-plate list and notify
// file, the error latch, alarms, the end of a run; and the trivial answers.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/host/InletMessages.h"
#include "tests/autosampler/control/AutosamplerControlFixture.h"

namespace autosampler_test {
namespace {

using StatusTest = AutosamplerControlTest;

// The full answer expected for one component state: status text, not-ready and error levels with
// their texts, and whether a method counts as running afterwards. State 5 is the one that sets
// running.
struct StateCase {
  const char* name;
  LONG state;
  const char* statusText;
  int notReady;
  const char* notReadyText;
  int error;
  const char* errorText;
  int running;
};

void PrintTo(const StateCase& c, std::ostream* out) {
  *out << c.name;
}

class StateTableTest : public AutosamplerControlTest,
                       public ::testing::WithParamInterface<StateCase> {};

// Checks all the outputs for each state, so a state that fills one field and leaves another from a
// different branch is noticed.
TEST_P(StateTableTest, StateIsTranslated) {
  const StateCase& c = GetParam();
  ReadySampler();
  const CInletSystemStatus status = PollState(c.state);
  EXPECT_EQ(status.GetStatusInfo(), c.statusText);
  EXPECT_EQ(status.GetNotReady(), c.notReady);
  EXPECT_EQ(status.GetNotReadyInfo(), c.notReadyText);
  EXPECT_EQ(status.GetError(), c.error);
  EXPECT_EQ(status.GetErrorInfo(), c.errorText);
  EXPECT_EQ(sampler_->MethodRunning(), c.running);
}

// Busy is reported as not ready at level 2, and 6 as an error at level 2. 0 and 9 share the
// "Instrument Not Found" error. 12 and -1 lie outside the table and become an unknown status that
// is not ready, so they hold back the host without raising an error. The "S" in the texts is the
// label, and the space after "Trigger" belongs to the text.
INSTANTIATE_TEST_SUITE_P(
    States, StateTableTest,
    ::testing::Values(StateCase{"Initializing", 1, "Initializing", 0, "", 0, "", 0},
                      StateCase{"Idle", 2, "Idle", 0, "", 0, "", 0},
                      StateCase{"ReadyToTrigger", 3, "Ready to Trigger ", 0, "", 0, "", 0},
                      StateCase{"Busy", 4, "", 2, "AutoSampler is currently busy", 0, "", 0},
                      StateCase{"Running", 5, "Running", 0, "", 0, "", 1},
                      StateCase{"Failed", 6, "", 0, "", 2, "Failed to obtain S status information",
                                0},
                      StateCase{"Diagnostics", 7, "Diagnostics", 0, "", 0, "", 0},
                      StateCase{"Terminated", 8, "Terminated", 0, "", 0, "", 0},
                      StateCase{"NotFound", 0, "", 0, "", 2, "S Error :-\nInstrument Not Found", 0},
                      StateCase{"Nine", 9, "", 0, "", 2, "S Error :-\nInstrument Not Found", 0},
                      StateCase{"Twelve", 12, "Unknown sampler status", 2,
                                "SAutoSampler is currently busy", 0, "", 0},
                      StateCase{"Negative", -1, "Unknown sampler status", 2,
                                "SAutoSampler is currently busy", 0, "", 0}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

TEST_F(StatusTest, FailedStateIsReportedWithoutLatching) {
  ReadySampler();
  PollState(kStateOperationFailed);
  // The error belongs to the poll that saw the state. This next poll asks the component again and
  // reports no error, whereas a latched failure would be repeated.
  const CInletSystemStatus status = PollState(kStateIdle);
  EXPECT_EQ(status.GetError(), 0);
  EXPECT_EQ(status.GetStatusInfo(), "Idle");
}

TEST_F(StatusTest, RunningLastsUntilThePollAfter) {
  ReadySampler();
  PollState(kStateRunning);
  EXPECT_EQ(sampler_->MethodRunning(), 1);
  // MethodRunning answers from the last poll, so it changes when this poll sees the idle state and
  // not earlier.
  PollState(kStateIdle);
  EXPECT_EQ(sampler_->MethodRunning(), 0);
}

TEST_F(StatusTest, PollAsksStatusThenDetail) {
  ReadySampler();
  PollState(kStateIdle);
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"GetStatus", "GetStatusDetail"}));
}

TEST_F(StatusTest, FailedGetStatusGoesByTheDetailsState) {
  ReadySampler();
  // The two calls give different states, idle here and running in the detail, so the result shows
  // which one is used. A failed GetStatus is not an error as long as the detail can be read.
  script_->GetStatus.Push({E_FAIL, kStateIdle, 0});
  script_->GetStatusDetail.Push({S_OK, kStateRunning, 0, u"<Status/>"});
  CInletSystemStatus status;
  EXPECT_EQ(sampler_->ReadStatus(status), 1);
  EXPECT_EQ(status.GetStatusInfo(), "Running");
  EXPECT_EQ(status.GetError(), 0);
}

// ---- Error latch ----

TEST_F(StatusTest, WithoutComponentThePollReportsNotCreated) {
  // No Initialise, so there is no component to ask and the poll itself returns 0.
  MakeSampler();
  CInletSystemStatus status;
  EXPECT_EQ(sampler_->ReadStatus(status), 0);
  EXPECT_EQ(status.GetError(), 2);
  EXPECT_EQ(status.GetErrorInfo(), "HVR Instance Not Created");
}

TEST_F(StatusTest, FailedDetailLatchesUntilInitialise) {
  ReadySampler();
  script_->GetStatusDetail.Push(E_FAIL);
  CInletSystemStatus first;
  EXPECT_EQ(sampler_->ReadStatus(first), 0);
  EXPECT_EQ(first.GetError(), 2);
  EXPECT_NE(first.GetErrorInfo().find("Autosampler method  GetStatusDetail"), std::string::npos)
      << first.GetErrorInfo();

  // Cleared so that the empty log below proves that the three following polls asked nothing.
  script_->ClearLog();
  for (int poll = 0; poll < 3; ++poll) {
    CInletSystemStatus status;
    EXPECT_EQ(sampler_->ReadStatus(status), 0);
    // The text must stay the same at each poll, neither growing nor being replaced by a newer
    // state.
    EXPECT_EQ(status.GetErrorInfo(), first.GetErrorInfo());
    EXPECT_EQ(status.GetError(), 2);
  }
  EXPECT_TRUE(script_->Calls().empty()) << "nothing is asked while latched";

  // Initialise is what releases the latch; polling again does not.
  ASSERT_EQ(sampler_->Initialise(), 1);
  EXPECT_EQ(PollState(kStateIdle).GetError(), 0);
}

TEST_F(StatusTest, FatalAlarmLatchesTheAlarmTexts) {
  ReadySampler();
  script_->GetErrorList.Push({S_OK, {{3, 0, u"Needle blocked"}}});
  CInletSystemStatus status;
  // The last argument is the alarm signal of the status result; with 1 the poll fetches the error
  // list.
  EXPECT_EQ(PollState(status, kStateIdle, "<Status/>", 1), 0);
  EXPECT_EQ(status.GetError(), 2);
  EXPECT_EQ(status.GetErrorInfo(), "Fatal : Needle blocked\n");
  CInletSystemStatus next;
  // No alarm is queued for this poll, so the text can only come from the latch.
  EXPECT_EQ(sampler_->ReadStatus(next), 0);
  EXPECT_EQ(next.GetErrorInfo(), "Fatal : Needle blocked\n");
}

TEST_F(StatusTest, WarningAlarmSkipsTheElevatorButTranslatesTheState) {
  ReadySampler();
  // A default keeps the warning listed for each request, as long as the alarm is signalled.
  script_->GetErrorList.SetDefault({S_OK, {{2, 0, u"Wash low"}}});
  CInletSystemStatus status;
  EXPECT_EQ(PollState(status, kStateIdle, "<HasElevator>true</HasElevator>", 1), 1);
  EXPECT_EQ(status.GetError(), 0);
  EXPECT_EQ(status.GetStatusInfo(), "Idle");
  // The detail names an elevator, but the plate list is not written in a poll that has an alarm.
  // The state is still translated.
  EXPECT_EQ(InvalidPlates(), "(none)");
}

// A sampler that keeps a warning listed for many polls, then a fatal error: the latched text
// holds the list of that poll, not every earlier poll's warning.
TEST_F(StatusTest, ErrorTextHoldsOnlyTheLatestList) {
  ReadySampler();
  for (int poll = 0; poll < 5; ++poll) {
    script_->GetErrorList.Push({S_OK, {{2, 0, u"Wash low"}}});
    CInletSystemStatus status;
    EXPECT_EQ(PollState(status, kStateIdle, "<Status/>", 1), 1);
  }
  // With the list rebuilt at each poll, the warning appears once below. If the texts were
  // collected, five earlier copies of "Wash low" would stand in front of it.
  script_->GetErrorList.Push({S_OK, {{2, 0, u"Wash low"}, {3, 0, u"Tray jammed"}}});
  CInletSystemStatus status;
  EXPECT_EQ(PollState(status, kStateIdle, "<Status/>", 1), 0);
  EXPECT_EQ(status.GetErrorInfo(), "Warning : Wash low\nFatal : Tray jammed\n");
}

// ---- Elevator and invalid plates ----

struct ElevatorCase {
  const char* name;
  const char* detail;
  const char* plates;
};

void PrintTo(const ElevatorCase& c, std::ostream* out) {
  *out << c.name;
}

class ElevatorTest : public AutosamplerControlTest,
                     public ::testing::WithParamInterface<ElevatorCase> {};

TEST_P(ElevatorTest, InvalidPlatesAreWritten) {
  ReadySampler();
  PollState(kStateIdle, GetParam().detail);
  EXPECT_EQ(InvalidPlates(), GetParam().plates);
}

// Having an elevator always gives "0,0;" here, and a plate above 1 adds its own entry: 3 gives
// "0,0;0,2;". Plate 1 would repeat the first entry, so it adds nothing, nor do 0 or "x". The most
// negative number has to be turned away before one is subtracted, as that would overflow. A plate
// tag at position 0 does not count as found, and a number without a closing tag is read to the
// end, so 4 gives "0,3;".
INSTANTIATE_TEST_SUITE_P(
    Details, ElevatorTest,
    ::testing::Values(
        ElevatorCase{"NoElevator", "<Status><State>2</State></Status>", ""},
        ElevatorCase{"ElevatorFalse", "<Status><HasElevator>false</HasElevator></Status>", ""},
        ElevatorCase{"ElevatorWithoutPlate", "<S><HasElevator>true</HasElevator></S>", "0,0;"},
        ElevatorCase{"PlateThree",
                     "<S><HasElevator>true</HasElevator><ElevPlateNumInAS1>3</ElevPlateNumInAS1>"
                     "</S>",
                     "0,0;0,2;"},
        ElevatorCase{"PlateTwo",
                     "<S><HasElevator>true</HasElevator><ElevPlateNumInAS1>2</ElevPlateNumInAS1>"
                     "</S>",
                     "0,0;0,1;"},
        ElevatorCase{"PlateOne",
                     "<S><HasElevator>true</HasElevator><ElevPlateNumInAS1>1</ElevPlateNumInAS1>"
                     "</S>",
                     "0,0;"},
        ElevatorCase{"PlateZero",
                     "<S><HasElevator>true</HasElevator><ElevPlateNumInAS1>0</ElevPlateNumInAS1>"
                     "</S>",
                     "0,0;"},
        ElevatorCase{"PlateNotANumber",
                     "<S><HasElevator>true</HasElevator><ElevPlateNumInAS1>x</ElevPlateNumInAS1>"
                     "</S>",
                     "0,0;"},
        ElevatorCase{"PlateMostNegative",
                     "<S><HasElevator>true</HasElevator><ElevPlateNumInAS1>-2147483648"
                     "</ElevPlateNumInAS1></S>",
                     "0,0;"},
        ElevatorCase{"TagAtTheStart",
                     "<ElevPlateNumInAS1>3</ElevPlateNumInAS1><HasElevator>true</HasElevator>",
                     "0,0;"},
        ElevatorCase{"TagClosingTheText",
                     "<S><HasElevator>true</HasElevator></S><ElevPlateNumInAS1>", "0,0;"},
        ElevatorCase{"NumberRunsToTheEnd",
                     "<S><HasElevator>true</HasElevator></S><ElevPlateNumInAS1>4", "0,0;0,3;"}),
    [](const ::testing::TestParamInfo<ElevatorCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(StatusTest, ListIsClearedWhenTheElevatorGoes) {
  ReadySampler();
  PollState(kStateIdle, "<S><HasElevator>true</HasElevator></S>");
  ASSERT_EQ(InvalidPlates(), "0,0;");
  // This detail has no elevator, so the poll has to overwrite the entry left by the previous one.
  // Otherwise the plate would stay marked as invalid.
  PollState(kStateIdle, "<S/>");
  EXPECT_EQ(InvalidPlates(), "");
}

// Whether the notify file is gone after a poll with the given detail.
struct NotifyCase {
  const char* name;
  const char* detail;
  bool removed;
};

void PrintTo(const NotifyCase& c, std::ostream* out) {
  *out << c.name;
}

class NotifyFileTest : public AutosamplerControlTest,
                       public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(NotifyFileTest, FileIsRemovedUnlessThePlateMoves) {
  ReadySampler();
  // Created before the poll, so its absence afterwards is the work of that poll.
  CreateNotifyFile();
  PollState(kStateIdle, GetParam().detail);
  EXPECT_EQ(std::filesystem::exists(NotifyFile()), !GetParam().removed);
}

// The elevator status counts only when the sampler has an elevator, so "Getting plate" without one
// still removes the file. With an elevator, "Getting plate" and "Putting Plate" keep it; note the
// different capitals.
INSTANTIATE_TEST_SUITE_P(
    Details, NotifyFileTest,
    ::testing::Values(
        NotifyCase{"NoElevator", "<S><ElevStatus>Getting plate</ElevStatus></S>", true},
        NotifyCase{"ElevatorAtRest",
                   "<S><HasElevator>true</HasElevator><ElevStatus>Idle</ElevStatus></S>", true},
        NotifyCase{"GettingPlate",
                   "<S><HasElevator>true</HasElevator><ElevStatus>Getting plate</ElevStatus></S>",
                   false},
        NotifyCase{"PuttingPlate",
                   "<S><HasElevator>true</HasElevator><ElevStatus>Putting Plate</ElevStatus></S>",
                   false}),
    [](const ::testing::TestParamInfo<NotifyCase>& info) { return std::string(info.param.name); });

// ---- End of a run ----

struct KindCase {
  const char* name;
  const char* model;
  int resets;
};

void PrintTo(const KindCase& c, std::ostream* out) {
  *out << c.name;
}

class RunEndTest : public AutosamplerControlTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(RunEndTest, SystemComponentsGetTheirPrivilegesReset) {
  // Set before ReadySampler, which creates and initialises the sampler for this kind.
  SetValue("InstrumentType", GetParam().model);
  ReadySampler();
  PollState(kStateRunning);
  // A second running poll shows that the reset waits for the run to end and is not tied to each
  // poll.
  PollState(kStateRunning);
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"), 0u);
  PollState(kStateIdle);
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"),
            static_cast<std::size_t>(GetParam().resets));
  // A second idle poll: the reset belongs to the change from running to idle and must not be
  // repeated while the sampler stays idle.
  PollState(kStateIdle);
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"),
            static_cast<std::size_t>(GetParam().resets));
}

// The direct component has no privileges to give back through this call. Both system kinds get
// exactly one reset.
INSTANTIATE_TEST_SUITE_P(Kinds, RunEndTest,
                         ::testing::Values(KindCase{"Direct", "AS", 0},
                                           KindCase{"System", "SYSTEM", 1},
                                           KindCase{"GCSystem", "GCSYSTEM", 1}),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(StatusTest, SystemComponentIsCreatedThroughTheProxy) {
  SetValue("InstrumentType", "SYSTEM");
  ReadySampler();
  // Initialise's calls went before the log was cleared; make a second one to see them.
  ASSERT_EQ(sampler_->Initialise(), 1);
  // The proxy is told which class to create: the sampler's class id, recorded as formatted GUID
  // text.
  EXPECT_EQ(script_->LastCall("SetComponentCLSID"),
            (FakeCall{"SetComponentCLSID", {platform::FormatGuid(kSamplerClass), "1"}}));
}

TEST_F(StatusTest, MissingAutosamplerInterfaceFailsInitialise) {
  // Set before the sampler is made, so Initialise creates the object but cannot get the
  // autosampler interface from it.
  script_->offersAutosampler = false;
  MakeSampler();
  EXPECT_EQ(sampler_->Initialise(), 0);
  CInletSystemStatus status;
  EXPECT_EQ(sampler_->ReadStatus(status), 0);
  // The failed step stays latched after Initialise returns 0, so a later poll can still tell the
  // host what went wrong.
  EXPECT_NE(status.GetErrorInfo().find("QueryInterface"), std::string::npos)
      << status.GetErrorInfo();
}

// ---- Stop, exclusive control and the trivial answers ----

TEST_F(StatusTest, StopReleasesAndStops) {
  ReadySampler();
  EXPECT_EQ(sampler_->StopMethod(), 1);
  // Exclusive control is given back before the stop is sent.
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"ReleaseExclusive", "Stop"}));
}

TEST_F(StatusTest, FailedStopLatches) {
  ReadySampler();
  script_->Stop.Push(E_FAIL);
  // The failure is both returned and latched, so the poll below reports it as well.
  EXPECT_EQ(sampler_->StopMethod(), 0);
  CInletSystemStatus status;
  EXPECT_EQ(sampler_->ReadStatus(status), 0);
  EXPECT_NE(status.GetErrorInfo().find("Autosampler method  Stop() method "), std::string::npos)
      << status.GetErrorInfo();
}

TEST_F(StatusTest, StopWithoutComponentFails) {
  MakeSampler();
  EXPECT_EQ(sampler_->StopMethod(), 0);
}

TEST_F(StatusTest, ExclusiveControlIsRequestedAndReleased) {
  ReadySampler();
  EXPECT_EQ(sampler_->GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0), 1);
  EXPECT_EQ(sampler_->GenericOp(WM_ZEPHANE_RELEASE_EXCLUSIVE, 0), 1);
  // This message is accepted with 1 but causes no component call, as the list below shows.
  EXPECT_EQ(sampler_->GenericOp(WM_LC_RUN_NO_INJECT, 0), 1);
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"RequestExclusive", "ReleaseExclusive"}));
}

TEST_F(StatusTest, DestructionReleasesExclusiveControlAndTheComponent) {
  ReadySampler();
  sampler_.reset();
  EXPECT_EQ(script_->CountOf("ReleaseExclusive"), 1u);
  // No object is left alive, so the destructor has released its references to the component.
  EXPECT_EQ(script_->LiveObjects(), 0);
}

TEST_F(StatusTest, TrivialAnswersDoNotDependOnTheSampler) {
  MakeSampler();
  // The first round asks before Initialise. The second asks after it, with a failed state already
  // polled, and must get the same answers.
  for (int initialised = 0; initialised < 2; ++initialised) {
    // Error returns 1 and NotReady 0 without writing to the text, so callers cannot take a message
    // from it.
    std::string text = "untouched";
    EXPECT_EQ(sampler_->Error(text), 1);
    EXPECT_EQ(sampler_->NotReady(text), 0);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(sampler_->Injecting(), 0);
    EXPECT_EQ(sampler_->PostRunning(), 0);
    EXPECT_EQ(sampler_->InitialiseComms(), 1);
    EXPECT_EQ(sampler_->CloseDownComms(), 1);
    ASSERT_EQ(sampler_->Initialise(), 1);
    // Leaves an error state behind for the next round, so Error and NotReady are seen not to
    // depend on it.
    PollState(kStateOperationFailed);
  }
}

TEST_F(StatusTest, MissingLabelIsNamedSo) {
  // Has to be set before ReadySampler. The fallback text then stands where "S" does in the message
  // for the same state in the table.
  SetValue("Label", "");
  ReadySampler();
  EXPECT_EQ(PollState(kStateOperationFailed).GetErrorInfo(),
            "Failed to obtain Instrument Label key Not Found status information");
}

}  // namespace
}  // namespace autosampler_test
