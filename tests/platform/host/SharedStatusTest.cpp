/*
 * Checks a process-wide store of status values kept under numbers, where a number holds an int, a
 * float or a text. The fixture's ScopedSharedStatus empties the store before and after a test, so
 * values do not leak from one test to the next. A getter returns false and leaves its output alone
 * when the number holds nothing of the kind asked for.
 */
#include "platform/host/SharedStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

class SharedStatusTest : public ::testing::Test {
 protected:
  platform::ScopedSharedStatus status_;
};

TEST_F(SharedStatusTest, ValuesNeverSetAreNotFoundAndLeaveTheOutput) {
  // The outputs start with recognisable values, so a getter that reset them to zero or empty on
  // failure would be caught.
  int number = 7;
  float reading = 7.5f;
  std::string text = "unchanged";
  EXPECT_FALSE(platform::QLStatusGetInt(74, &number));
  EXPECT_FALSE(platform::QLStatusGetFloat(15, &reading));
  EXPECT_FALSE(platform::QLStatusGetString(57, &text));
  EXPECT_EQ(number, 7);
  EXPECT_EQ(reading, 7.5f);
  EXPECT_EQ(text, "unchanged");
}

TEST_F(SharedStatusTest, EachNumberHoldsTheLastValueSet) {
  ASSERT_TRUE(platform::QLStatusSetInt(74, 1));
  ASSERT_TRUE(platform::QLStatusSetInt(74, -3));
  ASSERT_TRUE(platform::QLStatusSetFloat(15, 0.25f));
  ASSERT_TRUE(platform::QLStatusSetString(57, "C:\\Projects\\Alpha.pro"));
  int number = 0;
  float reading = 0;
  std::string text;
  EXPECT_TRUE(platform::QLStatusGetInt(74, &number));
  EXPECT_TRUE(platform::QLStatusGetFloat(15, &reading));
  EXPECT_TRUE(platform::QLStatusGetString(57, &text));
  EXPECT_EQ(number, -3);
  EXPECT_EQ(reading, 0.25f);
  EXPECT_EQ(text, "C:\\Projects\\Alpha.pro");
  EXPECT_FALSE(platform::QLStatusGetInt(75, &number));
}

TEST_F(SharedStatusTest, ANumberHoldsOneKindAtATime) {
  platform::QLStatusSetInt(16, 5);
  // Setting a float replaces the int under 16 instead of being stored beside it, so the int getter
  // then finds nothing.
  platform::QLStatusSetFloat(16, 2.5f);
  int number = 0;
  std::string text = "unchanged";
  float reading = 0;
  EXPECT_FALSE(platform::QLStatusGetInt(16, &number));
  EXPECT_FALSE(platform::QLStatusGetString(16, &text));
  EXPECT_TRUE(platform::QLStatusGetFloat(16, &reading));
  EXPECT_EQ(reading, 2.5f);
  EXPECT_EQ(text, "unchanged");
}

TEST_F(SharedStatusTest, TextsAreCutTo255Characters) {
  // The lengths surround the limit: 254 and 255 come back whole, 256 and 1000 come back as 255.
  // Length 0 shows that an empty text still counts as set.
  for (std::size_t length : {0u, 254u, 255u, 256u, 1000u}) {
    const std::string stored(length, 'p');
    platform::QLStatusSetString(37, stored);
    std::string text;
    ASSERT_TRUE(platform::QLStatusGetString(37, &text)) << length;
    EXPECT_EQ(text, stored.substr(0, 255)) << length;
  }
}

TEST_F(SharedStatusTest, NullOutputIsRefused) {
  // Values are stored first, so that the refusals below come from the null pointer and not from a
  // missing value.
  platform::QLStatusSetInt(1, 1);
  platform::QLStatusSetFloat(2, 1);
  platform::QLStatusSetString(3, "x");
  EXPECT_FALSE(platform::QLStatusGetInt(1, nullptr));
  EXPECT_FALSE(platform::QLStatusGetFloat(2, nullptr));
  EXPECT_FALSE(platform::QLStatusGetString(3, nullptr));
}

// Does without the fixture, because a value must already be in the store when the scope starts. 74
// is set before the scope and 75 inside it, so each end of the scope is checked by its own number.
TEST(SharedStatusScopeTest, ClearsWhenItStartsAndWhenItEnds) {
  platform::QLStatusSetInt(74, 1);
  int number = 0;
  {
    platform::ScopedSharedStatus scope;
    EXPECT_FALSE(platform::QLStatusGetInt(74, &number));
    platform::QLStatusSetInt(75, 1);
  }
  EXPECT_FALSE(platform::QLStatusGetInt(75, &number));
  platform::QLStatusSetInt(75, 1);
  platform::QLStatusClear();
  EXPECT_FALSE(platform::QLStatusGetInt(75, &number));
}

TEST_F(SharedStatusTest, WritersAndReadersOnManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        // Number t belongs to one thread, so the value just written must come back. Number 100 is
        // written by all the threads, so only properties that hold for each written text can be
        // checked: at most 255 characters, though i % 300 goes up to 299, and nothing but 'a'.
        platform::QLStatusSetInt(t, i);
        platform::QLStatusSetString(100, std::string(static_cast<std::size_t>(i % 300), 'a'));
        int number = -1;
        std::string text;
        EXPECT_TRUE(platform::QLStatusGetInt(t, &number));
        EXPECT_EQ(number, i);
        EXPECT_TRUE(platform::QLStatusGetString(100, &text));
        EXPECT_LE(text.size(), 255u);
        EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
