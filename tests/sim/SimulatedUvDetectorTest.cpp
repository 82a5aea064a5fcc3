// The simulated UV detector as the detector control drives it: states, lamp, channels, header and
// data packets, and the two ways a run is triggered.

#include <algorithm>
#include <cmath>

#include "tests/sim/SimulatedDetectorFixture.h"

namespace inlet_sim_test {
namespace {

using platform::Clock;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class SimulatedUvDetectorTest : public SimulatedDetectorTest {};

// Follows the detector from initializing through idle, busy, idle again, ready and running back to
// idle, with calls out of turn in between. A call in the wrong state yields E_UNEXPECTED, while an
// unreadable method yields E_INVALIDARG.
TEST_F(SimulatedUvDetectorTest, GoesThroughTheStatesOfARun) {
  CreateDetector();
  EXPECT_EQ(State(), kStateInitializing);
  EXPECT_EQ(detector_->SetupMethod(DetectorMethodXml("UVDetector", 1), 1, 0, u""), E_UNEXPECTED);
  ASSERT_EQ(detector_->Identify(u"", 1), S_OK);
  EXPECT_EQ(State(), kStateIdle);
  EXPECT_EQ(detector_->EnableRun(0, 0), E_UNEXPECTED) << "no method yet";
  EXPECT_EQ(detector_->SetupMethod(u"not xml", 1, 0, u""), E_INVALIDARG);

  // SetupMethod returns before the conditions are reached. The detector stays busy until then,
  // which is why the trigger that follows is refused.
  ASSERT_EQ(detector_->SetupMethod(DetectorMethodXml("UVDetector", 1), 1, 0, u""), S_OK);
  EXPECT_EQ(State(), kStateBusy);
  EXPECT_EQ(detector_->TriggerMethod(), E_UNEXPECTED);
  ASSERT_TRUE(WaitForConditions());
  EXPECT_EQ(State(), kStateIdle);
  ASSERT_EQ(detector_->EnableRun(0, 0), S_OK);
  EXPECT_EQ(State(), kStateReadyToTrigger);
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  EXPECT_EQ(State(), kStateRunning);
  // A valid method is refused here because a run is under way; the same XML was accepted when the
  // detector was idle.
  EXPECT_EQ(detector_->SetupMethod(DetectorMethodXml("UVDetector", 1), 1, 0, u""), E_UNEXPECTED);
  // The limit is two minutes in milliseconds, twice the length of the one-minute run.
  ASSERT_TRUE(WaitForState(kStateIdle, 2 * 60000));

  // The conditions stay reached: the next run needs only arming; Stop ends it early.
  ASSERT_EQ(detector_->EnableRun(0, 0), S_OK);
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  ASSERT_EQ(detector_->Stop(0), S_OK);
  EXPECT_EQ(State(), kStateIdle);
}

TEST_F(SimulatedUvDetectorTest, ArmingWhileEquilibratingIsReadyOnceConditionsAreReached) {
  CreateDetector();
  ASSERT_EQ(detector_->Identify(u"", 1), S_OK);
  ASSERT_EQ(detector_->SetupMethod(DetectorMethodXml("UVDetector", 1), 1, 0, u""), S_OK);
  // Arming is accepted while the detector is still busy and is remembered: no second EnableRun is
  // needed for it to become ready.
  ASSERT_EQ(detector_->EnableRun(0, 0), S_OK);
  EXPECT_EQ(State(), kStateBusy);
  EXPECT_TRUE(WaitForState(kStateReadyToTrigger));
}

TEST_F(SimulatedUvDetectorTest, OffersOneAnalogChannelPerWavelength) {
  // Each wavelength in the list becomes a channel, numbered from 0 in list order. The space after
  // the comma is tolerated, and the method further down separates its values with semicolons.
  SetSetting("Wavelengths", "254, 280");
  SetSetting("SamplingRate", "20");
  SetSetting("FullScale", "500");
  CreateDetector();
  std::vector<ChannelDescription> channels;
  ASSERT_EQ(data_->GetChannels(nullptr, &channels), S_OK);
  ASSERT_EQ(channels.size(), 2u);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    EXPECT_EQ(channels[i].number, static_cast<LONG>(i));
    EXPECT_EQ(channels[i].type, kChannelTypeAnalog);
    EXPECT_FLOAT_EQ(channels[i].samplingRate, 20);
    EXPECT_FLOAT_EQ(channels[i].fullScale, 500);
    EXPECT_EQ(channels[i].units, u"AU");
  }
  EXPECT_EQ(channels[0].name, u"UV 254 nm");
  EXPECT_EQ(channels[1].name, u"UV 280 nm");

