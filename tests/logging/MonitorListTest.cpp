// The bounded queue and the synchronisation classes it is built from.

#include <gtest/gtest.h>

#include <string>

#include "logging/MonitorList.h"
#include "logging/Multithreaded.h"
#include "platform/clock/Clock.h"
#include "platform/threading/Threading.h"

namespace {

TEST(MonitorListTest, PopOnAnEmptyQueueGivesUpAfterItsTimeout) {
  CMonitorList<int, 4, 1> list;
  int entry = -1;
  const auto start = platform::Clock::MonotonicMs();
  EXPECT_FALSE(list.Pop(entry, 3000));
  EXPECT_GE(platform::Clock::MonotonicMs() - start, 3000);
  // A Pop that times out leaves the caller's variable untouched, so the -1 set above must still be
  // there.
  EXPECT_EQ(entry, -1);
  EXPECT_FALSE(list.Pop(entry, 0));
}

TEST(MonitorListTest, PushOnAFullQueueGivesUpAndQueuesNothing) {
  CMonitorList<std::string, 3, 1> list;
  for (const char* s : {"a", "b", "c"}) ASSERT_TRUE(list.Push(s, 0));
  // The three places are taken and nobody pops, so this Push runs into its timeout. The drain
  // below then yields a, b and c and nothing else.
  EXPECT_FALSE(list.Push("d", 1000));
  EXPECT_EQ(list.Count(), 3);
  std::string entry;
  for (const char* s : {"a", "b", "c"}) {
    ASSERT_TRUE(list.Pop(entry, 0));
    EXPECT_EQ(entry, s);
  }
  EXPECT_EQ(list.Count(), 0);
  // The places came back.
  for (const char* s : {"x", "y", "z"}) EXPECT_TRUE(list.Push(s, 0));
}

TEST(MonitorListTest, ConsumerReleasesAWaitingProducer) {
  CMonitorList<int, 2, 1> list;
  ASSERT_TRUE(list.Push(1, 0));
  ASSERT_TRUE(list.Push(2, 0));
  // The queue is full at two entries, so this Push can succeed only after the Pop below has freed
  // a place. A thread that starts late finds the place already free, with the same result.
  platform::Thread producer([&]() -> DWORD { return list.Push(3, INFINITE) ? 1 : 0; });
  int entry = 0;
  ASSERT_TRUE(list.Pop(entry, INFINITE));
  EXPECT_EQ(entry, 1);
  ASSERT_EQ(producer.Wait(60000), platform::WaitResult::kSignaled);
  EXPECT_EQ(producer.ExitCode(), 1u);
  for (int expected : {2, 3}) {
    ASSERT_TRUE(list.Pop(entry, 0));
    EXPECT_EQ(entry, expected);
  }
}

TEST(MultithreadedTest, SemaphoreWrapperKeepsItsMaximum) {
  // The count starts at 1 and may reach 2. The refused second Release leaves it at 2, which is why
  // two of the three waits below succeed.
  CSemaphoreWrapper<1, 2> semaphore;
  EXPECT_TRUE(semaphore.Release());   // 2
  EXPECT_FALSE(semaphore.Release());  // would be 3
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_TRUE(semaphore.Wait(0));
  EXPECT_FALSE(semaphore.Wait(0));
  EXPECT_NE(semaphore.Handle(), nullptr);
}

TEST(MultithreadedTest, BaseHasNoHandleAndNothingToWaitFor) {
  CMultithreaded base;
  EXPECT_EQ(base.Handle(), nullptr);
  EXPECT_TRUE(base.Release());
  EXPECT_FALSE(base.Wait(0));
}

TEST(MultithreadedTest, CriticalSectionWrapperRecordsItsOwner) {
  CCriticalSectionWrapper section;
  EXPECT_FALSE(section.IsLocked());
  EXPECT_TRUE(section.Wait(0));
  EXPECT_TRUE(section.IsLocked());
  EXPECT_EQ(section.Owner(), platform::CurrentThreadId());
  platform::Thread other([&]() -> DWORD {
    section.Wait(0);  // the timeout is ignored: this waits until the owner leaves
    // The owner is read before Release, while no other thread can take the section.
    const bool mine = section.Owner() == platform::CurrentThreadId();
    section.Release();
    return mine ? 1 : 0;
  });
  // The thread cannot finish while this one owns the section, so the wait has to time out.
  EXPECT_EQ(other.Wait(1000), platform::WaitResult::kTimeout);
  section.Release();
  ASSERT_EQ(other.Wait(60000), platform::WaitResult::kSignaled);
  EXPECT_EQ(other.ExitCode(), 1u);
  EXPECT_FALSE(section.IsLocked());
}

}  // namespace
