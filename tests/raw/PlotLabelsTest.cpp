// What a chromatographer reads off a picture: the detectors first, scales that do not blow a
// drift up into a change, axes that name their channel and unit, minor ticks, the run's start,
// and an SVG whose text is text.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/raw/RawFixture.h"
#include "tests/support/TempDir.h"
#include "tools/raw/Plot.h"

namespace {

using inlet_raw::PlotLayout;
using inlet_raw_test::ChannelSeries;
using platform::RawHandleKind;

// Brightness of a pixel of a PNG, 0 black to 1 white.
class Picture {
 public:
  explicit Picture(const std::string& path)
      : surface_(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy) {}
  bool ok() const { return cairo_surface_status(surface_.get()) == CAIRO_STATUS_SUCCESS; }
  double Brightness(double x, double y) const {
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, data + static_cast<int>(y) * stride + 4 * static_cast<int>(x), 4);
    return (((pixel >> 16) & 255) + ((pixel >> 8) & 255) + (pixel & 255)) / (3 * 255.0);
  }
  // The rows of the column at x, within the area, where the trace is drawn (not white).
  std::vector<int> DrawnRows(const inlet_raw::Rect& area, double x) const {
    std::vector<int> rows;
    for (int y = static_cast<int>(area.y) + 2; y < static_cast<int>(area.y + area.h) - 1; ++y)
      if (Brightness(x, y) < 0.9) rows.push_back(y);
    return rows;
  }

 private:
  std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface_;
};

class PlotLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    // As an LC run writes them: the autosampler's and the pump's readbacks open before the
    // detector's channels; the tray holds its temperature to a few ten-thousandths of a degree.
    ChannelSeries tray{RawHandleKind::kReadback, "Tray Temperature",
                       "\xc2\xb0"
                       "C"};
    ChannelSeries pressure{RawHandleKind::kReadback, "Pressure", "bar"};
    ChannelSeries uv{RawHandleKind::kAnalog, " (1) UV 254 nm", "AU"};
    ChannelSeries uv2{RawHandleKind::kAnalog, " (1) UV 273 nm", "AU"};
    for (int i = 0; i < 300; ++i) {
      const float t = static_cast<float>(i / 60.0);
      tray.times.push_back(t);
      tray.values.push_back(static_cast<float>(8.0 + 0.0002 * std::sin(i / 10.0)));
      pressure.times.push_back(t);
      pressure.values.push_back(static_cast<float>(100 + 20 * std::sin(i / 50.0)));
      const double peak = std::exp(-0.5 * std::pow((t - 2.0) / 0.1, 2));
      uv.times.push_back(t);
      uv.values.push_back(static_cast<float>(0.001 + 0.5 * peak));
      uv2.times.push_back(t);
      uv2.values.push_back(static_cast<float>(0.001 + 0.2 * peak));
    }
    raw_ = inlet_raw_test::WriteChannels(dir_.path().string(), "Run7.sqlite",
                                         {tray, pressure, uv, uv2});
  }
  PlotLayout Draw(const std::string& out, const std::vector<std::string>& channels = {}) {
    inlet_raw::PlotOptions options;
    options.out = dir_.Path(out);
    options.channels = channels;
    inlet_raw::PlotResult result;
    std::string error;
    EXPECT_TRUE(inlet_raw::PlotRawFile(raw_, options, &result, &error)) << error;
    return result.layout;
  }

  inlet_test::TempDir dir_{"inlet-raw-plot"};
  std::string raw_;
};

TEST_F(PlotLabels, DetectorChannelsComeBeforeTheReadbacks) {
  const PlotLayout layout = Draw("Run7.png");
  ASSERT_EQ(layout.chromatograms.size(), 3u);
  EXPECT_EQ(layout.chromatograms[0].units, "AU");
  ASSERT_EQ(layout.chromatograms[0].traces.size(), 2u);
  EXPECT_EQ(layout.chromatograms[0].traces[0].name, "(1) UV 254 nm");
  EXPECT_EQ(layout.chromatograms[1].units,
            "\xc2\xb0"
            "C");
  EXPECT_EQ(layout.chromatograms[2].units, "bar");
}

