#pragma once
// inlet-run's progress display. On a terminal each device has one line that is redrawn at every
// poll; otherwise a device's line is printed when its state changes and once a minute of run
// time, so a log stays short. Safe to call from several threads.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/Device.h"

namespace inlet_run {

struct ProgressLine {
  std::string device;  // the device's label
  DeviceReading reading;
  float methodLength = 0;  // minutes
  bool polled = true;      // false: the reading holds nothing but a state
};

// One device's line: sample n/N, state, run time against method length, flow, %B, pressure.
std::string FormatProgressLine(int number, int total, const ProgressLine& line);

class Progress {
 public:
  // `live`: redraw lines in place (a terminal).
  Progress(std::FILE* out, bool live);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Whether the stream is a terminal.
  static bool IsTerminal(std::FILE* stream);

  void BeginSample(int number, int total, const Sample& sample);
  void Update(const std::vector<ProgressLine>& lines);
  // Shows the final lines of the sample, which stay on the screen.
  void EndSample(const std::vector<ProgressLine>& lines);
  // A line of its own on `stream` (stdout or stderr), between the progress lines.
  void Note(std::FILE* stream, const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace inlet_run
