// The shared logging thread: its lifetime across loggers, delivery order, the bound of the
// queue, and what happens when its server or its thread cannot be had.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging/InletEventLogger.h"
#include "logging/InletEventLoggingThread.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "platform/threading/Threading.h"
#include "tests/support/InletTestFixture.h"

namespace {

using LogLevel::Release;
using LogType::Error;

// Follows the one logging thread that all loggers share, from the first logger that needs it to
// the last that lets it go. Entries pass from Log through a bounded queue to that thread, which
// hands them to the server stood in for by eventLog_. While a logger is alive a test must wait for
// a count or an arrival before it looks; once the last logger is gone, everything has been
// delivered or dropped. The failure tests take away the server, the thread or a single delivery
// and check that callers still get through.
constexpr const char* kName = "CCorvanGenPumpPlugInCtrl";

class LoggingThreadTest : public inlet_test::InletTest {
 protected:
  // The starter is static and outlives a test. Resetting it here keeps a failing starter from
  // reaching the tests that follow, even when an assertion ended the test early.
  void TearDown() override { CInletEventLoggingThread::SetThreadStarterForTesting({}); }
};

TEST_F(LoggingThreadTest, LoggersShareOneThreadThatTheLastOneStops) {
  auto first = std::make_unique<CInletEventLogger>(kName);
  auto second = std::make_unique<CInletEventLogger>("CCorvanGenGCPlugInCtrl");
  for (int i = 0; i < 100; ++i) first->Log(Error, Release, "first " + std::to_string(i));
  first.reset();
  // The thread runs on for the second logger.
  second->Log(Error, Release, "second");
  // 100 entries from the first logger and one from the second. The wait is needed because the
  // second logger is still alive and nothing has forced delivery yet.
  ASSERT_TRUE(eventLog_.WaitForCount(101));
  EXPECT_EQ(eventLog_.Creations(), 1);  // one thread, one server
  for (int i = 0; i < 500; ++i) second->Log(Error, Release, "more " + std::to_string(i));
  second.reset();
  // Everything queued before the last logger went has been delivered by the time it is gone.
  EXPECT_EQ(eventLog_.Count(), 601u);
  // No wait is needed here: destroying the last logger drained the queue, so 101 + 500 = 601
  // entries are already in.
  EXPECT_EQ(eventLog_.Entries().back().text, "more 499");

  CInletEventLogger third(kName);
  third.Log(Error, Release, "third");
  ASSERT_TRUE(eventLog_.WaitForCount(602));
  EXPECT_EQ(eventLog_.Creations(), 2);  // a fresh thread with a fresh server
}

TEST_F(LoggingThreadTest, GetThreadReturnsTheRunningThreadWhileALoggerHoldsIt) {
  CInletEventLogger logger(kName);
  auto a = CInletEventLoggingThread::GetThread();
  auto b = CInletEventLoggingThread::GetThread();
  EXPECT_EQ(a.get(), b.get());
  EXPECT_TRUE(a->HasThread());
}

TEST_F(LoggingThreadTest, OneProducerIsDeliveredInOrder) {
  constexpr int kCount = 3000;
  {
    CInletEventLogger logger(kName);
    for (int i = 0; i < kCount; ++i) logger.LogFormat(Error, Release, "%d", i);
  }
  const auto entries = eventLog_.Entries();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(entries[i].text, std::to_string(i));
}

// All four threads use one logger. Entries of different producers may interleave freely; only the
// numbers within each producer have to rise by one.
TEST_F(LoggingThreadTest, SeveralProducersKeepEachOnesOrder) {
  constexpr int kProducers = 4;
  constexpr int kEach = 800;
  {
    CInletEventLogger logger(kName);
    std::vector<std::unique_ptr<platform::Thread>> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.push_back(std::make_unique<platform::Thread>([&logger, p]() -> DWORD {
        for (int i = 0; i < kEach; ++i) logger.LogFormat(Error, Release, "%d %d", p, i);
        return 0;
      }));
    }
    // The threads hold a reference to the logger, so they must have ended before the block
    // destroys it.
    for (auto& producer : producers) producer->Wait(INFINITE);
  }
  const auto entries = eventLog_.Entries();
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kProducers * kEach));
  std::vector<int> next(kProducers, 0);
  for (const auto& entry : entries) {
    int p = -1, i = -1;
    ASSERT_EQ(std::sscanf(entry.text.c_str(), "%d %d", &p, &i), 2);
    ASSERT_EQ(i, next[p]) << "producer " << p;
    ++next[p];
  }
}

