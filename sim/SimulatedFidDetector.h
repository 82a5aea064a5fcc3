#pragma once
// A simulated flame-ionisation detector: one analog channel "FID" in pA, a baseline with drift
// and seeded noise plus the peaks of the GC's latest injection (sim/GcSystemModel.h). Its flame
// is the detector base's lamp. Its run counts from the GC's injection.
// docs/simulators.md describes its settings, method and channel.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/ComponentRegistry.h"
#include "sim/SimulatedDetector.h"

namespace inlet_sim {

// Settings of a simulated FID live under
// HKEY_LOCAL_MACHINE\ + kFidSimulatorSettingsRoot + the class identifier's registry text.
inline constexpr const char* kFidSimulatorSettingsRoot = "SOFTWARE\\Corvan\\Simulators\\FID\\";
inline constexpr double kDefaultFidSamplingRate = 20.0;  // points per second
inline constexpr double kDefaultFidBaselinePa = 5.0;
inline constexpr double kDefaultFidNoisePa = 0.02;  // standard deviation
inline constexpr double kDefaultFidDriftPaPerMinute = 0.0;
inline constexpr std::uint64_t kDefaultFidNoiseSeed = 20240917;

struct FidSignalSettings {
  double baselinePa = kDefaultFidBaselinePa;
  double noisePa = kDefaultFidNoisePa;
  double driftPaPerMinute = kDefaultFidDriftPaPerMinute;
  std::uint64_t seed = kDefaultFidNoiseSeed;
};

class SimulatedFidDetector final : public SimulatedDetector {
 public:
  // Reads its settings from the key named by settingsClass when it is created.
  explicit SimulatedFidDetector(const CLSID& settingsClass);

 private:
  SimulatedFidDetector(const SimulatorSettings& key);
  ~SimulatedFidDetector() override = default;

  bool ReadMethod(const platform::XmlNode& root, DetectorMethod* method) const override;
  std::vector<DetectorChannel> Channels(const DetectorMethod& method) const override;
  std::string ReportDetails(const DetectorMethod& method) const override;
  const char* KindName() const override { return "FID"; }
  const char16_t* StatusElement() const override { return u"FIDStatus"; }
  double MonitorWavelength(const std::vector<DetectorChannel>& /*channels*/) const override {
    return 0;
  }
  DetectorSignal SignalAt(double clockMs, double runMinutes) const override;
  std::uint64_t InjectionCount() const override;
  std::optional<std::int64_t> InjectionAfter(std::uint64_t count) const override;

  FidSignalSettings signal_;
};

// A factory creating simulated FIDs that read their settings under settingsClass's key.
platform::ComponentFactory SimulatedFidDetectorFactory(const CLSID& settingsClass);

}  // namespace inlet_sim
