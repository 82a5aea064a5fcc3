#pragma once
// The host's general utilities library: resampling a spectrum onto a uniform grid.

#include <vector>

namespace platform::host {

// The most values one resampling produces; a larger grid is refused rather than allocated.
inline constexpr long long kMaxLinearisedValues = 1LL << 24;

struct LinearisedDataset {
  std::vector<float> values;  // M resampled values
  float firstX = 0;           // x of values[0]; values[i] is at firstX + i * resolution
};

// Resamples the points (x[i], y[i]), i < count, x increasing, onto a grid of step `resolution`
// by linear interpolation, without flux preservation. Throws std::invalid_argument for bad input.
//
// The grid is the multiples k * resolution that lie in [x[0], x[count - 1]]: it starts at
// ceil(x[0] / resolution) * resolution and ends at floor(x[count - 1] / resolution) * resolution.
// A grid point within a millionth of a step of the range still counts (float inputs rarely fall
// exactly on a multiple), and takes the end value. Each value is interpolated in double precision
// between the two points around its grid point; a point exactly on the grid gives its own y.
//
// Edge behaviour:
// - count 0: no values, firstX 0 (the resolution is still checked). A range holding no grid point
// (count 1 off the grid, or all
//   points between two multiples): no values, firstX the first multiple after x[0].
// - count 1 on the grid: the one value.
// - Throws for: count < 0; x or y null while count > 0; resolution not finite or <= 0; any x or
//   y not finite; x not strictly increasing; a grid of more than kMaxLinearisedValues points or
//   one whose multiples do not fit a 53-bit integer.
LinearisedDataset LineariseDatasetNoFluxPreserve(const float* x, const float* y, int count,
                                                 float resolution);

}  // namespace platform::host
