// The data thread against the fake component: header packets, analog and spectral packets,
// scaling, z values, resampling, scan counts, closing, and the faults it must survive.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/detector/control/DetectorControlFixture.h"

namespace detector_test {
namespace {

class DetectorDataThreadTest : public DetectorControlTest {
 protected:
  DetectorDataThreadTest() { AcquireSample(); }

  // Runs an acquisition over `channels` with `packets` queued in call order (one pass asks the
  // channels in list order), then ends it.
  void Acquire(std::vector<ChannelDescription> channels,
               const std::vector<std::vector<BYTE>>& packets) {
    ReadyDetector();
    for (const auto& packet : packets) script_->GetData.Push({S_OK, packet});
    StartAcquisition(channels);
    WaitForPackets(channels.size());
    scanFigure_ = PollState(kStateRunning).GetDadScan();
    Terminate();
  }

  // The stop waits 5 clock seconds for the data thread's last pass: at the fixture's speed a
  // loaded machine may need longer, so the wait is made at real speed.
  void Terminate() {
    platform::ScopedClockSpeed realSpeed(1.0);
    EXPECT_EQ(detector_->TerminateDataAcquisition(), 1);
  }

  struct Point {
    float time;
    float value;
  };
  // Joins the points of successive writes in the order they were made. The argument picks a
  // channel by its place among the opened raw channels, with spectral functions not counted; a
  // negative one takes the writes of all handles.
  std::vector<Point> Points(int channelOp = 0) {
    std::vector<Point> points;
    const auto writes = RawOps(Kind::kWriteChannelPoints);
    for (std::size_t w = 0; w < writes.size(); ++w) {
      if (channelOp >= 0 && writes[w].handle != OpenedHandle(channelOp)) continue;
      EXPECT_EQ(writes[w].channel, 1);
      for (std::size_t i = 0; i < writes[w].x.size(); ++i)
        points.push_back({writes[w].x[i], writes[w].y[i]});
    }
    return points;
  }
  // An index beyond the last opened channel gives 0, so a missing channel shows up as a wrong
  // number of points and not as a read past the end.
  platform::RawHandleId OpenedHandle(int index) {
    const auto opens = RawOps(Kind::kOpenChannels);
    return static_cast<std::size_t>(index) < opens.size() ? opens[index].handle : 0;
  }