  // The method's wavelengths take over, for the method given and once it is loaded.
  const std::u16string method =
      DetectorMethodXml("UVDetector", 1, "<Wavelengths>220;230;240.5</Wavelengths>");
  // Passing a method describes the channels it would give without loading it; the detector has not
  // even been identified at this point.
  ASSERT_EQ(data_->GetChannels(&method, &channels), S_OK);
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[2].name, u"UV 240.5 nm");
  ASSERT_EQ(detector_->Identify(u"", 1), S_OK);
  ASSERT_EQ(detector_->SetupMethod(method, 1, 0, u""), S_OK);
  // With a null method the answer now comes from the loaded one: three channels, not the two from
  // the settings.
  ASSERT_EQ(data_->GetChannels(nullptr, &channels), S_OK);
  EXPECT_EQ(channels.size(), 3u);

  // The three cases are a wavelength outside the accepted range, a number followed by other text,
  // and an empty list. Asking for the channels and loading the method must refuse them alike.
  for (const char* bad : {"<Wavelengths>100</Wavelengths>", "<Wavelengths>254 nm</Wavelengths>",
                          "<Wavelengths></Wavelengths>"}) {
    const std::u16string broken = DetectorMethodXml("UVDetector", 1, bad);
    EXPECT_EQ(data_->GetChannels(&broken, &channels), E_INVALIDARG) << bad;
    EXPECT_EQ(detector_->SetupMethod(broken, 1, 0, u""), E_INVALIDARG) << bad;
  }
}

TEST_F(SimulatedUvDetectorTest, SelectChannelsRecordsKnownChannelsOnly) {
  SetSetting("Wavelengths", "254,280");
  CreateDetector();
  // Two wavelengths give channels 0 and 1, so 2 is the first number out of range. An empty
  // selection is valid.
  EXPECT_EQ(data_->SelectChannels({{0, 0, 0}, {1, 0, 0}}), S_OK);
  EXPECT_EQ(data_->SelectChannels({}), S_OK);
  EXPECT_EQ(data_->SelectChannels({{2, 0, 0}}), E_INVALIDARG);
}

TEST_F(SimulatedUvDetectorTest, TheHeaderPacketFollowsTheAnalogLayout) {
  SetSetting("SamplingRate", "5");
  CreateDetector();
  EXPECT_TRUE(Packet(0).empty()) << "nothing before the detector is armed";
  LoadAndArm(DetectorMethodXml("UVDetector", 1));
  const std::vector<BYTE> packet = Packet(0);
  ParsedHeader header;
  ASSERT_TRUE(ParseHeader(packet, &header));
  // The length stored in the packet and the number of bytes the parser used both have to equal the
  // packet size, so no bytes are left over after the last string.
  EXPECT_EQ(header.length, packet.size());
  EXPECT_EQ(header.consumed, packet.size());
  EXPECT_EQ(header.type, kChannelTypeAnalog);
  EXPECT_EQ(header.second, 1);
  EXPECT_EQ(header.analogByte, 0);
  // The three floats are, in order, the sampling rate, the full scale and the wavelength. Only the
  // rate is set by this test; 1000 and 254 are the defaults.
  EXPECT_FLOAT_EQ(header.analogValues[0], 5);
  EXPECT_FLOAT_EQ(header.analogValues[1], 1000);
  EXPECT_FLOAT_EQ(header.analogValues[2], 254);
  EXPECT_EQ(header.text1, u"UV 254 nm");
  EXPECT_EQ(header.text2, u"AU");
  // 2 + 1 + 1 + 1 + 3 x 4 + ("UV 254 nm" + 0) x 2 + ("AU" + 0) x 2
  EXPECT_EQ(packet.size(), 17u + 20u + 6u);
  EXPECT_TRUE(Packet(0).empty()) << "the header comes once; no data before the trigger";
}

