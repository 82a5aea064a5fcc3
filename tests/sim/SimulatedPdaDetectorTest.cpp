// The simulated PDA detector: its spectral channel, header with implied or actual z values, and
// scans of whole spectra.

#include <cmath>

#include "tests/sim/SimulatedDetectorFixture.h"

namespace inlet_sim_test {
namespace {

using platform::Clock;

// Passing kPda to the base constructor is what makes the shared detector helpers work on a PDA
// here. The tests write their settings before CreateDetector, load and arm a method, take the
// header, and only then trigger.
class SimulatedPdaDetectorTest : public SimulatedDetectorTest {
 protected:
  SimulatedPdaDetectorTest() : SimulatedDetectorTest(DetectorKind::kPda) {}

  // Takes the next packet of channel 0, so it gives the header only when called after arming and
  // before any other read. An empty packet is recorded as a failure but still returned, because an
  // EXPECT does not end the test.
  std::vector<BYTE> Header() {
    const std::vector<BYTE> packet = Packet(0);
    EXPECT_FALSE(packet.empty());
    return packet;
  }
};

TEST_F(SimulatedPdaDetectorTest, OffersOneSpectralChannelFrom190To400) {
  // ScanRate is written as text and FullScale as a number, so both registry value types are
  // covered.
  SetSetting("ScanRate", "4");
  SetSetting("FullScale", DWORD{2000});
  CreateDetector();
  std::vector<ChannelDescription> channels;
  ASSERT_EQ(data_->GetChannels(nullptr, &channels), S_OK);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].number, 0);
  EXPECT_EQ(channels[0].type, kChannelTypeSpectral);
  EXPECT_EQ(channels[0].name, u"PDA 190-400 nm");
  EXPECT_FLOAT_EQ(channels[0].samplingRate, 4);
  EXPECT_FLOAT_EQ(channels[0].fullScale, 2000);
  EXPECT_FLOAT_EQ(channels[0].range1, 190);
  EXPECT_FLOAT_EQ(channels[0].range2, 400);
  EXPECT_EQ(channels[0].units, u"AU");
}

TEST_F(SimulatedPdaDetectorTest, TheHeaderImpliesItsZValuesByDefault) {
  CreateDetector();
  LoadAndArm(DetectorMethodXml("PDADetector", 1));
  const std::vector<BYTE> packet = Header();
  ParsedHeader header;
  ASSERT_TRUE(ParseHeader(packet, &header));
  // The length stated in the header and the bytes the parser used both equal the packet size, so
  // the packet holds one header and nothing after it.
  EXPECT_EQ(header.length, packet.size());
  EXPECT_EQ(header.consumed, packet.size());
  EXPECT_EQ(header.type, kChannelTypeSpectral);
  EXPECT_EQ(header.second, 1);
  EXPECT_FLOAT_EQ(header.value4, 5);
  EXPECT_FLOAT_EQ(header.value5, 1000);
  EXPECT_EQ(header.text1, u"PDA 190-400 nm");
  EXPECT_EQ(header.text2, u"AU");
  EXPECT_EQ(header.actualZ, 0);
  EXPECT_EQ(header.byte9, 0);
  EXPECT_FLOAT_EQ(header.zStep, 2);
  EXPECT_FLOAT_EQ(header.zStart, 190);
  EXPECT_FLOAT_EQ(header.value12, 400);
  EXPECT_EQ(header.text3, u"nm");
  // Both ends of the range count: (400 - 190) / 2 + 1 = 106 points.
  EXPECT_EQ(header.pointCount, 106u);
  // With actualZ at 0 no z values are sent, and a reader works them out as zStart + i * zStep.
  EXPECT_TRUE(header.z.empty());
}

// One source of the wavelength step and the axis it must give. An empty settingStep leaves the
// Step setting unwritten. For a step s, points is floor(210 / s) + 1 and last is 190 + (points -
// 1) * s.
struct ZCase {
  const char* name;
  std::optional<DWORD> settingStep;
  const char* methodStep;  // element text; null for none
  unsigned points;
  float last;
};

