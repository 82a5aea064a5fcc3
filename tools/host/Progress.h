#pragma once
// inlet-run's progress display. On a terminal each device has one line that is redrawn at every
// poll, with a line for the whole list below them; otherwise a device's line is printed when its
// state changes and once a minute of run time, so a log stays short. Safe to call from several
// threads.

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/host/Device.h"
#include "tools/host/Options.h"

namespace inlet_run {

struct ProgressLine {
  std::string device;  // the device's label
  DeviceReading reading;
  float methodLength = 0;  // minutes
  bool polled = true;      // false: the reading holds nothing but a state
  std::string warning;     // the latest warning of the instrument's error list, if any
};

// Where the whole list stands.
struct ListStatus {
  int done = 0;  // samples ended, well or not (an interrupted one is not done)
  int failed = 0;
  int total = 0;
  // Real wall time the list should end at; absent until it can be estimated, and after a stop.
  std::optional<std::chrono::system_clock::time_point> finish;
  bool interrupted = false;  // a stop ended the list
};

// How a sample ended, for the list's line.
enum class SampleEnd { kOk, kFailed, kInterrupted };

// Keeps where the list stands as samples begin and end, so that a look at it (one with every
// poll) costs the same at the first sample of a long list as at its last. The estimated finish:
// the rest of the current sample and every sample after it, each at its method length plus what
// the samples so far took beyond theirs on average. Samples begin in the list's order.
class ListTracker {
 public:
  using Steady = std::chrono::steady_clock::time_point;

  explicit ListTracker(int total = 0);
  // Each sample's method length in real seconds, in the list's order; until they are known no
  // finish is estimated.
  void SetExpected(const std::vector<double>& seconds);
  void BeginSample(Steady at);
  void EndSample(bool ok, Steady at);
  // An interrupted sample is neither done nor failed, and no finish is estimated after it.
  void EndSample(SampleEnd end, Steady at);
  ListStatus Status(Steady now, std::chrono::system_clock::time_point wallNow) const;

 private:
  int total_ = 0;
  // afterwards_[i]: the method lengths of samples i.. to the end, summed; one more than samples.
  std::vector<double> afterwards_;
  int begun_ = 0;
  bool running_ = false;
  Steady started_{};
  int done_ = 0;
  int failed_ = 0;
  bool interrupted_ = false;
  double overheadSeconds_ = 0;  // summed over the samples that ended
};

// One device's line: sample n/N, state, the latest warning, run time against method length,
// the device's own values. With `columns` above 0 the line fits in that many columns: whole
// values are dropped from the end, and a state too long on its own is shortened at a word.
std::string FormatProgressLine(int number, int total, const ProgressLine& line,
                               std::size_t columns = 0);

// "list 1/3 done, 1 failed, finish about 14:05:10 (in 2 min 10 s)", local time; after a stop
// "list 1/3 done, interrupted".
std::string FormatListLine(const ListStatus& status, std::chrono::system_clock::time_point now);

class Progress {
 public:
  // `live`: redraw lines in place (a terminal). A null `out` shows nothing: a library run that
  // is watched through its events only.
  Progress(std::FILE* out, bool live, Verbosity verbosity = Verbosity::kNormal);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Whether the stream is a terminal.
  static bool IsTerminal(std::FILE* stream);

  void BeginSample(int number, int total, const Sample& sample);
  void Update(const std::vector<ProgressLine>& lines, const ListStatus& list);
  // Shows the final lines of the sample, which stay on the screen, and where the list stands.
  void EndSample(const std::vector<ProgressLine>& lines, const ListStatus& list);
  // A line of its own on `stream` (stdout or stderr), between the progress lines, whatever the
  // verbosity: errors, warnings, the closing line.
  void Note(std::FILE* stream, const std::string& text);
  // A line on the output unless quiet.
  void Info(const std::string& text);
  // A line on the output only when verbose.
  void Detail(const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace inlet_run
