// The detector control's destruction order and its closing of raw handles it is given.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rawdata/RawCommands.h"
#include "rawdata/RawHandles.h"
#include "tests/detector/control/DetectorControlFixture.h"

namespace detector_test {
namespace {

using DetectorLifecycleTest = DetectorControlTest;

// Exclusive control goes back first, then the interfaces, and only then is the acquisition
// reset: its clean-up finds no interface left to give exclusive control back a second time.
TEST_F(DetectorLifecycleTest, DestructionReleasesThenResetsTheAcquisition) {
  SetSetting("DetectorTriggeredByContactClosure", 1);
  AcquireSample();
  ReadyDetector();
  StartAcquisition({Analog(4, "UV", 10, 1, "mAU")});
  script_->ClearLog();
  const auto entries = Delivered();
  EXPECT_EQ(script_->CountOf("ReleaseExclusive"), 1u);
  EXPECT_EQ(script_->LiveObjects(), 0);

  std::vector<std::string> order;
  bool closed = false;
  for (const auto& entry : entries) {
    for (const char* text :
         {"ReleaseExclusive() HVR method called", "Called TerminateDataAcquisition\n",
          "Called ResetDataAcquisition\n"}) {
      if (entry.text == text) order.push_back(text);
    }
    closed = closed || entry.text == "Closing handles.";
  }
  EXPECT_EQ(order, (std::vector<std::string>{"ReleaseExclusive() HVR method called",
                                             "Called TerminateDataAcquisition\n",
                                             "Called ResetDataAcquisition\n"}));
  // The data thread, joined at the latest by the destruction, closed its channel.
  EXPECT_TRUE(closed);
  const auto closes = RawOps(Kind::kClose);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].flag, 1);
}

class DetectorCloseRawHandles : public DetectorControlTest {
 protected:
  // Opens an analog channel and a spectral function in run1.raw through the manager.
  void OpenBoth() {
    const std::vector<std::string> names = {"UV"};
    CommonRawCommand::CRawCommandViewParamData view;
    view.units = "mAU";
    CommonRawCommand::RawCommandOpenChannelData channel;
    channel.handle = &analog_;
    channel.fileName = "run1.raw";
    channel.channelNames = &names;
    channel.channelCount = 1;
    ASSERT_EQ(manager_.AddOpenChannelCommand(channel, &view), 1);
    CommonRawCommand::RawCommandOpenData function;
    function.handle = &spectral_;
    function.fileName = "run1.raw";
    function.range1 = 190;
    function.range2 = 400;
    ASSERT_EQ(manager_.AddOpenCommand(function), 1);
    ASSERT_EQ(RawOps(Kind::kOpenChannels).size(), 1u);
  }

  CRawHandleAnalog analog_{1};
  CRawHandle spectral_;
};

TEST_F(DetectorCloseRawHandles, ClosesEveryHandleGivenWithFlagZero) {
  ReadyDetector();
  OpenBoth();
  CRawHandleBase* handles[] = {&analog_, nullptr, &spectral_};
  detector_->CloseRawHandles(handles, 3);
  const auto closes = RawOps(Kind::kClose);
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0].handle, analog_.Id());
  EXPECT_EQ(closes[1].handle, spectral_.Id());
  for (const auto& close : closes) EXPECT_EQ(close.flag, 0);
}

TEST_F(DetectorCloseRawHandles, WithoutAManagerNothingIsClosed) {
  MakeDetector();
  ASSERT_EQ(detector_->Initialise(), 1);
  OpenBoth();
  CRawHandleBase* handles[] = {&analog_, &spectral_};
  detector_->CloseRawHandles(handles, 2);
  EXPECT_TRUE(RawOps(Kind::kClose).empty());
  // The handles are the test's: it closes them itself.
  detector_->InitialiseRawDataManager(&manager_);
  detector_->CloseRawHandles(handles, 2);
  EXPECT_EQ(RawOps(Kind::kClose).size(), 2u);
}

}  // namespace
}  // namespace detector_test
