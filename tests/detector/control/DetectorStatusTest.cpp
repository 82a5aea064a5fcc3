// The detector's connection, status poll (state table, lamp, latch, offered errors), lamp switch,
// exclusive control and timer.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/clock/Clock.h"
#include "platform/host/InletMessages.h"
#include "platform/threading/Threading.h"
#include "tests/detector/control/DetectorControlFixture.h"

namespace detector_test {
namespace {

// One row of the state table: the state the component reports and what one poll must make of it.
struct StateCase {
  LONG state;
  const char* statusText;
  // An empty text means the state is no error, and the test then expects GetError to be 0 instead
  // of 2.
  const char* errorInfo;
  // Expected from both MethodRunning and DADAcquiring, which have to agree after each poll. Only
  // state 5 has 1 here.
  int running;
};

class DetectorStateTable : public DetectorControlTest,
                           public ::testing::WithParamInterface<StateCase> {};

TEST_P(DetectorStateTable, FollowsTheTable) {
  const StateCase& c = GetParam();
  ReadyDetector();
  const CInletSystemStatus status = PollState(c.state);
  EXPECT_EQ(status.GetStatusInfo(), c.statusText);
  EXPECT_EQ(status.GetErrorInfo(), c.errorInfo);
  // The error number follows from the text. State 6 has "Operation Failed" and so expects 2, while
  // state 2 has no text and expects 0.
  EXPECT_EQ(status.GetError(), std::string(c.errorInfo).empty() ? 0 : 2);
  EXPECT_EQ(detector_->MethodRunning(), c.running);
  EXPECT_EQ(status.DADAcquiring(), c.running);
  // Lamp and readiness do not depend on the state: the error rows 0, 6 and 9 expect the same
  // values as the idle row.
  EXPECT_EQ(status.GetLamp(), 1);
  EXPECT_EQ(status.GetNotReady(), 0);
}

// Texts are compared exactly, so the blank at the end of "Ready to Trigger " counts. State 6 has
// an error text but an empty status text. The state number forms the test name, so each state may
// appear only once.
INSTANTIATE_TEST_SUITE_P(
    States, DetectorStateTable,
    ::testing::Values(StateCase{0, "Not found", "UV1 Detector Error :-\nInstrument Not Found", 0},
                      StateCase{1, "Initializing", "", 0}, StateCase{2, "Idle", "", 0},
                      StateCase{3, "Ready to Trigger ", "", 0}, StateCase{4, "Busy", "", 0},
                      StateCase{5, "Running", "", 1},
                      StateCase{6, "", "UV1 Detector Error :-\nOperation Failed", 0},
                      StateCase{7, "Diagnostics", "", 0}, StateCase{8, "Terminated", "", 0},
                      StateCase{9, "Unknown Detector status",
                                "UV1 Detector Error :-\nUnknown Status", 0}),
    [](const auto& info) { return "State" + std::to_string(info.param.state); });

struct LampCase {
  const char* name;
  // The status detail as XML, handed to the poll in place of the default one.
  const char16_t* detail;
  // Expected lamp value. Not ready is its opposite, and the switched-off message is expected only
  // when this is 0.
  int lamp;
};

class DetectorLampDetail : public DetectorControlTest,
                           public ::testing::WithParamInterface<LampCase> {};

TEST_P(DetectorLampDetail, DecidesTheLampAndNotReady) {
  const LampCase& c = GetParam();
  ReadyDetector();
  const CInletSystemStatus status = PollState(kStateIdle, c.detail);
  EXPECT_EQ(status.GetLamp(), c.lamp);
  EXPECT_EQ(detector_->LampOn(), c.lamp);
  // A lamp that is off changes only the readiness, and the status text still comes from the state.
  EXPECT_EQ(status.GetStatusInfo(), "Idle");
  EXPECT_EQ(status.GetNotReady(), c.lamp ? 0 : 1);
  EXPECT_EQ(status.GetNotReadyInfo(), c.lamp ? "" : "The UV1 lamp is switched off.");
}

// Either a Lamp or a Readiness element can decide the lamp. "Ready For Prep" counts as on.
// "NotReady" contains the word "Ready", so a plain search for that word would wrongly give 1 in
// the last row.
INSTANTIATE_TEST_SUITE_P(
    Details, DetectorLampDetail,
    ::testing::Values(LampCase{"LampOn", u"<S><Lamp>On</Lamp></S>", 1},
                      LampCase{"Ready", u"<S><Readiness>Ready</Readiness></S>", 1},
                      LampCase{"ReadyForPrep", u"<S><Readiness>Ready For Prep</Readiness></S>", 1},
                      LampCase{"LampOff", u"<S><Lamp>Off</Lamp></S>", 0},
                      LampCase{"NotReady", u"<S><Readiness>NotReady</Readiness></S>", 0}),
    [](const auto& info) { return std::string(info.param.name); });

using DetectorStatusTest = DetectorControlTest;

// Reported by the poll that failed too: after a run's last poll there is none to report it.
TEST_F(DetectorStatusTest, DetailFailureLeavesTheLampAndIsReportedAtOnce) {
  ReadyDetector();
  PollState(kStateIdle);
  script_->GetStatus.Push({S_OK, kStateIdle, 0});
  script_->GetStatusDetail.Push(E_FAIL);
  CInletSystemStatus status = Poll(1);
  EXPECT_EQ(status.GetLamp(), 1);
  EXPECT_EQ(status.GetStatusInfo(), "Idle") << "the state is still translated";
  EXPECT_NE(status.GetErrorInfo().find("Detector method  GetStatusDetail"), std::string::npos);
  EXPECT_EQ(status.GetError(), 2);
  script_->ClearLog();
  status = Poll(0);
  EXPECT_NE(status.GetErrorInfo().find("Detector method  GetStatusDetail"), std::string::npos);
  EXPECT_EQ(status.GetError(), 2);
  EXPECT_TRUE(script_->Calls().empty());
}

// The poll that sees a run end goes through all its steps when the detail cannot be read: the
// lamp rule, the end of the acquisition, the proxy's privileges and the state's translation.
TEST_F(DetectorStatusTest, DetailFailureStillEndsTheRun) {
  SetValue("InstrumentType", "SYSTEM");
  ReadyDetector();
  PollState(kStateRunning, u"<S><Lamp>Off</Lamp></S>");
  ASSERT_EQ(detector_->MethodRunning(), 1);
  script_->ClearLog();
  script_->GetStatus.Push({S_OK, kStateIdle, 0});
  script_->GetStatusDetail.Push(E_FAIL);
  const CInletSystemStatus status = Poll(1);
  EXPECT_EQ(status.GetStatusInfo(), "Idle");
  EXPECT_EQ(detector_->MethodRunning(), 0);
  EXPECT_EQ(status.GetLamp(), 0);
  EXPECT_EQ(status.GetNotReady(), 1);
  EXPECT_EQ(status.GetNotReadyInfo(), "The UV1 lamp is switched off.");
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"), 1u);
  EXPECT_EQ(status.GetError(), 2);
  const auto entries = Delivered();
  EXPECT_TRUE(HasText(entries, "Called TerminateDataAcquisition\n"));
  EXPECT_TRUE(HasText(entries, "ResetInstrumentPrivileges() of the SIP layer called"));
  EXPECT_TRUE(HasText(entries, "GenPlugInDetector GetStatus: Idle"));
}

TEST_F(DetectorStatusTest, LatchedErrorIsReportedWithoutCallingTheComponentUntilInitialise) {
  ReadyDetector();
  script_->GetStatus.Push(E_FAIL);
  CInletSystemStatus status = Poll(0);
  const std::string text = status.GetErrorInfo();
  // A search with rfind from position 0 can match only at the start, so this is a prefix check.
  // 80004005 is E_FAIL in hex. What follows the colon is left open.
  EXPECT_EQ(text.rfind("Error detected in method:  Detector method  GetStatusfailed because of "
                       "the error 80004005:",
                       0),
            0u)
      << text;
  script_->ClearLog();
  status = Poll(0);
  EXPECT_EQ(status.GetErrorInfo(), text);
  EXPECT_TRUE(script_->Calls().empty());

  // Only a new Initialise ends the latched state. After it the component is polled again and the
  // error is gone.
  ASSERT_EQ(detector_->Initialise(), 1);
  status = PollState(kStateIdle);
  EXPECT_EQ(status.GetError(), 0);
}

// The detector is made but not initialised, so there is no component behind it. The poll reports
// that as error 2 and switching the lamp returns 0, yet StartMethod returns 1.
TEST_F(DetectorStatusTest, WithoutAComponentThePollReportsIt) {
  MakeDetector();
  const CInletSystemStatus status = Poll(0);
  EXPECT_EQ(status.GetErrorInfo(), "CorvanGenPlugin Detector Instrument not created.");
  EXPECT_EQ(status.GetError(), 2);
  EXPECT_EQ(detector_->SwitchLamp(On), 0);
  EXPECT_EQ(detector_->StartMethod(), 1);
}

struct OfferedErrorCase {
  const char* name;
  // Value of ShowAllGIDetectorErrors. Only 1 shows errors below level 3; the row with 2 behaves
  // like the row with 0.
  DWORD showAll;
  LONG level;
  // Expected return value of the poll: 0 when the offered error ends it, 1 when the error is
  // passed over.
  int result;
};

class DetectorOfferedError : public DetectorControlTest,
                             public ::testing::WithParamInterface<OfferedErrorCase> {};

TEST_P(DetectorOfferedError, EndsThePollWhenFatalOrAllErrorsAreShown) {
  const OfferedErrorCase& c = GetParam();
  SetSetting("ShowAllGIDetectorErrors", c.showAll);
  ReadyDetector();
  script_->GetErrorList.Push({S_OK, {{c.level, 0, u"lamp ageing"}}});
  const CInletSystemStatus status = PollState(kStateIdle, kLampOnDetail, 1, c.result);
  if (c.result == 0) {
    EXPECT_NE(status.GetErrorInfo().find("lamp ageing"), std::string::npos);
    EXPECT_EQ(status.GetError(), 2);
    // An error that is shown ends the poll before the status detail is read, so the lamp is not
    // updated by that poll.
    EXPECT_EQ(script_->CountOf("GetStatusDetail"), 0u);
  } else {
    EXPECT_EQ(status.GetStatusInfo(), "Idle");
    EXPECT_EQ(status.GetError(), 0);
  }
}

// Levels 1 and 2 end the poll only with the setting at 1. Level 3 ends it even with the setting at
// 0, as the last row shows.
INSTANTIATE_TEST_SUITE_P(Cases, DetectorOfferedError,
                         ::testing::Values(OfferedErrorCase{"WarningShown", 1, 2, 0},
                                           OfferedErrorCase{"InfoShown", 1, 1, 0},
                                           OfferedErrorCase{"WarningHidden", 0, 2, 1},
                                           OfferedErrorCase{"SettingTwoHides", 2, 2, 1},
                                           OfferedErrorCase{"FatalHidden", 0, 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetectorStatusTest, InitialiseUsesTheDetectorRow) {
  MakeDetector();
  ASSERT_EQ(detector_->Initialise(), 1);
  EXPECT_EQ(script_->LastCall("Identify"), (FakeCall{"Identify", {"", "1"}}));
  // With the default instrument type no component class is set. The proxy tests below cover the
  // models that need it.
  EXPECT_EQ(script_->CountOf("SetComponentCLSID"), 0u);
  EXPECT_EQ(detector_->GetDetectorNumber(), 2);
  EXPECT_EQ(CCorvanGenDetectorPlugInCtrl::MAX_SAMPLES, 8);
}

struct ProxyCase {
  const char* model;
  DWORD simultaneousInlets;
  // Expected second argument of SetComponentCLSID. It is "1" with one simultaneous inlet and "3"
  // with more.
  const char* inletArg;
};

class DetectorThroughProxy : public DetectorControlTest,
                             public ::testing::WithParamInterface<ProxyCase> {};

TEST_P(DetectorThroughProxy, SetsTheComponentClassWithTheInletRule) {
  const ProxyCase& c = GetParam();
  SetValue("InstrumentType", c.model);
  SetSetting("TotalSimultaneousInlets", c.simultaneousInlets);
  // The 3 differs from both 1 and the inlet counts in the table. With a setting of 4 the argument
  // is still "3", so it is not taken from the setting.
  MakeDetector(3);
  ASSERT_EQ(detector_->Initialise(), 1);
  EXPECT_EQ(script_->LastCall("SetComponentCLSID"),
            (FakeCall{"SetComponentCLSID", {platform::FormatGuid(kDetectorClass), c.inletArg}}));
  // The end of a run resets the proxy's privileges.
  script_->ClearLog();
  // The reset belongs to the change from running to another state, so a running poll has to come
  // first. That poll alone must not reset anything; the idle poll after it does so once.
  PollState(kStateRunning);
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"), 0u);
  PollState(kStateIdle);
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Models, DetectorThroughProxy,
                         ::testing::Values(ProxyCase{"SYSTEM", 1, "1"}, ProxyCase{"SYSTEM", 2, "3"},
                                           ProxyCase{"GCSYSTEM", 1, "1"},
                                           ProxyCase{"GCSYSTEM", 4, "3"}),
                         [](const auto& info) {
                           // Model and inlet count are joined because each model appears twice,
                           // and test names must be unique: "SYSTEMInlets1" and "SYSTEMInlets2".
                           return std::string(info.param.model) + "Inlets" +
                                  std::to_string(info.param.simultaneousInlets);
                         });

TEST_F(DetectorStatusTest, MissingDataInterfaceFailsInitialise) {
  // Set before Initialise, which asks the component for the interface. The failed query makes
  // Initialise return 0 and is latched, so the next poll names QueryInterface.
  script_->offersDetector = false;
  MakeDetector();
  EXPECT_EQ(detector_->Initialise(), 0);
  const CInletSystemStatus status = Poll(0);
  EXPECT_NE(status.GetErrorInfo().find("Detector method  QueryInterface"), std::string::npos);
}

TEST_F(DetectorStatusTest, InitialiseClearsTheLatchAndStartsTheTextWithABlank) {
  ReadyDetector();
  script_->GetStatus.Push(E_FAIL);
  // This poll latches the GetStatus failure. The exact comparison at the end proves that none of
  // its text survives Initialise.
  Poll(0);
  ASSERT_EQ(detector_->Initialise(), 1);
  // The offered error's lines are appended to the fresh text.
  script_->GetErrorList.Push({S_OK, {{3, 0, u"lamp failed"}}});
  const CInletSystemStatus status = PollState(kStateIdle, kLampOnDetail, 1, 0);
  // Initialise leaves a single blank as the text, and the line "Fatal : lamp failed" is appended
  // to it, hence the blank in front. Level 3 is printed as "Fatal".
  EXPECT_EQ(status.GetErrorInfo(), " Fatal : lamp failed\n");
}

TEST_F(DetectorStatusTest, SwitchLampSendsTheFunctionAndKeepsTheState) {
  ReadyDetector();
  ASSERT_EQ(detector_->SwitchLamp(On), 1);
  EXPECT_EQ(script_->LastCall("RunFunctions").args.at(0),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><Lamp>On</Lamp></Functions>");
  // No poll has run since the switch, so LampOn answers from the state that SwitchLamp itself
  // stored.
  EXPECT_EQ(detector_->LampOn(), 1);
  ASSERT_EQ(detector_->SwitchLamp(Off), 1);
  EXPECT_EQ(script_->LastCall("RunFunctions").args.at(0),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><Lamp>Off</Lamp></Functions>");
  EXPECT_EQ(detector_->LampOn(), 0);

  script_->RunFunctions.Push(E_FAIL);
  EXPECT_EQ(detector_->SwitchLamp(On), 0);
  // The lamp was off before the failing call and stays off: the new state is taken over only when
  // RunFunctions succeeds. The failure is latched for the next poll.
  EXPECT_EQ(detector_->LampOn(), 0);
  EXPECT_NE(Poll(0).GetErrorInfo().find("Detector method  RunFunctions"), std::string::npos);
}

TEST_F(DetectorStatusTest, GenericOpTakesAndGivesBackExclusiveControl) {
  ReadyDetector();
  EXPECT_EQ(detector_->GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0), 1);
  EXPECT_EQ(script_->CountOf("RequestExclusive"), 1u);
  EXPECT_EQ(detector_->GenericOp(WM_ZEPHANE_RELEASE_EXCLUSIVE, 0), 1);
  EXPECT_EQ(script_->CountOf("ReleaseExclusive"), 1u);
  // This message and the unknown number 12345 both return 1 without reaching the component, so a
  // result of 1 does not mean that something was done.
  EXPECT_EQ(detector_->GenericOp(WM_LC_RUN_NO_INJECT, 0), 1);
  EXPECT_EQ(detector_->GenericOp(12345, 7), 1);
  // The request and the release are the only calls logged, which also holds ReadyDetector to
  // leaving an empty log.
  EXPECT_EQ(script_->Calls().size(), 2u);
}

TEST_F(DetectorStatusTest, TimerExpiresOnlyAfterMoreThanItsLength) {
  MakeDetector();
  // Slow enough that a loaded machine's scheduling delays stay well below a clock second.
  platform::ScopedClockSpeed speed(20);
  detector_->SetTimeout(2);
  EXPECT_EQ(detector_->TimerExpired(), 0);
  // One second of the two has passed, so the timer must still be running.
  platform::Sleep(1000);
  EXPECT_EQ(detector_->TimerExpired(), 0);
  // The sleeps now add up to 3100 ms. Even when counted in whole seconds that is at least 3, which
  // is more than the length of 2.
  platform::Sleep(2100);
  EXPECT_EQ(detector_->TimerExpired(), 1);
}

TEST_F(DetectorStatusTest, SmallQueriesAnswerAsTheHostExpects) {
  ReadyDetector();
  std::string text = "keep";
  EXPECT_EQ(detector_->NotReady(text), 1);
  EXPECT_EQ(detector_->Error(text), 1);
  // Both queries return 1 and leave the caller's string as it was.
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(detector_->PostRunning(), 0);
  EXPECT_EQ(detector_->ReadData(), 1);
  EXPECT_EQ(detector_->Balance(), 0);
  EXPECT_EQ(detector_->ReadBufferReady(), 0);
  EXPECT_EQ(detector_->InitialiseComms(), 1);
  EXPECT_EQ(detector_->CloseDownComms(), 1);
  EXPECT_EQ(detector_->GetMakeAsText(), "UV1");
}

TEST_F(DetectorStatusTest, AcquisitionInfoNamesTheSamplesRawFile) {
  MakeDetector();
  std::string file = "none";
  // Sample 0 is refused, and so is sample 1 until a sample has been acquired. In both cases the
  // caller's string is left alone.
  EXPECT_EQ(detector_->GetAcqInfoForSample(0, file), 0);
  EXPECT_EQ(detector_->GetAcqInfoForSample(1, file), 0);
  EXPECT_EQ(file, "none");
  AcquireSample();
  EXPECT_EQ(detector_->GetAcqInfoForSample(1, file), 1);
  // The answer is the bare file name with its extension, without a folder.
  EXPECT_EQ(file, "run1.raw");
}

}  // namespace
}  // namespace detector_test
