// What every plug-in control does alike, tested once: the host-call guard that turns an exception
// into the control's report and result, the error latch it leaves, the walk of a state table,
// the label and the two rules for a method's run time.

#include "core/ControlSkeleton.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "core/ConnectionProfile.h"
#include "core/InletSystemStatus.h"
#include "platform/registry/Registry.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/TempDir.h"

namespace {

// The same key goes to the control under test, to the reference connection in FailureText and into
// the registry path of the label test, so all three speak of one instrument.
constexpr const char* kKey = "Pump1";

// Every test gets a new fixture object and with it a new control, so the error latch starts clear
// and no test depends on what another one reported.
class ControlSkeletonTest : public inlet_test::InletTest {
 protected:
  // What the connection reports for a failure `hr` of `call`.
  static std::string FailureText(HRESULT hr, const char* call) {
    CInletEventLogger logger("ControlSkeletonTestReference");
    // Profile, key and number are those of control_, so the two error texts can differ only
    // through the failure code or the name of the call. The expected wording therefore comes from
    // the connection itself and is not repeated in the tests.
    ComponentConnection reference(PumpConnectionProfile(), logger, kKey, 1);
    reference.FailedMessage(hr, call);
    return reference.ErrorText();
  }

  ControlSkeleton control_{"ControlSkeletonTest", PumpConnectionProfile(), kKey, 1};
};

TEST_F(ControlSkeletonTest, GuardGivesTheBodysResultAndReportsNothing) {
  // The second argument is the result on error. The body returns 7 and not 0, so the check can
  // tell the body's own result from that fallback.
  EXPECT_EQ(control_.Guard("Initialise", 0, [] { return 7; }), 7);
  EXPECT_FALSE(control_.connection.ErrorLatched());
}

struct GuardCase {
  const char* name;
  // Must throw; GuardTest calls it inside the guarded body.
  std::function<void()> fail;
  // The code the report must be built from, which depends on the type of the exception and not on
  // its text.
  HRESULT reported;
};

class GuardTest : public ControlSkeletonTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardTest, ExceptionBecomesTheLatchedReportOfTheCallAndTheResultOnError) {
  // If the exception did not leave the body, the result would be 1. A 0 can only be the result on
  // error that was handed to Guard.
  const int result = control_.Guard("LoadMethod", 0, [] {
    GetParam().fail();
    return 1;
  });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(control_.connection.ErrorLatched());
  // Comparing the whole text checks both parts at once: the failure code chosen for the exception
  // and the name of the guarded call.
  EXPECT_EQ(control_.connection.ErrorText(), FailureText(GetParam().reported, "LoadMethod"));
}

