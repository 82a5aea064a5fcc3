// Method load, start, stop, finish and the experiment record.

#include <gtest/gtest.h>

#include <string>

#include "platform/host/GenericExpRecord.h"
#include "tests/detector/control/DetectorControlFixture.h"

namespace detector_test {
namespace {

using DetectorMethodTest = DetectorControlTest;

TEST_F(DetectorMethodTest, LoadSendsTheMethodAndAsksForItsChannels) {
  ReadyDetector();
  // The channel reply must be queued before the load, because LoadMethod asks for the channels
  // within the same call, straight after SetupMethod.
  script_->GetChannels.Push({S_OK, {Analog(4, "UV 254", 10, 1, "AU")}});
  ASSERT_EQ(detector_->LoadMethod(MethodName(), ""), 1);
  // The whole operation list is compared, so an extra call to the component or a swapped order
  // fails here.
  EXPECT_EQ(script_->Ops(), (std::vector<std::string>{"SetupMethod", "GetChannels"}));
  EXPECT_EQ(script_->LastCall("SetupMethod"),
            (FakeCall{"SetupMethod", {kMethodText, "1", "0", ""}}));
  EXPECT_EQ(script_->LastCall("GetChannels"),
            (FakeCall{"GetChannels", {std::string(inlet_test::kNullArg)}}));
}

// A failure of GetChannels does not undo the load: it still returns 1, and the next poll shows
// error 0, so nothing was latched. A failing SetupMethod is treated differently in the next test.
TEST_F(DetectorMethodTest, FailingGetChannelsIsOnlyLogged) {
  ReadyDetector();
  script_->GetChannels.Push(E_FAIL);
  EXPECT_EQ(detector_->LoadMethod(MethodName()), 1);
  EXPECT_EQ(Poll().GetError(), 0);
}

TEST_F(DetectorMethodTest, FailingSetupLatchesAndSkipsTheChannels) {
  ReadyDetector();
  script_->SetupMethod.Push(E_FAIL);
  EXPECT_EQ(detector_->LoadMethod(MethodName()), 0);
  EXPECT_EQ(script_->CountOf("GetChannels"), 0u);
  EXPECT_NE(Poll(0).GetErrorInfo().find("Detector method  SetupMethod"), std::string::npos);
}

// Without a run flag the HPLC method's run time is taken: a missing HPLC file is a file problem,
// shown to the user, and the load fails before SetupMethod. With flag 74 or 75 the name goes to
// operations that take nothing over.
struct HplcCase {
  const char* name;
  // Zero stands for no run flag, and the test then sets none.
  int flag;
  // The expected return value of LoadMethod. It also decides the expected counts: 1 means one
  // SetupMethod and no report, 0 means no SetupMethod and one report.
  int result;
};

class DetectorHplcImport : public DetectorControlTest,
                           public ::testing::WithParamInterface<HplcCase> {};

TEST_P(DetectorHplcImport, ChoosesTheOperationByTheRunFlags) {
  const HplcCase& c = GetParam();
  if (c.flag != 0) platform::QLStatusSetInt(c.flag, 1);
  ReadyDetector();
  // Nothing creates this file, so a load that tries to read it has to fail.
  const std::string missing = dir_.Path("missing.hplc");
  EXPECT_EQ(detector_->LoadMethod(MethodName(), missing), c.result);
  EXPECT_EQ(script_->CountOf("SetupMethod"), c.result == 1 ? 1u : 0u);
  EXPECT_EQ(Reports().size(), c.result == 1 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Flags, DetectorHplcImport,
                         ::testing::Values(HplcCase{"NoFlag", 0, 0}, HplcCase{"Flag74", 74, 1},
                                           HplcCase{"Flag75", 75, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetectorMethodTest, StartTriggersAndReportsAFailure) {
  ReadyDetector();
  EXPECT_EQ(detector_->StartMethod(), 1);
  EXPECT_EQ(script_->CountOf("TriggerMethod"), 1u);
  script_->TriggerMethod.Push(E_FAIL);
  EXPECT_EQ(detector_->StartMethod(), 0);
  script_->TriggerMethod.Push(E_FAIL);
  // With "Uv" the start returns 1 although a failure is queued, while the call without an argument
  // returned 0. A caller can't rely on the return value alone; the error text of the next poll
  // tells of the trigger failure.
  EXPECT_EQ(detector_->StartMethod("Uv"), 1);
  EXPECT_NE(Poll(0).GetErrorInfo().find("Detector method  Trigger Method"), std::string::npos);
}

TEST_F(DetectorMethodTest, StopStopsReleasesAndEndsAcquisition) {
  ReadyDetector();
  EXPECT_EQ(detector_->StopMethod(), 1);
  const auto ops = script_->Ops();
  // Guards the two index reads below. Only the first two operations are fixed by position; others
  // may follow them.
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[0], "Stop");
  EXPECT_EQ(ops[1], "ReleaseExclusive");
  EXPECT_EQ(script_->LastCall("Stop"), (FakeCall{"Stop", {"0"}}));

  // Without clearing the log, the release from the successful stop would still be counted below.
  // When Stop fails, StopMethod returns 0 and exclusive control is not released.
  script_->ClearLog();
  script_->Stop.Push(E_FAIL);
  EXPECT_EQ(detector_->StopMethod(), 0);
  EXPECT_EQ(script_->CountOf("ReleaseExclusive"), 0u);
}

TEST_F(DetectorMethodTest, FinishWithoutDataFailsYetStops) {
  AcquireSample();
  ReadyDetector();
  StartAcquisition({Analog(1, "UV", 10, 1, "AU")});
  // The sample is there but no data came in, so the finish returns 0. Stop is still sent once, so
  // the failure does not leave the component running.
  EXPECT_EQ(detector_->FinishMethod(), 0);
  EXPECT_EQ(script_->CountOf("Stop"), 1u);
  EXPECT_EQ(Poll(0).GetErrorInfo(), "No data was acquired on detector.");
}

// The same steps as the test above but without AcquireSample: missing data is then no error and
// the finish returns 1.
TEST_F(DetectorMethodTest, FinishWithoutASampleBehavesAsStop) {
  ReadyDetector();
  StartAcquisition({Analog(1, "UV", 10, 1, "AU")});
  EXPECT_EQ(detector_->FinishMethod(), 1);
  EXPECT_EQ(script_->CountOf("Stop"), 1u);
}

TEST_F(DetectorMethodTest, ExperimentRecordPrintsTheReportLines) {
  ReadyDetector();
  script_->PrintMethod.Push(
      {S_OK, u"<?xml version=\"1.0\"?>\r\nWavelength 254 nm\r\n\r\nBandwidth 4 nm\n"});
  CGenericExpRecord record;
  EXPECT_EQ(detector_->WriteExpRecord(record, MethodName()), 1);
  // Traced from the reply: the XML declaration and the blank line are dropped, and "\r\n" becomes
  // "\n". The two remaining lines stand between the heading "UV1" with its blank line and two
  // closing line ends.
  EXPECT_EQ(record.Text(), "UV1\n\nWavelength 254 nm\nBandwidth 4 nm\n\n\n");
  EXPECT_EQ(script_->LastCall("PrintMethod"), (FakeCall{"PrintMethod", {kMethodText, "", "4"}}));
}

TEST_F(DetectorMethodTest, ExperimentRecordSaysWhenPrintingIsNotImplemented) {
  ReadyDetector();
  script_->PrintMethod.Push(E_NOTIMPL);
  CGenericExpRecord record;
  // Neither printing failure fails the record: both calls return 1. E_NOTIMPL puts a sentence
  // between the heading and the closing line ends, while E_FAIL leaves that place empty.
  EXPECT_EQ(detector_->WriteExpRecord(record, MethodName()), 1);
  EXPECT_EQ(record.Text(), "UV1\n\nUV1control's PrintMethod is not implemented\n\n");
  script_->PrintMethod.Push(E_FAIL);
  record.Clear();
  EXPECT_EQ(detector_->WriteExpRecord(record, MethodName()), 1);
  EXPECT_EQ(record.Text(), "UV1\n\n\n\n");
}

}  // namespace
}  // namespace detector_test
