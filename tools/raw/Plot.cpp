/*
 * Draws a raw file's channels and spectral functions into one PNG or SVG picture. PlotRawFile
 * selects what holds data, fixes the picture's size from the number of panels, and lets
 * DrawChromatograms and then DrawSpectral fill it from top to bottom, each recording in the
 * PlotLayout where it drew. Points are streamed from the file and reduced to pixel columns or heat
 * map cells, so memory depends on the picture's size and not on the run's length. The picture is
 * made in a temporary file of OutputFiles and takes its final name only when everything has
 * succeeded. SVG texts take a detour through SvgTexts.
 */
#include "tools/raw/Plot.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/text/Text.h"
#include "tools/raw/Measurement.h"
#include "tools/raw/Mzml.h"
#include "tools/raw/Output.h"

namespace inlet_raw {
namespace fs = std::filesystem;
namespace {

struct DestroySurface {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct DestroyContext {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Surface = std::unique_ptr<cairo_surface_t, DestroySurface>;
using Context = std::unique_ptr<cairo_t, DestroyContext>;

// Marks a heat map cell that no point fell in.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Channels take these in turn and start over after the eighth. The max-plot uses entry 0, the
// spectrum and the apex line entry 3.
constexpr std::array<std::array<double, 3>, 8> kPalette = {{{0.12, 0.47, 0.71},
                                                            {0.85, 0.37, 0.01},
                                                            {0.17, 0.63, 0.17},
                                                            {0.84, 0.15, 0.16},
                                                            {0.58, 0.40, 0.74},
                                                            {0.55, 0.34, 0.29},
                                                            {0.89, 0.47, 0.76},
                                                            {0.50, 0.50, 0.50}}};

// Layout, in pixels.
constexpr double kLeft = 90;
constexpr double kRight = 30;
constexpr double kTitle = 66;  // the title and the run's start below it
constexpr double kPanelHeight = 260;
constexpr double kPanelGap = 70;  // below a panel: its axis labels
// DrawSpectral uses 20 + 280 + 14 + 140 = 454 of these from its top; the other 66 leave room for
// the axis labels. Changing its heights means checking this sum.
constexpr double kSpectralHeight = 520;

// A series reduced to picture columns: per column its first, last, lowest and highest value.
class Columns {
 public:
  Columns(std::size_t count, double x0, double x1) : x0_(x0), x1_(x1), bins_(count) {}
  // Points must come in order of x, since `first` and `last` are simply the first and last to
  // arrive in a column.
  void Add(double x, double value) {
    if (!std::isfinite(x) || !std::isfinite(value) || bins_.empty()) return;
    // A range without width puts everything into column 0 rather than dividing by zero.
    const double f = x1_ > x0_ ? (x - x0_) / (x1_ - x0_) : 0.0;
    // With 700 columns over 0..10, x = 5 falls in column 350. x = 10 would give 700, one past the
    // end, and is clamped to 699; points outside the range land in the edge columns.
    const auto i = static_cast<std::size_t>(
        std::clamp(f * double(bins_.size()), 0.0, double(bins_.size() - 1)));
    Bin& bin = bins_[i];
    if (!bin.any) {
      bin.first = bin.low = bin.high = value;
      bin.any = true;
    }
    bin.last = value;
    bin.low = std::min(bin.low, value);
    bin.high = std::max(bin.high, value);
  }
  // Draws the series as a line in the area, values v0..v1 bottom to top.
  void Stroke(cairo_t* cr, const Rect& area, double v0, double v1) const {
    // Picture y grows downwards, so values are flipped: with y = 66, h = 260 and a scale of
    // 0..100, the value 25 lies at 66 + 260 - 65 = 261. v0 and v1 must differ, which Padded sees
    // to.
    const auto y = [&](double v) { return area.y + area.h - (v - v0) / (v1 - v0) * area.h; };
    bool started = false;
    for (std::size_t i = 0; i < bins_.size(); ++i) {
      const Bin& bin = bins_[i];
      // Columns without points are skipped, so the line runs straight across the gap.
      if (!bin.any) continue;
      const double x = area.x + (double(i) + 0.5) / double(bins_.size()) * area.w;
      if (!started)
        cairo_move_to(cr, x, y(bin.first));
      else
        cairo_line_to(cr, x, y(bin.first));
      started = true;
      // Going through the lowest and the highest value draws a vertical stroke in the column, so a
      // peak narrower than one pixel still shows at its full height.
      cairo_line_to(cr, x, y(bin.low));
      cairo_line_to(cr, x, y(bin.high));
      cairo_line_to(cr, x, y(bin.last));
    }
    cairo_stroke(cr);
  }

