// The example GC workstation (examples/gc) run the way the host runs a sample list: the GC and
// the FID through their system proxies, the list's samples one after the other, each waiting
// until the GC is ready again.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ConnectionProfile.h"
#include "platform/host/RunData.h"
#include "sim/GcSystemModel.h"
#include "sim/SimulatedFidDetector.h"
#include "tests/sim/SimulatedGcFixture.h"

namespace inlet_sim_test {
namespace {

const std::filesystem::path kExample =
    std::filesystem::path(__FILE__).parent_path() / "../../examples/gc";

std::string ReadExample(const std::string& name) {
  std::ifstream in(kExample / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << name;
  return text.str();
}

float FloatAt(const std::vector<BYTE>& bytes, std::size_t at) {
  const std::uint32_t bits = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                             static_cast<std::uint32_t>(bytes[at + 3]) << 24;
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

struct Chromatogram {
  std::vector<double> pa;
  double instrumentMinutes = 0;  // from loading the method until the GC was ready again
};

class GcExampleWorkstationTest : public SimulatedGcTest {
 protected:
  void SetUp() override {
    registry_.hive().Import(ReadExample("workstation.reg"), "workstation.reg");
    // As the host driver does: the table's relative path is taken from the file's folder.
    ASSERT_TRUE(platform::RegistrySetString(
        HKEY_LOCAL_MACHINE, inlet_sim::kGcSimulatorSettingsKey, "SampleTable",
        std::filesystem::canonical(kExample / "samples.txt").string()));
    inlet_sim::RegisterSimulators(platform::ComponentRegistry::Instance());
    gcProxy_ = Proxy(CLSID_GCSystemProxy, inlet_sim::CLSID_SimulatedGC);
    ASSERT_EQ(gcProxy_.As(&gc_), S_OK);
    fidProxy_ = Proxy(CLSID_DetectorSystemProxy, inlet_sim::CLSID_SimulatedFidDetector);
    ASSERT_EQ(fidProxy_.As(&fid_), S_OK);
    ASSERT_EQ(fid_.As(&fidData_), S_OK);
  }

  static ComPtr<ISystemInstrumentProxy> Proxy(const CLSID& proxyClass, const CLSID& instrument) {
    ComPtr<ISystemInstrumentProxy> proxy;
    EXPECT_EQ(CoCreateInstance(proxyClass, nullptr, CLSCTX_INPROC_SERVER,
                               IidOf<ISystemInstrumentProxy>(), proxy.PutVoid()),
              S_OK);
    EXPECT_EQ(proxy->SetComponentCLSID(instrument, 1), S_OK);
    return proxy;
  }

  LONG FidState() {
    LONG state = -1;
    BYTE offersError = 0;
    EXPECT_EQ(fid_->GetStatus(&state, &offersError), S_OK);
    return state;
  }

  // A few packets at a time, as a data thread polls: a fast clock must not keep the reader
  // chasing the samples taken while it reads. With `all`, until none are left.
  void ReadFid(std::vector<double>* values, bool all = false) {
    for (int packet = 0; all || packet < 4; ++packet) {
      std::vector<BYTE> buffer(1 << 16);
      LONG length = static_cast<LONG>(buffer.size());
      ASSERT_EQ(fidData_->GetData(0, &length, buffer.data()), S_OK);
      if (length == 0) return;
      if (!fidHeaderRead_) {
        fidHeaderRead_ = true;
        continue;
      }
      for (LONG at = 0; at + 4 <= length; at += 4)
        // Values in pA, as the detector control reads a channel that is not in AU.
        values->push_back(FloatAt(buffer, static_cast<std::size_t>(at)));
    }
  }

  // One sample as the host driver runs it; polls every second of clock time.
  Chromatogram RunSample(int number, const std::u16string& gcMethod,
                         const std::u16string& fidMethod) {
    Chromatogram result;
    const std::int64_t loaded = platform::Clock::MonotonicMs();
    platform::host::SetAcquisitionSampleNumber(number);
    EXPECT_EQ(gc_->SetupMethod(gcMethod, 1, 0, u""), S_OK);
    EXPECT_TRUE(WaitFor([](const GcStatus& s) { return s.readiness == "Ready"; }, 10 * 60000));
    EXPECT_EQ(fid_->SetupMethod(fidMethod, 1, 0, u""), S_OK);
    for (int i = 0; i < 600 && FidState() != kStateIdle; ++i) platform::Clock::SleepMs(1000);
    EXPECT_EQ(fid_->EnableRun(0, 0), S_OK);
    fidHeaderRead_ = false;
    EXPECT_EQ(gc_->EnableRun(0, 0), S_OK);
    EXPECT_EQ(State(), kStateReadyToTrigger);
    EXPECT_EQ(gc_->TriggerMethod(), S_OK);
    EXPECT_EQ(fid_->TriggerMethod(), S_OK);
    bool seenRunning = false;
    int notRunning = 0;
    for (int polls = 0; polls < 30 * 60 && notRunning < 2; ++polls) {
      platform::Clock::SleepMs(1000);
      const LONG state = State();
      ReadFid(&result.pa);
      if (state == kStateRunning) {
        seenRunning = true;
        notRunning = 0;
      } else if (seenRunning) {
        ++notRunning;
      }
    }
    EXPECT_EQ(notRunning, 2);
    for (int i = 0; i < 600 && FidState() == kStateRunning; ++i) platform::Clock::SleepMs(1000);
    ReadFid(&result.pa, true);
    EXPECT_TRUE(WaitFor([](const GcStatus& s) { return s.readiness == "Ready"; }, 10 * 60000));
    result.instrumentMinutes =
        static_cast<double>(platform::Clock::MonotonicMs() - loaded) / 60000.0;
    return result;
  }

  ComPtr<ISystemInstrumentProxy> gcProxy_;
  ComPtr<ISystemInstrumentProxy> fidProxy_;
  ComPtr<IInstrument> fid_;
  ComPtr<IDetector> fidData_;
  bool fidHeaderRead_ = false;
};

// Peaks: the stretches standing more than 1 pA above the baseline (the example's peaks are
// resolved to the baseline).
int CountPeaks(const std::vector<double>& pa, double baseline) {
  int peaks = 0;
  bool above = false;
  for (const double value : pa) {
    if (!above && value > baseline + 1) ++peaks;
    above = value > baseline + 1;
  }
  return peaks;
}

double Area(const std::vector<double>& pa, double baseline, double rate) {
  double area = 0;
  for (const double value : pa) area += (value - baseline) / rate;
  return area;
}

TEST_F(GcExampleWorkstationTest, RunsTheExampleListWithTheCompoundsOfEachVial) {
  // The list's vials and volumes, in order.
  std::istringstream list(ReadExample("samples.csv"));
  std::string line;
  std::getline(list, line);
  std::vector<platform::host::InletRunData> samples;
  while (std::getline(list, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string rawFile, vial, volume;
    std::getline(fields, rawFile, ',');
    std::getline(fields, vial, ',');
    std::getline(fields, volume, ',');
    platform::host::InletRunData sample;
    sample.rawFile = rawFile;
    sample.vial = vial;
    sample.injectionVolume = std::stof(volume);
    samples.push_back(sample);
  }
  ASSERT_EQ(samples.size(), 5u);
  platform::host::ScopedRunData runData;
  platform::host::SetHostSampleList(samples);

  const std::u16string gcMethod = platform::ToUtf16(ReadExample("methods/TempProgram.gcm"));
  const std::u16string fidMethod = platform::ToUtf16(ReadExample("methods/TempProgram.fid"));
  double length = 0;
  {
    platform::XmlDocument document;
    ASSERT_TRUE(document.LoadXml(gcMethod));
    length = std::stod(platform::ToUtf8(document.SelectSingleNode(u"/*/RunTime").Text()));
  }
  EXPECT_DOUBLE_EQ(length, 6.5);

  // As the host: identify, take exclusive control, switch the GC on and wait until it is ready.
  ASSERT_EQ(gc_->Identify(u"", 0x40000001), S_OK);
  ASSERT_EQ(fid_->Identify(u"", 0x40000001), S_OK);
  BYTE granted = 0;
  std::u16string holder;
  ASSERT_EQ(gc_->RequestExclusive(u"<Requestor><User>u</User></Requestor>", &granted, &holder),
            S_OK);
  EXPECT_EQ(Status().readiness, "Not Ready");
  ASSERT_EQ(gc_->RunFunctions(kGcOn), S_OK);
  ASSERT_TRUE(WaitFor([](const GcStatus& s) { return s.readiness == "Ready"; }, 10 * 60000));
  const GcStatus idle = Status();
  EXPECT_FALSE(idle.pressure1.has_value());
  // Counting down from 60 minutes since the GC became ready.
  EXPECT_LE(*idle.cryo, 60);
  EXPECT_GT(*idle.cryo, 59);

  std::vector<Chromatogram> runs;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(samples[i].rawFile);
    runs.push_back(RunSample(static_cast<int>(i) + 1, gcMethod, fidMethod));
    EXPECT_LT(runs.back().instrumentMinutes, 10);
    // The FID records as long as the GC's run, at 20 points a second.
    EXPECT_NEAR(static_cast<double>(runs.back().pa.size()), length * 60 * 20, 2);
    EXPECT_TRUE(Errors().empty());
  }
  const double baseline = 5;
  const double rate = 20;
  const std::vector<int> peaks = {1, 6, 6, 6, 5};
  for (std::size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(CountPeaks(runs[i].pa, baseline), peaks[i]) << samples[i].rawFile;
  // The blank's trace: 0.5 ng/uL of response 14.
  EXPECT_NEAR(Area(runs[0].pa, baseline, rate), 0.5 * 14, 0.2);
  // The standards at 0.5, 1 and 2 times the mid level.
  const double mid = Area(runs[2].pa, baseline, rate);
  EXPECT_NEAR(Area(runs[1].pa, baseline, rate) / mid, 0.5, 0.01);
  EXPECT_NEAR(Area(runs[3].pa, baseline, rate) / mid, 2.0, 0.02);
}

}  // namespace
}  // namespace inlet_sim_test
