#pragma once
// The host engine as a library: loads a workstation, lists its instruments, runs a sample list
// on them the way the acquisition host does, and writes the same outputs inlet-run writes (raw
// files, experiment records, the event log, summary.json). inlet-run, the Python package and the
// example consumer are its clients; they watch a run through RunObserver (RunEvents.h).
//
// The instruments' controls share process-wide state (the clock, the registry, the host's run
// data and status): one engine runs at a time in a process. Run() refuses to start while
// another engine of the process runs.

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/Options.h"
#include "tools/host/RunEvents.h"
#include "tools/host/Summary.h"

namespace inlet_run {

class Interrupt;

// One instrument of the workstation as inlet-run --list shows it.
struct InstrumentInfo {
  std::string key;
  std::string kind;  // DeviceKindName
  std::string label;
  std::string component;  // how its component is found
  bool driven = false;    // whether the engine can drive it
  std::string reason;     // why not, when not driven
};

// The exit statuses of a run, as inlet-run's.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadArguments = 2;
// A run a signal (or Stop) ended: 128 + the signal's number.

class Engine {
 public:
  // `options` as inlet-run's command line gives them (Options.h), with the clock speed already
  // chosen. `console`: print the progress display and the messages as inlet-run does; without it
  // nothing is printed, and the run is seen through the observers and the summary only.
  Engine(const Options& options, double speed, bool console = true);
  // As above, stopped by `interrupt` too (inlet-run: SIGINT and SIGTERM); it must outlive Run.
  Engine(const Options& options, double speed, Interrupt& interrupt, bool console = true);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Before Run; the observer must outlive it. Observers are called in the order added.
  void AddObserver(RunObserver* observer);

  // Does what the options ask (--list, --check or a run) and returns inlet-run's exit status:
  // 0 every sample ran without error, 1 an error, 128 + the signal after a stop. Once only.
  int Run();

  // From any thread, before or during Run: the run stops as at Ctrl-C (devices stopped and
  // released, raw files closed, the summary written) and Run returns 128 + `signal`.
  void Stop(int signal = SIGINT);
  bool StopRequested() const;

  // After Run. The summary as summary.json holds it (what is known when Run ended early).
  const RunSummary& Summary() const;
  // The error Run ended with, as inlet-run prints it after "inlet-run: "; empty after success.
  const std::string& ErrorText() const;
  // With --list: the instruments of the workstation.
  const std::vector<InstrumentInfo>& Instruments() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace inlet_run
