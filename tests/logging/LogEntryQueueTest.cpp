// The logging thread's ring of entry slots: bounds, timeouts, long entries, and order under
// producers and a consumer that overtake each other around a small ring.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "logging/LogEntryQueue.h"
#include "platform/clock/Clock.h"
#include "platform/threading/Threading.h"
#include "tests/support/InletTestFixture.h"

namespace {

// Exercises CLogEntryQueue directly, first from one thread and then with producers and a consumer
// on separate threads. PushText and PopText carry whole strings through the ring: a text longer
// than kLogEntryInlineBytes travels in a separately allocated spill, a shorter one in the slot
// itself. Pop hands the entry to a callback, and the text is copied out there. The single-threaded
// tests use finite timeouts to probe the empty and full bounds. The threaded ones first show that
// a side is really waiting, or run heavy traffic through few slots and check each producer's
// sequence.
class LogEntryQueueTest : public inlet_test::InletTest {
 protected:
  // Pushes a text entry; long texts go through a spill as the logging thread's caller makes it.
  static bool PushText(CLogEntryQueue& queue, const std::string& text, DWORD timeoutMs,
                       std::int32_t type = 3) {
    LogEntryHeader header;
    header.type = type;
    std::unique_ptr<char[]> spill;
    // A text of exactly kLogEntryInlineBytes still fits the slot; a spill is needed from one byte
    // more.
    if (text.size() > kLogEntryInlineBytes) {
      spill = std::make_unique<char[]>(text.size());
      std::memcpy(spill.get(), text.data(), text.size());
    }
    // Push gets the spill by reference, and a refusal leaves it filled. It is then freed on return
    // from here, so a caller that tries again builds a new copy.
    return queue.Push(header, text.data(), static_cast<std::uint32_t>(text.size()), spill,
                      timeoutMs);
  }
  static bool PopText(CLogEntryQueue& queue, std::string* text, DWORD timeoutMs) {
    // The copy goes by entry.size and does not look for a terminator. When Pop times out the
    // callback does not run and the string keeps its old value.
    return queue.Pop(timeoutMs,
                     [&](const LogEventParams& entry) { text->assign(entry.Data(), entry.size); });
  }
};

TEST_F(LogEntryQueueTest, PopOnAnEmptyQueueGivesUpAfterItsTimeout) {
  CLogEntryQueue queue(4);
  std::string text = "untouched";
  const auto start = platform::Clock::MonotonicMs();
  EXPECT_FALSE(PopText(queue, &text, 3000));
  EXPECT_GE(platform::Clock::MonotonicMs() - start, 3000);
  EXPECT_EQ(text, "untouched");
  EXPECT_FALSE(PopText(queue, &text, 0));
}

TEST_F(LogEntryQueueTest, PushOnAFullQueueGivesUpQueuingNothingAndKeepsTheSpill) {
  CLogEntryQueue queue(3);
  for (const char* s : {"a", "b", "c"}) ASSERT_TRUE(PushText(queue, s, 0));
  EXPECT_FALSE(PushText(queue, "d", 0));
  const auto start = platform::Clock::MonotonicMs();
  EXPECT_FALSE(PushText(queue, "d", 1000));
  EXPECT_GE(platform::Clock::MonotonicMs() - start, 1000);

  // A refused long entry leaves its bytes with the caller.
  const std::string longText(kLogEntryInlineBytes + 1, 'x');
  auto spill = std::make_unique<char[]>(longText.size());
  LogEntryHeader header;
  // The size marks this as a long entry, whose bytes are in the spill, so the text pointer is
  // null.
  EXPECT_FALSE(queue.Push(header, nullptr, static_cast<std::uint32_t>(longText.size()), spill, 0));
  EXPECT_NE(spill, nullptr);
  EXPECT_EQ(queue.Count(), 3u);

  std::string text;
  // Exactly a, b and c in this order shows that none of the refused pushes left anything in a
  // slot.
  for (const char* s : {"a", "b", "c"}) {
    ASSERT_TRUE(PopText(queue, &text, 0));
    EXPECT_EQ(text, s);
  }
  EXPECT_EQ(queue.Count(), 0u);
  // The slots came back, lap after lap.
  for (int lap = 0; lap < 5; ++lap) {
    // Five laps send 15 entries through three slots. The refused fourth push in each lap shows
    // that the bound does not drift as the positions wrap.
    for (const char* s : {"x", "y", "z"}) ASSERT_TRUE(PushText(queue, s, 0));
    EXPECT_FALSE(PushText(queue, "over", 0));
    for (const char* s : {"x", "y", "z"}) {
      ASSERT_TRUE(PopText(queue, &text, 0));
      EXPECT_EQ(text, s);
    }
  }
}

TEST_F(LogEntryQueueTest, EntriesOfEveryLengthArriveWithTheirHeader) {
  CLogEntryQueue queue(8);
  // The sizes straddle the change from slot to spill: one byte below the inline limit, exactly at
  // it, and one above. Each entry is popped before the next is pushed, so the ring never fills.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kLogEntryInlineBytes - 1,
                           kLogEntryInlineBytes, kLogEntryInlineBytes + 1, std::size_t{1} << 20}) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(PushText(queue, text, 0, static_cast<std::int32_t>(size % 5)));
    std::string got;
    // Starts outside the range 0 to 4 that size % 5 can give, so a header that was not copied
    // would show. For the 1 MiB entry, 1048576 % 5 is 1.
    std::int32_t type = -1;
    ASSERT_TRUE(queue.Pop(0, [&](const LogEventParams& entry) {
      got.assign(entry.Data(), entry.size);
      type = entry.type;
    }));
    EXPECT_EQ(got, text) << size;
    EXPECT_EQ(type, static_cast<std::int32_t>(size % 5));
  }
}

