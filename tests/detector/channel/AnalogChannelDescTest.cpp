#include "core/AnalogChannelDesc.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct TextFormCase {
  const char* name;
  std::string text;
  float number;
  int first;
  int second;
  BYTE switchValue;
  std::string expected;
  friend void PrintTo(const TextFormCase& c, std::ostream* os) { *os << c.name; }
};

class TextFormTest : public ::testing::TestWithParam<TextFormCase> {};

// The number is written with six decimals and the text comes last, so 1.5, 2, 3, 1 and "UV" give
// "$CC$,1.500000,2,3,1,UV". Commas inside the text therefore do not shift the fields before it.
TEST_P(TextFormTest, JoinsTheValuesBehindTheTag) {
  const TextFormCase& c = GetParam();
  CAnalogChannelDesc channel(10.0f, 0.0f, 1000000.0f, "");
  channel.SetTextFormValues(c.text, c.number, c.first, c.second, c.switchValue);
  std::string out = "stale";
  EXPECT_EQ(channel.TextForm(out), 1);
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TextFormTest,
    ::testing::Values(
        TextFormCase{"SwitchOn", "UV", 1.5f, 2, 3, 1, "$CC$,1.500000,2,3,1,UV"},
        // Only exactly 1 counts as on.
        TextFormCase{"SwitchTwoIsOff", "UV", 1.5f, 2, 3, 2, "$CC$,1.500000,2,3,0,UV"},
        TextFormCase{"SwitchOff", "UV", 1.5f, 2, 3, 0, "$CC$,1.500000,2,3,0,UV"},
        TextFormCase{"SwitchAllBits", "UV", 1.5f, 2, 3, 255, "$CC$,1.500000,2,3,0,UV"},
        TextFormCase{"NegativeValues", "Pressure", -0.25f, -1, -2147483647 - 1, 1,
                     "$CC$,-0.250000,-1,-2147483648,1,Pressure"},
        TextFormCase{"EmptyText", "", 0.0f, 0, 0, 1, "$CC$,0.000000,0,0,1,"},
        // The text goes in as it is, commas and percent signs included.
        TextFormCase{"TextWithSeparators", "A,B %d", 100.0f, 0, 1, 0,
                     "$CC$,100.000000,0,1,0,A,B %d"},
        TextFormCase{"LargeNumber", "X", 1e10f, 0, 0, 0, "$CC$,10000000000.000000,0,0,0,X"}),
    [](const auto& info) { return info.param.name; });

// Until SetTextFormValues has been called the result is 0 and the output is emptied; the "Flow"
// given to the constructor does not count as a text form.
TEST(AnalogChannelDescTest, FreshDescriptionHasNoTextForm) {
  const CAnalogChannelDesc channel(2.0f, 0.0f, 1000000.0f, "Flow");
  std::string out = "stale";
  EXPECT_EQ(channel.TextForm(out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(channel.SamplingRate(), 2.0f);
  EXPECT_EQ(channel.LastTime(), 0.0f);
}

TEST(AnalogChannelDescTest, SettingTheValuesAgainReplacesThem) {
  CAnalogChannelDesc channel(1.0f, 0.0f, 1000000.0f, "");
  channel.SetTextFormValues("first", 1.0f, 1, 1, 1);
  channel.SetTextFormValues("second", 2.0f, 4, 5, 0);
  std::string out;
  EXPECT_EQ(channel.TextForm(out), 1);
  EXPECT_EQ(out, "$CC$,2.000000,4,5,0,second");
}

class CopyTest : public ::testing::Test {
 protected:
  CopyTest() : source_(5.0f, 0.0f, 1000000.0f, "Pressure") {
    source_.SetTextFormValues("Pressure", 3.25f, 7, 8, 1);
    source_.SetLastTime(12.5f);
  }

  static std::string TextOf(const CAnalogChannelDesc& channel) {
    std::string out;
    channel.TextForm(out);
    return out;
  }

  CAnalogChannelDesc source_;
};

TEST_F(CopyTest, ACopyTakesEverythingButStartsAtTimeZero) {
  const CAnalogChannelDesc copy(source_);
  EXPECT_EQ(copy.SamplingRate(), 5.0f);
  EXPECT_EQ(TextOf(copy), "$CC$,3.250000,7,8,1,Pressure");
  EXPECT_EQ(copy.LastTime(), 0.0f);
  EXPECT_EQ(source_.LastTime(), 12.5f);
}

// The rate goes from 1 to the source's 5, but the time stays 3, where copy construction would give
// 0.
TEST_F(CopyTest, AssignmentKeepsTheTargetsLastTime) {
  CAnalogChannelDesc target(1.0f, 0.0f, 0.0f, "");
  target.SetLastTime(3.0f);
  target = source_;
  EXPECT_EQ(target.SamplingRate(), 5.0f);
  EXPECT_EQ(TextOf(target), "$CC$,3.250000,7,8,1,Pressure");
  EXPECT_EQ(target.LastTime(), 3.0f);
}

// Having no text form is copied like a value: the source's old line must not survive.
TEST_F(CopyTest, AssigningADescriptionWithoutTextFormClearsTheTargets) {
  const CAnalogChannelDesc plain(1.0f, 0.0f, 0.0f, "");
  source_ = plain;
  std::string out = "stale";
  EXPECT_EQ(source_.TextForm(out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(source_.LastTime(), 12.5f);
}

TEST_F(CopyTest, SelfAssignmentChangesNothing) {
  // Going through a reference avoids the warning some compilers give for a plain self-assignment.
  CAnalogChannelDesc& self = source_;
  source_ = self;
  EXPECT_EQ(TextOf(source_), "$CC$,3.250000,7,8,1,Pressure");
  EXPECT_EQ(source_.LastTime(), 12.5f);
}

}  // namespace
