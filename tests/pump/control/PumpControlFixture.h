#pragma once
// What every pump control test starts from: the control fixture with an instrument "Pump1"
// labelled "L" of two solvents, whose component reaches ready-to-trigger at once, and a gradient
// method file.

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
#include "tests/support/ControlTestFixture.h"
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
inline const std::string kSettingsPath = inlet_test::kInletSettingsPath;

// A minimal pump method whose document element is named like the label.
inline constexpr const char* kMethodText =
    "<L><RunTime>12.5</RunTime><GradientTable><GradientRow><Time>Initial</Time><Flow>1.000000</"
    "Flow></GradientRow></GradientTable></L>";

inline const inlet_test::ControlTestSetup kPumpSetup{
    kKey, kPumpClass, "LC", "L", {"CCorvanGenPumpPlugInCtrl"}, "PumpTestSentinel", "inlet-pump"};

class PumpControlTest : public inlet_test::ControlTest<CCorvanGenPumpPlugInCtrl> {
 protected:
  PumpControlTest() : ControlTest(kPumpSetup) {
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kInstrumentPath, "SolventCount", 2);
    // A pump that reaches ready-to-trigger at once.
    script_->GetStatus.SetDefault(inlet_test::StatusResult(S_OK, kStateReadyToTrigger));
    WriteFile("Gradient.met", kMethodText);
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
    inlet_test::AcquireHostSample(rawFile, "Gradient");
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

  std::unique_ptr<CCorvanGenPumpPlugInCtrl>& pump_ = control_;
};

using inlet_test::CountText;
using inlet_test::HasText;

// A readback channel record as a component lists it.
inline ChannelDescription Channel(const char* name, float rate, float fullScale,
                                  const char* units) {
  return inlet_test::ReadbackChannel(name, rate, fullScale, units);
}

// The bytes of 32-bit float values as GetData hands them over.
inline std::vector<BYTE> Floats(std::initializer_list<float> values) {
  return inlet_test::FloatBytes(values);
}

}  // namespace pump_test