TEST_F(SimulatedUvDetectorTest, DeliversThePointsOfTheElapsedClockTime) {
  SetSetting("SamplingRate", "10");
  CreateDetector();
  LoadAndArm(DetectorMethodXml("UVDetector", 1));
  ASSERT_FALSE(Packet(0).empty());  // the header
  // The clock keeps running during calls, so the trigger and the read are each bracketed by two
  // time stamps. The shortest possible span gives the lower bound on the points, the longest the
  // upper one.
  const std::int64_t before = Clock::MonotonicMs();
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  const std::int64_t after = Clock::MonotonicMs();
  Clock::SleepMs(15000);
  const std::int64_t readFrom = Clock::MonotonicMs();
  const std::vector<BYTE> first = Drain(0);
  const std::int64_t readTo = Clock::MonotonicMs();
  // Point k is taken k / rate seconds after the trigger, from k = 0.
  EXPECT_EQ(first.size() % 4, 0u);
  // At 10 points per second a point falls every 100 ms, and the 1 added counts point 0. A span of
  // exactly 15000 ms gives 150 + 1 = 151 points.
  EXPECT_GE(first.size() / 4, static_cast<std::size_t>((readFrom - after) / 100 + 1));
  EXPECT_LE(first.size() / 4, static_cast<std::size_t>((readTo - before) / 100 + 1));
  ASSERT_TRUE(WaitForState(kStateIdle, 2 * 60000));
  const std::vector<BYTE> rest = Drain(0);
  // The points run from 0 to 599, so none is taken at the 60-second mark itself. What was not read
  // during the run can still be fetched after it has ended.
  EXPECT_EQ((first.size() + rest.size()) / 4, 600u) << "one minute at 10 points per second";
  EXPECT_TRUE(Packet(0).empty());
}

TEST_F(SimulatedUvDetectorTest, AShortBufferGetsWholePointsAndKeepsTheRest) {
  SetSetting("SamplingRate", "10");
  CreateDetector();
  LoadAndArm(DetectorMethodXml("UVDetector", 0.5));
  ASSERT_FALSE(Packet(0).empty());
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  // Reading starts only after the run has ended, so the packet sizes below depend on the buffer
  // and not on timing.
  ASSERT_TRUE(WaitForState(kStateIdle, 2 * 60000));
  // A point takes four bytes. The refused read must not consume anything, as the total below still
  // has to reach 300.
  EXPECT_TRUE(Packet(0, 3, kInsufficientBuffer).empty()) << "not even one point fits";
  std::size_t total = 0;
  // Ten bytes hold two whole points, or 8 bytes, so the 300 points of half a minute take 150
  // packets and the next one is empty. The cap of 1000 ends the loop if the data never runs dry.
  for (int packet = 0; packet < 1000; ++packet) {
    const std::vector<BYTE> bytes = Packet(0, 10);
    if (bytes.empty()) break;
    EXPECT_EQ(bytes.size(), 8u) << "packet " << packet;
    total += bytes.size();
  }
  EXPECT_EQ(total / 4, 300u);
}

// A sample table with one compound, injected by the pump's trigger.
class UvPeakTest : public SimulatedDetectorTest {
 protected:
  void SetUp() override {
    UseLcSampleTable(
        "column dead-volume 0.2 dwell-volume 0.1 plates 2000\n"
        "compound Caffeine kw 25 S 3.6 response 25\nband 273 12 1.0\nband 205 8 1.9\n"
        "vial 2\nCaffeine 0.5\n");
    // The vial named here has to be one the sample table lists; vial 2 is the one that holds the
    // compound.
    HostAcquires("2", 10);
    ASSERT_EQ(platform::CreateComObject<inlet_sim::SimulatedPump>(
                  IidOf<IInstrument>(), pump_.PutVoid(), inlet_sim::CLSID_SimulatedPump),
              S_OK);
    ASSERT_EQ(pump_->Identify(u"", 1), S_OK);
    // The pump is left with its method loaded but not armed. Its run time of 3 minutes matches the
    // detector methods of the first two tests below.
    ASSERT_EQ(pump_->SetupMethod(RampMethod(3, 0.5, 5, 0.5, 95), 0, 0, u""), S_OK);
  }

