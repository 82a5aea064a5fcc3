// Entries that never reach the server are counted and reported, one stderr line per run of
// losses; a server that hangs holds up the last logger's shutdown only for a bounded time.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "logging/InletEventLogger.h"
#include "logging/InletEventLoggingThread.h"
#include "platform/clock/Clock.h"
#include "tests/logging/ScriptedServer.h"
#include "tests/support/InletTestFixture.h"

namespace {

using LogLevel::Release;
using LogType::Error;

constexpr const char* kName = "CCorvanGenPumpPlugInCtrl";
constexpr const char* kRunLine = "Event log: entries are being lost";

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

class LostEntriesTest : public inlet_test::InletTest {
 protected:
  void TearDown() override { CInletEventLoggingThread::SetThreadStarterForTesting({}); }

  // Ends any run of losses an earlier test left, and lets the report interval pass.
  void StartFresh() {
    {
      CInletEventLogger logger(kName);
      logger.Log(Error, Release, "fresh");
    }
    ASSERT_EQ(eventLog_.Count(), 1u);
    PassReportInterval();
  }

  static void PassReportInterval() {
    platform::ScopedClockSpeed fast(1e6);
    platform::Clock::SleepMs(kLossReportIntervalMs);
  }
};

enum class Cause { kServerNotCreated, kThreadNotStarted, kServerThrows, kServerFails };

struct LossCase {
  const char* name;
  Cause cause;
  const char* reason;
  friend void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }
};

class LossTable : public LostEntriesTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LossTable, EveryLostEntryIsCountedAndTheRunReportedOnce) {
  const LossCase& c = GetParam();
  StartFresh();
  std::unique_ptr<logging_test::ScriptedServer> failing;
  switch (c.cause) {
    case Cause::kServerNotCreated:
      eventLog_.FailCreation(REGDB_E_CLASSNOTREG);
      break;
    case Cause::kThreadNotStarted:
      CInletEventLoggingThread::SetThreadStarterForTesting(
          [](platform::Thread::Body) -> std::unique_ptr<platform::Thread> {
            throw std::runtime_error("no threads left");
          });
      break;
    case Cause::kServerThrows:
      eventLog_.ThrowOnWrite(true);
      break;
    case Cause::kServerFails:
      failing = std::make_unique<logging_test::ScriptedServer>(
          logging_test::ScriptedServer::Script{.answer = E_FAIL});
      break;
  }
  constexpr int kLogged = 300;
  const std::uint64_t before = CInletEventLoggingThread::LostEntries();
  testing::internal::CaptureStderr();
  {
    CInletEventLogger logger(kName);
    for (int i = 0; i < kLogged; ++i) logger.Log(Error, Release, "entry " + std::to_string(i));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CInletEventLoggingThread::LostEntries() - before, static_cast<std::uint64_t>(kLogged));
  EXPECT_EQ(Occurrences(err, kRunLine), 1u) << err;
  EXPECT_NE(err.find(c.reason), std::string::npos) << err;
  EXPECT_NE(err.find(std::to_string(kLogged) + " of its entries were not delivered"),
            std::string::npos)
      << err;
  EXPECT_EQ(eventLog_.Count(), 1u);  // only the fresh entry
}

INSTANTIATE_TEST_SUITE_P(Causes, LossTable,
                         ::testing::Values(LossCase{"ServerNotCreated", Cause::kServerNotCreated,
                                                    "the event-log server could not be created"},
                                           LossCase{"ThreadNotStarted", Cause::kThreadNotStarted,
                                                    "the logging thread could not be started"},
                                           LossCase{"ServerThrows", Cause::kServerThrows,
                                                    "the event-log server refused an entry"},
                                           LossCase{"ServerFails", Cause::kServerFails,
                                                    "the event-log server refused an entry"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A delivery ends a run of losses; the next run gets its line once the interval has passed.
TEST_F(LostEntriesTest, EachRunOfLossesGetsOneLineAtMostOncePerInterval) {
  StartFresh();
  CInletEventLogger logger(kName);
  std::size_t arrivals = 1;
  auto run = [&](int losses) {
    eventLog_.ThrowOnWrite(true);
    for (int i = 0; i < losses; ++i) logger.Log(Error, Release, "lost");
    arrivals += static_cast<std::size_t>(losses);
    ASSERT_TRUE(eventLog_.WaitForArrivals(arrivals));
    eventLog_.ThrowOnWrite(false);
    logger.Log(Error, Release, "kept");
    ++arrivals;
    ASSERT_TRUE(eventLog_.WaitForArrivals(arrivals));
  };
  testing::internal::CaptureStderr();
  {
    // At real speed the second run surely comes within the interval, however loaded the machine.
    platform::ScopedClockSpeed realTime(1.0);
    run(5);
    run(5);  // within the interval: counted, no line
  }
  PassReportInterval();
  run(5);
  ASSERT_TRUE(eventLog_.WaitForCount(4));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(err, kRunLine), 2u) << err;
}

// Shutdown waits while the server takes entries, gives up on one that has hung, and says how many
// entries it leaves undelivered. The hung thread is left to finish on its own.
TEST_F(LostEntriesTest, HungServerHoldsUpShutdownOnlyUntilTheLimit) {
  StartFresh();
  const std::uint64_t before = CInletEventLoggingThread::LostEntries();
  auto logger = std::make_unique<CInletEventLogger>(kName);
  eventLog_.Hold();
  logger->Log(Error, Release, "stuck in the server");
  ASSERT_TRUE(eventLog_.WaitForArrivals(2));
  for (int i = 0; i < 9; ++i) logger->Log(Error, Release, "queued");

  testing::internal::CaptureStderr();
  const std::int64_t start = platform::Clock::MonotonicMs();
  logger.reset();
  const std::int64_t waited = platform::Clock::MonotonicMs() - start;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GE(waited, static_cast<std::int64_t>(kShutdownStallMs));
  EXPECT_EQ(CInletEventLoggingThread::LostEntries() - before, 10u);
  EXPECT_NE(err.find("giving up with 10 entries not delivered"), std::string::npos) << err;

  // The server comes back: the abandoned thread ends, and a new logger gets a new thread.
  eventLog_.Release();
  CInletEventLogger next(kName);
  next.Log(Error, Release, "after");
  // The held entry and "after" come from two threads, in either order.
  ASSERT_TRUE(eventLog_.WaitForCount(3));
  EXPECT_EQ(eventLog_.Matching("after").size(), 1u);
}

}  // namespace
