#pragma once
// One analog channel as an ANDI/AIA chromatography file: netCDF classic, the point_number
// dimension, ordinate_values, and the sampling variables and global attributes readers look for.

#include <string>
#include <vector>

#include "tools/raw/RawFile.h"

namespace inlet_raw {

struct AndiDetails {
  std::string sampleName;
  std::string operatorName;
  std::string sourcePath;
};

// Writes `channel` to `path` (replaced). The values are written as they are when the points lie
// on a uniform grid, else resampled by linear interpolation onto one with as many points over
// the same time span, which `notes` then says. False with the reason.
[[nodiscard]] bool WriteAndi(const RawFile& file, const Channel& channel,
                             const AndiDetails& details, const std::string& path,
                             std::vector<std::string>* notes, std::string* error);

}  // namespace inlet_raw
