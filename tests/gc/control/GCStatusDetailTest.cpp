// The GC's status detail: readiness, the elements and where each value lands in the host's
// record and in the additional status sent to the inlet editor, values kept from poll to poll,
// texts without numbers, and the running flag read across two details.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "tests/gc/control/GCControlFixture.h"

namespace gc_test {
namespace {

using DetailTest = GCControlTest;

// Nearly every figure differs from the others, so a value that lands in the wrong field shows. The
// sampler state, the column figures and the oven temperature sit two levels below the root;
// readiness, run time, cryo timeout and run state sit directly under it.
constexpr const char* kFullDetail =
    "<GCStatus><Readiness>Ready</Readiness>"
    "<ALS><ALSCurrentState>Preparing Samples</ALSCurrentState></ALS>"
    "<Inlets><Column0Pressure>12.5</Column0Pressure><Column1Pressure>13.25</Column1Pressure>"
    "<Column0Flow>1.5</Column0Flow><Column1Flow>2.75</Column1Flow></Inlets>"
    "<Oven><OvenTemp>250.5</OvenTemp></Oven>"
    "<RunTimeRemaining>8.5</RunTimeRemaining><CryoTimeOut>30</CryoTimeOut>"
    "<RunState>Post Run</RunState></GCStatus>";

TEST_F(DetailTest, EveryElementLandsInTheRecordAndTheMessage) {
  ReadyGC();
  // The additional status travels as a window message, so an editor window must exist before the
  // poll for the fixture to record it.
  OpenEditor();
  const CInletSystemStatus status = Poll(kStateIdle, kFullDetail);
  // The detail has a single oven temperature, which fills both the left and the right field of the
  // record.
  EXPECT_EQ(status.GetTemperatureLeft(), 250.5f);
  EXPECT_EQ(status.GetTemperatureRight(), 250.5f);
  EXPECT_EQ(status.GetPostRunning(), 1);
  EXPECT_EQ(status.GetNotReady(), 0);

  // One poll sends one message. The assertion ends the test here if none came, as the lines below
  // read its first element.
  ASSERT_EQ(editorMessages_.size(), 1u);
  EXPECT_EQ(editorMessages_[0].message, WM_GCSYSTEM_ADDITIONALSTATUS);
  EXPECT_EQ(editorMessages_[0].wParam, 0u);
  EXPECT_EQ(editorMessages_[0].length, kGCSystemAdditionalStatusBytes);
  const CGCSystemAddtionalStatus a = LastAdditional();
  // Set by the text "Preparing Samples". Below, Column0 goes to the fields numbered 1 and Column1
  // to those numbered 2.
  EXPECT_EQ(a.GetPrepRun(), 1);
  EXPECT_EQ(a.GetPressure1(), 12.5f);
  EXPECT_EQ(a.GetPressure2(), 13.25f);
  EXPECT_EQ(a.GetFlow1(), 1.5f);
  EXPECT_EQ(a.GetFlow2(), 2.75f);
  EXPECT_EQ(a.GetRunTime(), 8.5f);
  EXPECT_EQ(a.GetCryoTO(), 30.0f);
  EXPECT_EQ(a.GetGCOn(), 1);

  const auto log = Delivered();
  for (const char* line : {"Prep Run State obtained from the status string",
                           "Front Inlet Pressure obtained from the status string",
                           "Back Inlet Pressure obtained from the status string",
                           "Front Inlet flow obtained from the status string",
                           "Back Inlet flow obtained from the status string",
                           "Cryo timeout value obtained from the status string",
                           "Run time obtained from the status string",
                           "Oven Temperature obtained from the status string",
                           "Run State obtained from the status string"}) {
    // Each element found in the detail leaves its own line in the log, once per poll.
    EXPECT_EQ(CountText(log, line), 1) << line;
  }
}

TEST_F(DetailTest, MissingElementsKeepTheLastDetailsValues) {
  ReadyGC();
  OpenEditor();
  Poll(kStateIdle, kFullDetail);
  // The second detail holds readiness and nothing else, so each figure checked below was kept by
  // the GC from the first poll. The record is filled from these kept values too, not just from
  // what the latest detail brought.
  const CInletSystemStatus status =
      Poll(kStateIdle, "<GCStatus><Readiness>Ready For Prep</Readiness></GCStatus>");
  EXPECT_EQ(status.GetTemperatureLeft(), 250.5f);
  EXPECT_EQ(status.GetPostRunning(), 1);
  const CGCSystemAddtionalStatus a = LastAdditional();
  EXPECT_EQ(a.GetGCOn(), 1);
  EXPECT_EQ(a.GetPrepRun(), 1);
  EXPECT_EQ(a.GetPressure1(), 12.5f);
  EXPECT_EQ(a.GetFlow2(), 2.75f);
  EXPECT_EQ(a.GetRunTime(), 8.5f);
  EXPECT_EQ(a.GetCryoTO(), 30.0f);
}

TEST_F(DetailTest, ValuesStartAtZero) {
  ReadyGC();
  OpenEditor();
  const CInletSystemStatus status = Poll(kStateIdle, "<GCStatus/>");
  EXPECT_EQ(status.GetTemperatureLeft(), 0.0f);
  // Comparing with a default-constructed status checks the message as a whole.
  EXPECT_EQ(LastAdditional() == CGCSystemAddtionalStatus(), 1);
}

// ---- Readiness ----

TEST_F(DetailTest, ReadinessIsTheExactFragment) {
  // Readiness is looked up as a piece of raw text, not through the XML parser. That is why text
  // that isn't XML still counts as ready, while a closing tag with a blank, which is valid XML,
  // does not. "Not Ready" fails although it contains the word, because the opening tag belongs to
  // the piece searched for.
  const struct {
    const char* name;
    const char* detail;
    int gcOn;
  } cases[] = {
      {"ready", "<S><Readiness>Ready</Readiness></S>", 1},
      {"ready for prep", "<S><Readiness>Ready For Prep</Readiness></S>", 1},
      {"blanks around the word", "<S><Readiness> Ready </Readiness></S>", 0},
      {"blank before the closing tag", "<S><Readiness>Ready</Readiness ></S>", 0},
      {"lower-case element", "<S><readiness>Ready</readiness></S>", 0},
      {"lower-case word", "<S><Readiness>ready</Readiness></S>", 0},
      {"not ready", "<S><Readiness>Not Ready</Readiness></S>", 0},
      {"deep in the document", "<S><A><B><Readiness>Ready</Readiness></B></A></S>", 1},
      {"not XML at all", "garbage <Readiness>Ready</Readiness> <unclosed>", 1},
  };
  // The rows share one GC, so they also show the flag going both ways: the third row turns the 1
  // of the second into 0, and the eighth turns it back.
  ReadyGC();
  OpenEditor();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Poll(kStateIdle, c.detail);
    EXPECT_EQ(gc_->GCOn(), c.gcOn);
    EXPECT_EQ(LastAdditional().GetGCOn(), c.gcOn);
  }
}

// ---- Paths ----

TEST_F(DetailTest, OvenTemperatureIsAGrandchildOfTheRoot) {
  // The temperature must have exactly one element between itself and the root, whatever that
  // element is called. A row that expects 40 is one where nothing matched and the value of the
  // poll before was kept.
  const struct {
    const char* name;
    const char* body;
    float temperature;
  } cases[] = {
      {"grandchild", "<Oven><OvenTemp>250.5</OvenTemp></Oven>", 250.5f},
      {"any intermediate name", "<Zone2><OvenTemp>99</OvenTemp></Zone2>", 99.0f},
      {"child of the root", "<OvenTemp>300</OvenTemp>", 40.0f},
      {"great-grandchild", "<A><B><OvenTemp>300</OvenTemp></B></A>", 40.0f},
      {"first of two in document order",
       "<Front><OvenTemp>61</OvenTemp></Front><Back><OvenTemp>62</OvenTemp></Back>", 61.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyGC();
    // Seeds 40, so that an element that isn't matched can be told from one that was read as 0.
    Poll(kStateIdle, Detail("<Oven><OvenTemp>40</OvenTemp></Oven>"));
    const CInletSystemStatus status = Poll(kStateIdle, Detail(c.body));
    EXPECT_EQ(status.GetTemperatureLeft(), c.temperature);
    EXPECT_EQ(status.GetTemperatureRight(), c.temperature);
  }
}

TEST_F(DetailTest, RootLevelElementsDoNotMatchBelowAChild) {
  ReadyGC();
  OpenEditor();
  // Each element stands at the other group's depth: the run time, run state and cryo timeout one
  // level too deep, the column pressure one level too high. None is matched, and the figures keep
  // their starting zeros.
  Poll(kStateIdle, Detail("<Run><RunTimeRemaining>5</RunTimeRemaining><RunState>Post Run"
                          "</RunState><CryoTimeOut>3</CryoTimeOut></Run>"
                          "<Column0Pressure>7</Column0Pressure>"));
  const CGCSystemAddtionalStatus a = LastAdditional();
  EXPECT_EQ(a.GetRunTime(), 0.0f);
  EXPECT_EQ(a.GetCryoTO(), 0.0f);
  EXPECT_EQ(a.GetPressure1(), 0.0f);
}

TEST_F(DetailTest, StateTextsCompareExactly) {
  // The first row sets both flags, so the zeros after it show that an element holding another text
  // clears its flag. An element that is absent leaves it as it was, as
  // MissingElementsKeepTheLastDetailsValues shows.
  const struct {
    const char* name;
    const char* body;
    int prepRun;
    int postRun;
  } cases[] = {
      {"exact",
       "<A><ALSCurrentState>Preparing Samples</ALSCurrentState></A><RunState>Post Run"
       "</RunState>",
       1, 1},
      {"lower case",
       "<A><ALSCurrentState>preparing samples</ALSCurrentState></A><RunState>post run"
       "</RunState>",
       0, 0},
      {"trailing blank",
       "<A><ALSCurrentState>Preparing Samples </ALSCurrentState></A><RunState>"
       "Post Run </RunState>",
       0, 0},
      {"other texts", "<A><ALSCurrentState>Idle</ALSCurrentState></A><RunState>Run</RunState>", 0,
       0},
  };
  ReadyGC();
  OpenEditor();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CInletSystemStatus status = Poll(kStateIdle, Detail(c.body));
    EXPECT_EQ(status.GetPostRunning(), c.postRun);
    EXPECT_EQ(LastAdditional().GetPrepRun(), c.prepRun);
  }
}

// ---- Numbers ----

struct NumberCase {
  // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores and requires each name to be unique.
  const char* name;
  const char* text;
  float value;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// failure would show the bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << c.name;
}

class NumberTest : public GCControlTest, public ::testing::WithParamInterface<NumberCase> {};

// A figure is the text's leading number as atof reads it, replacing the previous value (7) also
// when the text starts with none.
TEST_P(NumberTest, PressureTextIsReadAsItsLeadingNumber) {
  const NumberCase& c = GetParam();
  ReadyGC();
  OpenEditor();
  // Builds a detail around the text under test, in the UTF-16 that ProcessStatusDetail takes. The
  // flow of 2 comes after the pressure, so it shows that an odd text doesn't stop the reading of
  // later elements.
  const auto pressure = [](const std::string& text) {
    return platform::ToUtf16(Detail("<Inlets><Column0Pressure>" + text +
                                    "</Column0Pressure><Column0Flow>2</Column0Flow></Inlets>"));
  };
  // Seeds 7, which none of the rows expects. A result of 0 therefore means that the text replaced
  // the old figure, not that it was skipped.
  ASSERT_EQ(gc_->ProcessStatusDetail(pressure("7")), 1);
  EXPECT_EQ(gc_->ProcessStatusDetail(pressure(c.text)), 1);
  // This detail brings no elements, so the message it sends to the editor carries the figures kept
  // from the two direct calls.
  Poll(kStateIdle, "<GCStatus/>");
  EXPECT_EQ(LastAdditional().GetPressure1(), c.value);
  EXPECT_EQ(LastAdditional().GetFlow1(), 2.0f) << "the other elements are still read";
}

// Expected for figures too large for a float. 1e999 already exceeds a double, while 3.5e38 fits a
// double but lies above the largest float, about 3.4e38.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The words "nan" and "inf" count as texts without a number and give 0, so infinity can come only
// from digits that are too large. A figure too small, such as 1e-999, ends as 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberTest,
    ::testing::Values(NumberCase{"Plain", "12.5", 12.5f}, NumberCase{"WithUnit", "12.5 psi", 12.5f},
                      NumberCase{"LeadingBlanks", "  \t-3e2", -300.0f},
                      NumberCase{"PlusSign", "+0.5", 0.5f},
                      NumberCase{"BareFraction", ".25", 0.25f}, NumberCase{"Zero", "0", 0.0f},
                      NumberCase{"Underflow", "1e-999", 0.0f}, NumberCase{"Empty", "", 0.0f},
                      NumberCase{"NotAvailable", "n/a", 0.0f}, NumberCase{"Word", "high", 0.0f},
                      NumberCase{"Nan", "nan", 0.0f}, NumberCase{"Inf", "inf", 0.0f},
                      NumberCase{"Overflow", "1e999", kInfinity},
                      NumberCase{"BeyondFloat", "3.5e38", kInfinity},
                      NumberCase{"SignAlone", "-", 0.0f}, NumberCase{"PointAlone", ".", 0.0f}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST_F(DetailTest, RepeatedElementsTakeTheFirstInDocumentOrder) {
  ReadyGC();
  OpenEditor();
  // The two pressures have different parents, and still the earlier one wins: 10, not 20. The same
  // holds for elements directly under the root, where the run time is 1.
  Poll(kStateIdle, Detail("<Front><Column0Pressure>10</Column0Pressure></Front>"
                          "<Back><Column0Pressure>20</Column0Pressure></Back>"
                          "<RunTimeRemaining>1</RunTimeRemaining>"
                          "<RunTimeRemaining>2</RunTimeRemaining>"));
  EXPECT_EQ(LastAdditional().GetPressure1(), 10.0f);
  EXPECT_EQ(LastAdditional().GetRunTime(), 1.0f);
}

TEST_F(DetailTest, DetailThatIsNotXmlChangesOnlyReadiness) {
  ReadyGC();
  OpenEditor();
  Poll(kStateIdle, kFullDetail);
  // The root is never closed. The pressure element is complete in itself, yet its 99 isn't taken,
  // because a text that fails to parse changes no figure at all.
  const std::u16string broken = u"<GCStatus><Column0Pressure>99</Column0Pressure>";
  EXPECT_EQ(gc_->ProcessStatusDetail(broken), 0);
  // Readiness is judged even though the parse fails, so a broken text without it turns the GC off.
  EXPECT_EQ(gc_->GCOn(), 0);
  const CInletSystemStatus status = Poll(kStateIdle, "<GCStatus><Oven><OvenTemp>1</OvenTemp>");
  EXPECT_EQ(status.GetTemperatureLeft(), 250.5f);
  EXPECT_EQ(status.GetNotReady(), 2) << "switched off: the text holds no readiness";
  // Two messages for two polls; the direct call of ProcessStatusDetail in between sent none.
  ASSERT_EQ(editorMessages_.size(), 2u) << "the message is sent from the kept values";
  const CGCSystemAddtionalStatus a = LastAdditional();
  EXPECT_EQ(a.GetPressure1(), 12.5f);
  EXPECT_EQ(a.GetGCOn(), 0);
}

TEST_F(DetailTest, WithoutEditorWindowThePollGoesOn) {
  ReadyGC();
  // No editor is opened here, so the additional status has no receiver; the host's record must be
  // filled all the same.
  const CInletSystemStatus status = Poll(kStateIdle, kFullDetail);
  EXPECT_EQ(status.GetStatusInfo(), "G GC-Idle");
  EXPECT_EQ(status.GetTemperatureLeft(), 250.5f);
}

TEST_F(DetailTest, MessageGoesToTheFirstEditorWindowOnly) {
  ReadyGC();
  int otherCalls = 0;
  // Opened before the editor and with another class name, so a search that took simply the first
  // window would end up here.
  platform::host::TopLevelWindow other("OtherWindow", "",
                                       [&](UINT, WPARAM, const std::byte*, std::size_t) {
                                         ++otherCalls;
                                         return LRESULT{1};
                                       });
  OpenEditor();
  int secondCalls = 0;
  // Has the editor's class but is opened after it, which makes the fixture's window the first
  // match.
  platform::host::TopLevelWindow second(platform::host::GetInletEditorClass(), "Second",
                                        [&](UINT, WPARAM, const std::byte*, std::size_t) {
                                          ++secondCalls;
                                          return LRESULT{1};
                                        });
  Poll(kStateIdle, kFullDetail);
  EXPECT_EQ(editorMessages_.size(), 1u);
  EXPECT_EQ(otherCalls, 0);
  EXPECT_EQ(secondCalls, 0);
}

// ---- The running flag across two details ----

struct RunningCase {
  const char* name;
  // The state of the first poll only; the second poll is idle in each row. A running flag in the
  // second record must therefore come from the first poll or from the detail.
  LONG firstState;
  const char* firstBody;
  const char* secondBody;
  int recordRunning;  // the second poll's record
};

void PrintTo(const RunningCase& c, std::ostream* out) {
  *out << c.name;
}

class RunningFlagTest : public GCControlTest, public ::testing::WithParamInterface<RunningCase> {};

// A cryo timeout in the detail sets the running flag anew: on if the run time kept from the poll
// before isn't zero, off if it is. Without a cryo timeout the flag keeps its value. The record
// takes the flag before the idle state clears it, which is why the record can say 1 while
// MethodRunning() already says 0.
TEST_P(RunningFlagTest, CryoTimeOutLooksAtThePreviousRunTime) {
  const RunningCase& c = GetParam();
  ReadyGC();
  Poll(c.firstState, Detail(c.firstBody));
  const CInletSystemStatus second = Poll(kStateIdle, Detail(c.secondBody));
  EXPECT_EQ(second.GetRunning(), c.recordRunning);
  EXPECT_EQ(gc_->MethodRunning(), 0) << "cleared by the translation of an idle state";
}

// In the first row the kept 12.5 turns the flag on, although the same detail brings a run time of
// 0. The second row is the reverse: the kept 0 decides and the new 12.5 comes too late. In the
// third row the timeout switches off the flag that the running state had set. The "n/a" rows show
// that the element's presence is enough, whatever its text.
INSTANTIATE_TEST_SUITE_P(
    Details, RunningFlagTest,
    ::testing::Values(
        RunningCase{"RunTimeThenCryo", kStateIdle, "<RunTimeRemaining>12.5</RunTimeRemaining>",
                    "<CryoTimeOut>1</CryoTimeOut><RunTimeRemaining>0</RunTimeRemaining>", 1},
        RunningCase{"NoRunTimeThenCryo", kStateIdle, "<RunTimeRemaining>0</RunTimeRemaining>",
                    "<CryoTimeOut>1</CryoTimeOut><RunTimeRemaining>12.5</RunTimeRemaining>", 0},
        RunningCase{"CryoAfterRunningPollWithoutRunTime", kStateRunning, "",
                    "<CryoTimeOut>1</CryoTimeOut>", 0},
        RunningCase{"NoCryoAfterRunningPoll", kStateRunning,
                    "<RunTimeRemaining>0</RunTimeRemaining>", "", 1},
        RunningCase{"NoCryoAfterIdlePoll", kStateIdle, "<RunTimeRemaining>12.5</RunTimeRemaining>",
                    "", 0},
        RunningCase{"CryoWithoutANumberStillSetsTheFlag", kStateRunning, "",
                    "<CryoTimeOut>n/a</CryoTimeOut>", 0},
        RunningCase{"CryoWithoutANumberAfterARunTime", kStateIdle,
                    "<RunTimeRemaining>3</RunTimeRemaining>", "<CryoTimeOut>n/a</CryoTimeOut>", 1}),
    [](const ::testing::TestParamInfo<RunningCase>& info) { return std::string(info.param.name); });

TEST_F(DetailTest, RunningFromTheDetailEndsTheRunThroughTheProxy) {
  SetValue("InstrumentType", "GCSYSTEM");
  ReadyGC();
  // Leaves a run time of 4 behind but no running flag, as the state is idle and there is no cryo
  // timeout.
  Poll(kStateIdle, Detail("<RunTimeRemaining>4</RunTimeRemaining>"));
  // The timeout finds the kept 4 and turns the flag on; the idle state of the same poll then ends
  // that run, which resets the privileges. No running state was ever reported.
  Poll(kStateIdle, Detail("<CryoTimeOut>1</CryoTimeOut>"));
  EXPECT_EQ(script_->CountOf("ResetInstrumentPrivileges"), 1u);
}

}  // namespace
}  // namespace gc_test
