#pragma once
// What every simulator test does with the instrument under test, as a control would: write its
// settings before creating it, read its state, status detail and error list, wait on the clock
// for a state or for its method conditions, and read a float readback channel. A simulator's own
// fixture names its settings key and its component and adds what only it has. The LC helpers set
// up the system the LC simulators share: the sample table, and the sample the host acquires
// (what the pump's trigger injects when no autosampler does).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/clock/Clock.h"
#include "platform/com/Com.h"
#include "platform/host/RunData.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "sim/LcSystemModel.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/TempDir.h"

namespace inlet_sim_test {

// The state an instrument reports.
inline LONG StateOf(IInstrument* instrument) {
  LONG value = -1;
  BYTE offersError = 0;
  EXPECT_EQ(instrument->GetStatus(&value, &offersError), S_OK);
  return value;
}

// The status detail's RunTime; -1 when it has none.
inline double RunTimeOf(IInstrument* instrument) {
  LONG value = -1;
  BYTE offersError = 0;
  std::u16string xml;
  EXPECT_EQ(instrument->GetStatusDetail(&value, &offersError, &xml), S_OK);
  const std::string text = platform::ToUtf8(xml);
  const auto at = text.find("<RunTime>");
  return at == std::string::npos ? -1 : std::stod(text.substr(at + 9));
}

// Every value a float channel holds, read in packets of at most bufferBytes.
inline std::vector<float> ReadFloats(IDetector* data, LONG channel, LONG bufferBytes = 10000) {
  std::vector<float> values;
  std::vector<BYTE> buffer(static_cast<std::size_t>(bufferBytes));
  for (int packet = 0; packet < 100000; ++packet) {
    LONG length = bufferBytes;
    EXPECT_EQ(data->GetData(channel, &length, buffer.data()), S_OK);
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

class SimulatorTest : public inlet_test::InletTest {
 protected:
  // The settings key of the instrument under test, and its component once created.
  virtual std::string SimulatorKey() const = 0;
  virtual IInstrument* Instrument() const = 0;

  // Settings are read when the instrument is created: write them first.
  void SetSetting(const std::string& name, const std::string& value) {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, SimulatorKey(), name, value));
  }
  void SetSetting(const std::string& name, DWORD value) {
    ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, SimulatorKey(), name, value));
  }

  LONG State() { return StateOf(Instrument()); }

  std::string StatusXml() {
    LONG state = -1;
    BYTE offersError = 0;
    std::u16string xml;
    EXPECT_EQ(Instrument()->GetStatusDetail(&state, &offersError, &xml), S_OK);
    return platform::ToUtf8(xml);
  }

  std::vector<ErrorListEntry> Errors() {
    std::vector<ErrorListEntry> entries;
    EXPECT_EQ(Instrument()->GetErrorList(&entries), S_OK);
    return entries;
  }

  // Lets clock time pass until the instrument reports `state`; false once `limitMs` of clock
  // time have gone by without it.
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
      EXPECT_EQ(Instrument()->AtMethodConditions(&at), S_OK);
      if (at) return true;
      platform::Clock::SleepMs(kPollMs);
    }
    return false;
  }

  // The LC sample table the model reads, with no noise.
  void UseLcSampleTable(const std::string& text) {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, inlet_sim::kLcSimulatorSettingsKey,
                                            "SampleTable", dir_.Write("samples.txt", text)));
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, inlet_sim::kLcSimulatorSettingsKey,
                                            "NoiseAU", "0"));
  }

  // The host acquires a one-sample list of `vial` and `volume`.
  static void HostAcquires(const char* vial, float volume) {
    platform::host::InletRunData sample;
    sample.vial = vial;
    sample.injectionVolume = volume;
    platform::host::SetHostSampleList({sample});
    platform::host::SetAcquisitionSampleNumber(1);
  }

  static constexpr int kPollMs = 100;

  inlet_test::TempDir dir_;
  platform::host::ScopedRunData runData_;
};

}  // namespace inlet_sim_test
