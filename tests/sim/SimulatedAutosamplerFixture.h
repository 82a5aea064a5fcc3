#pragma once
// Drives a simulated autosampler through its component interfaces, as the autosampler control
// would.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/clock/Clock.h"
#include "platform/com/Com.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "sim/SimulatedAutosampler.h"
#include "sim/Simulators.h"
#include "tests/support/InletTestFixture.h"

namespace inlet_sim_test {

struct TestPlate {
  int position;
  int rows;
  int columns;
};

// A bed-layout document as the autosampler control writes it, with the geometry that matters.
inline std::u16string BedXml(const std::vector<TestPlate>& plates) {
  std::string xml = "<?xml version='1.0' encoding='UTF-16'?><BedLayout version=\"1.0\"><Plates>";
  for (const TestPlate& plate : plates)
    xml += platform::StrFormat(
        "<Plate><xTopLeftOffset>0.000000</xTopLeftOffset><yTopLeftOffset>0.000000</yTopLeftOffset>"
        "<Position>%d</Position><PlateDef><Name>Plate %dx%d</Name><Rows>%d</Rows>"
        "<Columns>%d</Columns><Depth>10.000000</Depth></PlateDef></Plate>",
        plate.position, plate.rows, plate.columns, plate.rows, plate.columns);
  return platform::ToUtf16(xml + "</Plates></BedLayout>");
}

inline std::u16string AutosamplerMethodXml(double runMinutes, const std::string& extra = {}) {
  return platform::ToUtf16(platform::StrFormat(
      "<?xml version=\"1.0\"?><Autosampler><RunTime>%.3f</RunTime>%s</Autosampler>", runMinutes,
      extra.c_str()));
}

inline std::string AutosamplerKey() {
  return inlet_sim::kAutosamplerSimulatorSettingsRoot +
         platform::FormatGuid(inlet_sim::CLSID_SimulatedAutosampler);
}

class SimulatedAutosamplerTest : public inlet_test::InletTest {
 protected:
  // Settings are read when the sampler is created: write them first.
  void SetSetting(const std::string& name, const std::string& value) {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, AutosamplerKey(), name, value));
  }
  void SetSetting(const std::string& name, DWORD value) {
    ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, AutosamplerKey(), name, value));
  }

  void CreateSampler() {
    ASSERT_EQ(platform::CreateComObject<inlet_sim::SimulatedAutosampler>(
                  IidOf<IInstrument>(), sampler_.PutVoid(), inlet_sim::CLSID_SimulatedAutosampler),
              S_OK);
    ASSERT_EQ(sampler_.As(&autosampler_), S_OK);
    ASSERT_EQ(sampler_.As(&data_), S_OK);
  }

  LONG State() {
    LONG state = -1;
    BYTE offersError = 0;
    EXPECT_EQ(sampler_->GetStatus(&state, &offersError), S_OK);
    return state;
  }

  std::string StatusXml() {
    LONG state = -1;
    BYTE offersError = 0;
    std::u16string xml;
    EXPECT_EQ(sampler_->GetStatusDetail(&state, &offersError, &xml), S_OK);
    return platform::ToUtf8(xml);
  }

  bool WaitForState(LONG state, int limitMs = 30 * 60000) {
    for (int waited = 0; waited <= limitMs; waited += kPollMs) {
      if (State() == state) return true;
      platform::Clock::SleepMs(kPollMs);
    }
    return false;
  }

  // Identifies the sampler, loads the method and arms it, as the control's load and start do.
  void LoadAndArm(const std::u16string& method) {
    ASSERT_EQ(sampler_->Identify(u"DHCP", 1), S_OK);
    ASSERT_EQ(sampler_->SetupMethod(method, 0, 0, u""), S_OK);
    ASSERT_EQ(sampler_->EnableRun(1, 0), S_OK);
    ASSERT_TRUE(WaitForState(kStateReadyToTrigger));
  }

  // The validity the sampler answers, or -1 when the call fails.
  int Valid(const std::u16string& vial, float volume, const std::u16string& bed) {
    BYTE valid = 1;
    if (autosampler_->ValidateSampleParameters(vial, volume, vial, bed, &valid) != S_OK) return -1;
    return valid;
  }

  std::vector<ErrorListEntry> Errors() {
    std::vector<ErrorListEntry> entries;
    EXPECT_EQ(sampler_->GetErrorList(&entries), S_OK);
    return entries;
  }

  std::vector<float> ReadChannel(LONG bufferBytes = 10000) {
    std::vector<float> values;
    std::vector<BYTE> buffer(static_cast<std::size_t>(bufferBytes));
    for (int packet = 0; packet < 100000; ++packet) {
      LONG length = bufferBytes;
      EXPECT_EQ(
          data_->GetData(inlet_sim::kAutosamplerChannelTrayTemperature, &length, buffer.data()),
          S_OK);
      EXPECT_EQ(length % 4, 0);
      if (length <= 0) break;
      for (LONG at = 0; at + 4 <= length; at += 4) {
        const std::uint32_t bits = buffer[at] | buffer[at + 1] << 8 | buffer[at + 2] << 16 |
                                   static_cast<std::uint32_t>(buffer[at + 3]) << 24;
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
      }
    }
    return values;
  }

  static constexpr int kPollMs = 100;

  ComPtr<IInstrument> sampler_;
  ComPtr<IAutosampler> autosampler_;
  ComPtr<IDetector> data_;
};

}  // namespace inlet_sim_test
