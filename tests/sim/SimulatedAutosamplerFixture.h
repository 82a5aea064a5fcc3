/*
 * Writes bed layouts and methods as XML text and takes one simulated autosampler, created in the
 * test's own process, from creation to ready for its trigger. CreateSampler has to come first,
 * because the other steps go through the interface pointers it fills; LoadAndArm follows. The text
 * builders and the settings key are free functions, so that fixtures not derived from this one can
 * use them too.
 */
#pragma once
// Drives a simulated autosampler through its component interfaces, as the autosampler control
// would.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"
#include "platform/text/Text.h"
#include "sim/SimulatedAutosampler.h"
#include "sim/Simulators.h"
#include "tests/sim/SimulatorFixture.h"

namespace inlet_sim_test {

struct TestPlate {
  int position;
  int rows;
  int columns;
};

// A bed-layout document as the autosampler control writes it, with the geometry that matters.
inline std::u16string BedXml(const std::vector<TestPlate>& plates) {
  // A plate {1, 8, 12} becomes position 1, named "Plate 8x12", with 8 rows and 12 columns. No
  // plates give an empty Plates element.
  std::string xml = "<?xml version='1.0' encoding='UTF-16'?><BedLayout version=\"1.0\"><Plates>";
  for (const TestPlate& plate : plates)
    xml += platform::StrFormat(
        "<Plate><xTopLeftOffset>0.000000</xTopLeftOffset><yTopLeftOffset>0.000000</yTopLeftOffset>"
        "<Position>%d</Position><PlateDef><Name>Plate %dx%d</Name><Rows>%d</Rows>"
        "<Columns>%d</Columns><Depth>10.000000</Depth></PlateDef></Plate>",
        plate.position, plate.rows, plate.columns, plate.rows, plate.columns);
  return platform::ToUtf16(xml + "</Plates></BedLayout>");
}

// `extra` goes in unescaped after the run time, so it must be well-formed XML.
inline std::u16string AutosamplerMethodXml(double runMinutes, const std::string& extra = {}) {
  return platform::ToUtf16(platform::StrFormat(
      "<?xml version=\"1.0\"?><Autosampler><RunTime>%.3f</RunTime>%s</Autosampler>", runMinutes,
      extra.c_str()));
}

inline std::string AutosamplerKey() {
  return inlet_sim::kAutosamplerSimulatorSettingsRoot +
         platform::FormatGuid(inlet_sim::CLSID_SimulatedAutosampler);
}

class SimulatedAutosamplerTest : public SimulatorTest {
 protected:
  std::string SimulatorKey() const override { return AutosamplerKey(); }
  IInstrument* Instrument() const override { return sampler_.Get(); }

  void CreateSampler() {
    ASSERT_EQ(platform::CreateComObject<inlet_sim::SimulatedAutosampler>(
                  IidOf<IInstrument>(), sampler_.PutVoid(), inlet_sim::CLSID_SimulatedAutosampler),
              S_OK);
    // All three pointers refer to the same object, each through another of its interfaces.
    ASSERT_EQ(sampler_.As(&autosampler_), S_OK);
    ASSERT_EQ(sampler_.As(&data_), S_OK);
  }

  // Identifies the sampler, loads the method and arms it, as the control's load and start do.
  void LoadAndArm(const std::u16string& method) {
    ASSERT_EQ(sampler_->Identify(u"DHCP", 1), S_OK);
    ASSERT_EQ(sampler_->SetupMethod(method, 0, 0, u""), S_OK);
    // Arming may take a while after this call returns, hence the wait for the ready state.
    ASSERT_EQ(sampler_->EnableRun(1, 0), S_OK);
    ASSERT_TRUE(WaitForState(kStateReadyToTrigger));
  }

  // The validity the sampler answers, or -1 when the call fails.
  int Valid(const std::u16string& vial, float volume, const std::u16string& bed) {
    // Starts as valid, so a 0 can only come from the sampler itself.
    BYTE valid = 1;
    if (autosampler_->ValidateSampleParameters(vial, volume, vial, bed, &valid) != S_OK) return -1;
    return valid;
  }

  std::vector<float> ReadChannel(LONG bufferBytes = 10000) {
    return ReadFloats(data_.Get(), inlet_sim::kAutosamplerChannelTrayTemperature, bufferBytes);
  }

  ComPtr<IInstrument> sampler_;
  ComPtr<IAutosampler> autosampler_;
  ComPtr<IDetector> data_;
};

}  // namespace inlet_sim_test