  int scanFigure_ = 0;
};

// At a rate of 10, point i lies at i / (10 * 60). The second packet's first point is number 100
// and must land at 100 / 600, about 0.167; a count restarted for each packet would put it back at
// 0. The two packets stay two writes, and the scan figure is the 150 points together.
TEST_F(DetectorDataThreadTest, AnalogTimesContinueAcrossPackets) {
  std::vector<float> first(100), second(50);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<float>(i);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = static_cast<float>(100 + i);
  Acquire({Analog(4, "UV", 10, 1, "mAU")}, {AnalogHeader(), Floats(first), Floats(second)});
  const std::vector<Point> points = Points();
  ASSERT_EQ(points.size(), 150u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_FLOAT_EQ(points[i].time, static_cast<float>(i) / 600.0f) << i;
    EXPECT_EQ(points[i].value, static_cast<float>(i));
  }
  EXPECT_EQ(RawOps(Kind::kWriteChannelPoints).size(), 2u);
  EXPECT_EQ(scanFigure_, 150);
  EXPECT_EQ(script_->LastCall("GetData").args, (std::vector<std::string>{"4", "1000000"}));
}

// Three floats and one byte make 13 bytes; 13 / 4 leaves three points and the odd byte is dropped.
TEST_F(DetectorDataThreadTest, TrailingBytesOfAnAnalogPacketAreNoPoint) {
  std::vector<BYTE> packet = Floats({1, 2, 3});
  packet.push_back(0x7f);
  Acquire({Analog(4, "UV", 10, 1, "mAU")}, {AnalogHeader(), packet});
  EXPECT_EQ(Points().size(), 3u);
}

// The factor is what a raw value must be multiplied by to give the value written.
struct ScaleCase {
  const char* name;
  const char* units;
  float fullScale;
  float factor;
};

class DetectorAnalogScale : public DetectorDataThreadTest,
                            public ::testing::WithParamInterface<ScaleCase> {};

// With AU and a full scale of 2 the raw values 1 and 3 are written as 0.5 and 1.5. Values in mAU
// pass unchanged whatever the full scale, and a full scale of 0 counts as 1, so there is no
// division by zero.
TEST_P(DetectorAnalogScale, DividesByTheFullScaleForAbsorbanceAndLuminescence) {
  const ScaleCase& c = GetParam();
  Acquire({Analog(4, "UV", 10, c.fullScale, c.units)}, {AnalogHeader(), Floats({1, 3})});
  const std::vector<Point> points = Points();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_FLOAT_EQ(points[0].value, 1 * c.factor);
  EXPECT_FLOAT_EQ(points[1].value, 3 * c.factor);
}

INSTANTIATE_TEST_SUITE_P(Units, DetectorAnalogScale,
                         ::testing::Values(ScaleCase{"AU", "AU", 2, 0.5f},
                                           ScaleCase{"LSU", "LSU", 4, 0.25f},
                                           ScaleCase{"mAU", "mAU", 2, 1},
                                           ScaleCase{"AUFullScaleZero", "AU", 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The header carries no z values, so they are computed as start plus index times step: 190, 192,
// 194. Resampling is switched off to let the scan through point for point, and the full scale of 2
// halves the values 2, 4, 6.
TEST_F(DetectorDataThreadTest, ImpliedZValuesStepFromTheStart) {
  SetSettingText("InterpolateResPlugIn", "0");
  Acquire({Spectral(9, 2, 190, 194)}, {SpectralHeader(3, 190, 2), Scans({{0.5f, {2, 4, 6}}})});
  const auto scans = RawOps(Kind::kWriteScan);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0].x, (std::vector<float>{190, 192, 194}));
  EXPECT_EQ(scans[0].y, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(scans[0].scanTime, 0.5f);
  EXPECT_EQ(scans[0].flag, 1);
}

// Start and step are both 0 here; if the flag for actual values were ignored, every z would come
// out as 0.
TEST_F(DetectorDataThreadTest, ActualZValuesComeFromTheHeader) {
  SetSettingText("InterpolateResPlugIn", "0");
  Acquire({Spectral(9, 1, 190, 300)},
          {SpectralHeader(3, 0, 0, {200.5f, 210.25f, 300}), Scans({{0.5f, {1, 2, 3}}})});
  const auto scans = RawOps(Kind::kWriteScan);
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0].x, (std::vector<float>{200.5f, 210.25f, 300}));
}

// The first pass reads two headers and the second gives three scans to each channel. In the third,
// channel 9 gets an empty packet and channel 10 three more scans. That writes 3 + 6 = 9 scans, but
// the figure stays at 3 because the second channel does not add to it.
TEST_F(DetectorDataThreadTest, ThreeWholeScansCountOnlyForTheFirstChannel) {
  SetSettingText("InterpolateResPlugIn", "0");
  const auto three = Scans({{0.1f, {1, 2}}, {0.2f, {3, 4}}, {0.3f, {5, 6}}});
  Acquire({Spectral(9, 1, 190, 192), Spectral(10, 1, 190, 192)},
          {SpectralHeader(2, 190, 2), SpectralHeader(2, 190, 2), three, three, {}, three});
  const auto scans = RawOps(Kind::kWriteScan);
  ASSERT_EQ(scans.size(), 9u);
  EXPECT_EQ(scans[0].scanTime, 0.1f);
  EXPECT_EQ(scans[2].scanTime, 0.3f);
  EXPECT_EQ(scans[2].y, (std::vector<float>{5, 6}));
  EXPECT_EQ(scanFigure_, 3);
}

// Five points shared by two samples give 5 / 2 = 2, the fraction being dropped.
TEST_F(DetectorDataThreadTest, ScanFigureIsSharedBySimultaneousSamples) {
  SetSimultaneousSamples(2);
  Acquire({Analog(4, "UV", 10, 1, "mAU")}, {AnalogHeader(), Floats({1, 2, 3, 4, 5})});
  EXPECT_EQ(scanFigure_, 2);
}

// A count of zero must not be divided by: the figure becomes 0 and the points are still written.
TEST_F(DetectorDataThreadTest, NoSimultaneousSamplesGivesAScanFigureOfZero) {
  SetSimultaneousSamples(0);
  Acquire({Analog(4, "UV", 10, 1, "mAU")}, {AnalogHeader(), Floats({1, 2, 3, 4, 5})});
  EXPECT_EQ(scanFigure_, 0);
  EXPECT_EQ(Points().size(), 5u);
}

struct InterpolationCase {
  const char* name;
  const char* setting;  // null: absent
  bool resampled;
};

class DetectorInterpolation : public DetectorDataThreadTest,
                              public ::testing::WithParamInterface<InterpolationCase> {};

// The grid takes the whole numbers inside the measured range, so 190.5 to 194.5 becomes 191 to
// 194. At 191 the value lies a quarter of the way from 2 to 4, which is 2.5, and at 194 three
// quarters of the way from 4 to 6, which is 5.5. The full scale of 2 then gives 1.25 and 2.75.
TEST_P(DetectorInterpolation, ResamplesOntoAStepOfOneUnlessSwitchedOff) {
  const InterpolationCase& c = GetParam();
  if (c.setting) SetSettingText("InterpolateResPlugIn", c.setting);
  Acquire({Spectral(9, 2, 190, 194)}, {SpectralHeader(3, 190.5f, 2), Scans({{0.5f, {2, 4, 6}}})});
  const auto scans = RawOps(Kind::kWriteScan);
  ASSERT_EQ(scans.size(), 1u);
  if (c.resampled) {
    // z 190.5, 192.5, 194.5 onto 191 .. 194; values halved after resampling.
    EXPECT_EQ(scans[0].x, (std::vector<float>{191, 192, 193, 194}));
    ASSERT_EQ(scans[0].y.size(), 4u);
    EXPECT_NEAR(scans[0].y[0], 1.25f, 1e-5f);
    EXPECT_NEAR(scans[0].y[3], 2.75f, 1e-5f);
  } else {
    EXPECT_EQ(scans[0].x, (std::vector<float>{190.5f, 192.5f, 194.5f}));
    EXPECT_EQ(scans[0].y, (std::vector<float>{1, 2, 3}));
  }
}

// An absent setting means on. Zero and negative numbers both switch resampling off.
INSTANTIATE_TEST_SUITE_P(Settings, DetectorInterpolation,
                         ::testing::Values(InterpolationCase{"Absent", nullptr, true},
                                           InterpolationCase{"Zero", "0", false},
                                           InterpolationCase{"One", "1", true},
                                           InterpolationCase{"Negative", "-1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Resampling two points a million apart would write a million values for each scan of 12 bytes.
TEST_F(DetectorDataThreadTest, AGridFarWiderThanTheScanIsNotMade) {
  // The scans are written with their own two points, still divided by the full scale of 2. The
  // message appears once for the two scans, so a long run does not fill the log.
  Acquire({Spectral(9, 2, 0, 1000000)},
          {SpectralHeader(2, 0, 1000000), Scans({{0.5f, {2, 4}}, {0.6f, {6, 8}}})});
  const auto scans = RawOps(Kind::kWriteScan);
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].x, (std::vector<float>{0, 1000000}));
  EXPECT_EQ(scans[0].y, (std::vector<float>{1, 2}));
  EXPECT_EQ(scans[1].y, (std::vector<float>{3, 4}));
  EXPECT_EQ(CountContaining(Delivered(), "are too few to resample"), 1);
}

// Sample number 0 takes back what the fixture's constructor set up, so no raw handle is opened.
// Packets are still read and counted: the figure is the three points of the first channel, while
// the store sees no operation at all.
TEST_F(DetectorDataThreadTest, WithoutASampleNothingIsQueuedButPacketsAreCounted) {
  platform::host::SetAcquisitionSampleNumber(0);
  Acquire({Analog(4, "UV", 10, 1, "mAU"), Spectral(9, 1, 190, 192)},
          {AnalogHeader(), SpectralHeader(2, 190, 2), Floats({1, 2, 3}), Scans({{0, {1, 2}}})});
  EXPECT_EQ(scanFigure_, 3);
  EXPECT_EQ(store_->Count(), 0u);
  EXPECT_TRUE(HasText(Delivered(), "No data acquired, so no handles to close."));
}

// No packets are queued, which shows that handles are opened at the start and closed at the end
// even if no data came. The closes follow the channel order: the analog channel first, then the
// spectral function.
TEST_F(DetectorDataThreadTest, EveryHandleIsClosedOnceWithFlagOne) {
  Acquire({Analog(4, "UV", 10, 1, "mAU"), Spectral(9, 1, 190, 192)}, {});
  const auto closes = RawOps(Kind::kClose);
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0].flag, 1);
  EXPECT_EQ(closes[1].flag, 1);
  EXPECT_EQ(closes[0].handle, OpenedHandle(0));
  EXPECT_EQ(closes[1].handle, RawOps(Kind::kOpenFunction).at(0).handle);
}

TEST_F(DetectorDataThreadTest, AFailingGetDataSkipsTheChannelForThePass) {
  Acquire({Analog(4, "UV", 10, 1, "mAU")},
          {AnalogHeader(), Floats({1}), std::vector<BYTE>{}, Floats({2})});
  ReadyDetector();
  script_->GetData.Push({S_OK, AnalogHeader()});
  script_->GetData.Push({E_FAIL, Floats({9, 9})});
  script_->GetData.Push({S_OK, Floats({3})});
  StartAcquisition({Analog(4, "UV", 10, 1, "mAU")});
  WaitForPackets(1);
  Terminate();
  const auto writes = RawOps(Kind::kWriteChannelPoints);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.back().y, (std::vector<float>{3}));
  EXPECT_EQ(writes.back().x, (std::vector<float>{0}));
}

