// The GC's host operations beside the poll: switching, method load, start, stop, the method's
// run time, the experiment record, exclusive control, and every operation before Initialise.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include "platform/host/GenericExpRecord.h"
#include "platform/host/UserInterface.h"
#include "tests/gc/control/GCControlFixture.h"

namespace gc_test {
namespace {

using OperationsTest = GCControlTest;

// Both texts are compared with the RunFunctions argument as whole strings, so the declaration, the
// lack of white space and the spelling of On and Off are all fixed here.
constexpr const char* kOnFunctions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><GC>On</GC></Functions>";
constexpr const char* kOffFunctions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><GC>Off</GC></Functions>";

// ---- SwitchGC ----

TEST_F(OperationsTest, SwitchGCRunsTheFunctionAndSetsGCOn) {
  // Just 0 selects the Off text: 7 and -1 are cast to Switch and still send On. GCOn() then
  // returns the number as it was passed, 7 or -1, not a normalised 1.
  const struct {
    int value;
    const char* functions;
  } cases[] = {{1, kOnFunctions}, {0, kOffFunctions}, {7, kOnFunctions}, {-1, kOnFunctions}};
  ReadyGC();
  // One GC serves all the rows, so each also shows that the previous value is replaced, such as 0
  // by 7 and then 7 by -1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(gc_->SwitchGC(static_cast<Switch>(c.value)), 1);
    EXPECT_EQ(script_->LastCall("RunFunctions"), (FakeCall{"RunFunctions", {c.functions}}));
    EXPECT_EQ(gc_->GCOn(), c.value);
  }
}

TEST_F(OperationsTest, FailedSwitchLatchesAndKeepsGCOn) {
  ReadyGC();
  // This gives GCOn() a known 1. The refused Off would have stored 0, so the 1 read below shows
  // that the value is stored only when the component accepts.
  ASSERT_EQ(gc_->SwitchGC(On), 1);
  script_->RunFunctions.Push(E_FAIL);
  EXPECT_EQ(gc_->SwitchGC(Off), 0);
  EXPECT_EQ(gc_->GCOn(), 1);
  CInletSystemStatus status;
  // The failure outlives the call: SwitchGC has already answered 0, and ReadStatus answers 0 as
  // well and hands over the error text.
  EXPECT_EQ(gc_->ReadStatus(status), 0);
  EXPECT_NE(status.GetErrorInfo().find("Detector method  RunFunctionfailed"), std::string::npos)
      << status.GetErrorInfo();
}

TEST_F(OperationsTest, SwitchedOffGCIsReportedAtTheNextPollUnlessReady) {
  ReadyGC();
  // A first poll with readiness in its detail, so that the 0 read below comes from SwitchGC and
  // not from the GC's starting value.
  Poll(kStateIdle, Detail(""));
  ASSERT_EQ(gc_->SwitchGC(Off), 1);
  EXPECT_EQ(gc_->GCOn(), 0);
  // This detail holds no readiness, so the GC stays off and the record carries 2 with its reason.
  // The poll further down differs just in its detail, whose readiness turns the same 0 back into 1
  // before the record is filled.
  CInletSystemStatus off = Poll(kStateIdle, "<GCStatus/>");
  EXPECT_EQ(off.GetNotReady(), 2);
  EXPECT_EQ(off.GetNotReadyInfo(), "The G GC is switched off.");

  ASSERT_EQ(gc_->SwitchGC(Off), 1);
  CInletSystemStatus ready = Poll(kStateIdle, Detail(""));
  EXPECT_EQ(ready.GetNotReady(), 0) << "the detail's readiness wins";
  EXPECT_EQ(gc_->GCOn(), 1);
}

// ---- LoadMethod ----

TEST_F(OperationsTest, LoadMethodSendsTheMethodFile) {
  ReadyGC();
  EXPECT_EQ(gc_->LoadMethod("Oven"), 1);
  // A status request follows the accepted setup; LoadMethodErrors shows that it is left out when
  // the load fails. The exact list also relies on ReadyGC leaving the call log empty.
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"SetupMethod", "GetStatus"}));
  // The component gets the text of the method file, not its name. The "1" and "0" are the flags
  // that the log line below names bGotoInitialConditions and bNoEventRun.
  EXPECT_EQ(script_->LastCall("SetupMethod"),
            (FakeCall{"SetupMethod", {kMethodText, "1", "0", ""}}));
  const auto log = Delivered();
  EXPECT_EQ(CountText(log, "Entering LoadMethod\n"), 1);
  EXPECT_EQ(CountText(log,
                      "SetupMethod() call returned with output value\n"
                      "bGotoInitialConditions: 1\tbNoEventRun : 0"),
            1);
}

