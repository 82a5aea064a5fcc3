// The acquisition lifecycle: readiness waits, channel selection, trigger modes, raw-channel
// opening and its check, the stop protocol and the refusal of a second data thread.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock/Clock.h"
#include "tests/detector/control/DetectorControlFixture.h"

namespace detector_test {
namespace {

using DetectorAcquisitionTest = DetectorControlTest;

// Initialise is left out on purpose here, so the detector has no component to talk to. The failed
// start leaves its message behind, and the next ReadStatus hands it over and returns 0.
TEST_F(DetectorAcquisitionTest, WithoutAComponentTheStartFails) {
  MakeDetector();
  EXPECT_EQ(detector_->PreStartDataAcquisition(), 0);
  EXPECT_EQ(Poll(0).GetErrorInfo(), "Cannot start thread - no instrument interface");
}

// The fake says "not at method conditions" and "idle" for as long as it is asked, so neither wait
// can end by its condition. Running out of time is not a failure: StartAcquisition still expects
// the start to return 1.
TEST_F(DetectorAcquisitionTest, ReadinessWaitsEndByTheTimer) {
  script_->AtMethodConditions.SetDefault({S_OK, 0});
  script_->GetStatus.SetDefault({S_OK, kStateIdle});
  ReadyDetector();
  const std::int64_t start = platform::Clock::MonotonicMs();
  StartAcquisition({Analog(1, "UV", 10, 1, "AU")});
  const std::int64_t elapsed = platform::Clock::MonotonicMs() - start;
  // Two waits of more than 60 s of clock time each, polling all the while.
  EXPECT_GE(elapsed, 2 * 60000);
  EXPECT_GT(script_->CountOf("AtMethodConditions"), 100u);
  EXPECT_GT(script_->CountOf("GetStatus"), 100u);
  EXPECT_EQ(detector_->ReadBufferReady(), 1);
}

// Push queues a single failing answer ahead of the fake's default, so one call fails per part and
// the rest of the start sees a ready detector. Initialise comes between the parts so that each
// begins from a freshly initialised detector and the message found belongs to its own failure.
TEST_F(DetectorAcquisitionTest, ReadinessWaitFailuresLatch) {
  ReadyDetector();
  script_->AtMethodConditions.Push(E_FAIL);
  EXPECT_EQ(detector_->PreStartDataAcquisition(), 0);
  EXPECT_NE(Poll(0).GetErrorInfo().find("Detector method  AtMethodConditions"), std::string::npos);
  ASSERT_EQ(detector_->Initialise(), 1);
  script_->GetStatus.Push(E_FAIL);
  EXPECT_EQ(detector_->PreStartDataAcquisition(), 0);
  EXPECT_NE(
      Poll(0).GetErrorInfo().find("Detector method  GetStatus (Waiting for ready to trigger)"),
      std::string::npos);
  ASSERT_EQ(detector_->Initialise(), 1);
  script_->EnableRun.Push(E_FAIL);
  EXPECT_EQ(detector_->PreStartDataAcquisition(), 0);
  // The text is matched letter for letter, so it has to change together with the message the
  // detector builds.
  EXPECT_NE(Poll(0).GetErrorInfo().find("Detector method  EnalbeRun"), std::string::npos);
}

// The instrument type must be in the registry before ReadyDetector makes and initialises the
// detector. Analog and spectral channels are treated alike: numbers 4 and 9 become "4,0,0" and
// "9,0,0" in a single call.
TEST_F(DetectorAcquisitionTest, GcSystemSelectsEveryChannel) {
  SetValue("InstrumentType", "GCSYSTEM");
  ReadyDetector();
  StartAcquisition({Analog(4, "A", 10, 1, "AU"), Spectral(9, 1, 190, 400)});
  EXPECT_EQ(script_->LastCall("SelectChannels"), (FakeCall{"SelectChannels", {"4,0,0", "9,0,0"}}));
}

// The fixture registers the instrument as "UV", which is enough to skip the selection.
TEST_F(DetectorAcquisitionTest, OtherKindsSelectNothing) {
  ReadyDetector();
  StartAcquisition({Analog(4, "A", 10, 1, "AU")});
  EXPECT_EQ(script_->CountOf("SelectChannels"), 0u);
}

// With the contact-closure setting at 1, EnableRun gets "1" as its first argument, where a
// software trigger gives "0". The inlet status is then moved to 1, the value that makes a software
// trigger thread call TriggerMethod, to show that nobody is listening.
TEST_F(DetectorAcquisitionTest, WireTriggerMakesNoTriggerThread) {
  SetSetting("DetectorTriggeredByContactClosure", 1);
  ReadyDetector();
  StartAcquisition({Analog(1, "UV", 10, 1, "AU")});
  EXPECT_EQ(script_->LastCall("EnableRun"), (FakeCall{"EnableRun", {"1", "0"}}));
  platform::QLStatusSetInt(kInletScanStatus, 1);
  EXPECT_EQ(detector_->TerminateDataAcquisition(), 1);
  EXPECT_EQ(script_->CountOf("TriggerMethod"), 0u);
  EXPECT_EQ(script_->CountOf("Stop"), 0u);
  const auto entries = Delivered();
  EXPECT_TRUE(HasText(entries, "Setting to trigger by wire."));
  EXPECT_FALSE(HasText(entries, "Software trigger thread started"));
  EXPECT_FALSE(HasText(entries, "Trigger thread started."));
}

// One value the inlet scan status moves to, and the component call that must follow from it.
struct TriggerCase {
  const char* name;
  int status;
  const char* op;
};

class DetectorSoftwareTrigger : public DetectorControlTest,
                                public ::testing::WithParamInterface<TriggerCase> {};

// The fixture sets the status to 2, which the trigger thread takes as still waiting, so no call
// may be made before the test changes it. After that, 1 and 3 trigger the method, while 0 and 5
// stop the detector.
TEST_P(DetectorSoftwareTrigger, ActsOnceWhenTheInletStopsWaiting) {
  const TriggerCase& c = GetParam();
  ReadyDetector();
  StartAcquisition({Analog(1, "UV", 10, 1, "AU")});
  EXPECT_EQ(script_->LastCall("EnableRun"), (FakeCall{"EnableRun", {"0", "0"}}));
  EXPECT_EQ(script_->CountOf(c.op), 0u);
  platform::QLStatusSetInt(kInletScanStatus, c.status);
  ASSERT_TRUE(script_->WaitForCount(c.op, 1));
  // The two counts are added so that a second call of either kind fails the test, not just a
  // repeat of the expected one.
  EXPECT_EQ(script_->CountOf("TriggerMethod") + script_->CountOf("Stop"), 1u);
  const auto entries = Delivered();
  EXPECT_TRUE(HasText(
      entries, "Finished waiting for inlet scan status is " + std::to_string(c.status) + "."));
}

INSTANTIATE_TEST_SUITE_P(Status, DetectorSoftwareTrigger,
                         ::testing::Values(TriggerCase{"One", 1, "TriggerMethod"},
                                           TriggerCase{"Three", 3, "TriggerMethod"},
                                           TriggerCase{"Zero", 0, "Stop"},
                                           TriggerCase{"Five", 5, "Stop"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The order matters: acquisition ends while the status is still 2, and the status moves to 1
// afterwards. A trigger thread that outlived the acquisition would then call TriggerMethod.
// Delivered destroys the detector before the counts are checked, so a late call would be seen.
TEST_F(DetectorAcquisitionTest, TriggerThreadStillWaitingAtTheEndLeavesTheDetectorAlone) {
  ReadyDetector();
  StartAcquisition({Analog(1, "UV", 10, 1, "AU")});
  EXPECT_EQ(detector_->TerminateDataAcquisition(), 1);
  platform::QLStatusSetInt(kInletScanStatus, 1);
  const auto entries = Delivered();
  EXPECT_TRUE(HasText(entries, "Thread finished."));
  EXPECT_EQ(script_->CountOf("TriggerMethod"), 0u);
  EXPECT_EQ(script_->CountOf("Stop"), 0u);
}

TEST_F(DetectorAcquisitionTest, OpensOneRawChannelOrFunctionPerChannel) {
  AcquireSample();
  ReadyDetector();
  StartAcquisition({Analog(4, "UV 254", 10, 2, "AU"), Analog(5, "Ref", 10, 2, "mAU"),
                    Analog(6, "Fl", 10, 4, "LSU"), Analog(7, "Zero", 10, 0, "AU"),
                    Spectral(9, 1, 190.9f, 400.7f)});
  const auto opens = RawOps(Kind::kOpenChannels);
  ASSERT_EQ(opens.size(), 4u);
  EXPECT_EQ(opens[0].fileName, "run1.raw");
  EXPECT_EQ(opens[0].handleKind, platform::RawHandleKind::kAnalog);
  EXPECT_EQ(opens[0].handleArgument, 1);
  // The third value is the scale, 1 divided by the full scale: 1 / 2 = 0.5 for this AU channel and
  // 1 / 4 = 0.25 for the LSU one below. The mAU channel keeps 1.0 although its full scale is 2,
  // and a full scale of 0 also gives 1.0 instead of a division by zero. The last value is 1 for
  // the AU channels and 0 for the others.
  EXPECT_EQ(opens[0].channels,
            (std::vector<platform::RawChannelInfo>{{" (2) UV 254", "AU", 0.5f, 3, 0, 1}}));
  EXPECT_EQ(opens[1].channels,
            (std::vector<platform::RawChannelInfo>{{" (2) Ref", "mAU", 1.0f, 3, 0, 0}}));
  EXPECT_EQ(opens[2].channels,
            (std::vector<platform::RawChannelInfo>{{" (2) Fl", "LSU", 0.25f, 3, 0, 0}}));
  EXPECT_EQ(opens[3].channels,
            (std::vector<platform::RawChannelInfo>{{" (2) Zero", "AU", 1.0f, 3, 0, 1}}));
  const auto functions = RawOps(Kind::kOpenFunction);
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(functions[0].fileName, "run1.raw");
  // The range is cut to whole numbers, not rounded: 190.9 becomes 190 and 400.7 becomes 400.
  EXPECT_EQ(functions[0].range1, 190);
  EXPECT_EQ(functions[0].range2, 400);
}

// Type 2 is neither analog nor spectral. Such a channel is passed over without failing the start,
// and the analog channel after it still gets its handle.
TEST_F(DetectorAcquisitionTest, ChannelsOfOtherTypesGetNoHandle) {
  AcquireSample();
  ReadyDetector();
  ChannelDescription other = Analog(8, "Other", 10, 1, "AU");
  other.type = 2;
  StartAcquisition({other, Analog(4, "UV", 10, 1, "AU")});
  EXPECT_EQ(RawOps(Kind::kOpenChannels).size(), 1u);
}

// The first half has a manager but no sample. The second has a sample but no manager, which is why
// it calls MakeDetector and Initialise itself: ReadyDetector would hand the manager over.
TEST_F(DetectorAcquisitionTest, NoSampleOrNoManagerOpensNothingYetTheThreadRuns) {
  ReadyDetector();
  StartAcquisition({Analog(4, "UV", 10, 1, "AU")});
  EXPECT_TRUE(RawOps(Kind::kOpenChannels).empty());
  EXPECT_TRUE(script_->WaitForCount("GetData", 2));

  detector_.reset();
  AcquireSample();
  MakeDetector();
  ASSERT_EQ(detector_->Initialise(), 1);
  // Clears the calls of the first half, which would otherwise satisfy the wait for two GetData
  // calls below.
  script_->ClearLog();
  StartAcquisition({Analog(4, "UV", 10, 1, "AU")});
  EXPECT_TRUE(script_->WaitForCount("GetData", 2));
  EXPECT_TRUE(RawOps(Kind::kOpenChannels).empty());
}

// One failed raw-data operation refuses the whole start, and the data thread does not get as far
// as asking for data. The steps are written out because StartAcquisition asserts that the start
// succeeds.
TEST_F(DetectorAcquisitionTest, AChannelThatDoesNotOpenFailsTheStart) {
  AcquireSample();
  ReadyDetector();
  store_->FailOperation(2);
  script_->GetChannels.SetDefault(
      {S_OK, {Analog(4, "A", 10, 1, "AU"), Analog(5, "B", 10, 1, "AU")}});
  ASSERT_EQ(detector_->LoadMethod(MethodName()), 1);
  EXPECT_EQ(detector_->PreStartDataAcquisition(), 0);
  EXPECT_NE(Poll(0).GetErrorInfo().find("Failed to open raw data files, PreStartDataAcquisition"),
            std::string::npos);
  EXPECT_EQ(script_->CountOf("GetData"), 0u);
}

TEST_F(DetectorAcquisitionTest, TerminateStopsTheThreadAndMayBeRepeated) {
  AcquireSample();
  ReadyDetector();
  StartAcquisition({Analog(4, "UV", 10, 1, "AU")});
  ASSERT_TRUE(script_->WaitForCount("GetData", 1));
  {
    // Long enough in real time for an instrumented thread's last pass to end within the wait.
    platform::ScopedClockSpeed slowClock(10.0);
    EXPECT_EQ(detector_->TerminateDataAcquisition(), 1);
  }
  EXPECT_EQ(detector_->ReadBufferReady(), 0);
  const std::size_t calls = script_->CountOf("GetData");
  EXPECT_EQ(detector_->TerminateDataAcquisition(), 1);
  EXPECT_EQ(detector_->ResetDataAcquisition(), 1);
  EXPECT_EQ(script_->CountOf("GetData"), calls);
  // One handle was opened, so one close is expected however often the acquisition is ended.
  // ReleaseExclusive, in contrast, is called again each time: two terminations and one reset make
  // three.
  EXPECT_EQ(RawOps(Kind::kClose).size(), 1u);
  EXPECT_EQ(script_->CountOf("ReleaseExclusive"), 3u);
}

// A missing packet counts as an error just when a sample is being acquired; without a sample the
// end reports success although nothing arrived.
struct EndCase {
  const char* name;
  bool acquiring;
  bool data;
  int result;
};

class DetectorEndOfAcquisition : public DetectorControlTest,
                                 public ::testing::WithParamInterface<EndCase> {};

TEST_P(DetectorEndOfAcquisition, SaysWhetherDataArrived) {
  const EndCase& c = GetParam();
  if (c.acquiring) AcquireSample();
  ReadyDetector();
  // A header alone is enough to count as data. It is queued before the start so that the thread's
  // first read finds it.
  if (c.data) script_->GetData.Push({S_OK, AnalogHeader()});
  StartAcquisition({Analog(4, "UV", 10, 1, "AU")});
  WaitForPackets(1);
  EXPECT_EQ(detector_->EndDataAcquisition(), c.result);
  if (c.result == 0) {
    EXPECT_EQ(Poll(0).GetErrorInfo(), "No data was acquired on detector.");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DetectorEndOfAcquisition,
                         ::testing::Values(EndCase{"NoData", true, false, 0},
                                           EndCase{"Data", true, true, 1},
                                           EndCase{"NoSample", false, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pass that outlasts the 5 s wait: a full packet of 83,333 scans, each resampled onto a grid of
// 32 points and queued on its own, while the clock runs so fast that 5 s take 50 us.
TEST_F(DetectorAcquisitionTest, ASecondStartIsRefusedWhileTheOldDataThreadRuns) {
  ReadyDetector();
  platform::ScopedClockSpeed fastClock(100000.0);
  // Two points at z 0 and 31 give a grid of 0 to 31, which is 32 values. A scan takes 12 bytes, a
  // time and two floats, so 1,000,000 / 12 = 83,333 scans fill a packet.
  script_->GetData.Push({S_OK, SpectralHeader(2, 0, 0, {0.0f, 31.0f})});
  // Full packets of small scans keep the thread busy: its last pass reads them all.
  std::vector<std::pair<float, std::vector<float>>> scans(1000000 / 12, {0.1f, {1, 2}});
  for (int packet = 0; packet < 40; ++packet) script_->GetData.Push({S_OK, Scans(scans)});
  StartAcquisition({Spectral(9, 1, 0, 1)});
  // The first call takes the header and the second a full packet, so the thread has heavy work
  // ahead of it when it is told to stop.
  ASSERT_TRUE(script_->WaitForCount("GetData", 2));

  // Terminating returns 1 even though the thread has outlasted the wait; it is the next start that
  // refuses.
  EXPECT_EQ(detector_->TerminateDataAcquisition(), 1);
  EXPECT_EQ(detector_->PreStartDataAcquisition(), 0);
  const std::string refusal = Poll(0).GetErrorInfo();
  EXPECT_EQ(refusal,
            "Cannot start acquisition - the data thread of the previous acquisition has not ended");

  // Once the old thread has ended the next start goes ahead.
  const auto deadline = std::chrono::steady_clock::now() + inlet_test::kPatience;
  // The deadline uses the real steady clock because the platform clock is running 100,000 times
  // too fast. Each round terminates again, which gives the old thread another short wait, and then
  // tries to start.
  int started = 0;
  while (!started && std::chrono::steady_clock::now() < deadline) {
    detector_->TerminateDataAcquisition();
    started = detector_->PreStartDataAcquisition();
  }
  EXPECT_EQ(started, 1);
  const auto entries = Delivered();
  // At least one, not exactly one: the terminations in the loop may time out as well.
  EXPECT_GE(CountContaining(entries, "Data thead failed to stop after 5000ms."), 1);
}

}  // namespace
}  // namespace detector_test