 private:
  struct Bin {
    bool any = false;
    double first = 0, last = 0, low = 0, high = 0;
  };
  double x0_, x1_;
  std::vector<Bin> bins_;
};

// About `count` round steps between low and high.
std::vector<double> Ticks(double low, double high, int count, double* step) {
  std::vector<double> ticks;
  const double span = high - low;
  // Written as a negation so that NaN is refused too. `step` is then left as the caller set it.
  if (!(span > 0) || !std::isfinite(span)) return ticks;
  // For 0..37 and a count of 8, raw is 4.625 and the magnitude 1; 1 and 2 are too small, so the
  // step is 5 and the ticks are 0, 5, up to 35.
  const double raw = span / count;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double nice = magnitude;
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    nice = m * magnitude;
    if (nice >= raw) break;
  }
  *step = nice;
  // The small allowance keeps a last tick that repeated adding has pushed just past `high`. Values
  // that are zero but for rounding become 0.0, so no label reads "-0".
  for (double t = std::ceil(low / nice) * nice; t <= high + nice * 1e-9; t += nice)
    ticks.push_back(std::abs(t) < nice * 1e-9 ? 0.0 : t);
  return ticks;
}

// The unlabelled ticks between the labelled ones: fifths of a step of 1 or 5, quarters of 2.
std::vector<double> MinorTicks(double low, double high, double step) {
  std::vector<double> ticks;
  if (!(step > 0) || !(high > low) || !std::isfinite(high - low)) return ticks;
  // The leading digit of the step: 2 for 0.2 or 20, 5 for 0.5. It is compared with a tolerance
  // because the division rarely comes out exact.
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
  const double minor = step / (std::abs(mantissa - 2.0) < 0.1 ? 4.0 : 5.0);
  for (double t = std::ceil(low / minor) * minor; t <= high + minor * 1e-9; t += minor) {
    // A whole multiple of the step already carries a labelled tick. With a step of 5 the minor
    // step is 1, and 5 and 10 are left out.
    const double inStep = std::abs(t / step - std::round(t / step));
    if (inStep > 1e-6) ticks.push_back(t);
  }
  return ticks;
}

std::string TickText(double value, double step) {
  // As many decimals as the step needs: 0.5 gives 1, 0.02 gives 2. The 1e-9 keeps rounding in
  // log10 from turning the 3 decimals of 0.001 into 4. More than 6 are never shown.
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  return platform::StrFormat("%.*f", std::min(decimals, 6), value);
}

void SetColor(cairo_t* cr, const std::array<double, 3>& c) {
  cairo_set_source_rgb(cr, c[0], c[1], c[2]);
}

// An SVG picture's texts: cairo draws text into SVG as glyph outlines, which nobody can search,
// select or edit, so they are kept here and written as <text> elements once cairo is done.
class SvgTexts {
 public:
  // Takes position, rotation and colour from the context's present state, so the element looks as
  // if cairo had drawn the text at this moment. The caller must have set the colour already.
  void Add(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // A source that is not a plain colour leaves these values untouched, and the text comes out
    // black.
    double r = 0, g = 0, b = 0, a = 1;
    cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a);
    const auto channel = [](double v) { return static_cast<int>(std::lround(v * 255)); };
    elements_ += platform::StrFormat(
        "<text transform=\"matrix(%g %g %g %g %g %g)\" x=\"%g\" y=\"%g\" "
        "font-family=\"sans-serif\" font-size=\"%g\"%s fill=\"#%02x%02x%02x\">",
        m.xx, m.yx, m.xy, m.yy, m.x0, m.y0, x, y, size, bold ? " font-weight=\"bold\"" : "",
        channel(r), channel(g), channel(b));
    // Titles and channel names are free text; an unescaped '<' or '&' would break the SVG.
    elements_ += XmlEscape(text) + "</text>\n";
  }
  // Puts the texts into the finished SVG file, above everything cairo drew.
  bool WriteInto(const std::string& path, std::string* error) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    std::string svg = read.str();
    // The last closing tag is the document's own. SVG paints in document order, so what is
    // inserted just before it lies on top.
    const std::size_t end = svg.rfind("</svg>");
    if (!in || end == std::string::npos) {
      *error = "cannot read back the SVG picture";
      return false;
    }
    svg.insert(end, "<g>\n" + elements_ + "</g>\n");
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << svg;
    // Closed before the check, so that a failure to write out the buffer is noticed as well.
    out.close();
    if (!out) {
      *error = std::string("cannot write the SVG picture: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  std::string elements_;
};

// Only its address counts: cairo uses it to find the SvgTexts attached to a context.
const cairo_user_data_key_t kSvgTextsKey{};

// Places the text by its inked box: alignX 0, 0.5 or 1 puts the left edge, middle or right edge at
// x, and alignY does the same from top to bottom at y. The colour is the context's current source.
void Text(cairo_t* cr, double x, double y, const std::string& text, double alignX = 0,
          double alignY = 0, double size = 12, bool bold = false) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  // The bearings lead from the inked box back to the origin cairo draws from: 40 wide with a
  // bearing of 1, centred on x = 100, starts at 100 - 20 - 1 = 79.
  const double left = x - extents.width * alignX - extents.x_bearing;
  const double baseline = y - extents.height * alignY - extents.y_bearing;
  // Set only for SVG pictures; the text is measured by cairo but written later by
  // SvgTexts::WriteInto.
  if (auto* texts = static_cast<SvgTexts*>(cairo_get_user_data(cr, &kSvgTextsKey))) {
    texts->Add(cr, left, baseline, text, size, bold);
    return;
  }
  cairo_move_to(cr, left, baseline);
  cairo_show_text(cr, text.c_str());
}

void VerticalText(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_save(cr);
  // Moved before it is turned, so that the text rotates about (x, y) and reads from bottom to top.
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, text, 0.5, 0.5);
  cairo_restore(cr);
}

// The frame of a plot area with its ticks and labels.
void Axes(cairo_t* cr, const Rect& a, double x0, double x1, double y0, double y1,
          const std::string& xLabel, const std::string& yLabel, bool xLabels = true) {
  // The half pixels here and below put one-pixel lines on pixel centres; on whole coordinates they
  // would smear over two pixels. A range of no width divides nothing, because Ticks and MinorTicks
  // then return no ticks.
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, a.x + 0.5, a.y + 0.5, a.w, a.h);
  cairo_stroke(cr);
  double step = 1;
  for (const double t : Ticks(x0, x1, 8, &step)) {
    const double x = std::round(a.x + (t - x0) / (x1 - x0) * a.w) + 0.5;
    cairo_move_to(cr, x, a.y + a.h);
    cairo_line_to(cr, x, a.y + a.h + 5);
    cairo_stroke(cr);
    // Labels are left off for the heat map, whose time axis is labelled by the max-plot right
    // below it.
    if (xLabels) Text(cr, x, a.y + a.h + 8, TickText(t, step), 0.5, 0);
  }
  for (const double t : MinorTicks(x0, x1, step)) {
    const double x = std::round(a.x + (t - x0) / (x1 - x0) * a.w) + 0.5;
    cairo_move_to(cr, x, a.y + a.h);
    cairo_line_to(cr, x, a.y + a.h + 2.5);
  }
  cairo_stroke(cr);
  if (xLabels) Text(cr, a.x + a.w / 2, a.y + a.h + 28, xLabel, 0.5, 0);
  // `step` now takes the value axis's step, so the minor time ticks must be done before this.
  for (const double v : Ticks(y0, y1, 5, &step)) {
    const double y = std::round(a.y + a.h - (v - y0) / (y1 - y0) * a.h) + 0.5;
    cairo_move_to(cr, a.x - 5, y);
    cairo_line_to(cr, a.x, y);
    cairo_stroke(cr);
    Text(cr, a.x - 8, y, TickText(v, step), 1, 0.5);
  }
  for (const double v : MinorTicks(y0, y1, step)) {
    const double y = std::round(a.y + a.h - (v - y0) / (y1 - y0) * a.h) + 0.5;
    cairo_move_to(cr, a.x - 2.5, y);
    cairo_line_to(cr, a.x, y);
  }
  cairo_stroke(cr);
  VerticalText(cr, a.x - 70, a.y + a.h / 2, yLabel);
}

// Low and high with a margin, never empty.
void Padded(double low, double high, double* v0, double* v1) {
  // A panel without any finite value arrives here as infinities and gets the scale of 0..1. The
  // limits come by value, so v0 and v1 may point to the caller's own low and high.
  if (!std::isfinite(low) || !std::isfinite(high)) low = 0, high = 1;
  // A flat 5..5 becomes 4.5..5.5 here and 4.45..5.55 with the margin. The 1e-3 serves a flat line
  // at zero, where a tenth of the value would be nothing.
  if (high <= low) {
    const double pad = std::max(std::abs(low) * 0.1, 1e-3);
    low -= pad;
    high += pad;
  }
  const double margin = (high - low) * 0.05;
  *v0 = low - margin;
  *v1 = high + margin;
}

// The least span a panel's scale shows for its units: a drift far below what the quantity means
// (a thousandth of a degree of a thermostatted tray) draws as the flat line it is.
double LeastSpan(const std::string& units, double low, double high) {
  // The degree sign's bytes are a literal of their own, because a C right after them would be read
  // as another digit of the hexadecimal escape.
  static constexpr struct {
    std::string_view units;
    double span;
  } kSpans[] = {{"AU", 1e-3},
                {"mAU", 1},
                {"pA", 1},
                {"nA", 1e-3},
                {"bar", 1},
                {"mbar", 1000},
                {"psi", 10},
                {"MPa", 0.1},
                {"kPa", 100},
                {"Pa", 1e5},
                {"%", 1},
                {"\xc2\xb0"
                 "C",
                 1},
                {"mL/min", 0.01},
                {"uL/min", 10},
                {"\xc2\xb5L/min", 10},
                {"LSU", 1e-3}};
  // Stays 0 for units not in the table, so only the size of the values decides. For bar at
  // 200..200.5 the result is the larger of 1 and 2.005.
  double span = 0;
  for (const auto& known : kSpans)
    if (units == known.units) span = known.span;
  // And a hundredth of the values' size, for units not known here.
  return std::max(span, 0.01 * std::max(std::abs(low), std::abs(high)));
}

// Widens low..high about its middle to at least `span`.
void AtLeast(double span, double* low, double* high) {
  // Ranges already wide enough stay as they are, and so do the infinities of a panel without
  // values. A tray at 20.000..20.001 with a span of 1 becomes 19.5005..20.5005.
  if (!(span > 0) || *high - *low >= span || !std::isfinite(*low) || !std::isfinite(*high)) return;
  const double middle = (*low + *high) / 2;
  *low = middle - span / 2;
  *high = middle + span / 2;
}

// What a panel's axis calls its values: the channel when it holds one, else what they measure.
std::string AxisLabel(const std::vector<const Channel*>& traces, const std::string& units) {
  std::string what = "signal";
  if (traces.size() == 1) {
    what = traces[0]->name;
  } else if (!traces.empty()) {
    // The first channel speaks for the panel: its traces share their units and are taken to
    // measure the same quantity.
    switch (MeasurementOf(*traces[0]).quantity) {
      case Quantity::kAbsorbance:
        what = "absorbance";
        break;
      case Quantity::kIonCurrent:
        what = "ion current";
        break;
      case Quantity::kLightScattering:
        what = "light scattering";
        break;
      case Quantity::kPressure:
        what = "pressure";
        break;
      case Quantity::kFlowRate:
        what = "flow rate";
        break;
      case Quantity::kOther:
        break;
    }
  }
  return units.empty() ? what : what + " (" + units + ")";
}

// A colour of the heat map for f in 0..1: dark blue through green to yellow.
std::array<double, 3> HeatColor(double f) {
  static constexpr std::array<std::array<double, 3>, 5> kStops = {{{0.27, 0.00, 0.33},
                                                                   {0.23, 0.32, 0.55},
                                                                   {0.13, 0.57, 0.55},
                                                                   {0.37, 0.79, 0.38},
                                                                   {0.99, 0.91, 0.14}}};
  // Five stops make four intervals, so 0.6 becomes 2.4: stop 2 and 0.4 of the way to stop 3. NaN
  // counts as 0.
  f = std::clamp(std::isfinite(f) ? f : 0.0, 0.0, 1.0) * double(kStops.size() - 1);
  // Keeps a stop above i: f = 1 gives 4, which becomes interval 3 with u = 1, exactly the last
  // colour.
  const auto i = std::min(static_cast<std::size_t>(f), kStops.size() - 2);
  const double u = f - double(i);
  std::array<double, 3> c{};
  for (int k = 0; k < 3; ++k) c[k] = kStops[i][k] + (kStops[i + 1][k] - kStops[i][k]) * u;
  return c;
}

// What the drawing functions share during one PlotRawFile call. It owns nothing, so the file, the
// context and the error text must outlive it.
struct Drawing {
  const RawFile& file;
  cairo_t* cr;
  double width;
  std::string* error;
};

bool DrawChromatograms(Drawing& d, const std::vector<const Channel*>& channels, double t0,
                       double t1, double top, PlotLayout* layout) {
  // One panel per units, in the order the channels come.
  std::vector<std::string> units;
  for (const Channel* channel : channels)
    if (std::find(units.begin(), units.end(), channel->units) == units.end())
      units.push_back(channel->units);
  // Counts on across the panels, so channels in different panels differ in colour too, as long as
  // there are no more than eight.
  std::size_t color = 0;
  for (const std::string& unit : units) {
    PlotLayout::Panel panel;
    panel.units = unit;
    panel.area = {kLeft, top, d.width - kLeft - kRight, kPanelHeight};
    panel.t0 = t0;
    panel.t1 = t1;
    // Starting from infinities lets the first channel set both limits.
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    std::vector<const Channel*> traces;
    for (const Channel* channel : channels) {
      if (channel->units != unit) continue;
      traces.push_back(channel);
      if (channel->values == 0) continue;
      low = std::min(low, channel->minValue);
      high = std::max(high, channel->maxValue);
    }
    // Widened to the least span first and given its margin after, so that the margin is a share of
    // the final range.
    AtLeast(LeastSpan(unit, low, high), &low, &high);
    Padded(low, high, &panel.v0, &panel.v1);
    Axes(d.cr, panel.area, t0, t1, panel.v0, panel.v1, "time (min)", AxisLabel(traces, unit));
    cairo_save(d.cr);
    // Keeps the thick line and its joins from painting over the frame's surroundings.
    cairo_rectangle(d.cr, panel.area.x, panel.area.y, panel.area.w, panel.area.h);
    cairo_clip(d.cr);
    cairo_set_line_width(d.cr, 1.5);
    cairo_set_line_join(d.cr, CAIRO_LINE_JOIN_ROUND);
    double legendX = panel.area.x;
    for (const Channel* channel : channels) {
      if (channel->units != unit) continue;
      const auto& rgb = kPalette[color++ % kPalette.size()];
      // One column per pixel: a picture 1200 wide has 1200 - 90 - 30 = 1080 of them.
      Columns columns(static_cast<std::size_t>(panel.area.w), t0, t1);
      if (!d.file.ForEachPoint(
              *channel,
              [&](double time, double value) {
                columns.Add(time, value);
                return true;
              },
              d.error)) {
        cairo_restore(d.cr);
        return false;
      }
      SetColor(d.cr, rgb);
      columns.Stroke(d.cr, panel.area, panel.v0, panel.v1);
      // The legend: a row above the panel, so it never hides a trace.
      cairo_save(d.cr);
      // The legend lies outside the clipped area and would vanish otherwise; the restore below
      // brings the clip back for the next trace.
      cairo_reset_clip(d.cr);
      const double ly = panel.area.y - 10;
      cairo_move_to(d.cr, legendX, ly);
      cairo_line_to(d.cr, legendX + 24, ly);
      cairo_stroke(d.cr);
      cairo_set_source_rgb(d.cr, 0, 0, 0);
      cairo_text_extents_t extents;
      cairo_set_font_size(d.cr, 11);
      cairo_text_extents(d.cr, channel->name.c_str(), &extents);
      Text(d.cr, legendX + 30, ly, channel->name, 0, 0.5, 11);
      // 30 for the line sample and its gap, the name's own width, then 24 before the next entry.
      legendX += 30 + extents.x_advance + 24;
      cairo_restore(d.cr);
      panel.traces.push_back({channel->name, rgb[0], rgb[1], rgb[2]});
    }
    cairo_restore(d.cr);
    layout->chromatograms.push_back(std::move(panel));
    // Moves only this function's copy of `top`; PlotRawFile advances its own by the same amount
    // per unit.
    top += kPanelHeight + kPanelGap;
  }
  return true;
}

bool DrawSpectral(Drawing& d, const Function& function, double top, PlotLayout* layout) {
  PlotLayout::Spectral spectral;
  spectral.name = function.name;
  const double full = d.width - kLeft - kRight;
  // In a picture 1200 wide, 1080 are usable: the map gets 669, the colour scale and the spectrum's
  // axis labels 170, and the spectrum the remaining 241, which ends at the right margin.
  const double mapWidth = std::floor(full * 0.62);
  spectral.heatMap = {kLeft, top + 20, mapWidth, 280};
  spectral.maxPlot.area = {kLeft, top + 20 + 280 + 14, mapWidth, 140};
  spectral.spectrum.area = {kLeft + mapWidth + 170, top + 20, full - mapWidth - 170,
                            280 + 14 + 140};
  // Padded first gives a usable axis even for a single scan or wavelength. Where there is a real
  // range, the exact limits replace it, so the map fills its frame without a margin.
  Padded(function.firstTime, function.lastTime, &spectral.t0, &spectral.t1);
  if (function.scans > 1) spectral.t0 = function.firstTime, spectral.t1 = function.lastTime;
  Padded(function.minWavelength, function.maxWavelength, &spectral.w0, &spectral.w1);
  if (function.hasValues && function.maxWavelength > function.minWavelength)
    spectral.w0 = function.minWavelength, spectral.w1 = function.maxWavelength;
  cairo_set_source_rgb(d.cr, 0, 0, 0);
  Text(d.cr, kLeft, top, function.name, 0, 0, 13, true);

  // One pass: the heat map's cells, the max-plot's columns, the scan with the highest value.
  const auto nx = static_cast<std::size_t>(std::max<long long>(
      1, std::min<long long>(static_cast<long long>(spectral.heatMap.w), function.scans)));
  // No more rows than pixels or points per scan, and at least one. `nx` follows the same rule with
  // scans: 3000 scans on a map 669 wide share 669 columns, while 400 scans get 400.
  const auto ny = static_cast<std::size_t>(std::max<long long>(
      1, std::min<long long>(static_cast<long long>(spectral.heatMap.h), function.maxPoints)));
  // Stored row by row: a row is a wavelength band, a column a stretch of time, and the index is
  // row * nx + column.
  std::vector<double> cells(nx * ny, kNaN);
  Columns maxPlot(static_cast<std::size_t>(spectral.maxPlot.area.w), spectral.t0, spectral.t1);
  double apex = -std::numeric_limits<double>::infinity();
  std::vector<float> apexX;
  std::vector<float> apexY;
  // The upper limit itself would give n and is clamped into the last cell, as in Columns::Add.
  const auto index = [](double v, double v0, double v1, std::size_t n) {
    const double f = v1 > v0 ? (v - v0) / (v1 - v0) : 0.0;
    return static_cast<std::size_t>(std::clamp(f * double(n), 0.0, double(n - 1)));
  };
  if (!d.file.ForEachScan(
          function,
          [&](const Scan& scan) {
            if (!std::isfinite(scan.time)) return true;
            const std::size_t column = index(scan.time, spectral.t0, spectral.t1, nx);
            double highest = -std::numeric_limits<double>::infinity();
            for (std::size_t i = 0; i < scan.x.size(); ++i) {
              if (!std::isfinite(scan.x[i]) || !std::isfinite(scan.y[i])) continue;
              double& cell = cells[index(scan.x[i], spectral.w0, spectral.w1, ny) * nx + column];
              // Where several points share a cell the highest wins, so narrow peaks survive the
              // reduction.
              cell = std::isnan(cell) ? scan.y[i] : std::max(cell, double(scan.y[i]));
              highest = std::max(highest, double(scan.y[i]));
            }
            // Still infinite when the scan had no finite point; it must reach neither the max-plot
            // nor the apex.
            if (!std::isfinite(highest)) return true;
            maxPlot.Add(scan.time, highest);
            // Strictly greater, so of several scans with the same highest value the first is kept.
            if (highest > apex) {
              apex = highest;
              spectral.apexTime = scan.time;
              apexX.assign(scan.x.begin(), scan.x.end());
              apexY.assign(scan.y.begin(), scan.y.end());
            }
            return true;
          },
          d.error))
    return false;
  // A cell no point fell in takes its neighbour's value (fewer wavelengths than rows).
  for (std::size_t x = 0; x < nx; ++x)
    for (std::size_t y = 1; y < ny; ++y)
      if (std::isnan(cells[y * nx + x])) cells[y * nx + x] = cells[(y - 1) * nx + x];
  // What is still empty is filled along time from the column before. Cells with nothing before
  // them stay NaN and are painted white.
  for (std::size_t y = 0; y < ny; ++y)
    for (std::size_t x = 1; x < nx; ++x)
      if (std::isnan(cells[y * nx + x])) cells[y * nx + x] = cells[y * nx + x - 1];

  // The cells as an image, scaled to the heat map's area; wavelength grows upwards.
  Surface image(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(nx), static_cast<int>(ny)));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) {
    *d.error = "cannot draw the heat map: " +
               std::string(cairo_status_to_string(cairo_surface_status(image.get())));
    return false;
  }
  const double vLow = function.hasValues ? function.minValue : 0;
  const double vHigh = function.hasValues ? function.maxValue : 1;
  // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards;
  // without them it may work with stale data.
  cairo_surface_flush(image.get());
  unsigned char* pixels = cairo_image_surface_get_data(image.get());
  // Rows may be padded, so they are addressed by the stride and not by nx * 4 bytes.
  const int stride = cairo_image_surface_get_stride(image.get());
  for (std::size_t y = 0; y < ny; ++y) {
    // Image row 0 is at the top, so the lowest wavelength goes into the last row.
    auto* row =
        reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(ny - 1 - y) * stride);
    for (std::size_t x = 0; x < nx; ++x) {
      const double v = cells[y * nx + x];
      const auto c = std::isnan(v) ? std::array<double, 3>{1, 1, 1}
                                   : HeatColor(vHigh > vLow ? (v - vLow) / (vHigh - vLow) : 0);
      // RGB24 holds each pixel in a native 32-bit integer, red in bits 16 to 23, green below it
      // and blue lowest.
      row[x] = static_cast<std::uint32_t>(std::lround(c[0] * 255)) << 16 |
               static_cast<std::uint32_t>(std::lround(c[1] * 255)) << 8 |
               static_cast<std::uint32_t>(std::lround(c[2] * 255));
    }
  }
  cairo_surface_mark_dirty(image.get());
  const Rect& map = spectral.heatMap;
  cairo_save(d.cr);
  cairo_rectangle(d.cr, map.x, map.y, map.w, map.h);
  cairo_clip(d.cr);
  cairo_translate(d.cr, map.x, map.y);
  // From here one image pixel is one cell: 400 columns on 669 pixels are about 1.67 wide each.
  cairo_scale(d.cr, map.w / double(nx), map.h / double(ny));
  cairo_set_source_surface(d.cr, image.get(), 0, 0);
  // The filter belongs to the source pattern, so it is set after the source. Nearest keeps the
  // cells' edges sharp instead of blending neighbours.
  cairo_pattern_set_filter(cairo_get_source(d.cr), CAIRO_FILTER_NEAREST);
  cairo_paint(d.cr);
  cairo_restore(d.cr);
  Axes(d.cr, map, spectral.t0, spectral.t1, spectral.w0, spectral.w1, "", "wavelength (nm)", false);
  // The colour scale, beside the map.
  const Rect bar{map.x + map.w + 10, map.y, 14, map.h};
  // One line per pixel of height, from the highest value's colour at the top downwards.
  for (int i = 0; i < static_cast<int>(bar.h); ++i) {
    SetColor(d.cr, HeatColor(1.0 - i / bar.h));
    cairo_rectangle(d.cr, bar.x, bar.y + i, bar.w, 1);
    cairo_fill(d.cr);
  }
  cairo_set_source_rgb(d.cr, 0, 0, 0);
  Text(d.cr, bar.x + bar.w + 4, bar.y, platform::StrFormat("%.3g", vHigh), 0, 0, 10);
  Text(d.cr, bar.x + bar.w + 4, bar.y + bar.h, platform::StrFormat("%.3g", vLow), 0, 1, 10);
  Text(d.cr, bar.x + bar.w + 4, bar.y + bar.h / 2, "AU", 0, 0.5, 10);

  // The max-plot: each scan's highest value against time.
  PlotLayout::Panel& mp = spectral.maxPlot;
  mp.t0 = spectral.t0;
  mp.t1 = spectral.t1;
  mp.units = "AU";
  // Scaled by the whole function's lowest and highest values, the same limits the colour scale
  // shows.
  Padded(function.hasValues ? vLow : 0, function.hasValues ? vHigh : 1, &mp.v0, &mp.v1);
  Axes(d.cr, mp.area, mp.t0, mp.t1, mp.v0, mp.v1, "time (min)", "max absorbance (AU)");
  cairo_save(d.cr);
  cairo_rectangle(d.cr, mp.area.x, mp.area.y, mp.area.w, mp.area.h);
  cairo_clip(d.cr);
  cairo_set_line_width(d.cr, 1.5);
  SetColor(d.cr, kPalette[0]);
  maxPlot.Stroke(d.cr, mp.area, mp.v0, mp.v1);
  mp.traces.push_back({"max-plot", kPalette[0][0], kPalette[0][1], kPalette[0][2]});
  cairo_restore(d.cr);

  // The spectrum at the highest point, and where it lies in time.
  PlotLayout::Panel& sp = spectral.spectrum;
  // In this panel t0 and t1 hold wavelengths, not times.
  sp.t0 = spectral.w0;
  sp.t1 = spectral.w1;
  sp.units = "AU";
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const float y : apexY)
    if (std::isfinite(y)) low = std::min(low, double(y)), high = std::max(high, double(y));
  // Without an apex scan the limits are still infinite and Padded falls back to 0..1, so the empty
  // axes can be drawn.
  Padded(low, high, &sp.v0, &sp.v1);
  Axes(d.cr, sp.area, sp.t0, sp.t1, sp.v0, sp.v1, "wavelength (nm)", "absorbance (AU)");
  cairo_set_source_rgb(d.cr, 0, 0, 0);
  // Empty when no scan had a finite value; then there is neither a spectrum nor an apex line.
  if (!apexX.empty()) {
    Text(d.cr, sp.area.x, sp.area.y - 6,
         platform::StrFormat("spectrum at %.3f min", spectral.apexTime), 0, 1, 11);
    cairo_save(d.cr);
    cairo_rectangle(d.cr, sp.area.x, sp.area.y, sp.area.w, sp.area.h);
    cairo_clip(d.cr);
    cairo_set_line_width(d.cr, 1.5);
    SetColor(d.cr, kPalette[3]);
    bool started = false;
    for (std::size_t i = 0; i < apexX.size(); ++i) {
      if (!std::isfinite(apexX[i]) || !std::isfinite(apexY[i])) continue;
      const double x = sp.area.x + (apexX[i] - sp.t0) / (sp.t1 - sp.t0) * sp.area.w;
      const double y = sp.area.y + sp.area.h - (apexY[i] - sp.v0) / (sp.v1 - sp.v0) * sp.area.h;
      if (started)
        cairo_line_to(d.cr, x, y);
      else
        cairo_move_to(d.cr, x, y);
      started = true;
    }
    cairo_stroke(d.cr);
    sp.traces.push_back({"spectrum", kPalette[3][0], kPalette[3][1], kPalette[3][2]});
    cairo_restore(d.cr);
    // The apex's time, dashed, across the map and the max-plot.
    const double ax =
        map.x + (spectral.apexTime - spectral.t0) / (spectral.t1 - spectral.t0) * map.w;
    const double dash[] = {4, 3};
    cairo_save(d.cr);
    cairo_set_dash(d.cr, dash, 2, 0);
    cairo_set_line_width(d.cr, 1);
    SetColor(d.cr, kPalette[3]);
    // Two separate lines in one path, so the gap between the map and the max-plot stays free.
    cairo_move_to(d.cr, ax, map.y);
    cairo_line_to(d.cr, ax, map.y + map.h);
    cairo_move_to(d.cr, ax, mp.area.y);
    cairo_line_to(d.cr, ax, mp.area.y + mp.area.h);
    cairo_stroke(d.cr);
    cairo_restore(d.cr);
  }
  // Moved only now: `mp`, `sp` and `map` refer into `spectral` and must not be used after this.
  layout->spectra.push_back(std::move(spectral));
  return true;
}

}  // namespace

