// The pictures, read back as pixels with cairo: not blank, and each trace where its data put it.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tests/raw/RawFixture.h"
#include "tests/support/TempDir.h"
#include "tools/raw/Plot.h"

namespace {

using inlet_raw::PlotLayout;
using inlet_raw_test::RawRun;
using inlet_raw_test::RunPlan;

// Each component runs from 0 to 1, the scale of the layout's trace colours, so the two can be
// compared directly.
struct Rgb {
  double r = 0, g = 0, b = 0;
};

// Owns the cairo surface and destroys it with the object. Cairo hands back an error surface rather
// than null when a file can't be read, so check ok() before reading pixels.
class Png {
 public:
  explicit Png(const std::string& path)
      : surface_(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_.get()); }
  int height() const { return cairo_image_surface_get_height(surface_.get()); }
  // Reads one pixel as a native-endian 32-bit word with red in bits 16 to 23, as cairo stores its
  // RGB24 and ARGB32 formats. Rows are stride bytes apart, which may exceed 4 * width. Nothing
  // checks the range: x and y must lie inside the picture.
  Rgb At(int x, int y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, data + y * stride + 4 * x, 4);
    return {((pixel >> 16) & 255) / 255.0, ((pixel >> 8) & 255) / 255.0, (pixel & 255) / 255.0};
  }

 private:
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface_;
};

// The sum of the three channel differences, from 0 for the same colour to 3 for black against
// white. Callers take less than 0.3 as a match, which leaves room for antialiased edges.
double Distance(const Rgb& a, const PlotLayout::Trace& t) {
  return std::abs(a.r - t.red) + std::abs(a.g - t.green) + std::abs(a.b - t.blue);
}

struct Pixel {
  int x = -1, y = -1;
};

// The topmost pixel of the trace's colour inside the area: the middle of the first run of such
// pixels on the highest row that has any (a flat top spans a few).
Pixel Topmost(const Png& png, const inlet_raw::Rect& area, const PlotLayout::Trace& trace) {
  // The search stays a pixel or two inside the area, so that its border isn't taken for the trace.
  // The bound is exclusive: an area at x = 50 that is 100 wide is searched from 52 to 148.
  const int right = static_cast<int>(area.x + area.w) - 1;
  for (int y = static_cast<int>(area.y) + 2; y < static_cast<int>(area.y + area.h) - 1; ++y)
    for (int x = static_cast<int>(area.x) + 2; x < right; ++x) {
      if (Distance(png.At(x, y), trace) >= 0.3) continue;
      // Matching pixels from 200 to 204 give 202, so a flat top is located by its middle and not
      // by its left end.
      int end = x;
      while (end + 1 < right && Distance(png.At(end + 1, y), trace) < 0.3) ++end;
      return {(x + end) / 2, y};
    }
  // With no match the result is (-1, -1), which is outside the picture and so fails the callers'
  // position checks.
  return {};
}

// Maps linearly from t0 at the left edge to t1 at the right, so the two must differ. For a
// spectrum panel the same axis carries wavelengths.
double XOf(const PlotLayout::Panel& p, double t) {
  return p.area.x + (t - p.t0) / (p.t1 - p.t0) * p.area.w;
}
// Pixel rows count downwards, hence the subtraction: v0 lies on the bottom edge and v1 on the top.
double YOf(const PlotLayout::Panel& p, double v) {
  return p.area.y + p.area.h - (v - p.v0) / (p.v1 - p.v0) * p.area.h;
}

class Plot : public ::testing::Test {
 protected:
  inlet_test::TempDir dir_{"inlet-raw"};
};

TEST_F(Plot, TheChromatogramsTraceIsWhereItsDataPutIt) {
  RunPlan plan;
  // Without scans the run holds only the UV and pressure channels, hence the two panels expected
  // below.
  plan.scans = 0;
  RawRun run(dir_.path().string(), "Run1.sqlite", plan);
  inlet_raw::PlotResult result;
  std::string error;
  // With default options the picture goes beside the raw file, under its name with a .png
  // extension.
  ASSERT_TRUE(inlet_raw::PlotRawFile(run.path(), {}, &result, &error)) << error;
  EXPECT_EQ(result.file, dir_.Path("Run1.png"));
  const Png png(result.file);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width(), result.layout.width);
  EXPECT_EQ(png.height(), result.layout.height);

  long long inked = 0;
  for (int y = 0; y < png.height(); ++y)
    for (int x = 0; x < png.width(); ++x) {
      const Rgb c = png.At(x, y);
      // White sums to 3, so anything visibly darker counts as ink. More than one pixel in a
      // hundred has to be inked.
      inked += c.r + c.g + c.b < 2.9;
    }
  EXPECT_GT(inked, png.width() * png.height() / 100) << "the picture is nearly blank";

  // Panels by units: AU, then bar.
  ASSERT_EQ(result.layout.chromatograms.size(), 2u);
  const PlotLayout::Panel& uv = result.layout.chromatograms[0];
  EXPECT_EQ(uv.units, "AU");
  ASSERT_EQ(uv.traces.size(), 1u);
  const Pixel apex = Topmost(png, uv.area, uv.traces[0]);
  // Taken from the stored points because the plan's peak time may fall between two of them, and
  // because the values include the 0.001 baseline.
  const double peakValue = *std::max_element(run.uv.values.begin(), run.uv.values.end());
  EXPECT_NEAR(apex.x, XOf(uv, plan.peakTime), 3);
  EXPECT_NEAR(apex.y, YOf(uv, peakValue), 3);
  // Far from the peak the trace lies on the baseline.
  const int x = static_cast<int>(XOf(uv, 0.5));
  int baseline = -1;
  // The scan goes upwards and doesn't stop at a match, so it ends with the highest trace pixel in
  // this column, or -1 if there is none.
  for (int y = static_cast<int>(uv.area.y + uv.area.h) - 2; y > uv.area.y; --y)
    if (Distance(png.At(x, y), uv.traces[0]) < 0.3) baseline = y;
  EXPECT_NEAR(baseline, YOf(uv, 0.001), 3);

  const PlotLayout::Panel& pressure = result.layout.chromatograms[1];
  EXPECT_EQ(pressure.units, "bar");
  const Pixel top = Topmost(png, pressure.area, pressure.traces.at(0));
  // 100 + 5 sin(t / 30 s) is highest at about 47 s.
  EXPECT_NEAR(top.x, XOf(pressure, 30.0 * M_PI / 2 / 60.0), 4);
}