// A path that brings its own directory and extension is used as it stands. Bare names such as
// "Broken" are found as Broken.met, so an extension added here would miss the file.
TEST_F(OperationsTest, LoadMethodWithAFullNameKeepsIt) {
  dir_.Write("Ramp.gcm", "<GCMethod><Ramp/></GCMethod>");
  ReadyGC();
  EXPECT_EQ(gc_->LoadMethod(dir_.Path("Ramp.gcm")), 1);
  EXPECT_EQ(script_->LastCall("SetupMethod").args.at(0), "<GCMethod><Ramp/></GCMethod>");
}

// Failures fall into two groups. A file that is missing, empty or not well-formed is caught before
// the component is called and shown in a message box, with nothing latched. A refusal by the
// component shows no box but is latched for the next ReadStatus.
TEST_F(OperationsTest, LoadMethodErrors) {
  dir_.Write("Broken.met", "<GCMethod><RunTime>");
  dir_.Write("Empty.met", "");
  const struct {
    const char* name;
    const char* method;
    // The file rows keep S_OK, so their 0 can't come from the component.
    HRESULT setup;
    bool boxShown;
    bool setupCalled;
    bool latched;
  } cases[] = {
      {"missing file", "Nowhere", S_OK, true, false, false},
      {"empty file", "Empty", S_OK, true, false, false},
      {"not well-formed", "Broken", S_OK, true, false, false},
      {"component refuses", "Oven", E_FAIL, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created anew for each row, so that the number of boxes below belongs to that row alone.
    platform::host::RecordedMessageBoxes boxes;
    ReadyGC();
    script_->SetupMethod.SetDefault(c.setup);
    EXPECT_EQ(gc_->LoadMethod(c.method), 0);
    EXPECT_EQ(script_->CountOf("SetupMethod"), c.setupCalled ? 1u : 0u);
    EXPECT_EQ(script_->CountOf("GetStatus"), 0u);
    // An assertion that ends the test, because Boxes()[0] is read next and needs an element.
    ASSERT_EQ(boxes.Boxes().size(), c.boxShown ? 1u : 0u);
    if (c.boxShown) {
      const platform::host::MessageBoxReport box = boxes.Boxes()[0];
      EXPECT_NE(box.text.find(c.method), std::string::npos) << box.text;
      EXPECT_EQ(box.flags, MB_OK | MB_ICONSTOP | MB_SETFOREGROUND | MB_TOPMOST);
    }
    CInletSystemStatus status;
    EXPECT_EQ(gc_->ReadStatus(status), c.latched ? 0 : 1);
    if (c.latched) {
      EXPECT_NE(status.GetErrorInfo().find("Detector method  SetupMethodfailed"), std::string::npos)
          << status.GetErrorInfo();
    }
    // A default stays in force after the row, so it is put back; a row added after the refusing
    // one then starts with a component that accepts.
    script_->SetupMethod.SetDefault(S_OK);
  }
}

// ---- StartMethod and StopMethod ----

TEST_F(OperationsTest, StartMethodEnablesThenTriggers) {
  ReadyGC();
  EXPECT_EQ(gc_->StartMethod(), 1);
  // Order and arguments are both compared: the run is enabled first, the status is requested, and
  // only then is the method triggered. Any further call would break the comparison.
  EXPECT_EQ(
      script_->Calls(),
      (std::vector<FakeCall>{{"EnableRun", {"0", "0"}}, {"GetStatus", {}}, {"TriggerMethod", {}}}));
}

TEST_F(OperationsTest, StartMethodFailures) {
  const struct {
    const char* name;
    HRESULT enable;
    HRESULT trigger;
    // A failed EnableRun ends the sequence, so the trigger is never called and counts 0. A failing
    // trigger counts 1, since the call itself was made.
    std::size_t triggers;
    const char* words;
  } cases[] = {
      {"enable fails", E_FAIL, S_OK, 0, "Detector method  EnableRunfailed"},
      {"trigger fails", S_OK, E_FAIL, 1, "Detector method  Trigger Methodfailed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyGC();
    script_->EnableRun.Push(c.enable);
    script_->TriggerMethod.Push(c.trigger);
    EXPECT_EQ(gc_->StartMethod(), 0);
    EXPECT_EQ(script_->CountOf("TriggerMethod"), c.triggers);
    CInletSystemStatus status;
    EXPECT_EQ(gc_->ReadStatus(status), 0);
    EXPECT_NE(status.GetErrorInfo().find(c.words), std::string::npos) << status.GetErrorInfo();
    // Pushed results wait until a call takes them. When EnableRun fails, the S_OK pushed for
    // TriggerMethod is never taken; without clearing, the next row's trigger would take it instead
    // of its own E_FAIL.
    script_->EnableRun.Clear();
    script_->TriggerMethod.Clear();
  }
}

TEST_F(OperationsTest, StartMethodWithANameLoadsThenStartsAndAnswersOne) {
  ReadyGC();
  // The expected calls are the two of LoadMethod followed by the three of the StartMethod without
  // a name.
  EXPECT_EQ(gc_->StartMethod("Oven"), 1);
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"SetupMethod", "GetStatus", "EnableRun",
                                                      "GetStatus", "TriggerMethod"}));
  script_->ClearLog();
  script_->SetupMethod.Push(E_FAIL);
  EXPECT_EQ(gc_->StartMethod("Oven"), 1) << "whatever the load answers";
}