// No pass comes after the last one: what a failing detector still holds there is lost, so the
// run's data are not whole, and the next poll says so.
TEST_F(DetectorDataThreadTest, ALastPassThatCannotReadIsReported) {
  ReadyDetector();
  script_->GetData.Push({S_OK, AnalogHeader()});
  script_->GetData.Push({S_OK, Floats({1, 2})});
  StartAcquisition({Analog(4, "UV", 10, 1, "mAU")});
  WaitForPackets(1);
  script_->GetData.SetDefault({E_FAIL});
  const std::size_t before = script_->CountOf("GetData");
  Terminate();
  EXPECT_GE(script_->CountOf("GetData") - before, 3u) << "the last read is tried again";
  const CInletSystemStatus status = Poll(0);
  EXPECT_NE(std::string(status.GetErrorInfo()).find("The last data of channel 4 could not be read"),
            std::string::npos)
      << status.GetErrorInfo();
}

// Without a rate no time can be worked out, so channel 4 writes nothing, while channel 5 beside it
// keeps its two points. The scan figure still counts channel 4's 2 + 1 values, and its two data
// packets produce one message, not two.
TEST_F(DetectorDataThreadTest, AZeroSamplingRateWritesNoTimesAndIsReportedOnce) {
  Acquire({Analog(4, "UV", 0, 1, "mAU"), Analog(5, "Ref", 10, 1, "mAU")},
          {AnalogHeader(), AnalogHeader(), Floats({1, 2}), Floats({1}), Floats({3}), Floats({2})});
  EXPECT_TRUE(Points(0).empty());
  EXPECT_EQ(Points(1).size(), 2u);
  EXPECT_EQ(scanFigure_, 3);
  const auto entries = Delivered();
  EXPECT_EQ(CountContaining(entries, "has no usable sampling rate"), 1);
}

