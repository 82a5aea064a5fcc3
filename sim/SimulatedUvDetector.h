#pragma once
// A simulated UV detector: one analog channel per wavelength, its absorbance taken from the LC
// model at the platform clock's time. docs/simulators.md describes its settings, method,
// channels and packets.

#include <string>
#include <vector>

#include "platform/com/ComponentRegistry.h"
#include "sim/SimulatedDetector.h"

namespace inlet_sim {

// Settings of a simulated UV detector live under
// HKEY_LOCAL_MACHINE\ + kUvSimulatorSettingsRoot + the class identifier's registry text.
inline constexpr const char* kUvSimulatorSettingsRoot = "SOFTWARE\\Corvan\\Simulators\\UV\\";
inline constexpr double kDefaultUvSamplingRate = 10.0;  // points per second
inline constexpr double kDefaultUvWavelength = 254.0;

class SimulatedUvDetector final : public SimulatedDetector {
 public:
  // Reads its settings from the key named by settingsClass when it is created.
  explicit SimulatedUvDetector(const CLSID& settingsClass);

 private:
  SimulatedUvDetector(const SimulatorSettings& key);
  ~SimulatedUvDetector() override = default;

  bool ReadMethod(const platform::XmlNode& root, DetectorMethod* method) const override;
  std::vector<DetectorChannel> Channels(const DetectorMethod& method) const override;
  std::string ReportDetails(const DetectorMethod& method) const override;
  const char* KindName() const override { return "UV detector"; }
  const char16_t* StatusElement() const override { return u"UVDetectorStatus"; }
  double MonitorWavelength(const std::vector<DetectorChannel>& channels) const override;

  const std::vector<double>& Wavelengths(const DetectorMethod& method) const;

  std::vector<double> wavelengths_;  // of the settings
};

// A factory creating simulated UV detectors that read their settings under settingsClass's key.
platform::ComponentFactory SimulatedUvDetectorFactory(const CLSID& settingsClass);

}  // namespace inlet_sim