TEST_F(OperationsTest, StopMethodStopsReleasesAndEndsTheRun) {
  const struct {
    const char* name;
    HRESULT stop;
    // What ReadStatus answers afterwards. StopMethod itself answers 1 in both rows, so a failed
    // Stop shows up only there.
    int pollResult;
  } cases[] = {{"stopped", S_OK, 1}, {"stop fails", E_FAIL, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyGC();
    // The running state is what sets MethodRunning(). Without this poll the 0 after StopMethod
    // would prove nothing.
    Poll(kStateRunning, Detail(""));
    ASSERT_EQ(gc_->MethodRunning(), 1);
    script_->ClearLog();
    script_->Stop.Push(c.stop);
    EXPECT_EQ(gc_->StopMethod(), 1);
    // Exclusive control is given back after a failed Stop too, and the run counts as ended in both
    // rows.
    EXPECT_EQ(script_->Calls(), (std::vector<FakeCall>{{"Stop", {"0"}}, {"ReleaseExclusive", {}}}));
    EXPECT_EQ(gc_->MethodRunning(), 0);
    CInletSystemStatus status;
    EXPECT_EQ(gc_->ReadStatus(status), c.pollResult);
  }
  // Counted over both rows together: two stops leave four occurrences, so the figure depends on
  // the number of rows.
  EXPECT_EQ(CountText(Delivered(), "StopMethod() called."), 4);
}

// ---- Before Initialise ----

TEST_F(OperationsTest, OperationsBeforeInitialiseCallNothing) {
  const struct {
    const char* name;
    std::function<int(CCorvanGenGCPlugInCtrl&)> call;
    // The start by name and the stop answer 1 even with no component, so their result doesn't tell
    // whether anything was done.
    int result;
  } cases[] = {
      {"SwitchGC", [](CCorvanGenGCPlugInCtrl& gc) { return gc.SwitchGC(On); }, 0},
      {"LoadMethod", [](CCorvanGenGCPlugInCtrl& gc) { return gc.LoadMethod("Oven"); }, 0},
      {"StartMethod", [](CCorvanGenGCPlugInCtrl& gc) { return gc.StartMethod(); }, 0},
      {"StartMethod(name)", [](CCorvanGenGCPlugInCtrl& gc) { return gc.StartMethod("Oven"); }, 1},
      {"StopMethod", [](CCorvanGenGCPlugInCtrl& gc) { return gc.StopMethod(); }, 1},
      {"GenericOp",
       [](CCorvanGenGCPlugInCtrl& gc) {
         // Each of the two operations answers 1, so the sum is 1 + 1 - 1 = 1. If one of them
         // answered 0, the row would give 0 and fail.
         return gc.GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 0) +
                gc.GenericOp(WM_ZEPHANE_RELEASE_EXCLUSIVE, 0) - 1;
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeGC();
    EXPECT_EQ(c.call(*gc_), c.result);
    EXPECT_EQ(gc_->GCOn(), 0);
  }
  // The last GC is destroyed before the log is read, so the calls of its destructor are covered
  // too: without a component there is no ReleaseExclusive.
  gc_.reset();
  EXPECT_TRUE(script_->Calls().empty());
  EXPECT_EQ(script_->Creations(), 0);
}

// ---- GetMethodLength ----

TEST_F(OperationsTest, MethodLengthIsTheRunTimeUnderTheRoot) {
  // The result says whether a RunTime was found directly below the root, not whether it held a
  // number. "soon" answers 1 and stores 0, while a RunTime one level deeper answers 0 and leaves
  // the 99 in place.
  const struct {
    const char* name;
    const char* contents;  // null: no file
    int result;
    float length;  // 99 when unchanged
  } cases[] = {
      {"run time", "<GCMethod><RunTime>12.5</RunTime></GCMethod>", 1, 12.5f},
      {"with unit", "<GCMethod><RunTime>30 min</RunTime></GCMethod>", 1, 30.0f},
      {"first of two", "<M><RunTime>4</RunTime><RunTime>5</RunTime></M>", 1, 4.0f},
      {"no run time", "<GCMethod><Oven/></GCMethod>", 0, 99.0f},
      {"run time deeper", "<Method><GC><RunTime>12.5</RunTime></GC></Method>", 0, 99.0f},
      {"no number", "<GCMethod><RunTime>soon</RunTime></GCMethod>", 1, 0.0f},
      {"empty run time", "<GCMethod><RunTime/></GCMethod>", 1, 0.0f},
      {"overflow", "<GCMethod><RunTime>1e999</RunTime></GCMethod>", 1,
       std::numeric_limits<float>::infinity()},
      {"not well-formed", "<GCMethod><RunTime>12.5</RunTime>", 0, 99.0f},
      {"empty file", "", 0, 99.0f},
      {"missing file", nullptr, 0, 99.0f},
  };
  MakeGC();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Path("Length.met");
    // All rows share one path. Without the removal, the missing-file row would find the empty file
    // written for the row before it.
    std::filesystem::remove(path);
    if (c.contents) dir_.Write("Length.met", c.contents);
    float length = 99.0f;
    EXPECT_EQ(gc_->GetMethodLength(path, length), c.result);
    EXPECT_EQ(length, c.length);
  }
  // One line for each row that answers 1, which is six of the eleven; a new row with that result
  // raises the count.
  EXPECT_EQ(CountText(Delivered(), "Instrument run time obtained from the status string"), 6);
}

// ---- WriteExpRecord ----

TEST_F(OperationsTest, ExperimentRecordHoldsTheLabelAndThePrintedMethod) {
  using Entries = std::vector<std::string>;
  // In the first row the XML line and the empty lines vanish, the carriage returns are cut, and
  // each remaining line becomes two entries, the text and "\n". A line is dropped only when it
  // begins with the XML mark, so "kept <?xml" stays. E_NOTIMPL puts in one fixed sentence, other
  // failures nothing, and the report text is ignored in both.
  const struct {
    const char* name;
    inlet_test::PrintResult print;
    Entries printed;  // between the label's and the closing line breaks
  } cases[] = {
      {"report lines",
       {S_OK, u"<?xml version=\"1.0\"?>\r\nOven 40 C\r\n\r\n\nRamp 10 C/min\n"},
       {"Oven 40 C", "\n", "Ramp 10 C/min", "\n"}},
      {"xml lines in any case", {S_OK, u"<?XML x?>\nkept <?xml\n"}, {"kept <?xml", "\n"}},
      {"empty report", {S_OK, u""}, {}},
      {"not implemented",
       {E_NOTIMPL, u"ignored"},
       {"AutoSampler:G control's PrintMethod is not implemented.\n"}},
      {"other failure", {E_FAIL, u"ignored"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadyGC();
    script_->PrintMethod.Push(c.print);
    CGenericExpRecord record;
    // The answer is 1 for failed prints as well; only the entries differ.
    EXPECT_EQ(gc_->WriteExpRecord(record, dir_.Path("Oven")), 1);
    Entries expected{"G", "\n\n"};
    expected.insert(expected.end(), c.printed.begin(), c.printed.end());
    expected.push_back("\n\n");
    EXPECT_EQ(record.Entries(), expected);
    EXPECT_EQ(script_->LastCall("PrintMethod"), (FakeCall{"PrintMethod", {kMethodText, "", "4"}}));
  }
}

TEST_F(OperationsTest, ExperimentRecordUsesTheInstrumentsExtension) {
  // With this value the path "Ramp", given without an extension, leads to Ramp.gcm. It is set
  // before ReadyGC, so the GC is initialised with it.
  SetValue("MethodExtension", "gcm");
  dir_.Write("Ramp.gcm", "<GCMethod><Ramp/></GCMethod>");
  ReadyGC();
  CGenericExpRecord record;
  EXPECT_EQ(gc_->WriteExpRecord(record, dir_.Path("Ramp")), 1);
  EXPECT_EQ(script_->LastCall("PrintMethod").args.at(0), "<GCMethod><Ramp/></GCMethod>");
}

TEST_F(OperationsTest, ExperimentRecordWithoutMethodOrComponent) {
  ReadyGC();
  CGenericExpRecord missing;
  EXPECT_EQ(gc_->WriteExpRecord(missing, dir_.Path("Nowhere")), 1);
  // A method file that can't be found doesn't stop the print: the component is still called, with
  // an empty method text.
  EXPECT_EQ(script_->LastCall("PrintMethod"), (FakeCall{"PrintMethod", {"", "", "4"}}));

  MakeGC();
  CGenericExpRecord uninitialised;
  // Cleared after MakeGC, because the initialised GC it replaces calls ReleaseExclusive when
  // destroyed, and that call would spoil the check for an empty log.
  script_->ClearLog();
  EXPECT_EQ(gc_->WriteExpRecord(uninitialised, dir_.Path("Oven")), 1);
  EXPECT_EQ(uninitialised.Entries(), (std::vector<std::string>{"G", "\n\n", "\n\n"}));
  EXPECT_TRUE(script_->Calls().empty());
}

// ---- Exclusive control and the component's life ----

TEST_F(OperationsTest, GenericOpRequestsAndReleasesExclusiveControl) {
  ReadyGC();
  EXPECT_EQ(gc_->GenericOp(WM_ZEPHANE_REQUEST_EXCLUSIVE, 5), 1);
  ASSERT_EQ(script_->CountOf("RequestExclusive"), 1u);
  // Checks only that the argument looks like markup, not its wording.
  EXPECT_NE(script_->LastCall("RequestExclusive").args.at(0).find("<"), std::string::npos);
  EXPECT_EQ(gc_->GenericOp(WM_ZEPHANE_RELEASE_EXCLUSIVE, 0), 1);
  EXPECT_EQ(script_->CountOf("ReleaseExclusive"), 1u);
  script_->ClearLog();
  // Codes that do nothing also answer 1, so the call log, and not the result, tells whether a code
  // was acted on.
  EXPECT_EQ(gc_->GenericOp(WM_LC_RUN_NO_INJECT, 0), 1);
  EXPECT_EQ(gc_->GenericOp(0x1234, 0), 1);
  EXPECT_TRUE(script_->Calls().empty()) << "other codes do nothing";
}

TEST_F(OperationsTest, DestructionReleasesExclusiveControlAndTheComponent) {
  ReadyGC();
  gc_.reset();
  // The destructor gives back exclusive control even though this test never requested it, and then
  // no component object is left alive.
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"ReleaseExclusive"}));
  EXPECT_EQ(script_->LiveObjects(), 0);
}

}  // namespace
}  // namespace gc_test
