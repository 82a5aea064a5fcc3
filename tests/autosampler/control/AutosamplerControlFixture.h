#pragma once
// What every autosampler control test starts from: an instrument "AS1" labelled "S" in the
// registry, a fake component registered under its class and under the autosampler's system proxy
// class, fresh shared status and run data, a raw-data manager writing into a recording store, a
// host root for the notify file, and a folder for method and bed-layout files.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "core/ConnectionProfile.h"
#include "core/InletSystemStatus.h"
#include "logging/InletEventLogger.h"
#include "platform/com/Com.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "rawdata/InletRawDataManager.h"
#include "tests/support/FakeInstrument.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/RecordingRawData.h"
#include "tests/support/TempDir.h"

namespace autosampler_test {

using inlet_test::FakeCall;
using inlet_test::FakeInstrumentScript;
using inlet_test::RecordedRawOp;

inline constexpr const char* kKey = "AS1";
inline constexpr CLSID kSamplerClass =
    platform::GuidLiteral("{2D7C41A9-6E05-4B83-9F12-C8A4E0B35D71}");
inline const std::string kInstrumentPath = std::string("SOFTWARE\\Corvan\\Instruments\\") + kKey;
inline const std::string kSettingsPath = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings";
inline const std::string kSamplerSettingsPath =
    "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\CorvanGenericControl";
inline const std::string kInvalidPlatesKey =
    "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Zephane\\AutoSampler";

inline constexpr const char* kMethodText =
    "<AutoSampler><RunTime>5.000</RunTime><InjectAhead>true</InjectAhead>"
    "<SyringeSpeed>3</SyringeSpeed></AutoSampler>";

class AutosamplerControlTest : public inlet_test::InletTest {
 protected:
  static constexpr const char* kSentinelLogger = "AutosamplerTestSentinel";

  AutosamplerControlTest() {
    SetValue("ProxyCLSID", platform::FormatGuid(kSamplerClass));
    SetValue("InstrumentType", "AS");
    SetValue("InterfaceType", "Serial");
    SetValue("Label", "S");
    for (const std::string logger : {"CCorvanGenAutoSamplerPlugInCtrl", kSentinelLogger}) {
      const std::string key = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\" + logger;
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogLevel", "Trace");
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogType", "Information");
    }
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSettingsPath, "HostRoot", dir_.Path("host"));
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSettingsPath, "MethodFolder", folder_);
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSettingsPath, "BedLayoutFile",
                                dir_.Path("bed.txt"));
    dir_.Write("Inject.met", kMethodText);
  }
  ~AutosamplerControlTest() override { sampler_.reset(); }

  static void SetValue(const std::string& name, const std::string& value) {
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, name, value);
  }

  CCorvanGenAutosamplerPlugInCtrl& MakeSampler() {
    sampler_ = std::make_unique<CCorvanGenAutosamplerPlugInCtrl>(kKey);
    return *sampler_;
  }
  // A sampler initialised against the fake and given the raw-data manager.
  CCorvanGenAutosamplerPlugInCtrl& ReadySampler() {
    CCorvanGenAutosamplerPlugInCtrl& sampler = MakeSampler();
    EXPECT_EQ(sampler.Initialise(), 1);
    sampler.InitialiseRawDataManager(&manager_);
    script_->ClearLog();
    return sampler;
  }

  // The run list, and the number of the sample being acquired.
  static void SetSamples(const std::vector<platform::host::InletRunData>& samples, int current) {
    platform::host::SetHostSampleList(samples);
    platform::host::SetAcquisitionSampleNumber(current);
  }
  static platform::host::InletRunData Sample(const std::string& vial, float volume,
                                             const std::string& rawFile = "run.raw") {
    platform::host::InletRunData sample;
    sample.rawFile = rawFile;
    sample.methodName = "Inject";
    sample.vial = vial;
    sample.injectionVolume = volume;
    return sample;
  }

  // One poll in which the component reports `state` and the status detail.
  int PollState(CInletSystemStatus& status, LONG state, const std::string& detail = "<Status/>",
                BYTE offersError = 0) {
    script_->GetStatus.Push({S_OK, state, offersError});
    script_->GetStatusDetail.Push({S_OK, state, offersError, platform::ToUtf16(detail)});
    return sampler_->ReadStatus(status);
  }
  CInletSystemStatus PollState(LONG state, const std::string& detail = "<Status/>") {
    CInletSystemStatus status;
    EXPECT_EQ(PollState(status, state, detail), 1);
    return status;
  }

  // The invalid-plate list as the last poll wrote it; "(none)" when it was never written.
  static std::string InvalidPlates() {
    std::string text = "(none)";
    platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInvalidPlatesKey, "InvalidPlates", &text);
    return text;
  }

  // The notify file below the host root.
  std::filesystem::path NotifyFile() const { return dir_.path() / "host" / "Inject.tmp"; }
  void CreateNotifyFile() const { dir_.Write("host/Inject.tmp", "plate"); }

  // The raw-data operations carried out so far.
  std::vector<RecordedRawOp> RawOps(RecordedRawOp::Kind kind) {
    EXPECT_EQ(manager_.WaitForFlush(INFINITE), 1);
    return store_->OpsOfKind(kind);
  }

  // Destroys the sampler and waits until everything it logged has been delivered: a marker
  // logged behind it arrives last, since the logging thread delivers in order.
  std::vector<inlet_test::DeliveredEntry> Delivered() {
    sampler_.reset();
    return DeliveredUpTo(kSentinelLogger, "end of the sampler's log");
  }
  static int CountText(const std::vector<inlet_test::DeliveredEntry>& entries,
                       const std::string& text, int type = -1) {
    int count = 0;
    for (const auto& entry : entries)
      count += entry.text == text && (type < 0 || entry.type == type) ? 1 : 0;
    return count;
  }

  platform::ScopedSharedStatus sharedStatus_;
  platform::host::ScopedRunData runData_;
  std::shared_ptr<FakeInstrumentScript> script_ = std::make_shared<FakeInstrumentScript>();
  platform::ComponentRegistration registration_ =
      inlet_test::RegisterFakeInstrument(kSamplerClass, script_);
  platform::ComponentRegistration proxyRegistration_ =
      inlet_test::RegisterFakeInstrument(CLSID_AutosamplerSystemProxy, script_);
  std::shared_ptr<inlet_test::RecordingRawData> store_ =
      std::make_shared<inlet_test::RecordingRawData>();
  CInletRawDataManager manager_{store_};
  inlet_test::TempDir dir_{"inlet-autosampler"};
  const std::string folder_ = dir_.path().string();
  // Last member: destroyed before the manager and the component it uses.
  std::unique_ptr<CCorvanGenAutosamplerPlugInCtrl> sampler_;
};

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

}  // namespace autosampler_test
