#pragma once
// What every detector control test starts from: an instrument "Det1" labelled "UV1" in the
// registry, a fake component registered under its class (and the detector's system proxy
// class), fresh shared status and run data, a host root with the host's settings file, a
// raw-data manager writing into a recording store, and a folder for method files. Also packet
// builders in the format the components send.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ConnectionProfile.h"
#include "core/InletSystemStatus.h"
#include "detector/CorvanGenDetectorPlugInCtrl.h"
#include "logging/InletEventLogger.h"
#include "platform/com/Com.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "platform/host/UserInterface.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "tests/support/ControlTestFixture.h"
#include "tests/support/FakeInstrument.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/RecordingRawData.h"
#include "tests/support/TempDir.h"

namespace detector_test {

using inlet_test::FakeCall;
using inlet_test::FakeInstrumentScript;
using inlet_test::RecordedRawOp;
using Kind = RecordedRawOp::Kind;

inline constexpr const char* kKey = "Det1";
inline constexpr CLSID kDetectorClass =
    platform::GuidLiteral("{2D7A9C14-5E83-4B06-9F1D-8C3E60B2A471}");
inline const std::string kInstrumentPath = std::string("SOFTWARE\\Corvan\\Instruments\\") + kKey;
inline const std::string kSettingsPath = inlet_test::kInletSettingsPath;
inline constexpr const char* kMethodText =
    "<Method><RunTime>5.0</RunTime><Wave>254</Wave></Method>";
inline constexpr int kInletScanStatus = 28;
inline constexpr const char16_t* kLampOnDetail = u"<Status><Lamp>On</Lamp></Status>";

inline const inlet_test::ControlTestSetup kDetectorSetup{
    kKey,
    kDetectorClass,
    "UV",
    "UV1",
    {"CCorvanGenDetectorPlugInCtrl", "CCorvanGenDetectorPlugInCtrl Generic Data Thread",
     "CCorvanGenDetectorPlugInCtrl Trigger Thread"},
    "DetectorTestSentinel",
    "inlet-det"};

class DetectorControlTest : public inlet_test::ControlTest<CCorvanGenDetectorPlugInCtrl> {
 protected:
  DetectorControlTest() : ControlTest(kDetectorSetup) {
    SetSettingText("HostRoot", hostRoot_.path().string());
    SetSimultaneousSamples(1);
    // A detector at method conditions at once, ready to trigger, lamp on.
    script_->GetStatus.SetDefault(inlet_test::StatusResult(S_OK, kStateReadyToTrigger));
    script_->GetStatusDetail.SetDefault({S_OK, kStateReadyToTrigger, 0, kLampOnDetail});
    dir_.Write("Uv.met", kMethodText);
    // The host's inlet is waiting: a software trigger thread waits until a test moves it on.
    platform::QLStatusSetInt(kInletScanStatus, 2);
    platform::host::SetMessageBoxSink([this](const platform::host::MessageBoxReport& box) {
      std::lock_guard lock(boxMutex_);
      boxes_.push_back(box);
    });
    platform::host::SetErrorReportSink([this](const std::string& text) {
      std::lock_guard lock(boxMutex_);
      reports_.push_back(text);
    });
  }
  ~DetectorControlTest() override {
    detector_.reset();
    platform::host::SetMessageBoxSink({});
    platform::host::SetErrorReportSink({});
  }

  // The host's settings file, C:\Quillant\Quillant.ini below the host root.
  void SetSimultaneousSamples(int samples) {
    hostRoot_.Write("Quillant/Quillant.ini",
                    "[Acquisition]\nSimultaneousSamples=" + std::to_string(samples) + "\n");
  }

  std::string MethodName() const { return dir_.path().string() + "/Uv"; }

  CCorvanGenDetectorPlugInCtrl& MakeDetector(LONG inlet = 1, LONG number = 2) {
    detector_ = std::make_unique<CCorvanGenDetectorPlugInCtrl>(inlet, number, kKey);
    return *detector_;
  }
  // A detector initialised against the fake and given the raw-data manager.
  CCorvanGenDetectorPlugInCtrl& ReadyDetector() {
    CCorvanGenDetectorPlugInCtrl& detector = MakeDetector();
    EXPECT_EQ(detector.Initialise(), 1);
    detector.InitialiseRawDataManager(&manager_);
    script_->ClearLog();
    return detector;
  }

  // The host is acquiring sample 1, whose raw data file is run1.raw.
  static void AcquireSample() { inlet_test::AcquireHostSample("run1.raw"); }

