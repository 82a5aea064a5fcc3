// The autosampler's settings: its defaults read as a number and a text, its invalid-plate list
// written back.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/host/RegistryPaths.h"
#include "platform/registry/Registry.h"
#include "tests/support/InletTestFixture.h"

namespace {

using platform::host::ReadRegistryPathDouble;
using platform::host::ReadRegistryPathString;
using platform::host::WriteRegistryPath;

// The same places are spelled in two ways. The keys are full registry keys for direct access,
// while the paths leave out SOFTWARE\Brisolant and end in the value's name, as the functions under
// test expect. The two spellings must be changed together, or a test would set one place and read
// another.
constexpr char kControlKey[] = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\CorvanGenericControl";
constexpr char kVolumePath[] = "Inlets\\InletKernel\\CorvanGenericControl\\InjectVolume";
constexpr char kVialPath[] = "Inlets\\InletKernel\\CorvanGenericControl\\VialRef";
constexpr char kInvalidPlatesPath[] = "Inlets\\InletKernel\\Zephane\\AutoSampler\\InvalidPlates";
constexpr char kAutoSamplerKey[] = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Zephane\\AutoSampler";
// No case expects this number, so finding it afterwards proves that nothing was written.
constexpr double kUntouched = -123.0;

struct DoubleCase {
  const char* name;
  std::optional<DWORD> number;  // stored as REG_DWORD when set, else `text` as REG_SZ
  const char* text;
  std::optional<double> expected;  // nothing: the read fails
  friend void PrintTo(const DoubleCase& c, std::ostream* os) { *os << c.name; }
};

class ReadRegistryPathDoubleTest : public inlet_test::InletTest,
                                   public ::testing::WithParamInterface<DoubleCase> {};

// Stores the case's value directly through the registry and then reads it by path, so the reader
// is tested apart from the writer.
TEST_P(ReadRegistryPathDoubleTest, ReadsNumbersAndDecimalText) {
  const DoubleCase& c = GetParam();
  if (c.number) {
    ASSERT_TRUE(
        platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kControlKey, "InjectVolume", *c.number));
  } else {
    ASSERT_TRUE(
        platform::RegistrySetString(HKEY_LOCAL_MACHINE, kControlKey, "InjectVolume", c.text));
  }
  double value = kUntouched;
  EXPECT_EQ(ReadRegistryPathDouble(kVolumePath, &value), c.expected.has_value());
  // When a failure is expected, this also checks that the output still holds the marker.
  EXPECT_EQ(value, c.expected.value_or(kUntouched));
}

// The whole text has to be one finite number, apart from blanks around it. "0,5" and "5ul"
// therefore fail instead of giving 0 and 5, and "inf", "nan" and the overflowing "1e999" fail as
// well. Cases with a number may leave the text null because it is never used then.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadRegistryPathDoubleTest,
    ::testing::Values(DoubleCase{"DwordFive", 5u, nullptr, 5.0},
                      DoubleCase{"DwordZero", 0u, nullptr, 0.0},
                      DoubleCase{"TextFraction", std::nullopt, "0.25", 0.25},
                      DoubleCase{"TextWithBlanks", std::nullopt, " \t2.5 ", 2.5},
                      DoubleCase{"TextPlus", std::nullopt, "+1.5", 1.5},
                      DoubleCase{"TextNegative", std::nullopt, "-0.5", -0.5},
                      DoubleCase{"TextExponent", std::nullopt, "1e-1", 0.1},
                      DoubleCase{"TextInteger", std::nullopt, "10", 10.0},
                      DoubleCase{"TextComma", std::nullopt, "0,5", std::nullopt},
                      DoubleCase{"TextTrailing", std::nullopt, "5ul", std::nullopt},
                      DoubleCase{"TextWord", std::nullopt, "much", std::nullopt},
                      DoubleCase{"TextInfinite", std::nullopt, "inf", std::nullopt},
                      DoubleCase{"TextNotANumber", std::nullopt, "nan", std::nullopt},
                      DoubleCase{"TextOutOfRange", std::nullopt, "1e999", std::nullopt},
                      DoubleCase{"TextEmpty", std::nullopt, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class AutosamplerSettingsTest : public inlet_test::InletTest {};

TEST_F(AutosamplerSettingsTest, MissingValuesAndBadPathsLeaveTheOutputsAlone) {
  // In order: an existing form of path whose value is not set, a path with no value name after the
  // last separator, a key that does not exist, and no path at all.
  for (const char* path : {kVolumePath, "Inlets\\InletKernel\\CorvanGenericControl\\",
                           "Inlets\\Missing\\InjectVolume", ""}) {
    SCOPED_TRACE(path);
    double number = kUntouched;
    EXPECT_FALSE(ReadRegistryPathDouble(path, &number));
    EXPECT_EQ(number, kUntouched);
    std::string text = "untouched";
    EXPECT_FALSE(ReadRegistryPathString(path, &text));
    EXPECT_EQ(text, "untouched");
  }
  // With the value now present, the null output is the only reason left for the calls below to
  // fail.
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, kControlKey, "InjectVolume", "1"));
  EXPECT_FALSE(ReadRegistryPathDouble(kVolumePath, nullptr));
  EXPECT_FALSE(ReadRegistryPathString(kVolumePath, nullptr));
}

