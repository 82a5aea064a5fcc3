// The simulated FID: its channel, its triggers, and peaks of the GC's injection where the GC
// model puts them; and both reached through the system proxies as a GC system's are.

#include "sim/SimulatedFidDetector.h"

#include <cmath>
#include <cstring>

#include "core/ConnectionProfile.h"
#include "sim/GcSystemModel.h"
#include "tests/sim/SimulatedGcFixture.h"
#include "tests/support/TempDir.h"

namespace inlet_sim_test {
namespace {

// Puts the value together from four bytes with the lowest first, so the result does not depend on
// how the buffer is aligned: the bytes 00 00 80 3F give the bits 0x3F800000, which is 1.0. The
// caller must make sure that at + 3 still lies inside the buffer.
float FloatAt(const std::vector<BYTE>& bytes, std::size_t at) {
  // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more would
  // otherwise be shifted into the sign bit of an int. The memcpy then reinterprets the bits
  // without breaking the aliasing rules.
  const std::uint32_t bits = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                             static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The settings of the FID lie under a key that ends in its class id, apart from those the fixture
// writes for the GC.
std::string FidKey() {
  return inlet_sim::kFidSimulatorSettingsRoot +
         platform::FormatGuid(inlet_sim::CLSID_SimulatedFidDetector);
}

class SimulatedFidTest : public SimulatedGcTest {
 protected:
  void SetFidSetting(const std::string& name, const std::string& value) {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, FidKey(), name, value));
  }

  void CreateFid() {
    ASSERT_EQ(platform::CreateComObject<inlet_sim::SimulatedFidDetector>(
                  IidOf<IInstrument>(), fid_.PutVoid(), inlet_sim::CLSID_SimulatedFidDetector),
              S_OK);
    // The second pointer is queried from the first, so control calls through fid_ and data reads
    // through fidData_ reach one object.
    ASSERT_EQ(fid_.As(&fidData_), S_OK);
  }

  LONG FidState() {
    LONG state = -1;
    BYTE offersError = 0;
    EXPECT_EQ(fid_->GetStatus(&state, &offersError), S_OK);
    return state;
  }

  // Takes the FID from identification to waiting for its trigger. The byWire flag goes to
  // EnableRun and decides what starts the run: the injection, or a call of TriggerMethod.
  void ArmFid(double runMinutes, BYTE byWire) {
    ASSERT_EQ(fid_->Identify(u"", 1), S_OK);
    ASSERT_EQ(fid_->SetupMethod(platform::ToUtf16(platform::StrFormat(
                                    "<FIDMethod><RunTime>%g</RunTime></FIDMethod>", runMinutes)),
                                1, 0, u""),
              S_OK);
    // Waits at most 1000 x 100 ms, or 100 s of clock time, for the FID to take the method. Running
    // out of polls is not reported here; the assertions that follow have to catch it.
    for (int i = 0; i < 1000 && FidState() != kStateIdle; ++i) platform::Clock::SleepMs(100);
    ASSERT_EQ(fid_->EnableRun(byWire, 0), S_OK);
    ASSERT_EQ(FidState(), kStateReadyToTrigger);
  }

  // The channel's values (pA) after its header, read until the run has ended: a few packets
  // per poll, as a data thread reads, then what is left.
  std::vector<double> ReadRun() {
    std::vector<double> values;
    bool header = true;
    // The bound keeps a run that never ends from hanging the test: 100000 polls of 200 ms are
    // 20000 s of clock time.
    for (int polls = 0; polls < 100000; ++polls) {
      // The state is read before the data. In the other order, values that arrive between the last
      // read and the end of the run would be lost.
      const bool ended = FidState() == kStateIdle;
      // Once the run has ended there is no limit of four packets; the loop goes on until an empty
      // packet shows that nothing is left.
      for (int packet = 0; ended || packet < 4; ++packet) {
        std::vector<BYTE> buffer(1 << 16);
        // The length goes in as the capacity of the buffer and comes back as the number of bytes
        // written.
        LONG length = static_cast<LONG>(buffer.size());
        EXPECT_EQ(fidData_->GetData(0, &length, buffer.data()), S_OK);
        if (length == 0) break;
        // The first packet that is not empty is the header. The flag outlives the polls, so the
        // header is skipped once, whichever poll brings it.
        if (header) {
          header = false;
          continue;
        }
        // Stops before an incomplete value at the end of a packet, so FloatAt stays within the
        // bytes received.
        for (LONG at = 0; at + 4 <= length; at += 4)
          // Values in pA, as the detector control reads a channel that is not in AU.
          values.push_back(FloatAt(buffer, static_cast<std::size_t>(at)));
      }
      if (ended) break;
      platform::Clock::SleepMs(200);
    }
    return values;
  }

