#pragma once
// Bounds the host calls that may block without a limit of their own (a pump's LoadMethod waits
// as long as its component keeps it busy): a call watched for longer than its allowance is
// reported as stuck. An allowance has two parts: clock time for what the instrument does, and a
// real-time floor for the real work inside the call (threads, files), which does not speed up
// with the clock. The default report prints the call on stderr and ends the process,
// since the host thread is still inside the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace inlet_run {

class Watchdog {
 public:
  using StuckHandler = std::function<void(const std::string& what)>;

  // The handler runs on the watchdog's own thread.
  explicit Watchdog(StuckHandler onStuck = {});
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Watches one call for the life of the guard.
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&&) = delete;
    ~Guard();

   private:
    friend class Watchdog;
    Guard(Watchdog* owner, std::uint64_t id) : owner_(owner), id_(id) {}
    Watchdog* owner_;
    std::uint64_t id_;
  };

  // `what` names the call in the report. The call is stuck once both `clockMs` milliseconds of
  // clock time and `realMs` milliseconds of real time have passed.
  Guard Watch(std::string what, std::uint32_t clockMs, std::uint32_t realMs = 0);

 private:
  void Stop(std::uint64_t id);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace inlet_run
