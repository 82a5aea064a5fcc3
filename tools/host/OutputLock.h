#pragma once
// Keeps one run per output folder: an advisory lock on DIR/inlet-run.lock for the life of the
// object. The lock goes with the process, so a run that crashed leaves nothing to clean up; the
// file itself stays and holds the process number of the latest run.

#include <string>

namespace inlet_run {

class OutputLock {
 public:
  OutputLock() = default;
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  // Takes the lock of `folder` (which must exist). False with the reason, which names the
  // process holding it when another run has it.
  [[nodiscard]] bool Acquire(const std::string& folder, std::string* error);

  static constexpr char kFileName[] = "inlet-run.lock";

 private:
  int fd_ = -1;
};

}  // namespace inlet_run
