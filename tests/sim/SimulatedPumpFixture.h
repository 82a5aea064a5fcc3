/*
 * Builds gradient methods as XML, parses a pump's status XML into numbers and provides the fixture
 * that pump tests derive from. CreatePump has to run first, because the other helpers call through
 * the two interface pointers it fills. Load then brings the pump to the state where it awaits its
 * trigger, and LoadAndTrigger also starts the run. An ASSERT that fails inside a helper leaves
 * that helper only, so the calling test carries on.
 */
#pragma once
// Drives a simulated pump through its component interfaces, as a control would.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"
#include "sim/SimulatedPump.h"
#include "sim/Simulators.h"
#include "tests/sim/SimulatorFixture.h"

namespace inlet_sim_test {

// A binary gradient over one minute: flow 1 -> 2 mL/min, %B 10 -> 50.
inline const std::u16string kOneMinuteRamp =
    u"<?xml version=\"1.0\"?><Pump><RunTime>1.000000</RunTime><GradientTable>"
    u"<GradientRow><Time>Initial</Time><Flow>1.000000</Flow><CompositionB>10.000000</CompositionB>"
    u"<Curve>Initial</Curve></GradientRow>"
    u"<GradientRow><Time>1.000000</Time><Flow>2.000000</Flow><CompositionB>50.000000</CompositionB>"
    u"<Curve>6</Curve></GradientRow></GradientTable>"
    u"<CFO><InitialValve1>Prep</InitialValve1><InitialValve2>No Change</InitialValve2>"
    u"<InitialValve3>Prep Column 2</InitialValve3></CFO></Pump>";

// A two-row gradient: the initial conditions, then a linear change until `minutes`, the run time.
inline std::u16string RampMethod(double minutes, double flow0, double b0, double flow1, double b1) {
  // The argument `minutes` is printed twice, as the run time and as the time of the second row,
  // which keeps the two equal. RampMethod(3, 0.5, 5, 0.5, 95) gives three minutes at a constant
  // flow of 0.5 while %B climbs from 5 to 95.
  return platform::ToUtf16(platform::StrFormat(
      "<Pump><RunTime>%f</RunTime><GradientTable>"
      "<GradientRow><Time>Initial</Time><Flow>%f</Flow><CompositionB>%f</CompositionB>"
      "<Curve>Initial</Curve></GradientRow>"
      "<GradientRow><Time>%f</Time><Flow>%f</Flow><CompositionB>%f</CompositionB>"
      "<Curve>6</Curve></GradientRow></GradientTable></Pump>",
      minutes, flow0, b0, minutes, flow1, b1));
}

// The figures of the status XML the control reads.
struct StatusFigures {
  // Starting at -1 keeps a figure that was not filled in from passing for a real reading of zero.
  LONG state = -1;
  BYTE offersError = 0;
  double flow = -1;
  std::string flowUnits;
  double percentA = -1;
  double percentB = -1;
  double runTime = -1;
  double pressure = -1;
};

// EXPECT_TRUE records a missing element without leaving the function, so the conversion still
// runs. std::stod throws when the text does not start with a number.
inline double Figure(const platform::XmlNode& root, const char16_t* name) {
  const platform::XmlNode node = root.SelectSingleNode(name);
  EXPECT_TRUE(node) << platform::ToUtf8(name) << " missing";
  return std::stod(platform::ToUtf8(node.Text()));
}

inline std::string SettingsKey(const CLSID& clsid = inlet_sim::CLSID_SimulatedPump) {
  return inlet_sim::kPumpSimulatorSettingsRoot + platform::FormatGuid(clsid);
}

class SimulatedPumpTest : public SimulatorTest {
 protected:
  std::string SimulatorKey() const override { return SettingsKey(); }
  IInstrument* Instrument() const override { return pump_.Get(); }

  void CreatePump() {
    ASSERT_EQ(platform::CreateComObject<inlet_sim::SimulatedPump>(
                  IidOf<IInstrument>(), pump_.PutVoid(), inlet_sim::CLSID_SimulatedPump),
              S_OK);
    // Asks the same object for its second interface, so control calls and data reads reach one
    // pump.
    ASSERT_EQ(pump_.As(&data_), S_OK);
  }

  StatusFigures Status() {
    StatusFigures figures;
    std::u16string xml;
    EXPECT_EQ(pump_->GetStatusDetail(&figures.state, &figures.offersError, &xml), S_OK);
    platform::XmlDocument document;
    EXPECT_TRUE(document.LoadXml(xml)) << platform::ToUtf8(xml);
    const platform::XmlNode root = document.DocumentElement();
    // The state arrives twice, as an output argument and inside the XML, and the two must agree.
    EXPECT_EQ(Figure(root, u"State"), figures.state);
    figures.flow = Figure(root, u"Flow");
    figures.flowUnits = platform::ToUtf8(root.SelectSingleNode(u"FlowUnits").Text());
    figures.percentA = Figure(root, u"CompositionA");
    figures.percentB = Figure(root, u"CompositionB");
    figures.runTime = Figure(root, u"RunTime");
    figures.pressure = Figure(root, u"Pressure");
    return figures;
  }

  // Identifies the pump, loads the method and arms it, as a control's load does.
  void Load(const std::u16string& method) {
    ASSERT_EQ(pump_->Identify(u"DHCP", 1), S_OK);
    ASSERT_EQ(pump_->SetupMethod(method, 0, 0, u""), S_OK);
    ASSERT_TRUE(WaitForConditions());
    ASSERT_EQ(pump_->EnableRun(0, 0), S_OK);
    ASSERT_TRUE(WaitForState(kStateReadyToTrigger));
  }

  void LoadAndTrigger(const std::u16string& method) {
    Load(method);
    ASSERT_EQ(pump_->TriggerMethod(), S_OK);
  }

  // The default buffer has room for 2500 four-byte floats.
  std::vector<float> ReadChannel(LONG channel, LONG bufferBytes = 10000) {
    return ReadFloats(data_.Get(), channel, bufferBytes);
  }

  ComPtr<IInstrument> pump_;
  ComPtr<IDetector> data_;
};

}  // namespace inlet_sim_test
