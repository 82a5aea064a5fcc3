// Numbers read from host and instrument texts as the host's atof reads them.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/text/Numbers.h"

namespace {

struct NumberCase {
  const char* text;
  float value;
};

class LeadingFloatTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LeadingFloatTable, ReadsTheLeadingDecimalNumber) {
  EXPECT_EQ(platform::LeadingFloat(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingFloatTable,
    ::testing::Values(NumberCase{"12.5", 12.5f}, NumberCase{"  -3.25 bar", -3.25f},
                      NumberCase{"+7", 7.0f}, NumberCase{"1.5e1", 15.0f}, NumberCase{"2e", 2.0f},
                      NumberCase{"2e+", 2.0f}, NumberCase{".5", 0.5f}, NumberCase{"5.", 5.0f},
                      NumberCase{".", 0.0f}, NumberCase{"-", 0.0f}, NumberCase{"", 0.0f},
                      NumberCase{"abc", 0.0f}, NumberCase{"0x1A", 0.0f}, NumberCase{"inf", 0.0f},
                      NumberCase{"nan", 0.0f}, NumberCase{"1e-400", 0.0f},
                      NumberCase{"250uL/min", 250.0f}));

TEST(LeadingFloatTest, BeyondFloatRangeIsInfiniteWithItsSign) {
  EXPECT_TRUE(std::isinf(platform::LeadingFloat("1e300")));
  EXPECT_GT(platform::LeadingFloat("1e39"), 0.0f);
  EXPECT_TRUE(std::isinf(platform::LeadingFloat("-1e39")));
  EXPECT_LT(platform::LeadingFloat("-1e39"), 0.0f);
}

TEST(LeadingFloatTest, NeverReadsPastTheView) {
  const std::string text = "12345";
  EXPECT_EQ(platform::LeadingFloat(std::string_view(text).substr(0, 2)), 12.0f);
}

}  // namespace

namespace {

struct IntCase {
  const char* text;
  int value;
};

class LeadingIntTable : public ::testing::TestWithParam<IntCase> {};

TEST_P(LeadingIntTable, ReadsTheLeadingIntegerHeldInRange) {
  EXPECT_EQ(platform::LeadingInt(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, LeadingIntTable,
                         ::testing::Values(IntCase{"14", 14}, IntCase{"  -7 units", -7},
                                           IntCase{"+3", 3}, IntCase{"4.9", 4}, IntCase{"", 0},
                                           IntCase{"x1", 0}, IntCase{"2147483647", 2147483647},
                                           IntCase{"2147483648", 2147483647},
                                           IntCase{"-2147483648", -2147483647 - 1},
                                           IntCase{"-99999999999999999999999", -2147483647 - 1},
                                           IntCase{"99999999999999999999999", 2147483647}));

}  // namespace