TEST_F(Plot, TheHeatMapIsHottestAtTheSpectraPeak) {
  RunPlan plan;
  plan.pressure = false;
  RawRun run(dir_.path().string(), "Run1.sqlite", plan);
  inlet_raw::PlotOptions options;
  // The run still has its UV channel; naming only the spectra is what leaves the chromatogram list
  // empty.
  options.channels = {"Spectra 200-400"};
  options.out = dir_.Path("spectra.png");
  inlet_raw::PlotResult result;
  std::string error;
  ASSERT_TRUE(inlet_raw::PlotRawFile(run.path(), options, &result, &error)) << error;
  const Png png(result.file);
  ASSERT_TRUE(png.ok());
  ASSERT_TRUE(result.layout.chromatograms.empty());
  ASSERT_EQ(result.layout.spectra.size(), 1u);
  const PlotLayout::Spectral& s = result.layout.spectra[0];
  // Scans are one second apart and times are in minutes, so the nearest scan is within 1/60 of the
  // peak.
  EXPECT_NEAR(s.apexTime, plan.peakTime, 1.0 / 60);

  // The yellowest cell of the map.
  Pixel hottest;
  // Red plus green minus blue is 2 for pure yellow, 0 for black and -1 for pure blue, the lowest
  // it can be. The strict comparison keeps the first of equal pixels, the top left of the hottest
  // cell, so the checks below allow one cell plus two pixels.
  double best = -1;
  for (int y = static_cast<int>(s.heatMap.y) + 1; y < s.heatMap.y + s.heatMap.h - 1; ++y)
    for (int x = static_cast<int>(s.heatMap.x) + 1; x < s.heatMap.x + s.heatMap.w - 1; ++x) {
      const Rgb c = png.At(x, y);
      if (c.r + c.g - c.b > best) best = c.r + c.g - c.b, hottest = {x, y};
    }
  const double cellWidth = s.heatMap.w / double(run.scanTimes.size());
  const double cellHeight = s.heatMap.h / double(run.wavelengths.size());
  EXPECT_NEAR(hottest.x, s.heatMap.x + (plan.peakTime - s.t0) / (s.t1 - s.t0) * s.heatMap.w,
              cellWidth + 2);
  EXPECT_NEAR(
      hottest.y,
      s.heatMap.y + s.heatMap.h - (plan.peakWavelength - s.w0) / (s.w1 - s.w0) * s.heatMap.h,
      cellHeight + 2);
  // A corner far from the peak is cold: dark.
  const Rgb corner = png.At(static_cast<int>(s.heatMap.x) + 3, static_cast<int>(s.heatMap.y) + 3);
  // The top left corner is the earliest time and the longest wavelength.
  EXPECT_LT(corner.r + corner.g, 0.8);

  // The max-plot peaks at the apex time, the spectrum at the peak's wavelength.
  const Pixel maxTop = Topmost(png, s.maxPlot.area, s.maxPlot.traces.at(0));
  EXPECT_NEAR(maxTop.x, XOf(s.maxPlot, plan.peakTime), 3);
  const Pixel spectrumTop = Topmost(png, s.spectrum.area, s.spectrum.traces.at(0));
  EXPECT_NEAR(spectrumTop.x, XOf(s.spectrum, plan.peakWavelength), 3);
}

TEST_F(Plot, SvgIsAnSvgDocument) {
  RawRun run(dir_.path().string(), "Run1.sqlite", RunPlan{});
  // Goes through the command line instead of PlotRawFile. No argument but the output name's
  // extension says that SVG is wanted.
  const auto result = inlet_raw_test::RawTool(
      {"plot", run.path(), "--out", dir_.Path("Run1.svg"), "--title", "Std"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string svg = dir_.Read("Run1.svg");
  // Searching backwards from position 0 can only match at the very start. The closing tag checked
  // below shows that the document was written to its end.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

}  // namespace
