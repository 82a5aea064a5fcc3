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
#include "tests/support/ControlTestFixture.h"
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
inline const std::string kSettingsPath = inlet_test::kInletSettingsPath;
inline const std::string kSamplerSettingsPath =
    "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\CorvanGenericControl";
inline const std::string kInvalidPlatesKey =
    "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Zephane\\AutoSampler";

inline constexpr const char* kMethodText =
    "<AutoSampler><RunTime>5.000</RunTime><InjectAhead>true</InjectAhead>"
    "<SyringeSpeed>3</SyringeSpeed></AutoSampler>";

inline constexpr const char* kSentinelLogger = "AutosamplerTestSentinel";
inline const inlet_test::ControlTestSetup kSamplerSetup{kKey,
                                                        kSamplerClass,
                                                        "AS",
                                                        "S",
                                                        {"CCorvanGenAutoSamplerPlugInCtrl"},
                                                        kSentinelLogger,
                                                        "inlet-autosampler"};

class AutosamplerControlTest : public inlet_test::ControlTest<CCorvanGenAutosamplerPlugInCtrl> {
 protected:
  AutosamplerControlTest() : ControlTest(kSamplerSetup) {
    SetSettingText("HostRoot", dir_.Path("host"));
    SetSettingText("MethodFolder", folder_);
    SetSettingText("BedLayoutFile", dir_.Path("bed.txt"));
    dir_.Write("Inject.met", kMethodText);
  }
  ~AutosamplerControlTest() override { sampler_.reset(); }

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

  platform::ComponentRegistration proxyRegistration_ =
      inlet_test::RegisterFakeInstrument(CLSID_AutosamplerSystemProxy, script_);
  std::unique_ptr<CCorvanGenAutosamplerPlugInCtrl>& sampler_ = control_;
};

using inlet_test::CountText;

// A readback channel record as a component lists it.
inline ChannelDescription Channel(const char* name, float rate, float fullScale,
                                  const char* units) {
  return inlet_test::ReadbackChannel(name, rate, fullScale, units);
}

// The bytes of 32-bit float values as GetData hands them over.
inline std::vector<BYTE> Floats(std::initializer_list<float> values) {
  return inlet_test::FloatBytes(values);
}

}  // namespace autosampler_test