TEST_F(AutosamplerSettingsTest, StringReadsTextAndNumbersBelowTheVendorKey) {
  std::string vial;
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, kControlKey, "VialRef", "2.B.7"));
  EXPECT_TRUE(ReadRegistryPathString(kVialPath, &vial));
  EXPECT_EQ(vial, "2.B.7");
  // Text is given as stored, blanks included; an empty one is a value that is set.
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, kControlKey, "VialRef", " 1:3 "));
  EXPECT_TRUE(ReadRegistryPathString(kVialPath, &vial));
  EXPECT_EQ(vial, " 1:3 ");
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, kControlKey, "VialRef", ""));
  EXPECT_TRUE(ReadRegistryPathString(kVialPath, &vial));
  EXPECT_EQ(vial, "");
  // Replaces the text with a number under the same name; the string reader then gives it in
  // decimal form.
  ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kControlKey, "VialRef", 12));
  EXPECT_TRUE(ReadRegistryPathString(kVialPath, &vial));
  EXPECT_EQ(vial, "12");
  // Only below HKEY_LOCAL_MACHINE\SOFTWARE\Brisolant.
  ASSERT_TRUE(platform::RegistrySetString(HKEY_CURRENT_USER, kControlKey, "Other", "x"));
  // The value exists under the same key of the other root, so only a reader that also looked there
  // would find it.
  EXPECT_FALSE(ReadRegistryPathString("Inlets\\InletKernel\\CorvanGenericControl\\Other", &vial));
  EXPECT_EQ(vial, "12");
}

TEST_F(AutosamplerSettingsTest, WriteCreatesTheKeysAndOverwrites) {
  // The test has not created this key itself, so success means that the missing levels were made
  // on the way.
  ASSERT_TRUE(WriteRegistryPath(kInvalidPlatesPath, "0,0;0,2;", HKEY_LOCAL_MACHINE));
  std::string stored;
  ASSERT_TRUE(
      platform::RegistryGetString(HKEY_LOCAL_MACHINE, kAutoSamplerKey, "InvalidPlates", &stored));
  EXPECT_EQ(stored, "0,0;0,2;");
  // An empty text clears the list but keeps the value.
  ASSERT_TRUE(WriteRegistryPath(kInvalidPlatesPath, "", HKEY_LOCAL_MACHINE));
  ASSERT_TRUE(
      platform::RegistryGetString(HKEY_LOCAL_MACHINE, kAutoSamplerKey, "InvalidPlates", &stored));
  EXPECT_EQ(stored, "");
  // What is written reads back through the readers.
  ASSERT_TRUE(WriteRegistryPath(kVolumePath, "0.5", HKEY_LOCAL_MACHINE));
  // Starts at a value other than the one written, so the check can't pass without a real read.
  double volume = 0;
  EXPECT_TRUE(ReadRegistryPathDouble(kVolumePath, &volume));
  EXPECT_EQ(volume, 0.5);
  // Below the root given, and a bare name is a value of the vendor key itself.
  ASSERT_TRUE(WriteRegistryPath("Top", "user", HKEY_CURRENT_USER));
  ASSERT_TRUE(
      platform::RegistryGetString(HKEY_CURRENT_USER, "SOFTWARE\\Brisolant", "Top", &stored));
  EXPECT_EQ(stored, "user");
  // Finding the value here would mean that the root argument was ignored or that both roots were
  // written.
  EXPECT_FALSE(
      platform::RegistryGetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brisolant", "Top", &stored));
}

TEST_F(AutosamplerSettingsTest, WriteRefusesPathsNamingNoValueAndCutTexts) {
  // None of these leaves a name after the last separator, so there is no value to write to.
  for (const char* path : {"", "\\", "Inlets\\InletKernel\\"}) {
    EXPECT_FALSE(WriteRegistryPath(path, "x", HKEY_LOCAL_MACHINE)) << path;
  }
  // The length of 6 keeps the NUL and the semicolon after it within the string; without it the
  // literal would end at "0,0;" and be a valid text.
  EXPECT_FALSE(
      WriteRegistryPath(kInvalidPlatesPath, std::string("0,0;\0;", 6), HKEY_LOCAL_MACHINE));
  std::string stored;
  // The text must be refused as a whole: even the part before the NUL may not have been stored.
  EXPECT_FALSE(
      platform::RegistryGetString(HKEY_LOCAL_MACHINE, kAutoSamplerKey, "InvalidPlates", &stored));
}

TEST_F(AutosamplerSettingsTest, WriteReportsARegistryThatRefusesChanges) {
  // Set just before the write, whose path and text are otherwise acceptable, so the false result
  // can only come from the registry's refusal being passed on.
  registry_.hive().SetReadOnly(true);
  EXPECT_FALSE(WriteRegistryPath(kInvalidPlatesPath, "0,0;", HKEY_LOCAL_MACHINE));
}

}  // namespace