// The result is emptied first and filled along the way, so after a failure it may hold notes and
// layout; `file` is set only on success.
bool PlotRawFile(const std::string& rawPath, const PlotOptions& options, PlotResult* result,
                 std::string* error) {
  *result = {};
  const auto file = RawFile::Open(rawPath, error);
  if (!file) return false;
  const FileFacts& facts = file->facts();
  Selection selection;
  if (!Select(facts, options.channels, &selection, error)) return false;
  std::vector<const Channel*> channels;
  for (const Channel* channel : selection.channels) {
    if (channel->values > 0)
      channels.push_back(channel);
    else
      result->notes.push_back(channel->name + " holds no points: not drawn");
  }
  // The detectors' chromatograms first, the instruments' readbacks after them.
  std::stable_partition(channels.begin(), channels.end(),
                        [](const Channel* channel) { return channel->openedBy != "readback"; });
  std::vector<const Function*> functions;
  for (const Function* function : selection.functions) {
    if (function->hasValues)
      functions.push_back(function);
    else
      result->notes.push_back(function->name + " holds no spectra: not drawn");
  }
  // Checked before any file is created, so a run without data leaves no trace in the target's
  // folder.
  if (channels.empty() && functions.empty()) {
    *error = facts.path + ": nothing to draw: no channel holds points";
    return false;
  }
  for (const Channel* channel : channels)
    if (!channel->closed)
      result->notes.push_back(
          platform::StrFormat("%s was still being written: drew the %lld points committed so far",
                              channel->name.c_str(), channel->points));
  for (const Function* function : functions)
    if (!function->closed)
      result->notes.push_back(
          platform::StrFormat("%s was still being written: drew the %lld scans committed so far",
                              function->name.c_str(), function->scans));

  std::string target = options.out;
  if (target.empty())
    target = (fs::path(rawPath).parent_path() / (DefaultSampleName(rawPath) + ".png")).string();
  std::string extension = fs::path(target).extension().string();
  // Only this copy is lowered, so "Run.PNG" is accepted and keeps its spelling. The cast is needed
  // because tolower is undefined for negative values.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".png" && extension != ".svg") {
    *error = target + ": the picture's name must end in .png or .svg";
    return false;
  }
  const bool svg = extension == ".svg";

  // The channels share one time axis.
  double t0 = std::numeric_limits<double>::infinity();
  double t1 = -t0;
  for (const Channel* channel : channels)
    t0 = std::min(t0, channel->firstTime), t1 = std::max(t1, channel->lastTime);
  // A single point in time gives no range, so the axis is padded around it.
  if (!(t1 > t0)) Padded(t0, t1, &t0, &t1);
  // Counted just as DrawChromatograms forms its panels; if the two differed, the picture's height
  // would not match what is drawn.
  std::vector<std::string> units;
  for (const Channel* channel : channels)
    if (std::find(units.begin(), units.end(), channel->units) == units.end())
      units.push_back(channel->units);
  const int width = std::clamp(options.width, 600, 8000);
  // Two units and one spectral function make 66 + 2 * 330 + 520 + 10 = 1256.
  const double height = kTitle + double(units.size()) * (kPanelHeight + kPanelGap) +
                        double(functions.size()) * kSpectralHeight + 10;

  // Declared before the surface and therefore destroyed after it: on an early return cairo lets go
  // of the temporary file before it is deleted.
  OutputFiles outputs;
  std::string temp;
  if (!outputs.Add(target, &temp, error)) return false;
  Surface surface(svg ? cairo_svg_surface_create(temp.c_str(), width, height)
                      : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width,
                                                   static_cast<int>(std::ceil(height))));
  // Cairo reports a failed creation through the status of the surface it returns, not through a
  // null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *error = target + ": " + cairo_status_to_string(cairo_surface_status(surface.get()));
    return false;
  }
  Context context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  // A new ARGB32 image is transparent, so the white background has to be painted.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  PlotLayout& layout = result->layout;
  layout.width = width;
  layout.height = static_cast<int>(std::ceil(height));
  SvgTexts texts;
  // No destroy function, because `texts` belongs to this call. For PNG nothing is attached and
  // Text draws directly.
  if (svg) cairo_set_user_data(cr, &kSvgTextsKey, &texts, nullptr);
  const std::string title = options.title.empty() ? DefaultSampleName(rawPath) : options.title;
  cairo_set_source_rgb(cr, 0, 0, 0);
  Text(cr, width / 2.0, 16, title, 0.5, 0, 18, true);
  // When the run began: the first channel group's opening, the acquisition's start.
  std::string began = facts.created;
  // The stamps are compared as text, which orders them by time when they are written alike with
  // the year first.
  for (const ChannelGroup& group : facts.groups)
    if (!group.openedAt.empty() && (began.empty() || group.openedAt < began))
      began = group.openedAt;
  // "2024-05-06T07:08:09" has 19 characters: the date is the first 10, the time the 8 from
  // position 11. A shorter stamp is left out, and the picture has no such line.
  if (began.size() >= 19) {
    Text(cr, width / 2.0, 38,
         "started " + began.substr(0, 10) + " " + began.substr(11, 8) + " UTC  \xc2\xb7  " +
             fs::path(rawPath).filename().string(),
         0.5, 0, 11);
  }
  Drawing drawing{*file, cr, double(width), error};
  double top = kTitle;
  if (!channels.empty()) {
    if (!DrawChromatograms(drawing, channels, t0, t1, top, &layout)) return false;
    top += double(units.size()) * (kPanelHeight + kPanelGap);
  }
  for (const Function* function : functions) {
    if (!DrawSpectral(drawing, *function, top, &layout)) return false;
    top += kSpectralHeight;
  }
  context.reset();
  if (svg) {
    // Finishing makes cairo write out the SVG; only then is there a closing tag for WriteInto to
    // find.
    cairo_surface_finish(surface.get());
    std::string problem;
    // A surface in error skips the texts; its status is reported by the check further down.
    if (cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS &&
        !texts.WriteInto(temp, &problem)) {
      *error = target + ": " + problem;
      return false;
    }
  } else {
    const cairo_status_t written = cairo_surface_write_to_png(surface.get(), temp.c_str());
    if (written != CAIRO_STATUS_SUCCESS) {
      *error = target + ": " + cairo_status_to_string(written);
      return false;
    }
  }
  // Cairo keeps the first error of a surface, so this also catches one from earlier drawing.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *error = target + ": " + cairo_status_to_string(cairo_surface_status(surface.get()));
    return false;
  }
  // Released before Commit, which syncs and renames the file.
  surface.reset();
  if (!outputs.Commit(error)) return false;
  result->file = target;
  return true;
}

}  // namespace inlet_raw
