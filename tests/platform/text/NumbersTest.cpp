// Numbers read from host and instrument texts as the host's atof reads them.

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "platform/text/Numbers.h"

namespace {

struct NumberCase {
  const char* name;
  const char* text;
  float value;
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
};

class LeadingFloatTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LeadingFloatTable, ReadsTheLeadingDecimalNumber) {
  // The comparison is exact. That works because the expected values, such as 12.5 and -3.25, have
  // exact binary forms; a new row with 0.1 would depend on rounding.
  EXPECT_EQ(platform::LeadingFloat(GetParam().text), GetParam().value) << GetParam().text;
}

// Reading ends at the first character that cannot continue the number, so units may follow
// directly. An exponent counts only if it has digits: "2e+" gives 2. Text without a leading number
// gives 0, which a caller cannot tell from a real zero, and "0x1A" gives the 0 before the x.
INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingFloatTable,
    ::testing::Values(
        NumberCase{"Decimal", "12.5", 12.5f},
        NumberCase{"BlanksSignAndUnits", "  -3.25 bar", -3.25f}, NumberCase{"PlusSign", "+7", 7.0f},
        NumberCase{"Exponent", "1.5e1", 15.0f}, NumberCase{"ExponentWithoutDigits", "2e", 2.0f},
        NumberCase{"ExponentSignWithoutDigits", "2e+", 2.0f},
        NumberCase{"NoIntegerPart", ".5", 0.5f}, NumberCase{"NoFraction", "5.", 5.0f},
        NumberCase{"DotOnly", ".", 0.0f}, NumberCase{"SignOnly", "-", 0.0f},
        NumberCase{"Empty", "", 0.0f}, NumberCase{"Letters", "abc", 0.0f},
        NumberCase{"HexNotRead", "0x1A", 0.0f}, NumberCase{"InfinityWordNotRead", "inf", 0.0f},
        NumberCase{"NanWordNotRead", "nan", 0.0f}, NumberCase{"UnderflowIsZero", "1e-400", 0.0f},
        NumberCase{"UnitsRightAfterTheNumber", "250uL/min", 250.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LeadingFloatTest, BeyondFloatRangeIsInfiniteWithItsSign) {
  EXPECT_TRUE(std::isinf(platform::LeadingFloat("1e300")));
  // isinf accepts both signs, so the sign needs its own check. 1e39 lies just beyond the largest
  // float, about 3.4e38, though a double could hold it.
  EXPECT_GT(platform::LeadingFloat("1e39"), 0.0f);
  EXPECT_TRUE(std::isinf(platform::LeadingFloat("-1e39")));
  EXPECT_LT(platform::LeadingFloat("-1e39"), 0.0f);
}

TEST(LeadingFloatTest, NeverReadsPastTheView) {
  const std::string text = "12345";
  // More digits follow the view in memory; a reader that ran on to the terminator would return
  // 12345.
  EXPECT_EQ(platform::LeadingFloat(std::string_view(text).substr(0, 2)), 12.0f);
}

}  // namespace

namespace {

struct IntCase {
  const char* name;
  const char* text;
  int value;
  friend void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }
};

class LeadingIntTable : public ::testing::TestWithParam<IntCase> {};

TEST_P(LeadingIntTable, ReadsTheLeadingIntegerHeldInRange) {
  EXPECT_EQ(platform::LeadingInt(GetParam().text), GetParam().value) << GetParam().text;
}

// Reading stops at the first character that is not a digit, so "4.9" gives 4 without rounding. The
// long rows of nines exceed 64 bits too, so collecting the digits in a wider integer and clamping
// at the end would not be enough. The smallest int is written as a subtraction because the literal
// 2147483648 does not fit in an int.
INSTANTIATE_TEST_SUITE_P(
    Texts, LeadingIntTable,
    ::testing::Values(IntCase{"Decimal", "14", 14}, IntCase{"BlanksSignAndUnits", "  -7 units", -7},
                      IntCase{"PlusSign", "+3", 3}, IntCase{"FractionIgnored", "4.9", 4},
                      IntCase{"Empty", "", 0}, IntCase{"LetterFirst", "x1", 0},
                      IntCase{"Largest", "2147483647", 2147483647},
                      IntCase{"AboveLargestIsClamped", "2147483648", 2147483647},
                      IntCase{"Smallest", "-2147483648", -2147483647 - 1},
                      IntCase{"FarBelowIsClamped", "-99999999999999999999999", -2147483647 - 1},
                      IntCase{"FarAboveIsClamped", "99999999999999999999999", 2147483647}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