TEST_F(PlotLabels, ADriftFarBelowTheLeastSpanDrawsAsAFlatLine) {
  const PlotLayout layout = Draw("Run7.png");
  const Picture png(dir_.Path("Run7.png"));
  ASSERT_TRUE(png.ok());
  const PlotLayout::Panel& tray = layout.chromatograms.at(1);
  EXPECT_GE(tray.v1 - tray.v0, 1.0);
  // The trace keeps to a band of a few pixels across the panel, where 8 °C is.
  const double middle =
      tray.area.y + tray.area.h - (8.0 - tray.v0) / (tray.v1 - tray.v0) * tray.area.h;
  for (const double f : {0.1, 0.3, 0.5, 0.7, 0.9}) {
    const std::vector<int> rows = png.DrawnRows(tray.area, tray.area.x + f * tray.area.w);
    ASSERT_FALSE(rows.empty()) << f;
    EXPECT_LE(rows.back() - rows.front(), 3) << f;
    EXPECT_NEAR(rows.front(), middle, 3) << f;
  }
  // A real change still fills its panel.
  const PlotLayout::Panel& pressure = layout.chromatograms.at(2);
  EXPECT_LT(pressure.v1 - pressure.v0, 50.0);
}

TEST_F(PlotLabels, AxesHaveMinorTicksBetweenTheLabelledOnes) {
  const PlotLayout layout = Draw("Run7.png");
  const Picture png(dir_.Path("Run7.png"));
  const PlotLayout::Panel& uv = layout.chromatograms.at(0);
  const auto x = [&](double t) {
    return std::round(uv.area.x + (t - uv.t0) / (uv.t1 - uv.t0) * uv.area.w) + 0.5;
  };
  const double below = uv.area.y + uv.area.h + 2;
  // Five minutes with a labelled tick a minute: minor ticks a fifth of a minute apart.
  EXPECT_LT(png.Brightness(x(1.0), below), 0.5);
  EXPECT_LT(png.Brightness(x(1.2), below), 0.5);
  EXPECT_GT(png.Brightness(x(1.1), below), 0.9);
  // Labelled ticks are longer.
  EXPECT_LT(png.Brightness(x(1.0), below + 2), 0.5);
  EXPECT_GT(png.Brightness(x(1.2), below + 2), 0.9);
}

TEST_F(PlotLabels, SvgTextIsTextNamingChannelsUnitsAndTheRun) {
  Draw("Run7.svg");
  const std::string svg = dir_.Read("Run7.svg");
  const auto text = [&](const std::string& what) {
    return svg.find(">" + what + "</text>") != std::string::npos;
  };
  EXPECT_TRUE(text("Run7")) << "the title";
  EXPECT_NE(svg.find(">started 20"), std::string::npos) << "the run's start";
  EXPECT_TRUE(text("absorbance (AU)"));  // two channels share the panel
  EXPECT_TRUE(
      text("Tray Temperature (\xc2\xb0"
           "C)"));
  EXPECT_TRUE(text("Pressure (bar)"));
  EXPECT_TRUE(text("time (min)"));
  EXPECT_TRUE(text("(1) UV 273 nm")) << "the legend";
  // No text drawn as glyph outlines.
  EXPECT_EQ(svg.find("<symbol"), std::string::npos);
  EXPECT_EQ(svg.find("glyph"), std::string::npos);
}

TEST_F(PlotLabels, APanelOfOneChannelIsNamedAfterIt) {
  Draw("uv.svg", {"(1) UV 254 nm"});
  EXPECT_NE(dir_.Read("uv.svg").find(">(1) UV 254 nm (AU)</text>"), std::string::npos);
}

}  // namespace
