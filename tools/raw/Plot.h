#pragma once
// Pictures of a raw file, drawn with cairo as PNG or SVG: the chromatograms (one panel per kind
// of units, one trace per channel, time in minutes) and, for each spectral function, a
// time-wavelength heat map with the max-plot below it and the spectrum at its highest point
// beside it. Every series is streamed and reduced to the picture's columns on the way, so a
// long run costs no more memory than a short one.

#include <string>
#include <vector>

#include "tools/raw/Export.h"

namespace inlet_raw {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// Where things were drawn, for whoever needs to find them in the picture.
struct PlotLayout {
  int width = 0;
  int height = 0;
  struct Trace {
    std::string name;
    double red = 0, green = 0, blue = 0;  // 0..1
  };
  struct Panel {
    Rect area;              // the plot area; time runs left to right, values bottom to top
    double t0 = 0, t1 = 1;  // minutes at the left and right edges
    double v0 = 0, v1 = 1;  // values at the bottom and top edges
    std::string units;
    std::vector<Trace> traces;
  };
  std::vector<Panel> chromatograms;
  struct Spectral {
    std::string name;
    Rect heatMap;           // time left to right, wavelength bottom to top
    double t0 = 0, t1 = 1;  // minutes
    double w0 = 0, w1 = 1;  // nm
    Panel maxPlot;
    Panel spectrum;       // x runs over wavelength (t0, t1 hold nm)
    double apexTime = 0;  // the scan with the highest value
  };
  std::vector<Spectral> spectra;
};

struct PlotOptions {
  std::vector<std::string> channels;  // channel or function names; empty: all
  // The picture: .png or .svg. Empty: beside the raw file, <name>.png.
  std::string out;
  std::string title;  // empty: the sample name, the raw file's name without extension
  int width = 1200;
};

struct PlotResult {
  std::string file;
  std::vector<std::string> notes;
  PlotLayout layout;
};

// Draws the picture of `rawPath` to a temporary file renamed when complete. False with the
// reason.
[[nodiscard]] bool PlotRawFile(const std::string& rawPath, const PlotOptions& options,
                               PlotResult* result, std::string* error);

}  // namespace inlet_raw
