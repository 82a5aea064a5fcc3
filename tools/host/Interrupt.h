#pragma once
// Turns SIGINT and SIGTERM into a stop request the host thread acts on between host calls, so a
// run ends as the host ends one at an abort: devices stopped and released, raw files closed, the
// summary written. A second signal while the run is stopping ends the process at once.
//
// Install() must come before any other thread starts: the signals are blocked in every thread
// and taken by a watcher thread of its own, so no handler ever runs inside library code.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace inlet_run {

class Interrupt {
 public:
  Interrupt();
  ~Interrupt();
  Interrupt(const Interrupt&) = delete;
  Interrupt& operator=(const Interrupt&) = delete;

  // Blocks SIGINT and SIGTERM in the calling thread (and so in every thread started after it)
  // and starts the watcher. False when the watcher cannot be set up; signals then keep their
  // default action.
  bool Install();

  // The first signal that asked for the stop, or 0.
  int Signal() const { return signal_.load(std::memory_order_acquire); }
  bool Requested() const { return Signal() != 0; }

  // Asks for a stop as a signal would (tests, and the watcher).
  void Request(int signal);

  // Sleeps `ms` milliseconds of clock time unless a stop is asked for first; false then.
  bool SleepClockMs(std::uint32_t ms);

  // What the user is told when `signal` asks for a stop: what happens now, and how to end the
  // process at once.
  static std::string StopMessage(int signal);

  // The exit status for a run ended by `signal`: 128 + its number (130 for SIGINT).
  static int ExitStatus(int signal) { return 128 + signal; }

 private:
  void Watch();

  std::atomic<int> signal_{0};
  std::mutex mutex_;
  std::condition_variable requested_;
  int signalFd_ = -1;
  int wakeFd_ = -1;  // written to end the watcher
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

}  // namespace inlet_run