  // State and WaitForState look at the detector in this fixture, so the pump gets a polling loop
  // of its own. The loop also ends after 1000 tries, and the last assertion tells that case from
  // success.
  void ArmPump() {
    ASSERT_EQ(pump_->EnableRun(0, 0), S_OK);
    for (int i = 0; i < 1000 && StateOf(pump_.Get()) != kStateReadyToTrigger; ++i)
      Clock::SleepMs(kPollMs);
    ASSERT_EQ(StateOf(pump_.Get()), kStateReadyToTrigger);
  }

  ComPtr<IInstrument> pump_;
};

TEST_F(UvPeakTest, ByWireThePumpsTriggerStartsTheRunAndThePeakComesWhenPredicted) {
  SetSetting("SamplingRate", "20");
  // 273 nm is the centre of one of the compound's bands, while 320 nm lies away from both and
  // serves as the comparison.
  SetSetting("Wavelengths", "273,320");
  CreateDetector();
  // The last argument selects how the run starts: with 1 the pump's trigger starts it, with 0, as
  // in the next test, the detector waits for its own TriggerMethod.
  LoadAndArm(DetectorMethodXml("UVDetector", 3), 1);
  ArmPump();
  ASSERT_FALSE(Packet(0).empty());
  ASSERT_FALSE(Packet(1).empty());
  Clock::SleepMs(2000);
  EXPECT_EQ(State(), kStateReadyToTrigger) << "armed by wire, it waits for the pump";
  ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  EXPECT_EQ(State(), kStateRunning);
  EXPECT_EQ(detector_->TriggerMethod(), S_OK) << "the control's own trigger finds the run going";
  ASSERT_TRUE(WaitForState(kStateIdle, 10 * 60000));

  // The time given lies far beyond the end of the run, so the lookup yields the injection that the
  // pump's trigger made.
  const auto injection = inlet_sim::LcSystemModel::Shared().SourceAt(1e15).injection;
  ASSERT_TRUE(injection);
  ASSERT_EQ(injection->peaks.size(), 1u);
  const inlet_sim::PeakPrediction peak = injection->peaks[0].peak;
  const std::vector<BYTE> at273 = Drain(0);
  const std::vector<BYTE> at320 = Drain(1);
  // 3 minutes x 60 seconds x 20 points x 4 bytes make 14400 bytes, or 3600 points.
  ASSERT_EQ(at273.size(), 3u * 60 * 20 * 4);
  std::size_t apex = 0;
  // FloatAt takes a byte offset, hence 4 * i, and on a tie the earlier point stays the apex. Index
  // 1800 would mean 90 s, or 1.5 minutes. The check below allows a deviation of one sampling
  // interval, 1/1200 minute.
  for (std::size_t i = 0; i < at273.size() / 4; ++i)
    if (FloatAt(at273, 4 * i) > FloatAt(at273, 4 * apex)) apex = i;
  // The run starts at the pump's trigger; point k lies k / 20 s later.
  EXPECT_NEAR(apex / 20.0 / 60.0, peak.retentionMinutes, 1.0 / 20 / 60 + 1e-9);
  // The expected reading is the model's absorbance at the apex plus a baseline drift that grows
  // linearly with time. The sum is scaled by 1000, so 0.5 AU would read 500.
  const double au = injection->Absorbance(apex / 20.0 / 60.0, 273);
  const double drift = inlet_sim::kDefaultDriftAuPerMinute * apex / 20.0 / 60.0;
  EXPECT_NEAR(FloatAt(at273, 4 * apex), (au + drift) * 1000, 0.01) << "AU times full scale";
  // The drift is present on this channel too, so the reading is held below a hundredth of the peak
  // and not to zero.
  EXPECT_LT(FloatAt(at320, 4 * apex), FloatAt(at273, 4 * apex) / 100) << "no band near 320 nm";
}