TEST_F(LogEntryQueueTest, ConsumerReleasesAWaitingProducer) {
  CLogEntryQueue queue(2);
  ASSERT_TRUE(PushText(queue, "1", 0));
  ASSERT_TRUE(PushText(queue, "2", 0));
  platform::Thread producer([&]() -> DWORD { return PushText(queue, "3", INFINITE) ? 1 : 0; });
  // The timeout proves the producer is blocked before the pop. Without it, the pop might free a
  // slot first and the push would never have had to wait.
  EXPECT_EQ(producer.Wait(1000), platform::WaitResult::kTimeout);  // the ring is full
  std::string text;
  ASSERT_TRUE(PopText(queue, &text, INFINITE));
  EXPECT_EQ(text, "1");
  ASSERT_EQ(producer.Wait(60000), platform::WaitResult::kSignaled);
  EXPECT_EQ(producer.ExitCode(), 1u);
  for (const char* expected : {"2", "3"}) {
    ASSERT_TRUE(PopText(queue, &text, 0));
    EXPECT_EQ(text, expected);
  }
}

TEST_F(LogEntryQueueTest, ProducerWakesASleepingConsumer) {
  CLogEntryQueue queue(4);
  std::string text;
  platform::Thread consumer([&]() -> DWORD { return PopText(queue, &text, INFINITE) ? 1 : 0; });
  EXPECT_EQ(consumer.Wait(1000), platform::WaitResult::kTimeout);  // asleep on an empty ring
  ASSERT_TRUE(PushText(queue, "wake up", 0));
  // The consumer writes text from its own thread, so text may only be read here once that thread
  // has ended.
  ASSERT_EQ(consumer.Wait(60000), platform::WaitResult::kSignaled);
  EXPECT_EQ(consumer.ExitCode(), 1u);
  EXPECT_EQ(text, "wake up");
}

class FencingTest : public LogEntryQueueTest,
                    public ::testing::WithParamInterface<CLogEntryQueue::Fencing> {};

// A ring much smaller than the traffic: producers and the consumer keep filling and emptying it,
// sleeping and waking each other. Every entry arrives once, each producer's in its order, however
// the two sides pair their fences.
TEST_P(FencingTest, ManyProducersAroundASmallRingKeepEachOnesOrder) {
  // 80000 entries pass through five slots, so both sides run into a full or an empty ring again
  // and again.
  constexpr int kProducers = 4;
  constexpr int kEach = 20000;
  CLogEntryQueue queue(5, GetParam());
  std::vector<std::unique_ptr<platform::Thread>> producers;
  for (int p = 0; p < kProducers; ++p) {
    // p is captured by value because the loop goes on changing it while the thread runs. Exit code
    // 0 means success here, unlike in the two tests above, where 1 does.
    producers.push_back(std::make_unique<platform::Thread>([&queue, p]() -> DWORD {
      for (int i = 0; i < kEach; ++i) {
        // Every other one is long, so spills cross the ring too.
        std::string text = std::to_string(p) + " " + std::to_string(i);
        // The prefix is never empty, so adding kLogEntryInlineBytes dots always takes the text
        // over the limit. sscanf still reads the number, as it stops at the first dot.
        if (i % 2 == 1) text.append(kLogEntryInlineBytes, '.');
        if (!PushText(queue, text, INFINITE)) return 1;
      }
      return 0;
    }));
  }
  std::vector<int> next(kProducers, 0);
  int outOfOrder = 0;
  for (int n = 0; n < kProducers * kEach; ++n) {
    std::string text;
    ASSERT_TRUE(PopText(queue, &text, 60000)) << n;
    int p = -1, i = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d %d", &p, &i), 2);
    ASSERT_TRUE(p >= 0 && p < kProducers);
    if (i != next[p]) ++outOfOrder;
    // Resynchronises on the number received, so one gap counts once: after 0, 1, 3, 4 only the 3
    // is out of order.
    next[p] = i + 1;
    EXPECT_EQ(text.size() > kLogEntryInlineBytes, i % 2 == 1);
  }
  for (auto& producer : producers) {
    ASSERT_EQ(producer->Wait(60000), platform::WaitResult::kSignaled);
    EXPECT_EQ(producer->ExitCode(), 0u);
  }
  EXPECT_EQ(outOfOrder, 0);
  // With every number in order and kEach reached for each producer, no entry can be missing or
  // doubled.
  EXPECT_EQ(next, std::vector<int>(kProducers, kEach));
  EXPECT_EQ(queue.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fencing, FencingTest,
                         ::testing::Values(CLogEntryQueue::Fencing::kSleeperFencesForBoth,
                                           CLogEntryQueue::Fencing::kBothSides),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names.
                           return info.param == CLogEntryQueue::Fencing::kBothSides
                                      ? "BothSides"
                                      : "SleeperFencesForBoth";
                         });

}  // namespace
