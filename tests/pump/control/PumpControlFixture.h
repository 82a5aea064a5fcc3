#pragma once
// What every pump control test starts from: an instrument "Pump1" labelled "L" in the registry,
// a fake component registered under its class, fresh shared status and run data, a raw-data
// manager writing into a recording store, and a folder for method files.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/InletSystemStatus.h"
#include "logging/InletEventLogger.h"
#include "platform/com/Com.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "pump/CorvanGenPumpPlugInCtrl.h"
#include "rawdata/InletRawDataManager.h"
#include "tests/support/FakeInstrument.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/RecordingRawData.h"
#include "tests/support/TempDir.h"

namespace pump_test {

using inlet_test::FakeCall;
using inlet_test::FakeInstrumentScript;
using inlet_test::RecordedRawOp;

inline constexpr const char* kKey = "Pump1";
inline constexpr CLSID kPumpClass = platform::GuidLiteral("{6B1E0C52-7A3D-4E19-B8C4-2F90D1A6E375}");
inline const std::string kInstrumentPath = std::string("SOFTWARE\\Corvan\\Instruments\\") + kKey;
inline const std::string kSettingsPath = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings";

// A minimal pump method whose document element is named like the label.
inline constexpr const char* kMethodText =
    "<L><RunTime>12.5</RunTime><GradientTable><GradientRow><Time>Initial</Time><Flow>1.000000</"
    "Flow></GradientRow></GradientTable></L>";

class PumpControlTest : public inlet_test::InletTest {
 protected:
  static constexpr const char* kSentinelLogger = "PumpTestSentinel";

  PumpControlTest() {
    SetValue("ProxyCLSID", platform::FormatGuid(kPumpClass));
    SetValue("InstrumentType", "LC");
    SetValue("InterfaceType", "Serial");
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kInstrumentPath, "SolventCount", 2);
    SetValue("Label", "L");
    // Every line the control logs is delivered.
    const std::string logKey =
        "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\CCorvanGenPumpPlugInCtrl";
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, logKey, "LogLevel", "Trace");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, logKey, "LogType", "Information");
    const std::string sentinelKey =
        std::string("SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\") + kSentinelLogger;
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, sentinelKey, "LogLevel", "Trace");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, sentinelKey, "LogType", "Information");
    // A pump that reaches ready-to-trigger at once.
    script_->GetStatus.SetDefault(inlet_test::StatusResult(S_OK, kStateReadyToTrigger));
    WriteFile("Gradient.met", kMethodText);
  }
  ~PumpControlTest() override { pump_.reset(); }

  static void SetValue(const std::string& name, const std::string& value) {
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, name, value);
  }
  static void SetSetting(const std::string& name, DWORD value) {
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kSettingsPath, name, value);
  }

  std::string WriteFile(const std::string& name, const std::string& text) {
    return dir_.Write(name, text);
  }
  // The method name the host passes: the file without its extension.
  std::string MethodName() const { return folder_ + "/Gradient"; }

  CCorvanGenPumpPlugInCtrl& MakePump(LONG inlet = 1) {
    pump_ = std::make_unique<CCorvanGenPumpPlugInCtrl>(inlet, kKey);
    return *pump_;
  }
  // A pump initialised against the fake and given the raw-data manager.
  CCorvanGenPumpPlugInCtrl& ReadyPump() {
    CCorvanGenPumpPlugInCtrl& pump = MakePump();
    EXPECT_EQ(pump.Initialise(), 1);
    pump.InitialiseRawDataManager(&manager_);
    script_->ClearLog();
    return pump;
  }

  // The run's sample, so that a load finds the raw data file.
  static void AcquireSample(const std::string& rawFile = "run1.raw") {
    platform::host::InletRunData sample;
    sample.rawFile = rawFile;
    sample.methodName = "Gradient";
    platform::host::SetHostSampleList({sample});
    platform::host::SetAcquisitionSampleNumber(1);
  }

  CInletSystemStatus Poll() {
    CInletSystemStatus status;
    EXPECT_EQ(pump_->ReadStatus(status), 1);
    return status;
  }
  // One poll in which the component reports `state` and the status XML.
  CInletSystemStatus PollState(LONG state, std::u16string xml = u"<Status/>",
                               BYTE offersError = 0) {
    script_->GetStatusDetail.Push({S_OK, state, offersError, std::move(xml)});
    script_->GetStatus.Push({S_OK, state, offersError});
    return Poll();
  }

  // The raw-data operations carried out so far.
  std::vector<RecordedRawOp> RawOps(RecordedRawOp::Kind kind) {
    EXPECT_EQ(manager_.WaitForFlush(INFINITE), 1);
    return store_->OpsOfKind(kind);
  }

  // Destroys the pump and waits until everything it logged has been delivered: a marker logged
  // behind it arrives last, since the logging thread delivers in order.
  std::vector<inlet_test::DeliveredEntry> Delivered() {
    pump_.reset();
    return DeliveredUpTo(kSentinelLogger, "end of the pump's log");
  }
  static bool HasText(const std::vector<inlet_test::DeliveredEntry>& entries,
                      const std::string& text) {
    for (const auto& entry : entries)
      if (entry.text == text) return true;
    return false;
  }
  static int CountText(const std::vector<inlet_test::DeliveredEntry>& entries,
                       const std::string& text) {
    int count = 0;
    for (const auto& entry : entries) count += entry.text == text ? 1 : 0;
    return count;
  }

  platform::ScopedSharedStatus sharedStatus_;
  platform::host::ScopedRunData runData_;
  std::shared_ptr<FakeInstrumentScript> script_ = std::make_shared<FakeInstrumentScript>();
  platform::ComponentRegistration registration_ =
      inlet_test::RegisterFakeInstrument(kPumpClass, script_);
  std::shared_ptr<inlet_test::RecordingRawData> store_ =
      std::make_shared<inlet_test::RecordingRawData>();
  CInletRawDataManager manager_{store_};
  inlet_test::TempDir dir_{"inlet-pump"};
  const std::string folder_ = dir_.path().string();
  // Last member: destroyed before the manager and the component it uses.
  std::unique_ptr<CCorvanGenPumpPlugInCtrl> pump_;
};

// A readback channel record as a component lists it.
inline ChannelDescription Channel(const char* name, float rate, float fullScale,
                                  const char* units) {
  ChannelDescription channel;
  channel.name = platform::ToUtf16(name);
  channel.samplingRate = rate;
  channel.fullScale = fullScale;
  channel.units = platform::ToUtf16(units);
  channel.type = kChannelTypeAnalog;
  return channel;
}

// The bytes of 32-bit float values as GetData hands them over.
inline std::vector<BYTE> Floats(std::initializer_list<float> values) {
  std::vector<BYTE> bytes(values.size() * sizeof(float));
  std::size_t offset = 0;
  for (float value : values) {
    std::memcpy(bytes.data() + offset, &value, sizeof(float));
    offset += sizeof(float);
  }
  return bytes;
}

}  // namespace pump_test