  ComPtr<IInstrument> fid_;
  ComPtr<IDetector> fidData_;
};

TEST_F(SimulatedFidTest, OffersOneChannelInPicoampereAndAcceptsItsSelection) {
  CreateFid();
  std::vector<ChannelDescription> channels;
  ASSERT_EQ(fidData_->GetChannels(nullptr, &channels), S_OK);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].name, u"FID");
  EXPECT_EQ(channels[0].units, u"pA");
  EXPECT_EQ(channels[0].type, kChannelTypeAnalog);
  EXPECT_FLOAT_EQ(channels[0].samplingRate, inlet_sim::kDefaultFidSamplingRate);
  EXPECT_EQ(fidData_->SelectChannels({ChannelSelection{0, 0, 0}}), S_OK);
  // With one channel on offer, 0 is the sole valid choice and 1 is already out of range.
  EXPECT_EQ(fidData_->SelectChannels({ChannelSelection{1, 0, 0}}), E_INVALIDARG);
  std::u16string report;
  ASSERT_EQ(fid_->PrintMethod(u"<FIDMethod><RunTime>6.5</RunTime></FIDMethod>", u"", 4, &report),
            S_OK);
  EXPECT_NE(report.find(u"Channel: FID (pA)\r\n"), std::u16string::npos);
}

// One compound on an isothermal column: it elutes at tM (1 + k), with an area of amount x
// response above the baseline. By wire the FID starts with the injection; by software it is
// triggered half a minute after it, as a host polling at a high clock speed may, and still
// counts its run from the injection.
class FidPeakTest : public SimulatedFidTest, public ::testing::WithParamInterface<BYTE> {};

TEST_P(FidPeakTest, ThePeakComesAtTheModelsRetentionTime) {
  const BYTE byWire = GetParam();
  inlet_test::TempDir dir("fid-sim");
  const std::string table = dir.Write("samples.txt",
                                      "column plates 40000\n"
                                      "compound X a -11.9 b 4600 response 12\n"
                                      "vial 4\nX 5\n");
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, inlet_sim::kGcSimulatorSettingsKey,
                                          "SampleTable", table));
  HostAcquires("4", 2);

  SetSetting("PrepSeconds", byWire ? 60u : 0u);
  SetFidSetting("NoisePA", "0");
  CreateGc();
  CreateFid();
  Prepare(GcMethodXml(4, 90, 4, {}, "Pressure", 10));
  ArmFid(4, byWire);
  Start();
  if (!byWire) {
    platform::Clock::SleepMs(30000);
    ASSERT_EQ(fid_->TriggerMethod(), S_OK);
  }
  // By wire the FID waits for the injection, after the preparation.
  EXPECT_EQ(FidState(), byWire ? kStateReadyToTrigger : kStateRunning);
  ASSERT_TRUE(WaitFor([](const GcStatus& s) { return s.runState == "Run"; }));
  const std::vector<double> values = ReadRun();
  EXPECT_EQ(values.size(), 4u * 60 * 20) << "the whole run from the injection";
  ASSERT_FALSE(values.empty());

  const auto injection = inlet_sim::GcSystemModel::Shared().InjectionAt(1e18);
  ASSERT_TRUE(injection);
  ASSERT_EQ(injection->peaks.size(), 1u);
  const double predicted = injection->peaks[0].peak.retentionMinutes;
  // The oven is ready within a degree of its set point, so close to the isothermal figure.
  const double isothermal = inlet_sim::HoldupMinutes(inlet_sim::GcColumn{}, 10, 90) *
                            (1 + std::exp(-11.9 + 4600 / 363.15));
  EXPECT_NEAR(predicted, isothermal, 0.01);
  std::size_t top = 0;
  double area = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] > values[top]) top = i;
    area += (values[i] - inlet_sim::kDefaultFidBaselinePa) / inlet_sim::kDefaultFidSamplingRate;
  }
  const double topMinutes = static_cast<double>(top) / inlet_sim::kDefaultFidSamplingRate / 60;
  const double step = 1 / inlet_sim::kDefaultFidSamplingRate / 60;
  EXPECT_NEAR(topMinutes, predicted, step);
  EXPECT_NEAR(area, 10 * 12, 1.0);
  EXPECT_NEAR(values.front(), inlet_sim::kDefaultFidBaselinePa, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Triggers, FidPeakTest, ::testing::Values(BYTE{0}, BYTE{1}),
                         [](const auto& info) { return info.param ? "ByWire" : "BySoftware"; });

