#pragma once
// The fixture every library test starts from: a fresh in-memory registry, a fast clock and a
// recording event-log server, all restored afterwards.

#include <gtest/gtest.h>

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
};

}  // namespace inlet_test
