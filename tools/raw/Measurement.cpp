/*
 * Looks up a channel's unit string in a fixed table to get its quantity and scale factor. The
 * wavelength and separation type both build on that lookup, so a changed table row can change
 * their answers too. No state is kept between calls.
 */
#include "tools/raw/Measurement.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace inlet_raw {

Measurement MeasurementOf(const Channel& channel) {
  // Currents keep factor 1 whatever their prefix, while 5 mbar becomes 5 * 1e2 = 500 Pa. The micro
  // sign's literal is split before "A" because A is a hex digit and would extend the \xb5 escape.
  static constexpr struct {
    std::string_view units;
    Quantity quantity;
    double factor;
  } kKnown[] = {
      {"AU", Quantity::kAbsorbance, 1},
      {"mAU", Quantity::kAbsorbance, 1e-3},
      {"A", Quantity::kIonCurrent, 1},
      {"mA", Quantity::kIonCurrent, 1},
      {"uA", Quantity::kIonCurrent, 1},
      {"\xc2\xb5"
       "A",
       Quantity::kIonCurrent, 1},
      {"nA", Quantity::kIonCurrent, 1},
      {"pA", Quantity::kIonCurrent, 1},
      {"fA", Quantity::kIonCurrent, 1},
      {"LSU", Quantity::kLightScattering, 1},
      {"bar", Quantity::kPressure, 1e5},
      {"mbar", Quantity::kPressure, 1e2},
      {"psi", Quantity::kPressure, 6894.757293168},
      {"MPa", Quantity::kPressure, 1e6},
      {"kPa", Quantity::kPressure, 1e3},
      {"hPa", Quantity::kPressure, 1e2},
      {"Pa", Quantity::kPressure, 1},
      {"mL/min", Quantity::kFlowRate, 1e3},
      {"uL/min", Quantity::kFlowRate, 1},
      {"\xc2\xb5L/min", Quantity::kFlowRate, 1},
      {"nL/min", Quantity::kFlowRate, 1e-3},
  };
  for (const auto& known : kKnown)
    if (channel.units == known.units) return {known.quantity, known.factor};
  // Unlisted units, empty ones included, give kOther with factor 1.
  return {};
}

std::optional<double> WavelengthOf(const Channel& channel) {
  if (MeasurementOf(channel).quantity != Quantity::kAbsorbance) return std::nullopt;
  // The number just before the last " nm".
  const std::string& name = channel.name;
  const std::size_t unit = name.rfind(" nm");
  if (unit == std::string::npos || unit == 0) return std::nullopt;
  // Walks back over digits and dots: "UV 254 nm" yields "254", and "210-400 nm" yields "400".
  std::size_t begin = unit;
  while (begin > 0 &&
         ((name[begin - 1] >= '0' && name[begin - 1] <= '9') || name[begin - 1] == '.'))
    --begin;
  double value = 0;
  const auto [end, ec] = std::from_chars(name.data() + begin, name.data() + unit, value);
  // With no digits the range is empty and from_chars fails; "1.2.3" stops at the second dot, short
  // of `unit`.
  if (ec != std::errc() || end != name.data() + unit || !std::isfinite(value) || value <= 0)
    return std::nullopt;
  return value;
}

std::string SeparationType(const FileFacts& facts) {
  bool liquid = !facts.functions.empty();  // spectra come from a PDA detector
  for (const Channel& channel : facts.channels) {
    // A current decides at once, overriding liquid evidence from earlier channels; pressure alone
    // decides nothing.
    switch (MeasurementOf(channel).quantity) {
      case Quantity::kIonCurrent:
        return "gas chromatography";
      case Quantity::kAbsorbance:
      case Quantity::kLightScattering:
      case Quantity::kFlowRate:
        liquid = true;
        break;
      default:
        liquid = liquid || channel.units == "%";  // a pump's composition
        break;
    }
  }
  return liquid ? "liquid chromatography" : "";
}

}  // namespace inlet_raw
