#pragma once
// Drives a simulated GC through its component interface, as the GC control would, and reads its
// status detail by the paths the control reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/clock/Clock.h"
#include "platform/com/Com.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"
#include "sim/SimulatedGC.h"
#include "sim/Simulators.h"
#include "tests/sim/SimulatorFixture.h"

namespace inlet_sim_test {

inline const std::u16string kGcOn =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><GC>On</GC></Functions>";
inline const std::u16string kGcOff =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><GC>Off</GC></Functions>";

// A GC method: the oven from `initialC` held `holdMinutes`, then the ramps given as XML; the
// inlet in `mode` at `inletValue`; `extra` goes at the end of the document.
inline std::u16string GcMethodXml(double runMinutes, double initialC, double holdMinutes,
                                  const std::string& ramps = {}, const char* mode = "Pressure",
                                  double inletValue = 10, const std::string& extra = {}) {
  return platform::ToUtf16(platform::StrFormat(
      "<?xml version=\"1.0\"?><GCMethod><RunTime>%g</RunTime><Oven><InitialTemp>%g</InitialTemp>"
      "<InitialHold>%g</InitialHold>%s</Oven><Inlet><Mode>%s</Mode><Initial>%g</Initial></Inlet>"
      "%s</GCMethod>",
      runMinutes, initialC, holdMinutes, ramps.c_str(), mode, inletValue, extra.c_str()));
}

inline std::string GcRamp(double rate, double final, double hold) {
  return platform::StrFormat("<Ramp><Rate>%g</Rate><Final>%g</Final><Hold>%g</Hold></Ramp>", rate,
                             final, hold);
}

// The status detail as the control reads it: "/*/..." and "/*/*/..." paths.
struct GcStatus {
  LONG state = -1;
  BYTE offersError = 0;
  std::string xml;
  std::string readiness;
  double runTimeRemaining = -1;
  std::optional<double> cryo;
  std::string runState;
  std::string als;
  double ovenC = -1000;
  double pressure0 = -1;
  double flow0 = -1;
  std::optional<double> pressure1;
  std::optional<double> flow1;
  // The clock before and after the call: the status is of a moment between them.
  double beforeMs = 0;
  double afterMs = 0;
};

inline std::string SettingsKeyOf(const CLSID& clsid) {
  return inlet_sim::kGcSimulatorSettingsRoot + platform::FormatGuid(clsid);
}

class SimulatedGcTest : public SimulatorTest {
 protected:
  std::string SimulatorKey() const override { return SettingsKeyOf(inlet_sim::CLSID_SimulatedGC); }
  IInstrument* Instrument() const override { return gc_.Get(); }

  void CreateGc() {
    ASSERT_EQ(platform::CreateComObject<inlet_sim::SimulatedGC>(IidOf<IInstrument>(), gc_.PutVoid(),
                                                                inlet_sim::CLSID_SimulatedGC),
              S_OK);
  }

  GcStatus Status() {
    GcStatus status;
    std::u16string xml;
    status.beforeMs = static_cast<double>(platform::Clock::MonotonicMs());
    EXPECT_EQ(gc_->GetStatusDetail(&status.state, &status.offersError, &xml), S_OK);
    status.afterMs = static_cast<double>(platform::Clock::MonotonicMs());
    status.xml = platform::ToUtf8(xml);
    platform::XmlDocument document;
    EXPECT_TRUE(document.LoadXml(xml)) << status.xml;
    const auto text = [&](const char16_t* path) {
      return platform::ToUtf8(document.SelectSingleNode(path).Text());
    };
    const auto number = [&](const char16_t* path) -> std::optional<double> {
      const platform::XmlNode node = document.SelectSingleNode(path);
      if (!node) return std::nullopt;
      return std::stod(platform::ToUtf8(node.Text()));
    };
    status.readiness = text(u"/*/Readiness");
    status.runTimeRemaining = number(u"/*/RunTimeRemaining").value_or(-1);
    status.cryo = number(u"/*/CryoTimeOut");
    status.runState = text(u"/*/RunState");
    status.als = text(u"/*/*/ALSCurrentState");
    status.ovenC = number(u"/*/*/OvenTemp").value_or(-1000);
    status.pressure0 = number(u"/*/*/Column0Pressure").value_or(-1);
    status.flow0 = number(u"/*/*/Column0Flow").value_or(-1);
    status.pressure1 = number(u"/*/*/Column1Pressure");
    status.flow1 = number(u"/*/*/Column1Flow");
    return status;
  }

  // Polls the status every kPollMs of clock time until `done` holds; false after `limitMs`.
  bool WaitFor(const std::function<bool(const GcStatus&)>& done, int limitMs = 60 * 60000) {
    for (int waited = 0; waited <= limitMs; waited += kPollMs) {
      if (done(Status())) return true;
      platform::Clock::SleepMs(kPollMs);
    }
    return false;
  }

  bool WaitUntilReady() {
    return WaitFor([](const GcStatus& s) { return s.readiness == "Ready"; });
  }

  // Identifies and switches on the GC, loads the method and waits until it is ready.
  void Prepare(const std::u16string& method) {
    ASSERT_EQ(gc_->Identify(u"DHCP", 0x40000001), S_OK);
    ASSERT_EQ(gc_->RunFunctions(kGcOn), S_OK);
    ASSERT_EQ(gc_->SetupMethod(method, 1, 0, u""), S_OK);
    ASSERT_TRUE(WaitUntilReady());
  }

  // Enables and triggers the run, as the control's StartMethod does.
  void Start() {
    ASSERT_EQ(gc_->EnableRun(0, 0), S_OK);
    ASSERT_EQ(State(), kStateReadyToTrigger);
    ASSERT_EQ(gc_->TriggerMethod(), S_OK);
  }

  static bool AnyErrorHas(const std::vector<ErrorListEntry>& entries, const std::string& part) {
    for (const ErrorListEntry& entry : entries)
      if (platform::ToUtf8(entry.message).find(part) != std::string::npos) return true;
    return false;
  }

  // A GC's status changes within a second of clock time: poll it more often.
  static constexpr int kPollMs = 50;

  ComPtr<IInstrument> gc_;
};

}  // namespace inlet_sim_test
