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
  Require(std::isfinite(resolution) && resolution > 0, "resolution not a positive number");
  LinearisedDataset result;
  if (count == 0) return result;
  Require(x != nullptr && y != nullptr, "no points given");
  for (int i = 0; i < count; ++i) {
    Require(std::isfinite(x[i]) && std::isfinite(y[i]), "a point is not finite");
    Require(i == 0 || x[i] > x[i - 1], "x values not strictly increasing");
  }

  const double step = resolution;
  const double firstIndex = std::ceil(x[0] / step - kGridTolerance);
  const double lastIndex = std::floor(x[count - 1] / step + kGridTolerance);
  Require(std::fabs(firstIndex) <= kMaxGridIndex && std::fabs(lastIndex) <= kMaxGridIndex,
          "grid beyond the range of exact multiples");
  result.firstX = static_cast<float>(firstIndex * step);
  if (lastIndex < firstIndex) return result;
  const double size = lastIndex - firstIndex + 1;
  Require(size <= static_cast<double>(kMaxLinearisedValues), "grid too large");

  const long long m = static_cast<long long>(size);
  result.values.reserve(static_cast<std::size_t>(m));
  int segment = 0;  // the point at or before the grid point; the last point once past it
  for (long long i = 0; i < m; ++i) {
    const double gx = (firstIndex + static_cast<double>(i)) * step;
    while (segment + 1 < count && static_cast<double>(x[segment + 1]) <= gx) ++segment;
    if (segment + 1 >= count) {
      // At the last point, or within the tolerance past it.
      result.values.push_back(y[count - 1]);
      continue;
    }
    const double x0 = x[segment];
    const double x1 = x[segment + 1];
    // A grid point just before x[0] (within the tolerance) takes y[0].
    const double t = gx <= x0 ? 0.0 : (gx - x0) / (x1 - x0);
    const double value = y[segment] + t * (static_cast<double>(y[segment + 1]) - y[segment]);
    result.values.push_back(static_cast<float>(value));
  }
  return result;
}

}  // namespace platform::host
