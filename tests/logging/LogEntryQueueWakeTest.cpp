// Producers asleep on a full ring are woken together once a batch of slots has freed: on rings
// of every size around that batch, every producer gets through and every entry arrives once, in
// its producer's order, while the consumer keeps stopping to let the ring fill again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "logging/LogEntryQueue.h"
#include "platform/threading/Threading.h"
#include "tests/support/InletTestFixture.h"

namespace {

class FullRingWakeTest : public inlet_test::InletTest,
                         public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(FullRingWakeTest, SleepingProducersAllGetThroughInOrder) {
  constexpr int kProducers = 6;
  constexpr int kEach = 3000;
  CLogEntryQueue queue(GetParam());
  std::vector<std::unique_ptr<platform::Thread>> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.push_back(std::make_unique<platform::Thread>([&queue, p]() -> DWORD {
      for (int i = 0; i < kEach; ++i) {
        const std::string text = std::to_string(p) + " " + std::to_string(i);
        LogEntryHeader header;
        std::unique_ptr<char[]> spill;
        if (!queue.Push(header, text.data(), static_cast<std::uint32_t>(text.size()), spill,
                        INFINITE))
          return 1;
      }
      return 0;
    }));
  }
  std::vector<int> next(kProducers, 0);
  int outOfOrder = 0;
  for (int n = 0; n < kProducers * kEach; ++n) {
    // Every so often the consumer waits until the ring is full, so that producers sleep. Those
    // asleep are woken only once a batch has freed, so within a batch of full is full enough.
    if (n % 500 == 0) {
      const std::uint32_t batch =
          std::min<std::uint32_t>(32, std::max<std::uint32_t>(1, queue.Capacity() / 2));
      while (queue.Count() + batch <= queue.Capacity() &&
             n + static_cast<int>(queue.Count()) < kProducers * kEach)
        platform::Sleep(1);
    }
    std::string text;
    ASSERT_TRUE(queue.Pop(60000, [&](const LogEventParams& entry) {
      text.assign(entry.Data(), entry.size);
    })) << n;
    int p = -1, i = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d %d", &p, &i), 2);
    ASSERT_TRUE(p >= 0 && p < kProducers);
    if (i != next[p]) ++outOfOrder;
    next[p] = i + 1;
  }
  for (auto& producer : producers) {
    ASSERT_EQ(producer->Wait(60000), platform::WaitResult::kSignaled);
    EXPECT_EQ(producer->ExitCode(), 0u);
  }
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(next, std::vector<int>(kProducers, kEach));
  EXPECT_EQ(queue.Count(), 0u);
}

// Below, at and above twice the batch of 32.
INSTANTIATE_TEST_SUITE_P(Capacity, FullRingWakeTest, ::testing::Values(3u, 63u, 64u, 65u, 1000u));

}  // namespace
