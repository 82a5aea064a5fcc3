#pragma once
// A simulated photodiode-array detector: one spectral channel whose scans cover 190 to 400 nm,
// each point's absorbance taken from the LC model at the platform clock's time.
// docs/simulators.md describes its settings, method, channel and packets.

#include <string>
#include <vector>

#include "platform/com/ComponentRegistry.h"
#include "sim/SimulatedDetector.h"

namespace inlet_sim {

// Settings of a simulated PDA detector live under
// HKEY_LOCAL_MACHINE\ + kPdaSimulatorSettingsRoot + the class identifier's registry text.
inline constexpr const char* kPdaSimulatorSettingsRoot = "SOFTWARE\\Corvan\\Simulators\\PDA\\";
inline constexpr double kDefaultPdaScanRate = 5.0;  // scans per second
inline constexpr double kDefaultPdaStepNm = 2.0;
inline constexpr double kPdaFirstNm = 190.0;
inline constexpr double kPdaLastNm = 400.0;
inline constexpr double kPdaMonitorNm = 254.0;

class SimulatedPdaDetector final : public SimulatedDetector {
 public:
  // Reads its settings from the key named by settingsClass when it is created.
  explicit SimulatedPdaDetector(const CLSID& settingsClass);

 private:
  SimulatedPdaDetector(const SimulatorSettings& key);
  ~SimulatedPdaDetector() override = default;

  bool ReadMethod(const platform::XmlNode& root, DetectorMethod* method) const override;
  std::vector<DetectorChannel> Channels(const DetectorMethod& method) const override;
  std::string ReportDetails(const DetectorMethod& method) const override;
  const char* KindName() const override { return "PDA detector"; }
  const char16_t* StatusElement() const override { return u"PDADetectorStatus"; }
  double MonitorWavelength(const std::vector<DetectorChannel>& channels) const override;

  double Step(const DetectorMethod& method) const;

  double stepNm_ = kDefaultPdaStepNm;
  bool actualZ_ = false;
};

// The wavelengths of a scan: 190 nm, then every `stepNm` up to 400 nm.
std::vector<double> PdaWavelengths(double stepNm);

// A factory creating simulated PDA detectors that read their settings under settingsClass's key.
platform::ComponentFactory SimulatedPdaDetectorFactory(const CLSID& settingsClass);

}  // namespace inlet_sim
