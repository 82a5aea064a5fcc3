// Loading, starting and stopping a pump method, its length, printing it into the experiment
// record, and the host's run-without-injection request.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/GenericExpRecord.h"
#include "platform/host/GlobalAtoms.h"
#include "platform/host/InletMessages.h"
#include "platform/host/UserInterface.h"
#include "tests/pump/control/PumpControlFixture.h"

namespace pump_test {
namespace {

// Its run time of 7 differs from the 12.5 of the method file, so the run time in the text sent to
// the component tells which of the two sources was used.
constexpr const char* kHplcText =
    "HPLC Method 1\n"
    "RunTime = 7\n"
    "PumpTable = 1\n"
    "SecondTable = 1\n"
    "FlowProgrammed = 1\n"
    "CurveProgrammed = 1\n"
    "\n"
    "[PumpTimeTable]\n"
    "0 1.0 95 5 0 0 6\n"
    "5 1.0 5 95 0 0 6\n";

// The pieces are joined without a space before "failed": for "Stop" the text reads "Pump method
// Stopfailed because of the error 80004005:". 80004005 is E_FAIL in hexadecimal, the failure the
// tests script. The tests compare it as a prefix, so whatever follows the colon is left open.
std::string FailureText(const std::string& what) {
  return "Error detected in method:  Pump method  " + what +
         "failed because of the error 80004005:";
}

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned. An empty prefix matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The search resumes one character after each hit, not behind the whole match, so overlapping
// matches count too: "aa" occurs twice in "aaa".
int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// ---- Loading -------------------------------------------------------------------------------

TEST_F(PumpControlTest, LoadSetsUpWaitsAndArms) {
  // The whole call log is compared below, so ReadyPump() has to leave it empty.
  ReadyPump();
  EXPECT_EQ(pump_->LoadMethod(MethodName()), 1);
  // The order is the contract: the method is set up, the wait for its conditions ends, the run is
  // enabled, the wait for the ready state ends, and then the channels are asked for. With the
  // fake's default answers each wait ends at its first look, hence one GetStatus per wait.
  EXPECT_EQ(script_->Ops(),
            (std::vector<std::string>{"SetupMethod", "AtMethodConditions", "GetStatus", "EnableRun",
                                      "GetStatus", "GetChannels"}));
  const FakeCall setup = script_->LastCall("SetupMethod");
  // An ASSERT, because the lines below index the arguments.
  ASSERT_EQ(setup.args.size(), 4u);
  EXPECT_NE(setup.args[0].find("<RunTime>12.5</RunTime>"), std::string::npos) << setup.args[0];
  EXPECT_EQ(setup.args[1], "0");
  EXPECT_EQ(setup.args[2], "0");
  EXPECT_EQ(setup.args[3], "");
  EXPECT_EQ(script_->LastCall("EnableRun"), (FakeCall{"EnableRun", {"0", "0"}}));
  // Delivered() has to come last: the pump is destroyed by the time it returns, as
  // DestructionReleasesExclusiveControl in the status tests shows.
  const auto entries = Delivered();
  EXPECT_TRUE(HasText(entries, "Exiting LoadMethod\n"));
  EXPECT_TRUE(HasText(entries, "AtMethodConditions() returned successfully with output param: 1"));
}

TEST_F(PumpControlTest, LoadPollsUntilTheComponentIsReady) {
  ReadyPump();
  // Each round answers "conditions not reached" and then a harmless state, so the load has to ask
  // again. The fourth AtMethodConditions call finds the queue empty and gets the default answer,
  // which ends this wait.
  for (int i = 0; i < 3; ++i) {
    script_->AtMethodConditions.Push({S_OK, 0});
    script_->GetStatus.Push({S_OK, kStateBusy});
  }
  script_->GetStatus.Push({S_OK, kStateBusy});  // conditions reached
  script_->GetStatus.Push({S_OK, kStateIdle});  // the first look after EnableRun
  // Two more rounds of the second wait. The look after them finds the queue empty and gets the
  // default state, which ends the load.
  script_->GetStatus.Push({S_OK, kStateBusy});
  script_->GetStatus.Push({S_OK, kStateBusy});
  const auto start = platform::Clock::MonotonicMs();
  EXPECT_EQ(pump_->LoadMethod(MethodName()), 1);
  // Six looks leave the load waiting, three in each wait, and each is expected to cost at least 10
  // ms, so 60 ms is the lower bound.
  EXPECT_GE(platform::Clock::MonotonicMs() - start, 6 * 10);
  EXPECT_EQ(script_->CountOf("AtMethodConditions"), 4u);
  // Four looks go with the four condition checks and one follows EnableRun. The last three are the
  // two busy answers and the default that ends the wait. Seven answers were queued, so the eighth
  // look is the default one.
  EXPECT_EQ(script_->CountOf("GetStatus"), 4u + 1u + 3u);
}

// A load ended by the state the pump reports, although the GetStatus calls themselves succeed. The
// states are consumed in order by both waits, so their number decides in which wait the last one
// lands.
struct WaitEndCase {
  const char* what;
  std::vector<LONG> states;  // GetStatus answers during the load
  const char* text;
  // Found by argument-dependent lookup; without it GoogleTest would print the raw bytes of the
  // case in its messages.
  friend void PrintTo(const WaitEndCase& c, std::ostream* os) { *os << c.what; }
};

class PumpLoadWaits : public PumpControlTest, public ::testing::WithParamInterface<WaitEndCase> {};

TEST_P(PumpLoadWaits, EndOnAFailedOrMissingPump) {
  const WaitEndCase& c = GetParam();
  ReadyPump();
  for (LONG state : c.states) script_->GetStatus.Push({S_OK, state});
  // A state that cannot lead to readiness ends the wait at once with 0; the load does not go on
  // polling until the pump recovers.
  EXPECT_EQ(pump_->LoadMethod(MethodName()), 0);
  EXPECT_EQ(script_->CountOf("GetChannels"), 0u);
  // Cleared so that the GetStatusDetail count below covers the poll alone. The error is already
  // latched, and a latched poll answers without asking the component.
  script_->ClearLog();
  const CInletSystemStatus status = Poll();
  EXPECT_EQ(status.GetErrorInfo(), c.text);
  EXPECT_EQ(status.GetError(), 2);
  EXPECT_EQ(script_->CountOf("GetStatusDetail"), 0u);
}

// The position of the last state picks the wait. In {4, 4, 6} the first 4 is the look that goes
// with the reached conditions, the second 4 is the first look after EnableRun, and 6 ends the wait
// for readiness. A lone 6 is met while still waiting for the conditions. The case names become
// test names, so they hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    States, PumpLoadWaits,
    ::testing::Values(
        WaitEndCase{"ConditionsFailed",
                    {6},
                    "Failed to obtain L pump status information waiting for method conditions"},
        WaitEndCase{"ConditionsNotFound",
                    {0},
                    "Failed to obtain L pump status information waiting for method conditions"},
        WaitEndCase{"ReadyFailed",
                    {4, 4, 6},
                    "Failed to obtain L pump status information ready to trigger"},
        WaitEndCase{"ReadyNotFound",
                    {4, 2, 4, 0},
                    "Failed to obtain L pump status information ready to trigger"}),
    [](const auto& info) { return std::string(info.param.what); });

// A load in which one call returns E_FAIL. The failure is given as a function because each
// scripted call has a queue with its own answer type; failedWhat is the middle part of the latched
// text.
struct LoadFailureCase {
  const char* what;
  std::function<void(FakeInstrumentScript&)> script;
  const char* failedWhat;
  friend void PrintTo(const LoadFailureCase& c, std::ostream* os) { *os << c.what; }
};

class PumpLoadFailures : public PumpControlTest,
                         public ::testing::WithParamInterface<LoadFailureCase> {};

TEST_P(PumpLoadFailures, LatchTheComponentsError) {
  ReadyPump();
  // Queued after ReadyPump() so that the load takes the failing answer and not the set-up.
  GetParam().script(*script_);
  EXPECT_EQ(pump_->LoadMethod(MethodName()), 0);
  // LoadMethod() itself returns just 0; the reason is latched and reaches the host through the
  // next poll.
  const CInletSystemStatus status = Poll();
  EXPECT_TRUE(StartsWith(status.GetErrorInfo(), FailureText(GetParam().failedWhat)))
      << status.GetErrorInfo();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PumpLoadFailures,
    ::testing::Values(
        LoadFailureCase{"SetupMethod", [](FakeInstrumentScript& s) { s.SetupMethod.Push(E_FAIL); },
                        "SetupMethod"},
        LoadFailureCase{"AtMethodConditions",
                        [](FakeInstrumentScript& s) { s.AtMethodConditions.Push(E_FAIL); },
                        "AtMethodConditions: Failed"},
        LoadFailureCase{"ConditionsStatus",
                        [](FakeInstrumentScript& s) { s.GetStatus.Push(E_FAIL); },
                        "GetStatus in DoLoadMethod() Failed"},
        LoadFailureCase{"EnableRun", [](FakeInstrumentScript& s) { s.EnableRun.Push(E_FAIL); },
                        "EnableRun"},
        LoadFailureCase{"ReadyStatus",
                        [](FakeInstrumentScript& s) {
                          // The first busy answer goes to the look during the wait for conditions
                          // and the second to the first look after EnableRun. The failure then
                          // hits the repeated look, which has an error text of its own.
                          s.GetStatus.Push({S_OK, kStateBusy});
                          s.GetStatus.Push({S_OK, kStateBusy});
                          s.GetStatus.Push(E_FAIL);
                        },
                        "GetStatus in DoLoad() failed"},
        LoadFailureCase{"GetChannels", [](FakeInstrumentScript& s) { s.GetChannels.Push(E_FAIL); },
                        "GetChannels() Failed"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PumpControlTest, UnreadableHplcFileIsReportedToTheUser) {
  // Set up before the load so that it is in place when the report is made.
  platform::host::RecordedErrorReports reports;
  ReadyPump();
  EXPECT_EQ(pump_->LoadMethod(MethodName(), folder_ + "/missing.hplc"), 0);
  EXPECT_EQ(reports.Reports().size(), 1u);
  // The import comes before the set-up, so a file that cannot be read leaves the component without
  // a new method.
  EXPECT_EQ(script_->CountOf("SetupMethod"), 0u);
}

// Which HPLC import a load (by the host's run flags) and a print (by the run type) choose.
struct ImportCase {
  const char* what;
  // Stored under id 74 of the host's status values before the load; 1 sets it. flag75 goes under
  // id 75 in the same way.
  int flag74;
  int flag75;
  eRunType runType;
  // Expected in both the loaded and the printed method: 7.000 comes from the HPLC text, 12.5 from
  // the method file.
  const char* runTime;
  int rows;
  friend void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.what; }
};

class PumpHplcImports : public PumpControlTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(PumpHplcImports, FollowTheRunFlagsAndTheRunType) {
  const ImportCase& c = GetParam();
  const std::string hplc = WriteFile("gradient.hplc", kHplcText);
  ReadyPump();
  // The load reads these values itself, so they have to be set before it.
  platform::QLStatusSetInt(74, c.flag74);
  platform::QLStatusSetInt(75, c.flag75);
  EXPECT_EQ(pump_->LoadMethod(MethodName(), hplc), 1);
  const std::string loaded = script_->LastCall("SetupMethod").args.at(0);
  EXPECT_NE(loaded.find(c.runTime), std::string::npos) << loaded;
  EXPECT_EQ(Occurrences(loaded, "<GradientRow>"), c.rows) << loaded;

  // With the flags gone, the print below can follow nothing but the run type passed to it, and
  // still has to arrive at the same run time and rows.
  platform::QLStatusClear();
  CGenericExpRecord record;
  EXPECT_EQ(pump_->WriteExpRecord(record, MethodName(), hplc, c.runType), 1);
  const std::string printed = script_->LastCall("PrintMethod").args.at(0);
  EXPECT_NE(printed.find(c.runTime), std::string::npos) << printed;
  EXPECT_EQ(Occurrences(printed, "<GradientRow>"), c.rows) << printed;
}

// Without flags the HPLC run time replaces that of the method, 7.000 for 12.5. Flag 74 or 75 keeps
// 12.5, and they differ in the rows: two for 74, one for 75. With both set the result has two
// rows, so 74 is looked at first.
INSTANTIATE_TEST_SUITE_P(
    Imports, PumpHplcImports,
    ::testing::Values(ImportCase{"Whole", 0, 0, eRunType1, "<RunTime>7.000</RunTime>", 2},
                      ImportCase{"Type0", 1, 0, eRunType0, "<RunTime>12.5</RunTime>", 2},
                      ImportCase{"Type2", 0, 1, eRunType2, "<RunTime>12.5</RunTime>", 1},
                      ImportCase{"Flag74First", 1, 1, eRunType0, "<RunTime>12.5</RunTime>", 2}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- Starting and stopping -----------------------------------------------------------------

class PumpContactClosure : public PumpControlTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(PumpContactClosure, FlagsBothEnableRunCalls) {
  // Written before ReadyPump(), so that the setting is there when the pump is built.
  SetSetting("PumpTriggeredByContactClosure", GetParam());
  ReadyPump();
  ASSERT_EQ(pump_->LoadMethod(MethodName()), 1);
  ASSERT_EQ(pump_->StartMethod(), 1);
  // The setting is reduced to a flag: 5 is sent as "1", not as "5".
  const std::string flag = GetParam() != 0 ? "1" : "0";
  // One call comes from the load and one from the start. Both have to carry the same flag, while
  // the trigger is sent once, by the start.
  EXPECT_EQ(script_->CallsTo("EnableRun"),
            (std::vector<FakeCall>{{"EnableRun", {flag, "0"}}, {"EnableRun", {flag, "0"}}}));
  EXPECT_EQ(script_->CountOf("TriggerMethod"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Settings, PumpContactClosure, ::testing::Values(0u, 1u, 5u),
                         [](const auto& info) { return "Setting" + std::to_string(info.param); });

struct StartFailureCase {
  const char* what;
  std::function<void(FakeInstrumentScript&)> script;
  const char* failedWhat;
  friend void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.what; }
};

class PumpStartFailures : public PumpControlTest,
                          public ::testing::WithParamInterface<StartFailureCase> {};

// No method is loaded here: StartMethod() does not ask for an earlier load, it goes straight to
// EnableRun and then TriggerMethod.
TEST_P(PumpStartFailures, ReturnZeroAndLatch) {
  ReadyPump();
  GetParam().script(*script_);
  EXPECT_EQ(pump_->StartMethod(), 0);
  EXPECT_TRUE(StartsWith(Poll().GetErrorInfo(), FailureText(GetParam().failedWhat)));
}

INSTANTIATE_TEST_SUITE_P(Calls, PumpStartFailures,
                         ::testing::Values(StartFailureCase{"EnableRun",
                                                            [](FakeInstrumentScript& s) {
                                                              s.EnableRun.Push(E_FAIL);
                                                            },
                                                            "EnableRun"},
                                           StartFailureCase{"TriggerMethod",
                                                            [](FakeInstrumentScript& s) {
                                                              s.TriggerMethod.Push(E_FAIL);
                                                            },
                                                            "TriggerMethod"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(PumpControlTest, StartByNameTriggersEvenWhenTheLoadFails) {
  ReadyPump();
  script_->SetupMethod.Push(E_FAIL);
  // The overload with a name loads first but returns the result of the start, so a caller cannot
  // learn from this 1 that the load failed.
  EXPECT_EQ(pump_->StartMethod(MethodName()), 1);
  EXPECT_EQ(script_->CountOf("TriggerMethod"), 1u);
}

TEST_F(PumpControlTest, StopReleasesStopsAndEndsTheRun) {
  ReadyPump();
  // The running flag follows the state seen by a poll, so a poll is needed before there is a run
  // to stop.
  PollState(kStateRunning);
  ASSERT_EQ(pump_->MethodRunning(), 1);
  script_->ClearLog();
  script_->ReleaseExclusive.Push(E_FAIL);  // not checked
  EXPECT_EQ(pump_->StopMethod(), 1);
  // Exclusive control is given up before the stop is sent, and the failed release does not keep
  // the stop from going out.
  EXPECT_EQ(script_->Calls(), (std::vector<FakeCall>{{"ReleaseExclusive", {}}, {"Stop", {"0"}}}));
  // The stop ends the run by itself; no later poll has to see the pump idle first.
  EXPECT_EQ(pump_->MethodRunning(), 0);
}

TEST_F(PumpControlTest, FailedStopLatches) {
  ReadyPump();
  script_->Stop.Push(E_FAIL);
  EXPECT_EQ(pump_->StopMethod(), 0);
  EXPECT_TRUE(StartsWith(Poll().GetErrorInfo(), FailureText("Stop")));
}

// ---- Method length -------------------------------------------------------------------------

struct LengthCase {
  const char* what;
  const char* file;  // null: no file
  // Joined to the folder to form the path asked for. The file on disk is named length.met in each
  // case, so a different name here asks for a file that is not there.
  const char* nameSuffix;
  int result;
  float length;
  friend void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.what; }
};

class PumpMethodLength : public PumpControlTest,
                         public ::testing::WithParamInterface<LengthCase> {};

TEST_P(PumpMethodLength, IsTheFirstRunTimeOfTheFile) {
  const LengthCase& c = GetParam();
  if (c.file) WriteFile("length.met", c.file);
  // Initialise() is not called: the length is read from the file, without a component.
  MakePump();
  // A value no case finds in a file. The failing cases expect it back, which shows that the
  // caller's variable is left alone when the result is 0.
  float length = -1.0f;
  EXPECT_EQ(pump_->GetMethodLength(folder_ + "/" + c.nameSuffix, length), c.result);
  EXPECT_FLOAT_EQ(length, c.length);
}

// The first RunTime in document order counts, at whatever depth: "Nested" gives 12.5 from inside
// Pump, although the 3 that follows is nearer to the root. The name is used as given, so "length"
// does not find length.met.
INSTANTIATE_TEST_SUITE_P(
    Files, PumpMethodLength,
    ::testing::Values(
        LengthCase{"Nested", "<M><Pump><RunTime>12.5</RunTime></Pump><RunTime>3</RunTime></M>",
                   "length.met", 1, 12.5f},
        LengthCase{"NoRunTime", "<M><Flow>1</Flow></M>", "length.met", 0, -1.0f},
        LengthCase{"NotXml", "RunTime = 4", "length.met", 0, -1.0f},
        LengthCase{"NoFile", nullptr, "length.met", 0, -1.0f},
        LengthCase{"NoExtensionAdded", "<M><RunTime>2</RunTime></M>", "length", 0, -1.0f}),
    [](const auto& info) { return std::string(info.param.what); });

// ---- Experiment record ---------------------------------------------------------------------

struct PrintCase {
  const char* what;
  HRESULT hr;
  // What the component returns as its report, in UTF-16. The record field holds the full text
  // expected from it, label and blank lines included.
  std::u16string report;
  const char* record;
  friend void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.what; }
};

class PumpExperimentRecord : public PumpControlTest,
                             public ::testing::WithParamInterface<PrintCase> {};

TEST_P(PumpExperimentRecord, CarriesTheReportLines) {
  const PrintCase& c = GetParam();
  ReadyPump();
  script_->PrintMethod.Push({c.hr, c.report});
  CGenericExpRecord record;
  // 1 in every case, even when PrintMethod fails: a missing report must not spoil the rest of the
  // record.
  EXPECT_EQ(pump_->WriteExpRecord(record, MethodName()), 1);
  EXPECT_EQ(record.Text(), c.record);
  const FakeCall print = script_->LastCall("PrintMethod");
  ASSERT_EQ(print.args.size(), 3u);
  EXPECT_NE(print.args[0].find("<RunTime>12.5</RunTime>"), std::string::npos);
  EXPECT_EQ(print.args[1], "");
  EXPECT_EQ(print.args[2], "4");
  // A failed print is not latched either, so the next poll reports no error.
  EXPECT_EQ(Poll().GetError(), 0);
}

// The record is the label and a blank line, then each kept line with a break, then two more
// breaks. Carriage returns and line feeds both separate lines and empty pieces vanish, so
// "\r\rA\n\n\rB\r" leaves A and B. A line is dropped as a declaration if it begins with <?xml in
// either case; "see <?xml" stays. E_NOTIMPL puts a sentence in place of the report, other failures
// put nothing.
INSTANTIATE_TEST_SUITE_P(
    Reports, PumpExperimentRecord,
    ::testing::Values(
        PrintCase{"DeclarationAndEmptyLinesDropped", S_OK,
                  u"<?xml version=\"1.0\"?>\r\nLine 1\r\n\r\nLine 2", "L\n\nLine 1\nLine 2\n\n\n"},
        PrintCase{"DeclarationIgnoresCase", S_OK, u"<?XML version='1.0'?>\nOnly\n",
                  "L\n\nOnly\n\n\n"},
        PrintCase{"AnyRunOfBreaks", S_OK, u"\r\rA\n\n\rB\r", "L\n\nA\nB\n\n\n"},
        PrintCase{"DeclarationLaterInALineKept", S_OK, u"see <?xml", "L\n\nsee <?xml\n\n\n"},
        PrintCase{"NotImplemented", E_NOTIMPL, u"ignored",
                  "L\n\nLcontrol's PrintMethod is not implemented.\n\n\n"},
        PrintCase{"OtherFailure", E_FAIL, u"ignored", "L\n\n\n\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PumpControlTest, UnreadableHplcFilePrintsAnEmptyMethod) {
  platform::host::RecordedErrorReports reports;
  ReadyPump();
  script_->PrintMethod.Push({S_OK, u"Line"});
  CGenericExpRecord record;
  // Unlike a load, which gives up on the same file, the print goes on: the user gets one report
  // and the component is asked to print an empty method text.
  EXPECT_EQ(pump_->WriteExpRecord(record, MethodName(), folder_ + "/missing.hplc", eRunType1), 1);
  EXPECT_EQ(reports.Reports().size(), 1u);
  EXPECT_EQ(script_->LastCall("PrintMethod"), (FakeCall{"PrintMethod", {"", "", "4"}}));
  EXPECT_EQ(record.Text(), "L\n\nLine\n\n\n");
}

TEST_F(PumpControlTest, RecordBeforeInitialiseHoldsTheLabelOnly) {
  // Made but not initialised, so there is no component to ask and the record keeps its frame
  // without lines: "L", a blank line and the two closing breaks.
  MakePump();
  CGenericExpRecord record;
  EXPECT_EQ(pump_->WriteExpRecord(record, MethodName()), 1);
  EXPECT_EQ(record.Text(), "L\n\n\n\n");
}

// ---- Host requests -------------------------------------------------------------------------

TEST_F(PumpControlTest, RunWithoutInjectionLoadsTheNamedMethodAndStarts) {
  ReadyPump();
  // The host hands the method name over as a global atom, because the message has room for just a
  // number.
  const ATOM atom = GlobalAddAtom(MethodName().c_str());
  ASSERT_NE(atom, 0);
  EXPECT_EQ(pump_->GenericOp(WM_LC_RUN_NO_INJECT, atom), 1);
  EXPECT_EQ(script_->CountOf("SetupMethod"), 1u);
  EXPECT_EQ(script_->CountOf("TriggerMethod"), 1u);
  char name[16] = {};
  // GenericOp() takes over the atom and deletes it after reading the name, so the lookup finds
  // nothing. Otherwise each request would leave an entry in the global atom table.
  EXPECT_EQ(GlobalGetAtomName(atom, name, sizeof name), 0u);
}

TEST_F(PumpControlTest, RunWithoutInjectionAndNoNameOnlyStarts) {
  ReadyPump();
  // Atom 0 stands for "no name": the load is left out and the method already in the pump is
  // started.
  EXPECT_EQ(pump_->GenericOp(WM_LC_RUN_NO_INJECT, 0), 1);
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"EnableRun", "TriggerMethod"}));
}

TEST_F(PumpControlTest, ExclusiveControlRequestsReachTheComponent) {
  ReadyPump();
  EXPECT_EQ(pump_->GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0), 1);
  EXPECT_EQ(pump_->GenericOp(WM_ZEPHANE_RELEASE_EXCLUSIVE, 0), 1);
  // A message the pump does not know is answered with 1 as well, and nothing reaches the
  // component.
  EXPECT_EQ(pump_->GenericOp(0x1234, 0), 1);
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"RequestExclusive", "ReleaseExclusive"}));
}

}  // namespace
}  // namespace pump_test
