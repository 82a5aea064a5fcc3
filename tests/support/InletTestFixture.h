#pragma once
// The fixture every library test starts from: a fresh in-memory registry, a fast clock and a
// recording event-log server, all restored afterwards.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/InletEventLogger.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "tests/support/RecordingEventLog.h"

namespace inlet_test {

class InletTest : public ::testing::Test {
 protected:
  // Clock milliseconds; at the fixture's speed a whole minute passes in about 60 ms.
  static constexpr double kClockSpeed = 1000.0;

  platform::ScopedRegistry registry_;
  platform::ScopedClockSpeed clock_{kClockSpeed};
  RecordingEventLog eventLog_;

  // Everything delivered so far, once `marker`, logged now by `sentinelLogger`, has arrived: the
  // logging thread delivers in order, so what was logged before it has arrived too.
  std::vector<DeliveredEntry> DeliveredUpTo(const char* sentinelLogger, const std::string& marker) {
    {
      CInletEventLogger sentinel(sentinelLogger);
      sentinel.Log(LogType::Information, LogLevel::Release, marker);
    }
    for (;;) {
      const std::size_t seen = eventLog_.Count();
      if (!eventLog_.Matching(marker).empty() || !eventLog_.WaitForCount(seen + 1)) break;
    }
    return eventLog_.Entries();
  }
};

}  // namespace inlet_test
