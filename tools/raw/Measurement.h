#pragma once
// What a channel of a raw file measures, told by its units exactly as the raw file gives them
// (case matters: pA is a current, Pa a pressure), and what the file as a whole holds. Every
// export labels its data from here, so ANDI, mzML and CSV agree.

#include <optional>
#include <string>

#include "tools/raw/RawFile.h"

namespace inlet_raw {

enum class Quantity {
  kAbsorbance,       // AU, mAU: a UV or PDA detector
  kIonCurrent,       // A down to fA: a flame ionisation (or other ionisation) detector
  kLightScattering,  // LSU
  kPressure,         // bar, mbar, psi, MPa, kPa, hPa, Pa
  kFlowRate,         // mL/min, uL/min, µL/min, nL/min
  kOther,            // %, °C and units the exports know nothing of
};

struct Measurement {
  Quantity quantity = Quantity::kOther;
  // Factor from the channel's unit to the unit an export's vocabulary has for the quantity
  // (absorbance unit, pascal, microlitres per minute); 1 where the values are written as given.
  double factor = 1;
};

Measurement MeasurementOf(const Channel& channel);

// The detection wavelength in nm of an absorbance channel named after it ("UV 254 nm").
std::optional<double> WavelengthOf(const Channel& channel);

// The kind of separation the file's detectors tell: "gas chromatography" when a channel is an
// ionisation current (detectors of gas chromatographs), "liquid chromatography" when one is an
// absorbance, light scattering, flow rate or composition, else empty.
std::string SeparationType(const FileFacts& facts);

}  // namespace inlet_raw
