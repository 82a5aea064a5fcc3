#include "platform/clock/Clock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {

namespace {

using RealClock = std::chrono::steady_clock;
using DoubleMs = std::chrono::duration<double, std::milli>;

constexpr const char* kSpeedVariable = "INLET_CLOCK_SPEED";

bool IsValidSpeed(double factor) {
  return std::isfinite(factor) && factor > 0.0;
}

double SpeedFromEnvironment() {
  const char* text = std::getenv(kSpeedVariable);
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  const double factor = std::strtod(text, &end);
  if (*end != '\0' || !IsValidSpeed(factor)) return 1.0;
  return factor;
}

// Clock time is a piecewise-linear function of real time. Each speed change starts a new piece
// at the current clock time, so the clock never jumps.
class ClockData {
 public:
  ClockData() : speed_(SpeedFromEnvironment()), pieceStartReal_(RealClock::now()) {}

  void SetSpeed(double factor) {
    std::lock_guard lock(mutex_);
    const RealClock::time_point now = RealClock::now();
    pieceStartClockMs_ = ClockMsAt(now);
    pieceStartReal_ = now;
    speed_ = factor;
  }

  double Speed() const {
    std::lock_guard lock(mutex_);
    return speed_;
  }

  // Clock milliseconds since the first use of the clock.
  double ClockMs() const {
    std::lock_guard lock(mutex_);
    return ClockMsAt(RealClock::now());
  }

 private:
  double ClockMsAt(RealClock::time_point now) const {
    return pieceStartClockMs_ + DoubleMs(now - pieceStartReal_).count() * speed_;
  }

  mutable std::mutex mutex_;
  double speed_;                          // guarded by mutex_
  RealClock::time_point pieceStartReal_;  // guarded by mutex_
  double pieceStartClockMs_ = 0.0;        // guarded by mutex_
};

ClockData& Data() {
  static ClockData data;
  return data;
}

}  // namespace

void Clock::SetSpeed(double factor) {
  if (!IsValidSpeed(factor)) return;
  Data().SetSpeed(factor);
}

double Clock::Speed() {
  return Data().Speed();
}

std::int64_t Clock::MonotonicMs() {
  return static_cast<std::int64_t>(std::floor(Data().ClockMs()));
}

std::chrono::system_clock::time_point Clock::UtcNow() {
  return std::chrono::system_clock::now();
}

std::int32_t Clock::UnixTime32() {
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(UtcNow().time_since_epoch()).count();
  return static_cast<std::int32_t>(seconds);
}

std::int32_t Clock::CoarseUnixTime32() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return UnixTime32();
  return static_cast<std::int32_t>(now.tv_sec);
}

void Clock::SleepMs(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_until(RealDeadline(ms));
}

std::chrono::steady_clock::time_point Clock::RealDeadline(DWORD ms) {
  constexpr auto kNever = RealClock::time_point::max();
  if (ms == INFINITE) return kNever;
  const DoubleMs real(static_cast<double>(ms) / Speed());
  const RealClock::time_point now = RealClock::now();
  // A tiny speed can put the deadline beyond what the clock can represent.
  if (real.count() >= DoubleMs(kNever - now - std::chrono::seconds(1)).count()) return kNever;
  // Rounded up, with one tick against the rounding of the division, so a wait never ends before
  // its clock time has passed.
  return now + std::chrono::ceil<RealClock::duration>(real) + RealClock::duration(1);
}

namespace {
std::atomic<bool> realWorkFloor{false};
}  // namespace

void Clock::SetRealWorkFloor(bool on) {
  realWorkFloor.store(on, std::memory_order_relaxed);
}

bool Clock::RealWorkFloor() {
  return realWorkFloor.load(std::memory_order_relaxed);
}

std::chrono::steady_clock::time_point Clock::WorkDeadline(DWORD ms) {
  const RealClock::time_point clock = RealDeadline(ms);
  if (!RealWorkFloor() || ms == INFINITE) return clock;
  return std::max(clock, RealClock::now() + std::chrono::milliseconds(ms));
}

}  // namespace platform