TEST_F(UvPeakTest, BySoftwareThePumpsTriggerIsNotTheDetectors) {
  CreateDetector();
  LoadAndArm(DetectorMethodXml("UVDetector", 3), 0);
  ArmPump();
  ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  // Leaves time for a wrongly started run to show before the state is checked.
  Clock::SleepMs(1000);
  EXPECT_EQ(State(), kStateReadyToTrigger);
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  EXPECT_EQ(State(), kStateRunning);
}

TEST_F(UvPeakTest, ASampleTableProblemReachesTheErrorListAsAWarning) {
  // Replaces the good table from SetUp with a path to a file that does not exist. The run must
  // still finish, leaving a single entry of level 2 that names the file.
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, inlet_sim::kLcSimulatorSettingsKey,
                                          "SampleTable", dir_.Path("missing.txt")));
  CreateDetector();
  LoadAndArm(DetectorMethodXml("UVDetector", 0.5), 1);
  ArmPump();
  ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  ASSERT_TRUE(WaitForState(kStateIdle, 2 * 60000));
  const std::vector<ErrorListEntry> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, 2);
  EXPECT_NE(platform::ToUtf8(errors[0].message).find("missing.txt"), std::string::npos);
}

TEST_F(SimulatedUvDetectorTest, TheLampIsSwitchedAndReported) {
  CreateDetector();
  EXPECT_EQ(detector_->RunFunctions(u"<Functions><Lamp>Off</Lamp></Functions>"), E_UNEXPECTED)
      << "before Identify";
  ASSERT_EQ(detector_->Identify(u"", 1), S_OK);
  ASSERT_EQ(detector_->SetupMethod(DetectorMethodXml("UVDetector", 0.5), 1, 0, u""), S_OK);
  // Readiness depends on both the conditions and the lamp. Here the conditions are what is
  // lacking; further down it is the lamp.
  EXPECT_NE(StatusXml().find("<Readiness>Not Ready</Readiness>"), std::string::npos)
      << "not ready while equilibrating";
  ASSERT_TRUE(WaitForConditions());
  std::string status = StatusXml();
  EXPECT_NE(status.find("<Lamp>On</Lamp>"), std::string::npos) << status;
  EXPECT_NE(status.find("<Readiness>Ready</Readiness>"), std::string::npos) << status;

  // The value is accepted in lower case, though the status reports it as Off. The XML declaration
  // may be present or left out.
  ASSERT_EQ(
      detector_->RunFunctions(u"<?xml version=\"1.0\"?><Functions><Lamp>off</Lamp></Functions>"),
      S_OK);
  status = StatusXml();
  EXPECT_NE(status.find("<Lamp>Off</Lamp>"), std::string::npos) << status;
  EXPECT_NE(status.find("<Readiness>Not Ready</Readiness>"), std::string::npos) << status;
  // The search includes the opening tag, so the word Ready inside Not Ready does not match.
  EXPECT_EQ(status.find("<Readiness>Ready</Readiness>"), std::string::npos) << status;
  // An unknown lamp value is an error, whereas an element the detector has no function for is
  // passed over with S_OK.
  EXPECT_EQ(detector_->RunFunctions(u"<Functions><Lamp>Dim</Lamp></Functions>"), E_INVALIDARG);
  EXPECT_EQ(detector_->RunFunctions(u"<Functions><Pump>On</Pump></Functions>"), S_OK);

  // A run with the lamp off goes ahead, records no light and says so.
  ASSERT_EQ(detector_->EnableRun(0, 0), S_OK);
  // Takes the header out first, so that Drain below returns nothing but data points. Arming has
  // succeeded although the status says Not Ready.
  ASSERT_FALSE(Packet(0).empty());
  ASSERT_EQ(detector_->TriggerMethod(), S_OK);
  const std::vector<ErrorListEntry> errors = Errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, 2);
  EXPECT_NE(platform::ToUtf8(errors[0].message).find("lamp is off"), std::string::npos);
  ASSERT_TRUE(WaitForState(kStateIdle, 2 * 60000));
  const std::vector<BYTE> bytes = Drain(0);
  // Half a minute at the default 10 points per second gives 300 points. They must be exactly zero,
  // so not even the baseline drift is added with the lamp off.
  ASSERT_EQ(bytes.size(), 300u * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 4) ASSERT_EQ(FloatAt(bytes, at), 0.0f) << at;
}