// Spectral packets of every length around the scan stride write only the whole scans in them.
struct LengthCase {
  const char* name;
  int scans;
  int extra;  // bytes beyond the whole scans; negative cuts into the last one
};

class DetectorSpectralLength : public DetectorDataThreadTest,
                               public ::testing::WithParamInterface<LengthCase> {};

// A scan of four points takes 4 + 4 * 4 = 20 bytes. "ThreeScansLessOne" is 59 bytes and must give
// two scans; "ThreeScansAndAlmostOne" is 79 and must give three.
TEST_P(DetectorSpectralLength, WritesWholeScansAndDropsTheRest) {
  const LengthCase& c = GetParam();
  SetSettingText("InterpolateResPlugIn", "0");
  constexpr int kPoints = 4;
  constexpr int kStride = 4 + 4 * kPoints;
  std::vector<std::pair<float, std::vector<float>>> scans;
  // One scan more than the case names, so that cutting the packet to length leaves the start of a
  // real scan at its end and not zero bytes added by the resize.
  for (int s = 0; s < c.scans + 1; ++s)
    scans.push_back({0.1f * static_cast<float>(s + 1), {1, 2, 3, 4}});
  std::vector<BYTE> packet = Scans(scans);
  packet.resize(static_cast<std::size_t>(c.scans * kStride + c.extra));
  Acquire({Spectral(9, 1, 190, 196)}, {SpectralHeader(kPoints, 190, 2), packet});
  // Worked out from the length, not from the case's scan count, because a negative extra costs one
  // whole scan.
  const int whole = static_cast<int>(packet.size()) / kStride;
  const auto written = RawOps(Kind::kWriteScan);
  ASSERT_EQ(static_cast<int>(written.size()), whole);
  for (int s = 0; s < whole; ++s) {
    EXPECT_FLOAT_EQ(written[s].scanTime, 0.1f * static_cast<float>(s + 1));
    EXPECT_EQ(written[s].y, (std::vector<float>{1, 2, 3, 4}));
  }
  EXPECT_EQ(scanFigure_, whole);
  const bool dropped = static_cast<int>(packet.size()) % kStride != 0;
  // One message when bytes are left over, and none when the length fits exactly.
  EXPECT_EQ(CountContaining(Delivered(), "not a whole number of"), dropped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, DetectorSpectralLength,
    ::testing::Values(LengthCase{"OneByte", 0, 1}, LengthCase{"OneScanLessOne", 1, -1},
                      LengthCase{"OneScan", 1, 0}, LengthCase{"OneScanAndOne", 1, 1},
                      LengthCase{"ThreeScansLessOne", 3, -1}, LengthCase{"ThreeScans", 3, 0},
                      LengthCase{"ThreeScansAndOne", 3, 1}, LengthCase{"ThreeScansAndTime", 3, 4},
                      LengthCase{"ThreeScansAndAlmostOne", 3, 19}),
    [](const auto& info) { return std::string(info.param.name); });

// A header that ends before its fields: the channel writes nothing and the host learns of it.
struct ShortHeaderCase {
  const char* name;
  int type;
  std::size_t keep;  // bytes of the full header delivered
};

class DetectorShortHeader : public DetectorDataThreadTest,
                            public ::testing::WithParamInterface<ShortHeaderCase> {};

TEST_P(DetectorShortHeader, IsReportedAndTheChannelWritesNothing) {
  const ShortHeaderCase& c = GetParam();
  SetSettingText("InterpolateResPlugIn", "0");
  std::vector<BYTE> header = c.type == 1 ? AnalogHeader() : SpectralHeader(3, 0, 0, {1, 2, 3});
  ASSERT_LT(c.keep, header.size());
  header.resize(c.keep);
  ReadyDetector();
  const ChannelDescription broken =
      c.type == 1 ? Analog(4, "UV", 10, 1, "mAU") : Spectral(4, 1, 190, 192);
  script_->GetData.Push({S_OK, header});
  script_->GetData.Push({S_OK, AnalogHeader()});
  script_->GetData.Push({S_OK, c.type == 1 ? Floats({1}) : Scans({{0, {1, 2, 3}}})});
  script_->GetData.Push({S_OK, Floats({5})});
  StartAcquisition({broken, Analog(5, "Ref", 10, 1, "mAU")});
  WaitForPackets(2);
  const CInletSystemStatus status = PollState(kStateRunning, kLampOnDetail, 0, 0);
  EXPECT_EQ(status.GetErrorInfo().rfind(
                "Channel 4 sent a header of " + std::to_string(c.keep) + " bytes", 0),
            0u)
      << status.GetErrorInfo();
  Terminate();
  EXPECT_TRUE(RawOps(Kind::kWriteScan).empty());
  ASSERT_EQ(RawOps(Kind::kWriteChannelPoints).size(), 1u);
  EXPECT_EQ(RawOps(Kind::kWriteChannelPoints)[0].y, (std::vector<float>{5}));
}

// The full analog header is 31 bytes: floats from 5, texts from 17 and 25. The spectral one is 60
// bytes: floats from 4, texts from 12, the point count at 46 and 47, and z values from 48. A cut
// at 47 therefore leaves half the count, one at 48 the whole count with no z value after it, and
// one at 55 ends inside the second z value.
INSTANTIATE_TEST_SUITE_P(Cuts, DetectorShortHeader,
                         ::testing::Values(ShortHeaderCase{"AnalogLengthOnly", 1, 2},
                                           ShortHeaderCase{"AnalogInFloats", 1, 9},
                                           ShortHeaderCase{"AnalogInFirstText", 1, 18},
                                           ShortHeaderCase{"AnalogBeforeLastTerminator", 1, 27},
                                           ShortHeaderCase{"SpectralInFloats", 3, 7},
                                           ShortHeaderCase{"SpectralInText", 3, 15},
                                           ShortHeaderCase{"SpectralBeforePointCount", 3, 47},
                                           ShortHeaderCase{"SpectralInPointCount", 3, 48},
                                           ShortHeaderCase{"SpectralInZValues", 3, 55}),
                         [](const auto& info) { return std::string(info.param.name); });

// The header is complete but of type 1, while the method describes the channel as spectral, type
// 3. Its fields would be misread, so the channel is reported and left unrecorded.
TEST_F(DetectorDataThreadTest, AHeaderOfAnotherTypeIsReported) {
  ReadyDetector();
  script_->GetData.Push({S_OK, AnalogHeader()});
  StartAcquisition({Spectral(4, 1, 190, 192)});
  WaitForPackets(1);
  const CInletSystemStatus status = PollState(kStateRunning, kLampOnDetail, 0, 0);
  EXPECT_EQ(status.GetErrorInfo(),
            "Channel 4 of type 3 sent a header of type 1; its data are not recorded.");
}

TEST_F(DetectorDataThreadTest, ALoadDuringAcquisitionLeavesTheThreadItsChannels) {
  ReadyDetector();
  script_->GetData.Push({S_OK, AnalogHeader()});
  script_->GetData.Push({S_OK, AnalogHeader()});
  script_->GetData.SetDefault({S_OK, Floats({1, 2})});
  StartAcquisition({Analog(4, "UV", 10, 1, "mAU"), Analog(5, "Ref", 10, 1, "mAU")});
  ASSERT_TRUE(script_->WaitForCount("GetData", 6));
  script_->GetChannels.SetDefault({S_OK, {Analog(7, "New", 10, 1, "mAU")}});
  for (int i = 0; i < 5; ++i) ASSERT_EQ(detector_->LoadMethod(MethodName()), 1);
  const std::size_t seen = script_->CountOf("GetData");
  ASSERT_TRUE(script_->WaitForCount("GetData", seen + 6));
  Terminate();
  for (const FakeCall& call : script_->CallsTo("GetData")) EXPECT_NE(call.args.at(0), "7");
  EXPECT_GT(RawOps(Kind::kWriteChannelPoints).size(), 4u);
  EXPECT_EQ(Poll().GetError(), 0);
}

// Several channels of both kinds, packets of every size around the stride, all at once.
TEST_F(DetectorDataThreadTest, SeveralChannelsAndPacketSizesAllLandInOrder) {
  SetSettingText("InterpolateResPlugIn", "0");
  constexpr int kPoints = 5;
  constexpr int kStride = 4 + 4 * kPoints;
  std::vector<ChannelDescription> channels = {Analog(1, "A", 20, 2, "AU"), Spectral(2, 1, 190, 198),
                                              Analog(3, "B", 5, 1, "mAU"),
                                              Spectral(4, 1, 190, 198)};
  std::vector<std::vector<BYTE>> packets = {AnalogHeader(), SpectralHeader(kPoints, 190, 2),
                                            AnalogHeader(), SpectralHeader(kPoints, 190, 2)};
  int analogPoints = 0;
  float scanTime = 0;
  // With five points the stride is 24 bytes, so the sizes run from 1 to 97: from less than one
  // value to one byte past four whole scans.
  for (int size = 1; size <= 4 * kStride + 1; ++size) {
    // One value more than fits, so that the resize cuts real data and does not add zeros. The
    // scans below are built with one to spare for the same reason.
    std::vector<float> values(static_cast<std::size_t>(size) / 4 + 1, 1.0f);
    std::vector<BYTE> analog = Floats(values);
    analog.resize(static_cast<std::size_t>(size));
    analogPoints += size / 4;
    std::vector<std::pair<float, std::vector<float>>> scans;
    for (int s = 0; s <= size / kStride; ++s) scans.push_back({scanTime += 0.01f, {1, 2, 3, 4, 5}});
    std::vector<BYTE> spectral = Scans(scans);
    spectral.resize(static_cast<std::size_t>(size));
    // Matches the channel order of one pass: analog, spectral, analog, spectral. Inserted in
    // another order, the packets would reach channels of the wrong kind.
    packets.insert(packets.end(), {analog, spectral, analog, spectral});
  }
  Acquire(channels, packets);
  // Only the first channel adds to the figure: the sum of size / 4 over all sizes, which is 1152.
  EXPECT_EQ(scanFigure_, analogPoints);
  const auto points = RawOps(Kind::kWriteChannelPoints);
  int first = 0;
  for (const auto& write : points)
    if (write.handle == OpenedHandle(0)) first += static_cast<int>(write.y.size());
  EXPECT_EQ(first, analogPoints);
  // The raw values are all 1. Channel A divides by its full scale of 2 and gives 0.5, and B in mAU
  // keeps 1.0; anything else would be bytes read from the wrong place.
  for (std::size_t i = 0; i < points.size(); ++i)
    for (float v : points[i].y) ASSERT_TRUE(v == 0.5f || v == 1.0f) << v;
  int wholeScans = 0;
  for (int size = 1; size <= 4 * kStride + 1; ++size) wholeScans += size / kStride;
  const auto scans = RawOps(Kind::kWriteScan);
  // Whole scans add up to 152 over the sizes, and both spectral channels get the same packets, so
  // 304 are expected.
  EXPECT_EQ(static_cast<int>(scans.size()), 2 * wholeScans);
  for (const auto& scan : scans) EXPECT_EQ(scan.y, (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_EQ(RawOps(Kind::kClose).size(), 4u);
}

}  // namespace
}  // namespace detector_test
