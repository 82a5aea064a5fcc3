/*
 * Supplies the wavelength-specific parts of a simulated detector, leaving the rest to
 * SimulatedDetector. The constructor reads the default wavelength list from the settings, and
 * ReadMethod may put a list of its own into a DetectorMethod. Channels and ReportDetails both get
 * their list through Wavelengths, so the channels and the report agree on which one applies.
 */
#include "sim/SimulatedUvDetector.h"

#include "platform/text/Text.h"
#include "sim/DetectorPackets.h"

namespace inlet_sim {

SimulatedUvDetector::SimulatedUvDetector(const CLSID& settingsClass)
    : SimulatedUvDetector(
          SimulatorSettings(kUvSimulatorSettingsRoot + platform::FormatGuid(settingsClass))) {}

SimulatedUvDetector::SimulatedUvDetector(const SimulatorSettings& key)
    : SimulatedDetector(ReadDetectorSettings(key, "SamplingRate", kDefaultUvSamplingRate,
                                             u"Simulated UV detector error")),
      wavelengths_{kDefaultUvWavelength} {
  // A list that does not read keeps the default rather than leaving the detector without channels.
  if (const auto text = key.Text("Wavelengths")) ParseWavelengths(*text, &wavelengths_);
}

// A method without the element is valid: its list stays empty and the settings' wavelengths apply.
// A list that is present but does not parse makes the read fail.
bool SimulatedUvDetector::ReadMethod(const platform::XmlNode& root, DetectorMethod* method) const {
  platform::XmlNode node = root.SelectSingleNode(u"Wavelengths");
  if (!node) node = root.SelectSingleNode(u"//Wavelengths");
  if (!node) return true;
  return ParseWavelengths(platform::ToUtf8(node.Text()), &method->wavelengths);
}

// The result refers into either the method or this detector, so it must not outlive the method
// passed in.
const std::vector<double>& SimulatedUvDetector::Wavelengths(const DetectorMethod& method) const {
  return method.wavelengths.empty() ? wavelengths_ : method.wavelengths;
}

std::vector<DetectorChannel> SimulatedUvDetector::Channels(const DetectorMethod& method) const {
  std::vector<DetectorChannel> channels;
  const std::vector<double>& wavelengths = Wavelengths(method);
  for (std::size_t i = 0; i < wavelengths.size(); ++i) {
    DetectorChannel channel;
    ChannelDescription& description = channel.description;
    description.number = static_cast<LONG>(i);
    // %g drops trailing zeros, so 254.0 becomes "UV 254 nm" and 214.5 stays "UV 214.5 nm".
    description.name = platform::ToUtf16(platform::StrFormat("UV %g nm", wavelengths[i]));
    description.type = kChannelTypeAnalog;
    description.samplingRate = static_cast<float>(Settings().rate);
    description.fullScale = static_cast<float>(Settings().fullScale);
    // Both ends of the range are the same because the channel covers a single wavelength.
    description.range1 = static_cast<float>(wavelengths[i]);
    description.range2 = static_cast<float>(wavelengths[i]);
    description.units = u"AU";
    channel.wavelengths = {wavelengths[i]};
    // The header is built from the description, so the fields above must be filled in first.
    channel.header = AnalogHeader(description, wavelengths[i]);
    channels.push_back(std::move(channel));
  }
  return channels;
}

std::string SimulatedUvDetector::ReportDetails(const DetectorMethod& method) const {
  std::string list;
  for (const double nm : Wavelengths(method))
    list += (list.empty() ? "" : ", ") + platform::StrFormat("%g nm", nm);
  return "Wavelengths: " + list + "\r\n" +
         platform::StrFormat("Sampling rate: %g points/s\r\nFull scale: %g\r\n", Settings().rate,
                             Settings().fullScale);
}

// The first channel decides; without channels the built-in 254 is used, not the settings' list.
double SimulatedUvDetector::MonitorWavelength(const std::vector<DetectorChannel>& channels) const {
  return channels.empty() ? kDefaultUvWavelength : channels.front().wavelengths.front();
}

platform::ComponentFactory SimulatedUvDetectorFactory(const CLSID& settingsClass) {
  // The identifier is captured by value because the factory may run long after the caller's
  // reference is gone.
  return [settingsClass](REFIID iid, void** out) {
    return platform::CreateComObject<SimulatedUvDetector>(iid, out, settingsClass);
  };
}

}  // namespace inlet_sim