TEST_F(LoggingThreadTest, FullQueueMakesTheProducerWaitForOneDelivery) {
  CInletEventLogger logger(kName);
  eventLog_.Hold();
  logger.Log(Error, Release, "in delivery");
  // The first entry must have left the queue before the loop below fills it. Otherwise it would
  // still take up a place, and the loop's last Log would wait on this thread while the server is
  // held.
  ASSERT_TRUE(eventLog_.WaitForArrivals(1));  // taken off the queue, stuck in the server
  for (int i = 0; i < kLogQueueCapacity; ++i) logger.Log(Error, Release, "waiting");
  auto thread = CInletEventLoggingThread::GetThread();
  EXPECT_EQ(thread->Count(), kLogQueueCapacity);

  platform::Event pushed(platform::EventReset::kManual, platform::EventInitialState::kNonSignaled);
  platform::Thread producer([&]() -> DWORD {
    logger.Log(Error, Release, "the 10001st waiting entry");
    pushed.Set();
    return 0;
  });
  // The timeout shows that the producer is stuck inside Log, since the event is set only after Log
  // returns.
  EXPECT_EQ(pushed.Wait(50000), platform::WaitResult::kTimeout);

  eventLog_.Release();
  EXPECT_EQ(pushed.Wait(60000), platform::WaitResult::kSignaled);
  producer.Wait(INFINITE);
  // The full queue, plus the entry held in delivery, plus the one that had to wait.
  ASSERT_TRUE(eventLog_.WaitForCount(kLogQueueCapacity + 2));
  EXPECT_EQ(eventLog_.Entries().back().text, "the 10001st waiting entry");
}

// A Log that waited for room would hang at the first entry beyond the capacity, as nothing ever
// empties the queue. Reaching the end of the block shows that neither Log nor the logger's
// destruction waits.
TEST_F(LoggingThreadTest, ServerThatCannotBeCreatedNeverBlocksProducersOrShutdown) {
  eventLog_.FailCreation(REGDB_E_CLASSNOTREG);
  {
    CInletEventLogger logger(kName);
    // More than the queue holds: with no consumer these are dropped, not waited for.
    for (int i = 0; i < kLogQueueCapacity + 500; ++i) logger.Log(Error, Release, "lost");
  }
  EXPECT_EQ(eventLog_.Count(), 0u);
}

TEST_F(LoggingThreadTest, ThreadThatCannotBeStartedDropsEveryEntry) {
  // Must be in place before the first logger is built, because that is when the thread is started.
  CInletEventLoggingThread::SetThreadStarterForTesting(
      [](platform::Thread::Body) -> std::unique_ptr<platform::Thread> {
        throw std::runtime_error("no threads left");
      });
  {
    CInletEventLogger logger(kName);
    // GetThread still returns an object when the start failed; HasThread tells the two states
    // apart.
    EXPECT_FALSE(CInletEventLoggingThread::GetThread()->HasThread());
    for (int i = 0; i < kLogQueueCapacity + 10; ++i) logger.Log(Error, Release, "dropped");
  }
  EXPECT_EQ(eventLog_.Creations(), 0);
  EXPECT_EQ(eventLog_.Count(), 0u);
}

TEST_F(LoggingThreadTest, FailingDeliveryLosesOnlyThatEntry) {
  CInletEventLogger logger(kName);
  eventLog_.ThrowOnWrite(true);
  logger.Log(Error, Release, "lost");
  // Waits until the first entry has reached the server before failures are switched off. If it
  // were still queued at that point, it would be delivered normally and the test would see two
  // entries.
  ASSERT_TRUE(eventLog_.WaitForArrivals(1));
  eventLog_.ThrowOnWrite(false);
  logger.Log(Error, Release, "kept");
  // A write that threw counts as an arrival but not as an entry, so the count reaches 1 only with
  // "kept".
  ASSERT_TRUE(eventLog_.WaitForCount(1));
  EXPECT_EQ(eventLog_.Entries()[0].text, "kept");
}

}  // namespace