  // Loads the method with `channels` and starts acquisition into run1.raw.
  void StartAcquisition(std::vector<ChannelDescription> channels) {
    script_->GetChannels.SetDefault({S_OK, std::move(channels)});
    ASSERT_EQ(detector_->LoadMethod(MethodName()), 1);
    ASSERT_EQ(detector_->InitialiseNewDataAcquisition("run1.raw", ""), 1);
    ASSERT_EQ(detector_->PreStartDataAcquisition(), 1) << Poll(0).GetErrorInfo();
  }
  // Waits until the data thread has taken every queued packet and made one more pass over the
  // channels, so the last packet has been handled.
  void WaitForPackets(std::size_t channels) {
    const std::size_t queued = script_->GetData.Pending();
    ASSERT_TRUE(script_->WaitForCount("GetData", script_->CountOf("GetData") + queued + channels));
  }

  CInletSystemStatus Poll(int expected = 1) {
    CInletSystemStatus status;
    EXPECT_EQ(detector_->ReadStatus(status), expected);
    return status;
  }
  CInletSystemStatus PollState(LONG state, std::u16string detail = kLampOnDetail,
                               BYTE offersError = 0, int expected = 1) {
    script_->GetStatus.Push({S_OK, state, offersError});
    script_->GetStatusDetail.Push({S_OK, state, offersError, std::move(detail)});
    return Poll(expected);
  }

  std::vector<platform::host::MessageBoxReport> Boxes() {
    std::lock_guard lock(boxMutex_);
    return boxes_;
  }
  std::vector<std::string> Reports() {
    std::lock_guard lock(boxMutex_);
    return reports_;
  }

  inlet_test::TempDir hostRoot_{"inlet-det-host"};
  platform::ComponentRegistration proxyRegistration_ =
      inlet_test::RegisterFakeInstrument(CLSID_DetectorSystemProxy, script_);
  std::mutex boxMutex_;
  std::vector<platform::host::MessageBoxReport> boxes_;  // guarded by boxMutex_
  std::vector<std::string> reports_;                     // guarded by boxMutex_
  std::unique_ptr<CCorvanGenDetectorPlugInCtrl>& detector_ = control_;
};

using inlet_test::CountContaining;
using inlet_test::HasText;

inline ChannelDescription Analog(LONG number, const char* name, float rate, float fullScale,
                                 const char* units) {
  ChannelDescription channel;
  channel.number = number;
  channel.name = platform::ToUtf16(name);
  channel.type = kChannelTypeAnalog;
  channel.samplingRate = rate;
  channel.fullScale = fullScale;
  channel.units = platform::ToUtf16(units);
  return channel;
}

inline ChannelDescription Spectral(LONG number, float fullScale, float range1, float range2) {
  ChannelDescription channel;
  channel.number = number;
  channel.name = u"PDA";
  channel.type = kChannelTypeSpectral;
  channel.fullScale = fullScale;
  channel.range1 = range1;
  channel.range2 = range2;
  channel.units = u"AU";
  return channel;
}

// Little-endian packet bytes, built field by field.
class Packet {
 public:
  template <class T>
  Packet& Put(T value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &value, sizeof(T));
    return *this;
  }
  Packet& U8(int v) { return Put(static_cast<std::uint8_t>(v)); }
  Packet& U16(int v) { return Put(static_cast<std::uint16_t>(v)); }
  Packet& F32(float v) { return Put(v); }
  Packet& Text(std::u16string_view text) {
    for (char16_t unit : text) Put(unit);
    return Put(char16_t{0});
  }
  Packet& Floats(const std::vector<float>& values) {
    for (float v : values) F32(v);
    return *this;
  }
  std::vector<BYTE> Bytes() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }

 private:
  std::vector<BYTE> bytes_;
};

inline std::vector<BYTE> AnalogHeader() {
  return Packet().U16(24).U8(1).U8(0).U8(7).F32(1).F32(2).F32(3).Text(u"mAU").Text(u"UV").Bytes();
}

// A spectral header; with `zValues` the actual-z flag is set and they follow the point count.
inline std::vector<BYTE> SpectralHeader(int points, float zStart, float zStep,
                                        const std::vector<float>& zValues = {}) {
  Packet p;
  p.U16(40).U8(3).U8(0).F32(0).F32(0).Text(u"nm").Text(u"AU");
  p.U8(zValues.empty() ? 0 : 1).U8(0).F32(zStep).F32(zStart).F32(0).Text(u"PDA");
  p.U16(points).Floats(zValues);
  return p.Bytes();
}

// Whole scans: each the scan time, then its values.
inline std::vector<BYTE> Scans(const std::vector<std::pair<float, std::vector<float>>>& scans) {
  Packet p;
  for (const auto& [time, values] : scans) p.F32(time).Floats(values);
  return p.Bytes();
}

inline std::vector<BYTE> Floats(const std::vector<float>& values) {
  return Packet().Floats(values).Bytes();
}

}  // namespace detector_test
