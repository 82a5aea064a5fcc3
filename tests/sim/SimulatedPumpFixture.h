#pragma once
// Drives a simulated pump through its component interfaces, as a control would.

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
#include "platform/xml/XmlDocument.h"
#include "sim/SimulatedPump.h"
#include "sim/Simulators.h"
#include "tests/support/InletTestFixture.h"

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
  LONG state = -1;
  BYTE offersError = 0;
  double flow = -1;
  std::string flowUnits;
  double percentA = -1;
  double percentB = -1;
  double runTime = -1;
  double pressure = -1;
};

inline double Figure(const platform::XmlNode& root, const char16_t* name) {
  const platform::XmlNode node = root.SelectSingleNode(name);
  EXPECT_TRUE(node) << platform::ToUtf8(name) << " missing";
  return std::stod(platform::ToUtf8(node.Text()));
}

inline std::string SettingsKey(const CLSID& clsid = inlet_sim::CLSID_SimulatedPump) {
  return inlet_sim::kPumpSimulatorSettingsRoot + platform::FormatGuid(clsid);
}

class SimulatedPumpTest : public inlet_test::InletTest {
 protected:
  // Settings are read when the pump is created: write them first.
  void SetSetting(const std::string& name, const std::string& value) {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, SettingsKey(), name, value));
  }
  void SetSetting(const std::string& name, DWORD value) {
    ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, SettingsKey(), name, value));
  }

  void CreatePump() {
    ASSERT_EQ(platform::CreateComObject<inlet_sim::SimulatedPump>(
                  IidOf<IInstrument>(), pump_.PutVoid(), inlet_sim::CLSID_SimulatedPump),
              S_OK);
    ASSERT_EQ(pump_.As(&data_), S_OK);
  }

  LONG State() {
    LONG state = -1;
    BYTE offersError = 0;
    EXPECT_EQ(pump_->GetStatus(&state, &offersError), S_OK);
    return state;
  }

  StatusFigures Status() {
    StatusFigures figures;
    std::u16string xml;
    EXPECT_EQ(pump_->GetStatusDetail(&figures.state, &figures.offersError, &xml), S_OK);
    platform::XmlDocument document;
    EXPECT_TRUE(document.LoadXml(xml)) << platform::ToUtf8(xml);
    const platform::XmlNode root = document.DocumentElement();
    EXPECT_EQ(Figure(root, u"State"), figures.state);
    figures.flow = Figure(root, u"Flow");
    figures.flowUnits = platform::ToUtf8(root.SelectSingleNode(u"FlowUnits").Text());
    figures.percentA = Figure(root, u"CompositionA");
    figures.percentB = Figure(root, u"CompositionB");
    figures.runTime = Figure(root, u"RunTime");
    figures.pressure = Figure(root, u"Pressure");
    return figures;
  }

  // Lets clock time pass until the pump reports `state`; false once `limitMs` of clock time have
  // gone by without it.
  bool WaitForState(LONG state, int limitMs = 30 * 60000) {
    for (int waited = 0; waited <= limitMs; waited += kPollMs) {
      if (State() == state) return true;
      platform::Clock::SleepMs(kPollMs);
    }
    return false;
  }

  bool WaitForConditions(int limitMs = 30 * 60000) {
    for (int waited = 0; waited <= limitMs; waited += kPollMs) {
      BYTE at = 0;
      EXPECT_EQ(pump_->AtMethodConditions(&at), S_OK);
      if (at) return true;
      platform::Clock::SleepMs(kPollMs);
    }
    return false;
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

  // Every value the channel holds, read in packets of at most bufferBytes.
  std::vector<float> ReadChannel(LONG channel, LONG bufferBytes = 10000) {
    std::vector<float> values;
    std::vector<BYTE> buffer(static_cast<std::size_t>(bufferBytes));
    for (int packet = 0; packet < 100000; ++packet) {
      LONG length = bufferBytes;
      EXPECT_EQ(data_->GetData(channel, &length, buffer.data()), S_OK);
      EXPECT_LE(length, bufferBytes);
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

  ComPtr<IInstrument> pump_;
  ComPtr<IDetector> data_;
};

}  // namespace inlet_sim_test
