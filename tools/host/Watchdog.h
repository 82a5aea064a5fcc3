#pragma once
// Bounds the host calls that may block without a limit of their own (a pump's LoadMethod waits
// as long as its component keeps it busy): a call watched for longer than its allowance of clock
// time is reported as stuck. The default report prints the call on stderr and ends the process,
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

  // `what` names the call in the report; `allowanceMs` is in clock milliseconds.
  Guard Watch(std::string what, std::uint32_t allowanceMs);

 private:
  void Stop(std::uint64_t id);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace inlet_run