// A plain int is not derived from std::exception, yet it must give the same report as an ordinary
// one. std::bad_alloc is derived from it, so it has to be recognised before the general case, or
// it would come out as E_UNEXPECTED instead of E_OUTOFMEMORY.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, GuardTest,
    ::testing::Values(GuardCase{"Standard", [] { throw std::runtime_error("x"); }, E_UNEXPECTED},
                      GuardCase{"NotAnException", [] { throw 42; }, E_UNEXPECTED},
                      GuardCase{"OutOfMemory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ControlSkeletonTest, GuardWithRunsItsFailurePathAfterTheReport) {
  bool latchedFirst = false;
  // GuardWith takes a function where Guard takes a fixed result. The body needs its written return
  // type, because a lambda that only throws would otherwise be deduced as void.
  const int result = control_.GuardWith(
      "ReadStatus", []() -> int { throw std::runtime_error("x"); },
      [&] {
        // Read inside the failure path, since a check after the call could not show which came
        // first, the report or this function.
        latchedFirst = control_.connection.ErrorLatched();
        return 5;
      });
  EXPECT_EQ(result, 5);
  EXPECT_TRUE(latchedFirst);
}

TEST_F(ControlSkeletonTest, TheLatchHoldsOverLaterCallsUntilCleared) {
  control_.Guard("StartMethod", 0, []() -> int { throw std::runtime_error("x"); });
  const std::string text = control_.connection.ErrorText();
  // This call succeeds and gives its own result, but success neither clears the latch nor replaces
  // the text of the earlier failure. Only the explicit clear below does that.
  EXPECT_EQ(control_.Guard("StopMethod", 0, [] { return 1; }), 1);
  EXPECT_TRUE(control_.connection.ErrorLatched());
  EXPECT_EQ(control_.connection.ErrorText(), text);
  control_.connection.ClearErrorLatch();
  EXPECT_FALSE(control_.connection.ErrorLatched());
}

TEST_F(ControlSkeletonTest, QuietlyGivesItsResultOnErrorAndReportsNothing) {
  // The fallbacks differ from the bodies' results: 1 can only come from the error path, and 3 only
  // from the body.
  EXPECT_EQ(ControlSkeleton::Quietly(1, []() -> int { throw std::runtime_error("x"); }), 1);
  EXPECT_EQ(ControlSkeleton::Quietly(0, [] { return 3; }), 3);
  bool ran = false;
  // The form without a result swallows the exception as well. The flag is set before the throw, so
  // it proves that the body was really entered.
  ControlSkeleton::Quietly([&] {
    ran = true;
    throw std::bad_alloc();
  });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(control_.connection.ErrorLatched());
}

TEST_F(ControlSkeletonTest, LabelComesFromTheRegistry) {
  // The value has to be in place before ReadLabel runs, and under the key the control was made
  // with.
  platform::RegistrySetString(HKEY_LOCAL_MACHINE,
                              std::string("SOFTWARE\\Corvan\\Instruments\\") + kKey, "Label",
                              "Left pump");
  control_.ReadLabel();
  EXPECT_EQ(control_.label, "Left pump");
}

TEST_F(ControlSkeletonTest, LabelOfAnInstrumentWithoutOneSaysSo) {
  control_.ReadLabel();
  EXPECT_EQ(control_.label, kLabelNotFound);
}

// The pump and the GC read the run time from different places on purpose.
TEST_F(ControlSkeletonTest, RunTimeRulesReadDifferentElements) {
  inlet_test::TempDir dir("inlet-skeleton");
  // In document order the 3 inside Ramp comes first, while the 12.5 is a direct child of the
  // document element. One file thus gives each rule a different answer, and mixing up the rules
  // would show.
  const std::string nested = dir.Write(
      "nested.met", "<Method><Ramp><RunTime>3</RunTime></Ramp><RunTime>12.5</RunTime></Method>");
  // No run time in these files is negative, so -1 shows whether the call wrote to its output.
  float length = -1.0f;
  EXPECT_EQ(control_.ReadMethodLength(RunTimeRule::kFirstAnywhere, nested, length), 1);
  EXPECT_FLOAT_EQ(length, 3.0f);
  EXPECT_EQ(control_.ReadMethodLength(RunTimeRule::kDocumentElement, nested, length), 1);
  EXPECT_FLOAT_EQ(length, 12.5f);

  const std::string deepOnly =
      dir.Write("deep.met", "<Method><Ramp><RunTime>3</RunTime></Ramp></Method>");
  length = -1.0f;
  EXPECT_EQ(control_.ReadMethodLength(RunTimeRule::kDocumentElement, deepOnly, length), 0);
  EXPECT_FLOAT_EQ(length, -1.0f) << "left untouched";
  // A file that is not there gives the same answer as one without a matching element: result 0 and
  // the caller's value kept.
  EXPECT_EQ(control_.ReadMethodLength(RunTimeRule::kFirstAnywhere, dir.Path("missing.met"), length),
            0);
  EXPECT_FLOAT_EQ(length, -1.0f);
}

// A table as a control writes one.
constexpr StatusRow kRows[] = {
    StateRow(kStateIdle, "%s Idle"),
    StateRow(kStateBusy, nullptr, StatusAction::kNotReady, "%s is busy"),
    StateRow(kStateRunning, "Running", StatusAction::kRunning),
    StateRow(kStateOperationFailed, nullptr, StatusAction::kOperationFailed, "%s failed"),
    StateRow(kStateNotFound, nullptr, StatusAction::kError, "%s not found"),
    {10, 12, "Late", StatusAction::kNone},
    StateRow(11, "Never: a row before names it"),
};

struct WalkCase {
  const char* name;
  LONG state;
  const char* text;
  StatusAction action;
  // Also the text expected in the status record, as error or as not-ready information, whichever
  // of the two flags below is set.
  const char* report;
  // What the status record then says.
  int error;
  int notReady;
};

class StatusWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(StatusWalkTest, FirstRowNamingTheStateGivesItsTextsWithTheLabel) {
  const WalkCase& c = GetParam();
  // The label itself contains a percent sign. It must come out literally, as in "P%d Idle", so a
  // text with the label filled in must not be used as a format again.
  const StatusTranslation translation = TranslateState(kRows, c.state, "P%d");
  EXPECT_EQ(translation.text, c.text);
  EXPECT_EQ(translation.action, c.action);
  EXPECT_EQ(translation.report, c.report);

  CInletSystemStatus status;
  // The record is new, so its flags and texts come from this one translation.
  ReportTranslation(translation, status);
  EXPECT_EQ(status.GetError(), c.error);
  EXPECT_EQ(status.GetNotReady(), c.notReady);
  EXPECT_EQ(status.GetErrorInfo(), c.error ? c.report : "");
  EXPECT_EQ(status.GetNotReadyInfo(), c.notReady ? c.report : "");
}

// State 11 lies in the range 10 to 12 and also has a row of its own further down; the range stands
// first and wins with "Late". States that no row names, -1 among them, give empty texts and no
// action, and so leave the status record unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, StatusWalkTest,
    ::testing::Values(
        WalkCase{"TextOnly", kStateIdle, "P%d Idle", StatusAction::kNone, "", 0, 0},
        WalkCase{"NotReady", kStateBusy, "", StatusAction::kNotReady, "P%d is busy", 0, 2},
        WalkCase{"Running", kStateRunning, "Running", StatusAction::kRunning, "", 0, 0},
        WalkCase{"Failed", kStateOperationFailed, "", StatusAction::kOperationFailed, "P%d failed",
                 2, 0},
        WalkCase{"Error", kStateNotFound, "", StatusAction::kError, "P%d not found", 2, 0},
        WalkCase{"Range", 11, "Late", StatusAction::kNone, "", 0, 0},
        WalkCase{"Unnamed", kStateDiagnostics, "", StatusAction::kNone, "", 0, 0},
        WalkCase{"Negative", -1, "", StatusAction::kNone, "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusWalk, OtherStatesRowTakesWhatTheRowsBeforeDoNotName) {
  constexpr StatusRow rows[] = {
      StateRow(kStateIdle, "Idle"),
      OtherStatesRow("Unknown", StatusAction::kError, "%s: unknown status"),
  };
  EXPECT_EQ(TranslateState(rows, kStateIdle, "D").text, "Idle");
  // The catch-all row takes a negative state, one that has a row in the other table but none here,
  // and two further numbers. Idle keeps its own text because its row stands before the catch-all.
  for (LONG state : {LONG{-3}, LONG{kStateNotFound}, LONG{9}, LONG{1000}}) {
    const StatusTranslation translation = TranslateState(rows, state, "D");
    EXPECT_EQ(translation.text, "Unknown") << state;
    EXPECT_EQ(translation.report, "D: unknown status") << state;
  }
}

}  // namespace
