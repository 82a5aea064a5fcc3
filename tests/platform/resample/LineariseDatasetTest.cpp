/*
 * Checks the linear resampling of a curve onto a regular grid, with expected values worked out by
 * hand. The grid consists of the multiples of the resolution that lie within the range of x, so it
 * need not begin at the first point. Two parameterised suites cover valid curves and rejected
 * arguments. Between them, LinearResampler, which plans a grid once and is applied to several
 * scans, is compared with the one-shot function.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/GeneralUtilities.h"

namespace {

constexpr float kNaNValue = std::numeric_limits<float>::quiet_NaN();

using platform::host::LineariseDatasetNoFluxPreserve;
using platform::host::LinearisedDataset;
using ::testing::FloatNear;
using ::testing::Pointwise;

// Passes x.size() as the count for both arrays, so y must be at least as long as x.
LinearisedDataset Linearise(const std::vector<float>& x, const std::vector<float>& y,
                            float resolution) {
  return LineariseDatasetNoFluxPreserve(x.data(), y.data(), static_cast<int>(x.size()), resolution);
}

struct ResampleCase {
  const char* name;
  std::vector<float> x;
  std::vector<float> y;
  float resolution;
  std::vector<float> values;  // worked out by hand
  // The first multiple of the resolution at or above x[0], reported even if it lies past the last
  // point: a single point at 3.5 with step 1 gives 4 and no values. Without points it is 0.
  float firstX;
  // GoogleTest finds this by argument lookup and prints the case name in failures instead of the
  // raw bytes of the struct.
  friend void PrintTo(const ResampleCase& c, std::ostream* os) { *os << c.name; }
};

class LineariseTest : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(LineariseTest, MatchesHandWorkedValues) {
  const ResampleCase& c = GetParam();
  const LinearisedDataset result = Linearise(c.x, c.y, c.resolution);
  // Pointwise also compares the lengths, so an empty expectation demands an empty result.
  EXPECT_THAT(result.values, Pointwise(FloatNear(1e-5f), c.values));
  EXPECT_NEAR(result.firstX, c.firstX, 1e-6);
}

// In "OffGridStart" x runs from 0.5 to 2.5 with step 1, so the grid holds 1 and 2. The slope is
// 10, which gives 0.5 * 10 = 5 and 1.5 * 10 = 15. "NegativeX" shows that the start is rounded up,
// not towards the larger magnitude: -2.5 leads to -2. The case names become test names and must be
// unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Grids, LineariseTest,
    ::testing::Values(
        ResampleCase{"OnTheGrid", {0, 1, 2}, {5, 6, 7}, 1, {5, 6, 7}, 0},
        ResampleCase{"OffGridStart", {0.5f, 1.5f, 2.5f}, {0, 10, 20}, 1, {5, 15}, 1},
        // Between 0.25 and 3 the slope is 11 / 2.75 = 4 per unit.
        ResampleCase{"UnevenSpacing", {0, 0.25f, 3}, {0, 1, 12}, 1, {0, 4, 8, 12}, 0},
        ResampleCase{"FinerStep", {0, 2}, {0, 4}, 0.5f, {0, 1, 2, 3, 4}, 0},
        // Point values, not bin averages: no flux preservation.
        ResampleCase{"CoarserStep", {0, 1, 2, 3, 4}, {0, 1, 4, 9, 16}, 2, {0, 4, 16}, 0},
        ResampleCase{"NegativeX", {-2.5f, -0.5f}, {1, 3}, 1, {1.5f, 2.5f}, -2},
        ResampleCase{"FallingValues", {10, 11, 12}, {3, -1, -5}, 1, {3, -1, -5}, 10},
        ResampleCase{"LastPointOffGrid", {0, 2.5f}, {0, 5}, 1, {0, 2, 4}, 0},
        // In floating point 0.3f / 0.1f is just over 3 and 0.7f / 0.1f just under 7; both ends
        // still count as on the grid.
        ResampleCase{"FloatMultiples", {0.3f, 0.7f}, {3, 7}, 0.1f, {3, 4, 5, 6, 7}, 0.3f},
        ResampleCase{"OnePointOnTheGrid", {3}, {7}, 1, {7}, 3},
        ResampleCase{"OnePointOffTheGrid", {3.5f}, {7}, 1, {}, 4},
        ResampleCase{"NoGridPointInRange", {0.2f, 0.8f}, {1, 2}, 1, {}, 1},
        ResampleCase{"NoPoints", {}, {}, 1, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A detector plans the grid once and resamples every scan on it; a scan it cannot resample
// must not spoil the next.
TEST(LinearResampler, GivesEachScanItsOwnValues) {
  // With step 1 these four points span the grid 191, 192, 193, so each scan gives three values,
  // none of them at a measured point.
  const std::vector<float> x = {190.3f, 191.5f, 192.7f, 193.9f};
  const platform::host::LinearResampler resampler(x.data(), static_cast<int>(x.size()), 1.0f);
  // The scan with the NaN is third, so a valid one still follows the failure on the same
  // resampler.
  const std::vector<std::vector<float>> scans = {
      {1, 2, 3, 4}, {0.5f, -1, 8, 2}, {1, kNaNValue, 3, 4}, {4, 3, 2, 1}};
  for (const std::vector<float>& y : scans) {
    // Apply writes through a bare pointer, so the caller has to provide Size() elements.
    std::vector<float> out(resampler.Size());
    bool finite = true;
    for (float v : y) finite = finite && std::isfinite(v);
    if (!finite) {
      EXPECT_THROW(resampler.Apply(y.data(), out.data()), std::invalid_argument);
      continue;
    }
    resampler.Apply(y.data(), out.data());
    const LinearisedDataset once = Linearise(x, y, 1.0f);
    // Exact equality, without a tolerance: planning the grid ahead must not change the results at
    // all.
    EXPECT_EQ(out, once.values);
    EXPECT_EQ(resampler.FirstX(), once.firstX);
  }
  EXPECT_THROW(platform::host::LinearResampler(nullptr, 2, 1.0f), std::invalid_argument);
}

// A count of 0 makes null arrays acceptable; with a count of 2, "NullX" and "NullY" below are
// rejected.
TEST(Linearise, NoPointsNeedNoArrays) {
  const LinearisedDataset result = LineariseDatasetNoFluxPreserve(nullptr, nullptr, 0, 1);
  EXPECT_TRUE(result.values.empty());
  EXPECT_EQ(result.firstX, 0.0f);
}

struct BadCase {
  const char* name;
  std::vector<float> x;
  std::vector<float> y;
  // Set explicitly where the count has to disagree with the vectors, as with -1 or with 2 points
  // and a null array.
  std::optional<int> count;  // nothing: x.size()
  float resolution;
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class LineariseBadInputTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(LineariseBadInputTest, Throws) {
  const BadCase& c = GetParam();
  const int count = c.count.value_or(static_cast<int>(c.x.size()));
  // An empty vector's data() may or may not be null, so null is passed explicitly to make those
  // cases certain.
  EXPECT_THROW(
      LineariseDatasetNoFluxPreserve(c.x.empty() ? nullptr : c.x.data(),
                                     c.y.empty() ? nullptr : c.y.data(), count, c.resolution),
      std::invalid_argument);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each case is meant to break one rule. x must be finite and strictly increasing, since a repeated
// x leaves an interval of zero width to divide by. The resolution is checked even when there are
// no points. The last two cases have valid arguments whose combination fails: 1e7 / 0.1 asks for
// about 1e8 grid points, and 1e30 / 1e-10 gives 1e40, which is beyond the range of float.
INSTANTIATE_TEST_SUITE_P(
    Inputs, LineariseBadInputTest,
    ::testing::Values(BadCase{"NegativeCount", {0, 1}, {0, 1}, -1, 1},
                      BadCase{"NullX", {}, {0, 1}, 2, 1}, BadCase{"NullY", {0, 1}, {}, 2, 1},
                      BadCase{"ZeroResolution", {0, 1}, {0, 1}, std::nullopt, 0},
                      BadCase{"NegativeResolution", {0, 1}, {0, 1}, std::nullopt, -1},
                      BadCase{"NaNResolution", {0, 1}, {0, 1}, std::nullopt, kNaN},
                      BadCase{"InfiniteResolution", {0, 1}, {0, 1}, std::nullopt, kInf},
                      BadCase{"ZeroResolutionWithoutPoints", {}, {}, 0, 0},
                      BadCase{"NaNX", {0, kNaN}, {0, 1}, std::nullopt, 1},
                      BadCase{"InfiniteY", {0, 1}, {0, kInf}, std::nullopt, 1},
                      BadCase{"RepeatedX", {0, 1, 1, 2}, {0, 1, 2, 3}, std::nullopt, 1},
                      BadCase{"DecreasingX", {2, 1}, {0, 1}, std::nullopt, 1},
                      BadCase{"GridTooLarge", {0, 1e7f}, {0, 1}, std::nullopt, 0.1f},
                      BadCase{
                          "GridBeyondExactMultiples", {0, 1e30f}, {0, 1}, std::nullopt, 1e-10f}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
