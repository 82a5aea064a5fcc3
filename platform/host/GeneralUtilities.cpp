#include "platform/host/GeneralUtilities.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace platform::host {
namespace {

// How far, in grid steps, a point may miss a multiple of the resolution and still count as on
// it: float inputs rarely hit a multiple exactly.
constexpr double kGridTolerance = 1e-6;
// Multiples beyond this are no longer exact integers in a double.
constexpr double kMaxGridIndex = 9007199254740992.0;  // 2^53

void Require(bool condition, const char* problem) {
  if (!condition)
    throw std::invalid_argument(std::string("LineariseDatasetNoFluxPreserve: ") + problem);
}

}  // namespace

LinearisedDataset LineariseDatasetNoFluxPreserve(const float* x, const float* y, int count,
                                                 float resolution) {
  Require(count >= 0, "negative point count");
  Require(count == 0 || y != nullptr, "no points given");
  const LinearResampler resampler(x, count, resolution);
  LinearisedDataset result;
  result.firstX = resampler.FirstX();
  result.values.resize(resampler.Size());
  resampler.Apply(y, result.values.data());
  return result;
}

LinearResampler::LinearResampler(const float* x, int count, float resolution) : count_(count) {
  Require(count >= 0, "negative point count");
  Require(std::isfinite(resolution) && resolution > 0, "resolution not a positive number");
  if (count == 0) return;
  Require(x != nullptr, "no points given");
  for (int i = 0; i < count; ++i) {
    Require(std::isfinite(x[i]), "a point is not finite");
    Require(i == 0 || x[i] > x[i - 1], "x values not strictly increasing");
  }

  const double step = resolution;
  const double firstIndex = std::ceil(x[0] / step - kGridTolerance);
  const double lastIndex = std::floor(x[count - 1] / step + kGridTolerance);
  Require(std::fabs(firstIndex) <= kMaxGridIndex && std::fabs(lastIndex) <= kMaxGridIndex,
          "grid beyond the range of exact multiples");
  firstX_ = static_cast<float>(firstIndex * step);
  if (lastIndex < firstIndex) return;
  const double size = lastIndex - firstIndex + 1;
  Require(size <= static_cast<double>(kMaxLinearisedValues), "grid too large");

  const long long m = static_cast<long long>(size);
  steps_.reserve(static_cast<std::size_t>(m));
  int segment = 0;
  for (long long i = 0; i < m; ++i) {
    const double gx = (firstIndex + static_cast<double>(i)) * step;
    while (segment + 1 < count && static_cast<double>(x[segment + 1]) <= gx) ++segment;
    if (segment + 1 >= count) {
      // At the last point, or within the tolerance past it.
      steps_.push_back({count - 1, 0.0});
      continue;
    }
    const double x0 = x[segment];
    const double x1 = x[segment + 1];
    // A grid point just before x[0] (within the tolerance) takes y[0].
    steps_.push_back({segment, gx <= x0 ? 0.0 : (gx - x0) / (x1 - x0)});
  }
}

void LinearResampler::Apply(const float* y, float* out) const {
  if (count_ == 0) return;
  Require(y != nullptr, "no points given");
  for (int i = 0; i < count_; ++i) Require(std::isfinite(y[i]), "a point is not finite");
  const int last = count_ - 1;
  for (const Step& s : steps_) {
    if (s.segment >= last) {
      *out++ = y[last];
      continue;
    }
    const double value =
        y[s.segment] + s.t * (static_cast<double>(y[s.segment + 1]) - y[s.segment]);
    *out++ = static_cast<float>(value);
  }
}

}  // namespace platform::host
