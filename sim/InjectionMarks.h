#pragma once
// The injections of one simulated system in the order they were announced, each with what the
// injecting instrument drew: the vial, the volume and the clock time the sample reaches the
// column. A detector (and the LC pump) times its run from the injection announced after its
// arming, so the host's calls coming late at a high clock speed cannot move the peaks. Not
// thread-safe: a system model holds it under its own lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace inlet_sim {

// What an injecting instrument tells its system's model it drew: the vial text (trimmed), the
// volume in microlitres (0 for none) and the clock time the sample reaches the column.
struct DrawnSample {
  std::string vial;
  double volume = 0;
  std::int64_t clockMs = 0;
};

class InjectionMarks {
 public:
  // Records an injection of `drawn`; answers its number (1, 2, ...).
  std::uint64_t Add(DrawnSample drawn) {
    marks_.push_back({++count_, std::move(drawn)});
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

  // The latest injection announced after the first `count`, unless it was taken back; none
  // when there is no such injection.
  std::optional<DrawnSample> LatestAfter(std::uint64_t count) const {
    if (marks_.empty() || marks_.back().number <= count) return std::nullopt;
    return marks_.back().drawn;
  }

 private:
  static constexpr std::size_t kKept = 8;
  struct Mark {
    std::uint64_t number = 0;
    DrawnSample drawn;
  };
  std::uint64_t count_ = 0;
  std::deque<Mark> marks_;  // by number
};

}  // namespace inlet_sim
