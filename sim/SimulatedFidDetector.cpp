/*
 * Reads the FID's settings, then supplies the detector base with one analog channel and a signal
 * function for each sample moment. That function adds baseline, drift and noise, which follow the
 * run time, to the current of the GC model's injection, which follows the clock. The injection
 * count and times come from the same GC model, so the run start and the peaks refer to the same
 * injections.
 */
#include "sim/SimulatedFidDetector.h"

#include <cmath>
#include <memory>
#include <utility>

#include "platform/text/Text.h"
#include "sim/DetectorPackets.h"
#include "sim/GcSystemModel.h"
#include "sim/LcSystemModel.h"

namespace inlet_sim {

namespace {

FidSignalSettings ReadSignalSettings(const SimulatorSettings& key) {
  FidSignalSettings s;
  if (const auto v = key.Number("BaselinePA"); v && std::isfinite(*v) && std::fabs(*v) <= 1e6)
    s.baselinePa = *v;
  // NaN fails both comparisons and infinity fails the upper one, so no isfinite test is needed
  // here.
  if (const auto v = key.Number("NoisePA"); v && *v >= 0 && *v <= 1e6) s.noisePa = *v;
  if (const auto v = key.Number("DriftPAPerMinute"); v && std::isfinite(*v) && std::fabs(*v) <= 1e6)
    s.driftPaPerMinute = *v;
  // The bound lies just below 2^64 (about 1.845e19), since converting a double beyond the
  // integer's range is undefined. A fraction is dropped: 7.9 gives seed 7.
  if (const auto v = key.Number("Seed"); v && *v >= 0 && *v < 1.8e19)
    s.seed = static_cast<std::uint64_t>(*v);
  return s;
}

}  // namespace

SimulatedFidDetector::SimulatedFidDetector(const CLSID& settingsClass)
    : SimulatedFidDetector(
          SimulatorSettings(kFidSimulatorSettingsRoot + platform::FormatGuid(settingsClass))) {}

SimulatedFidDetector::SimulatedFidDetector(const SimulatorSettings& key)
    : SimulatedDetector(ReadDetectorSettings(key, "SamplingRate", kDefaultFidSamplingRate,
                                             u"Simulated FID error")),
      signal_(ReadSignalSettings(key)) {}

bool SimulatedFidDetector::ReadMethod(const platform::XmlNode& /*root*/,
                                      DetectorMethod* /*method*/) const {
  // The run time is all an FID method needs.
  return true;
}

std::vector<DetectorChannel> SimulatedFidDetector::Channels(
    const DetectorMethod& /*method*/) const {
  DetectorChannel channel;
  ChannelDescription& description = channel.description;
  description.number = 0;
  description.name = u"FID";
  description.type = kChannelTypeAnalog;
  description.samplingRate = static_cast<float>(Settings().rate);
  description.fullScale = static_cast<float>(Settings().fullScale);
  description.units = u"pA";
  // A sample holds one point per entry, so this list needs exactly one; its value is not used by
  // SignalAt.
  channel.wavelengths = {0.0};
  channel.header = AnalogHeader(description, 0.0);
  return {std::move(channel)};
}

std::string SimulatedFidDetector::ReportDetails(const DetectorMethod& /*method*/) const {
  return platform::StrFormat(
      "Channel: FID (pA)\r\nSampling rate: %g points/s\r\nFull scale: %g\r\n", Settings().rate,
      Settings().fullScale);
}

DetectorSignal SimulatedFidDetector::SignalAt(double clockMs, double runMinutes) const {
  std::shared_ptr<const GcInjection> injection = GcSystemModel::Shared().InjectionAt(clockMs);
  DetectorSignal signal;
  if (injection) {
    signal.injectionClockMs = injection->clockMs;
    signal.problem = injection->problem;
  }
  // The captures are copies, and the shared pointer keeps the injection alive as long as the
  // function exists. For an injection at 600000 ms and a sample at 690000 ms, Current is asked for
  // minute 1.5.
  signal.value = [injection, settings = signal_, clockMs, runMinutes](double /*nm*/) {
    double current = settings.baselinePa + settings.driftPaPerMinute * runMinutes +
                     settings.noisePa * NoiseAt(settings.seed, runMinutes, 0);
    if (injection)
      current += injection->Current((clockMs - static_cast<double>(injection->clockMs)) / 60000.0);
    return current;
  };
  // Moved only now, because the function above needed its own copy first.
  signal.injection = std::move(injection);
  return signal;
}

std::uint64_t SimulatedFidDetector::InjectionCount() const {
  return GcSystemModel::Shared().InjectionCount();
}

std::optional<std::int64_t> SimulatedFidDetector::InjectionAfter(std::uint64_t count) const {
  return GcSystemModel::Shared().InjectionAfter(count);
}

platform::ComponentFactory SimulatedFidDetectorFactory(const CLSID& settingsClass) {
  return [settingsClass](REFIID iid, void** out) {
    return platform::CreateComObject<SimulatedFidDetector>(iid, out, settingsClass);
  };
}

}  // namespace inlet_sim
