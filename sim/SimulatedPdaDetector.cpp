/*
 * Settles the wavelength step of a scan and builds the spectral channel from it. The constructor
 * keeps the step found in the settings, ReadMethod stores a method's own step in the
 * DetectorMethod, and Step chooses between them. The channel's wavelengths, its header and the
 * printed report all take the step from there, so they agree.
 */
#include "sim/SimulatedPdaDetector.h"

#include <cmath>
#include <optional>

#include "platform/text/Text.h"
#include "sim/DetectorPackets.h"

namespace inlet_sim {

namespace {

// 0.1 nm gives 2101 points, which a header's 16-bit count and length still hold.
constexpr double kMinStepNm = 0.1;

// The negated comparisons also reject NaN, which strtod can return. The largest step, 210 nm,
// leaves two points: 190 and 400.
std::optional<double> StepValue(std::optional<double> value) {
  if (!value || !(*value >= kMinStepNm) || !(*value <= kPdaLastNm - kPdaFirstNm))
    return std::nullopt;
  return value;
}

}  // namespace

std::vector<double> PdaWavelengths(double stepNm) {
  std::vector<double> wavelengths;
  // The 1e-9 keeps the last point when rounding leaves the quotient just under a whole number. A
  // step of 2 gives 105 + 1 = 106 points; a step of 4 gives 53 and ends at 398 nm.
  const auto count =
      static_cast<std::size_t>(std::floor((kPdaLastNm - kPdaFirstNm) / stepNm + 1e-9)) + 1;
  for (std::size_t i = 0; i < count; ++i)
    wavelengths.push_back(kPdaFirstNm + static_cast<double>(i) * stepNm);
  return wavelengths;
}

SimulatedPdaDetector::SimulatedPdaDetector(const CLSID& settingsClass)
    : SimulatedPdaDetector(
          SimulatorSettings(kPdaSimulatorSettingsRoot + platform::FormatGuid(settingsClass))) {}

SimulatedPdaDetector::SimulatedPdaDetector(const SimulatorSettings& key)
    : SimulatedDetector(ReadDetectorSettings(key, "ScanRate", kDefaultPdaScanRate,
                                             u"Simulated PDA detector error")) {
  // A missing or out-of-range setting leaves the default step.
  if (const auto step = StepValue(key.Number("Step"))) stepNm_ = *step;
  if (const auto actual = key.Number("ActualZ")) actualZ_ = *actual != 0;
}

bool SimulatedPdaDetector::ReadMethod(const platform::XmlNode& root, DetectorMethod* method) const {
  platform::XmlNode node = root.SelectSingleNode(u"Step");
  if (!node) node = root.SelectSingleNode(u"//Step");
  // A method without a step is valid: Step then falls back to the settings.
  if (!node) return true;
  const std::string text = TrimmedText(platform::ToUtf8(node.Text()));
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number, so "2 nm" is refused.
  if (text.empty() || end != text.c_str() + text.size()) return false;
  const std::optional<double> step = StepValue(value);
  // Unlike the setting, a bad step in a method is an error.
  if (!step) return false;
  method->stepNm = *step;
  return true;
}

double SimulatedPdaDetector::Step(const DetectorMethod& method) const {
  return method.stepNm > 0 ? method.stepNm : stepNm_;
}

std::vector<DetectorChannel> SimulatedPdaDetector::Channels(const DetectorMethod& method) const {
  DetectorChannel channel;
  ChannelDescription& description = channel.description;
  description.number = 0;
  description.name = u"PDA 190-400 nm";
  description.type = kChannelTypeSpectral;
  description.samplingRate = static_cast<float>(Settings().rate);
  description.fullScale = static_cast<float>(Settings().fullScale);
  description.range1 = static_cast<float>(kPdaFirstNm);
  description.range2 = static_cast<float>(kPdaLastNm);
  description.units = u"AU";
  channel.wavelengths = PdaWavelengths(Step(method));
  channel.header = SpectralHeader(description, channel.wavelengths, Step(method), actualZ_);
  return {std::move(channel)};
}

std::string SimulatedPdaDetector::ReportDetails(const DetectorMethod& method) const {
  return platform::StrFormat(
      "Wavelength range: %g to %g nm, step %g nm (%zu points)\r\nScan rate: %g scans/s\r\n"
      "Z values: %s\r\nFull scale: %g\r\n",
      kPdaFirstNm, kPdaLastNm, Step(method), PdaWavelengths(Step(method)).size(), Settings().rate,
      actualZ_ ? "actual" : "implied", Settings().fullScale);
}

double SimulatedPdaDetector::MonitorWavelength(const std::vector<DetectorChannel>&) const {
  return kPdaMonitorNm;
}

platform::ComponentFactory SimulatedPdaDetectorFactory(const CLSID& settingsClass) {
  // Captured by value, because the factory can outlive the reference it was made from.
  return [settingsClass](REFIID iid, void** out) {
    return platform::CreateComObject<SimulatedPdaDetector>(iid, out, settingsClass);
  };
}

}  // namespace inlet_sim