TEST_F(SimulatedUvDetectorTest, TheLampSettingChoosesItsStartingState) {
  // Without this setting the lamp starts on, as the previous test shows.
  SetSetting("LampAtStart", "Off");
  CreateDetector();
  ASSERT_EQ(detector_->Identify(u"", 1), S_OK);
  EXPECT_NE(StatusXml().find("<Lamp>Off</Lamp>"), std::string::npos);
  ASSERT_EQ(detector_->RunFunctions(u"<Functions><Lamp>On</Lamp></Functions>"), S_OK);
  EXPECT_NE(StatusXml().find("<Lamp>On</Lamp>"), std::string::npos);
}

TEST_F(SimulatedUvDetectorTest, ReportsItsMethodInLines) {
  SetSetting("Wavelengths", "254");
  CreateDetector();
  std::u16string report;
  // An empty method text asks for the loaded method, and here there is none. The report needs no
  // Identify beforehand.
  ASSERT_EQ(detector_->PrintMethod(u"", u"", 4, &report), S_OK);
  EXPECT_EQ(report, u"Simulated UV detector\r\nNo method loaded\r\n");
  ASSERT_EQ(detector_->PrintMethod(
                DetectorMethodXml("UVDetector", 5, "<Wavelengths>254,280</Wavelengths>"), u"", 4,
                &report),
            S_OK);
  // The wavelengths come from the method passed in and override the 254 of the settings. The run
  // time is printed with two decimals, so 5 becomes 5.00.
  EXPECT_EQ(report,
            u"Simulated UV detector method UVDetector\r\nRun time: 5.00 min\r\n"
            u"Wavelengths: 254 nm, 280 nm\r\nSampling rate: 10 points/s\r\nFull scale: 1000\r\n");
  EXPECT_EQ(detector_->PrintMethod(u"<broken", u"", 4, &report), E_INVALIDARG);
}

TEST_F(SimulatedUvDetectorTest, ABadChannelOrLengthIsRefused) {
  CreateDetector();
  LONG length = 100;
  BYTE buffer[100];
  // By default there is a single channel, number 0, so 1 is already out of range.
  EXPECT_EQ(data_->GetData(1, &length, buffer), E_INVALIDARG);
  length = -1;
  EXPECT_EQ(data_->GetData(0, &length, buffer), E_INVALIDARG);
  // GetData receives the length by pointer and could change it, so it is set again before the null
  // checks. A null pointer gives E_POINTER, unlike a bad value.
  length = 100;
  EXPECT_EQ(data_->GetData(0, &length, nullptr), E_POINTER);
  EXPECT_EQ(data_->GetData(0, nullptr, buffer), E_POINTER);
}

TEST_F(SimulatedUvDetectorTest, RegisterSimulatorsOffersBothDetectors) {
  // The other tests construct their objects directly; CoCreateInstance needs the classes
  // registered first. Both detectors must offer the control and the data interface.
  inlet_sim::RegisterSimulators(platform::ComponentRegistry::Instance());
  for (const CLSID& clsid :
       {inlet_sim::CLSID_SimulatedUvDetector, inlet_sim::CLSID_SimulatedPdaDetector}) {
    ComPtr<IInstrument> instrument;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IidOf<IInstrument>(),
                               instrument.PutVoid()),
              S_OK);
    ComPtr<IDetector> data;
    EXPECT_EQ(instrument.As(&data), S_OK);
  }
}

}  // namespace
}  // namespace inlet_sim_test
