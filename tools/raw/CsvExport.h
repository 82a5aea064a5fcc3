#pragma once
// Channels and spectra as CSV text: a header row naming each column with its units, then one
// row per point or scan.

#include <string>
#include <vector>

#include "tools/raw/RawFile.h"

namespace inlet_raw {

// "time (min),<name> (<units>)", then time and value; a point without a value has an empty one.
[[nodiscard]] bool WriteChannelCsv(const RawFile& file, const Channel& channel,
                                   const std::string& path, std::string* error);

// One row per scan: its time, then one column per wavelength ("254 nm (AU)") when every scan has
// the wavelengths of the first; else one row per point (time, wavelength, intensity), which
// `notes` says.
[[nodiscard]] bool WriteSpectraCsv(const RawFile& file, const Function& function,
                                   const std::string& path, std::vector<std::string>* notes,
                                   std::string* error);

// A CSV field: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);

}  // namespace inlet_raw
