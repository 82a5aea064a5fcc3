#pragma once
// Resampling for the detector's spectra: a spectrum's points onto evenly spaced x values, so
// that every scan of a function shares one grid.

#include <cstddef>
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

// The same resampling planned once for x values that stay the same from scan to scan (a
// detector's wavelengths): Apply then gives LineariseDatasetNoFluxPreserve's values for each y
// without checking x again or allocating.
class LinearResampler {
 public:
  // Throws std::invalid_argument for what LineariseDatasetNoFluxPreserve refuses in x, count or
  // resolution.
  LinearResampler(const float* x, int count, float resolution);

  float FirstX() const { return firstX_; }
  std::size_t Size() const { return steps_.size(); }
  // Writes Size() values into `out` for the `count` values of y. Throws std::invalid_argument
  // (with `out` partly written) for a null y while count > 0 or a y that is not finite.
  void Apply(const float* y, float* out) const;

 private:
  struct Step {
    int segment;  // the point at or before the grid point; count - 1 once past the last
    double t;     // how far towards the next point
  };
  int count_ = 0;
  float firstX_ = 0;
  std::vector<Step> steps_;
};

}  // namespace platform::host