std::ostream& operator<<(std::ostream& out, const ZCase& c) {
  return out << c.name;
}

class PdaActualZTest : public SimulatedPdaDetectorTest,
                       public ::testing::WithParamInterface<ZCase> {};

// Asks for actual z values and checks them against both the case and the header's own zStep, so
// the list and the step cannot disagree.
TEST_P(PdaActualZTest, TheHeaderCarriesEveryWavelength) {
  const ZCase& c = GetParam();
  SetSetting("ActualZ", DWORD{1});
  if (c.settingStep) SetSetting("Step", *c.settingStep);
  CreateDetector();
  // A null methodStep adds no Step element at all. That differs from an empty element, which
  // SetupMethod refuses.
  const std::string extra = c.methodStep ? std::string("<Step>") + c.methodStep + "</Step>" : "";
  LoadAndArm(DetectorMethodXml("PDADetector", 1, extra));
  const std::vector<BYTE> packet = Header();
  ParsedHeader header;
  ASSERT_TRUE(ParseHeader(packet, &header));
  EXPECT_EQ(header.consumed, packet.size());
  EXPECT_EQ(header.actualZ, 1);
  ASSERT_EQ(header.pointCount, c.points);
  ASSERT_EQ(header.z.size(), c.points);
  EXPECT_FLOAT_EQ(header.z.front(), 190);
  EXPECT_FLOAT_EQ(header.z.back(), c.last);
  // Starts at 1 because each value is compared with the one before it. The first wrong gap ends
  // the test, and its index is printed.
  for (std::size_t i = 1; i < header.z.size(); ++i)
    ASSERT_NEAR(header.z[i] - header.z[i - 1], header.zStep, 1e-4) << i;
}

// A step of 4 does not divide the 210 nm range: 210 / 4 = 52.5, so there are 53 points and the
// last is 190 + 52 * 4 = 398, not 400. In the last case the method's 5 wins over the setting's 1,
// giving 210 / 5 + 1 = 43 points.
INSTANTIATE_TEST_SUITE_P(Steps, PdaActualZTest,
                         ::testing::Values(ZCase{"DefaultStep", {}, nullptr, 106, 400},
                                           ZCase{"SettingStep1", 1u, nullptr, 211, 400},
                                           ZCase{"MethodStep4", {}, "4", 53, 398},
                                           ZCase{"MethodOverSetting", 1u, "5", 43, 400}),
                         [](const ::testing::TestParamInfo<ZCase>& info) {
                           // GoogleTest builds the test name from this, so the case names must be
                           // unique and free of spaces and punctuation.
                           return std::string(info.param.name);
                         });

TEST_F(SimulatedPdaDetectorTest, AStepItCannotUseIsRefused) {
  CreateDetector();
  ASSERT_EQ(detector_->Identify(u"", 1), S_OK);
  // In turn: zero, negative, a number with trailing text, a step wider than the whole 210 nm
  // range, and an empty element.
  for (const char* step : {"0", "-2", "2 nm", "500", ""}) {
    const std::u16string method =
        DetectorMethodXml("PDADetector", 1, std::string("<Step>") + step + "</Step>");
    // One detector gets all the values, so a refusal must also leave it able to refuse the next
    // one with the same code.
    EXPECT_EQ(detector_->SetupMethod(method, 1, 0, u""), E_INVALIDARG) << step;
  }
}