TEST_F(SimulatedFidTest, TheGcAndTheFidAnswerThroughTheirSystemProxies) {
  // The proxies are given nothing but a class id, so the simulators must be registered before
  // SetComponentCLSID names them.
  inlet_sim::RegisterSimulators(platform::ComponentRegistry::Instance());
  ComPtr<ISystemInstrumentProxy> gcProxy;
  ASSERT_EQ(CoCreateInstance(CLSID_GCSystemProxy, nullptr, CLSCTX_INPROC_SERVER,
                             IidOf<ISystemInstrumentProxy>(), gcProxy.PutVoid()),
            S_OK);
  ASSERT_EQ(gcProxy->SetComponentCLSID(inlet_sim::CLSID_SimulatedGC, 1), S_OK);
  // With gc_ taken from the proxy, the fixture's helpers such as Prepare and Start now run through
  // it unchanged.
  ASSERT_EQ(gcProxy.As(&gc_), S_OK);
  ComPtr<IDetector> none;
  // The proxy must not offer a detector interface for a component that has none.
  EXPECT_EQ(gc_.As(&none), E_NOINTERFACE);
  Prepare(GcMethodXml(1, 60, 1));
  EXPECT_NE(Status().xml.find("<GCStatus>"), std::string::npos);
  Start();
  EXPECT_EQ(State(), kStateRunning);
  // The privileges are reset while the run is in progress, and the proxy must still answer the
  // calls after it.
  EXPECT_EQ(gcProxy->ResetInstrumentPrivileges(), S_OK);
  BYTE granted = 0;
  std::u16string holder;
  EXPECT_EQ(gc_->RequestExclusive(u"<Requestor><User>a</User></Requestor>", &granted, &holder),
            S_OK);
  EXPECT_EQ(granted, 1);
  EXPECT_EQ(gc_->ReleaseExclusive(), S_OK);

  ComPtr<ISystemInstrumentProxy> fidProxy;
  ASSERT_EQ(CoCreateInstance(CLSID_DetectorSystemProxy, nullptr, CLSCTX_INPROC_SERVER,
                             IidOf<ISystemInstrumentProxy>(), fidProxy.PutVoid()),
            S_OK);
  ASSERT_EQ(fidProxy->SetComponentCLSID(inlet_sim::CLSID_SimulatedFidDetector, 1), S_OK);
  ASSERT_EQ(fidProxy.As(&fid_), S_OK);
  ASSERT_EQ(fid_.As(&fidData_), S_OK);
  std::vector<ChannelDescription> channels;
  ASSERT_EQ(fidData_->GetChannels(nullptr, &channels), S_OK);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].name, u"FID");
  EXPECT_EQ(fidData_->SelectChannels({ChannelSelection{0, 0, 0}}), S_OK);
  EXPECT_EQ(fidProxy->ResetInstrumentPrivileges(), S_OK);
}

}  // namespace
}  // namespace inlet_sim_test
