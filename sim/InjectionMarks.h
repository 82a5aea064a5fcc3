#pragma once
// The injections of one simulated system in the order they were announced, each with the clock
// time the sample reaches the column. A detector (and the LC pump) times its run from the
// injection announced after its arming, so the host's calls coming late at a high clock speed
// cannot move the peaks. Not thread-safe: a system model holds it under its own lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace inlet_sim {

class InjectionMarks {
 public:
  // Records an injection at `clockMs`; answers its number (1, 2, ...).
  std::uint64_t Add(std::int64_t clockMs) {
    marks_.push_back({++count_, clockMs});
    // Only the injections of the runs a detector may still be arming for matter.
    if (marks_.size() > kKept) marks_.pop_front();
    return count_;
  }

  // An injection that did not happen after all.
  void Remove(std::uint64_t number) {
    std::erase_if(marks_, [number](const Mark& mark) { return mark.number == number; });
  }

  // How many injections were announced so far: what an arming remembers.
  std::uint64_t Count() const { return count_; }

  // The clock time of the latest injection announced after the first `count`, unless it was
  // taken back; none when there is no such injection.
  std::optional<std::int64_t> LatestAfter(std::uint64_t count) const {
    if (marks_.empty() || marks_.back().number <= count) return std::nullopt;
    return marks_.back().clockMs;
  }

 private:
  static constexpr std::size_t kKept = 8;
  struct Mark {
    std::uint64_t number = 0;
    std::int64_t clockMs = 0;
  };
  std::uint64_t count_ = 0;
  std::deque<Mark> marks_;  // by number
};

}  // namespace inlet_sim