TEST_F(SimulatedPdaDetectorTest, ScansAreWholeAndTimedFromTheTrigger) {
  SetSetting("ScanRate", DWORD{5});
  CreateDetector();
  LoadAndArm(DetectorMethodXml("PDADetector", 0.5));
  // Takes the header off the channel first, so that the loop below meets nothing but scans.
  Header();
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  ASSERT_TRUE(WaitForState(kStateIdle, 2 * 60000));
  // A scan is a 4-byte time followed by one 4-byte float per point: 4 + 4 * 106 = 428 bytes. The
  // offered room is then 642 bytes.
  constexpr std::size_t kStride = 4 + 4 * 106;
  // Room for one and a half scans: one whole scan per call, the rest kept.
  std::size_t scans = 0;
  for (int call = 0; call < 1000; ++call) {
    const std::vector<BYTE> packet = Packet(0, static_cast<LONG>(kStride * 3 / 2));
    if (packet.empty()) break;
    ASSERT_EQ(packet.size(), kStride);
    // Times are in minutes: scan 0 is at 0 and scan 5 at 5 / 5 / 60 = 0.0167.
    EXPECT_FLOAT_EQ(FloatAt(packet, 0), static_cast<float>(scans / 5.0 / 60.0)) << scans;
    ++scans;
  }
  // 0.5 min * 60 * 5 = 150 scans, numbered 0 to 149.
  EXPECT_EQ(scans, 150u) << "half a minute at 5 scans per second";
  EXPECT_TRUE(Packet(0, 100, S_OK).empty()) << "nothing left: an empty answer, not an error";
}

TEST_F(SimulatedPdaDetectorTest, TheSpectrumIsTheInjectedCompounds) {
  SetSetting("ScanRate", DWORD{10});
  SetSetting("Step", DWORD{1});
  CreateDetector();
  LoadAndArm(DetectorMethodXml("PDADetector", 1.5));
  Header();
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  // Read straight after the trigger, so that the injection and the run start at nearly the same
  // clock time.
  const std::int64_t injectedMs = Clock::MonotonicMs();

  inlet_sim::SampleTable table;
  std::string error;
  ASSERT_TRUE(inlet_sim::ParseSampleTable(
      "compound Caffeine kw 25 S 3.6 response 25\nband 273 12 1.0\nband 205 8 1.9\nvial 2\n"
      "Caffeine 0.5\n",
      &table, &error))
      << error;
  inlet_sim::DeliveredGradient gradient;
  // Flow and %B are the same in both rows, so the conditions stay constant through the run.
  ASSERT_TRUE(inlet_sim::ParsePumpMethod(RampMethod(1.5, 0.5, 30, 0.5, 30), &gradient.method));
  inlet_sim::LcSystemModel::Shared().SetNoise({1, 0, 0});
  inlet_sim::LcSystemModel::Shared().Inject(injectedMs, gradient, table, "2", 10);
  ASSERT_TRUE(WaitForState(kStateIdle, 2 * 60000));

  const std::vector<BYTE> bytes = Drain(0);
  constexpr std::size_t kStride = 4 + 4 * 211;
  ASSERT_EQ(bytes.size() % kStride, 0u);
  std::size_t apex = 0;
  // Finds a float by scan and wavelength: skip whole scans, then the 4-byte time, then 4 bytes per
  // nm above 190. For 273 nm that is 4 + 4 * 83 = 336 bytes into the scan. It relies on the step
  // of 1 set above and on whole wavelengths.
  const auto at = [&](std::size_t scan, double nm) {
    return FloatAt(bytes, scan * kStride + 4 + 4 * static_cast<std::size_t>(nm - 190));
  };
  for (std::size_t scan = 0; scan < bytes.size() / kStride; ++scan)
    if (at(scan, 273) > at(apex, 273)) apex = scan;
  // Besides proving there is a peak, this keeps the divisor of the ratios below well away from
  // zero.
  ASSERT_GT(at(apex, 273), 10.0f) << "a peak of more than 10 mAU";
  const inlet_sim::Compound& caffeine = table.compounds[0];
  // Dividing by the value at 273 nm in the same scan cancels the peak height, so only the shape of
  // the spectrum is compared.
  for (const double nm : {205.0, 230.0, 250.0, 300.0})
    EXPECT_NEAR(at(apex, nm) / at(apex, 273),
                caffeine.RelativeAbsorbance(nm) / caffeine.RelativeAbsorbance(273), 1e-3)
        << nm;
}

}  // namespace
}  // namespace inlet_sim_test
