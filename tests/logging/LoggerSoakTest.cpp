// The logger soak: eight producers, each with its own logger, log as fast as they can into a slow
// server. Every accepted entry arrives exactly once and in its producer's order, and nothing is
// lost. Instrumented builds run a smaller count so the suite keeps to its time.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logging/InletEventLogger.h"
#include "logging/InletEventLoggingThread.h"
#include "platform/threading/Threading.h"
#include "tests/logging/ScriptedServer.h"
#include "tests/support/InletTestFixture.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kProducers = 8;
constexpr long kEach = kSanitized ? 20000 : 100000;

class LoggerSoakTest : public inlet_test::InletTest {};

TEST_F(LoggerSoakTest, EveryEntryArrivesOnceInItsProducersOrder) {
  // One clock millisecond for every 50 entries: the server is the bottleneck, so the queue fills
  // and producers wait for places.
  logging_test::ScriptedServer server(logging_test::ScriptedServer::Script{
      .everyEntries = 50, .clockMs = 1, .producers = kProducers});
  const std::uint64_t lostBefore = CInletEventLoggingThread::LostEntries();
  {
    std::vector<std::unique_ptr<CInletEventLogger>> loggers;
    for (int p = 0; p < kProducers; ++p)
      loggers.push_back(std::make_unique<CInletEventLogger>("Soak producer " + std::to_string(p)));
    std::vector<std::unique_ptr<platform::Thread>> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.push_back(std::make_unique<platform::Thread>([&loggers, p]() -> DWORD {
        for (long i = 0; i < kEach; ++i)
          loggers[p]->LogFormat(LogType::Error, LogLevel::Release, "%d %ld", p, i);
        return 0;
      }));
    }
    for (auto& producer : producers) producer->Wait(INFINITE);
  }  // the last logger delivers everything before it goes

  EXPECT_EQ(CInletEventLoggingThread::LostEntries(), lostBefore);
  EXPECT_EQ(server.OutOfOrder(), 0);
  EXPECT_EQ(server.Entries(), kProducers * kEach);
  EXPECT_EQ(server.Next(), std::vector<long>(kProducers, kEach));
}

}  // namespace
