#pragma once
// The one clock behind every sleep and timed wait. Its time runs `Speed()` times faster than
// real time, so a test or the host driver can run long waits in a fraction of the time.
// The speed starts at 1, or at the value of the environment variable INLET_CLOCK_SPEED when that
// holds a positive number when the clock is first used.
//
// Clock time is the instrument's run time and only ever measures intervals. Time stamps that
// people read later (log entries, raw files) take the real UTC time from UtcNow, whatever the
// speed.

#include <chrono>
#include <cstdint>

#include "platform/Types.h"

namespace platform {

class Clock {
 public:
  // Speed factor (> 0); 1 is real time. Changing it keeps the clock continuous. A factor that
  // is not a positive finite number is ignored.
  static void SetSpeed(double factor);
  static double Speed();

  // Milliseconds of clock time since an arbitrary fixed origin; never goes back.
  static std::int64_t MonotonicMs();

  // The real UTC wall time, never scaled by the speed.
  static std::chrono::system_clock::time_point UtcNow();
  // UtcNow as seconds since 1970-01-01 00:00 UTC, as a 32-bit signed count.
  static std::int32_t UnixTime32();
  // The same from the wall clock as of its last tick (a few milliseconds at most behind), which
  // is several times cheaper to read: for time stamps of whole seconds taken at a high rate.
  static std::int32_t CoarseUnixTime32();

  // Sleeps for `ms` milliseconds of clock time; 0 only yields to other threads.
  static void SleepMs(DWORD ms);

  // Real deadline that lies `ms` clock milliseconds from now; INFINITE gives time_point::max().
  static std::chrono::steady_clock::time_point RealDeadline(DWORD ms);

  // Waits on real work (a thread's end, raw data being written) do not get faster with the
  // clock: with the floor on, such a wait lasts `ms` of clock time and at least `ms` of real
  // time. Off (the default), it is a clock wait like any other, which keeps tests quick; a host
  // that speeds the clock up for its instruments turns it on.
  static void SetRealWorkFloor(bool on);
  static bool RealWorkFloor();
  // The deadline of a wait on real work: RealDeadline, or later with the floor on.
  static std::chrono::steady_clock::time_point WorkDeadline(DWORD ms);
};

// Sets the clock speed for a scope and restores the previous one.
class ScopedClockSpeed {
 public:
  explicit ScopedClockSpeed(double factor) : previous_(Clock::Speed()) { Clock::SetSpeed(factor); }
  ~ScopedClockSpeed() { Clock::SetSpeed(previous_); }
  ScopedClockSpeed(const ScopedClockSpeed&) = delete;
  ScopedClockSpeed& operator=(const ScopedClockSpeed&) = delete;

 private:
  double previous_;
};

}  // namespace platform
