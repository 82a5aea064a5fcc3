#pragma once
// What the raw data opened on this thread are for: a host that drives several instruments names
// the one whose control it is calling, and the raw-data manager records that name with every
// channel group and spectral function opened meanwhile, so a reader of the file knows which
// instrument each came from.

#include <string>

namespace platform {

// Names the opener for the calls made on this thread during its life; the name before comes
// back at its end. Scopes nest.
class ScopedRawDataOpener {
 public:
  explicit ScopedRawDataOpener(std::string name);
  ~ScopedRawDataOpener();
  ScopedRawDataOpener(const ScopedRawDataOpener&) = delete;
  ScopedRawDataOpener& operator=(const ScopedRawDataOpener&) = delete;

 private:
  std::string previous_;
};

// The opener this thread names now; empty outside every scope.
const std::string& CurrentRawDataOpener();

}  // namespace platform
