#include "tools/host/Interrupt.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

namespace inlet_run {
namespace {

TEST(Interrupt, ARequestEndsASleepAndKeepsTheFirstSignal) {
  Interrupt interrupt;
  EXPECT_FALSE(interrupt.Requested());
  // An hour of clock time: only the request can end this sleep within the test.
  std::thread requester([&] { interrupt.Request(SIGTERM); });
  EXPECT_FALSE(interrupt.SleepClockMs(3600 * 1000));
  requester.join();
  interrupt.Request(SIGINT);
  EXPECT_EQ(interrupt.Signal(), SIGTERM);
  EXPECT_FALSE(interrupt.SleepClockMs(3600 * 1000)) << "a stop asked for stays asked for";
}

TEST(Interrupt, ExitStatusFollowsTheShellConvention) {
  EXPECT_EQ(Interrupt::ExitStatus(SIGINT), 130);
  EXPECT_EQ(Interrupt::ExitStatus(SIGTERM), 143);
}

}  // namespace
}  // namespace inlet_run
