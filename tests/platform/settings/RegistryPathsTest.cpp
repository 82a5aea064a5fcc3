/*
 * Checks the two path readers by storing values through the registry helpers and reading them back
 * by one backslash-separated path whose last component is the value name. ReadRegistryPath takes a
 * path below the vendor key in HKEY_LOCAL_MACHINE and yields a DWORD, while ReadRegistryFullPath
 * takes a path below a root that the caller passes and yields text. Both return a bool and leave
 * the output alone on failure, which the tests detect by presetting it with a marker.
 */
#include "platform/host/RegistryPaths.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/registry/Registry.h"
#include "tests/support/InletTestFixture.h"

namespace {

using platform::host::ReadRegistryFullPath;
using platform::host::ReadRegistryPath;

// Written in full below HKEY_LOCAL_MACHINE, while kShowAllPath leaves out SOFTWARE\Brisolant: a
// read through that path succeeds only if ReadRegistryPath adds the prefix itself.
constexpr char kSettingsKey[] = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings";
constexpr char kShowAllPath[] = "Inlets\\InletKernel\\Settings\\ShowAllGIDetectorErrors";
// Spelled "Software" where kSettingsKey has "SOFTWARE", so the reads through this path also depend
// on key names matching in either case.
constexpr char kInterpolatePath[] =
    "Software\\Brisolant\\Inlets\\InletKernel\\Settings\\InterpolateResPlugIn";
// No row expects this number, so finding it after a call means that the output was not written.
constexpr DWORD kUntouched = 0xC0FFEEu;

// text may be null only when number is set, because the other branch hands it to
// RegistrySetString.
struct NumberCase {
  const char* name;
  std::optional<DWORD> number;  // stored as REG_DWORD when set, else `text` as REG_SZ
  const char* text;
  std::optional<DWORD> expected;  // nothing: the read fails
  // GoogleTest finds this by argument-dependent lookup and prints the row's name in failure
  // messages instead of the raw bytes of the struct.
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
};

// InletTest is already a fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second ::testing::Test base.
class ReadRegistryPathTest : public inlet_test::InletTest,
                             public ::testing::WithParamInterface<NumberCase> {};

TEST_P(ReadRegistryPathTest, ReadsNumbersAndDecimalText) {
  const NumberCase& c = GetParam();
  if (c.number) {
    ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kSettingsKey,
                                           "ShowAllGIDetectorErrors", *c.number));
  } else {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSettingsKey,
                                            "ShowAllGIDetectorErrors", c.text));
  }
  DWORD value = kUntouched;
  EXPECT_EQ(ReadRegistryPath(kShowAllPath, &value), c.expected.has_value());
  // Covers both outcomes at once: a row that expects 0 must overwrite the marker, and a row that
  // fails must leave it in place.
  EXPECT_EQ(value, c.expected.value_or(kUntouched));
}

// Decimal text is accepted from -2147483648 to 4294967295, the signed and unsigned 32-bit ranges
// joined. Negative numbers wrap, so "-1" gives 0xFFFFFFFF and "-2147483648" gives 0x80000000; one
// step beyond either end fails. Blanks around the number are skipped, but any other trailing
// character, as in "1x", makes the whole read fail.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadRegistryPathTest,
    ::testing::Values(NumberCase{"DwordOne", 1u, nullptr, 1u},
                      NumberCase{"DwordZero", 0u, nullptr, 0u},
                      NumberCase{"DwordLargest", 0xFFFFFFFFu, nullptr, 0xFFFFFFFFu},
                      NumberCase{"Text", std::nullopt, "1", 1u},
                      NumberCase{"TextWithBlanks", std::nullopt, " 42\t", 42u},
                      NumberCase{"TextWithPlus", std::nullopt, "+3", 3u},
                      NumberCase{"TextNegative", std::nullopt, "-1", 0xFFFFFFFFu},
                      NumberCase{"TextLowest", std::nullopt, "-2147483648", 0x80000000u},
                      NumberCase{"TextLargest", std::nullopt, "4294967295", 0xFFFFFFFFu},
                      NumberCase{"TextTooLarge", std::nullopt, "4294967296", std::nullopt},
                      NumberCase{"TextTooLow", std::nullopt, "-2147483649", std::nullopt},
                      NumberCase{"TextWord", std::nullopt, "yes", std::nullopt},
                      NumberCase{"TextTrailing", std::nullopt, "1x", std::nullopt},
                      NumberCase{"TextEmpty", std::nullopt, "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class RegistryPathsTest : public inlet_test::InletTest {};

TEST_F(RegistryPathsTest, ReadRegistryPathFailsForMissingOrMalformedPaths) {
  // Valid values are stored first, so that the failures below come from the paths and not from an
  // empty registry.
  ASSERT_TRUE(
      platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kSettingsKey, "ShowAllGIDetectorErrors", 1));
  ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brisolant", "Top", 5));
  // The first path lacks the value and the second the key; the other three end in an empty
  // component and so name no value.
  for (const char* path : {"Inlets\\InletKernel\\Settings\\Missing",
                           "Inlets\\InletKernel\\Missing\\ShowAllGIDetectorErrors",
                           "Inlets\\InletKernel\\Settings\\", "", "\\"}) {
    DWORD value = kUntouched;
    EXPECT_FALSE(ReadRegistryPath(path, &value)) << path;
    EXPECT_EQ(value, kUntouched) << path;
  }
  // The value exists here, so the null output alone makes the read fail.
  EXPECT_FALSE(ReadRegistryPath(kShowAllPath, nullptr));

  // Names match without regard to case; a bare name is a value of the vendor key itself.
  DWORD value = 0;
  EXPECT_TRUE(ReadRegistryPath("inlets\\INLETKERNEL\\settings\\showallgidetectorerrors", &value));
  EXPECT_EQ(value, 1u);
  EXPECT_TRUE(ReadRegistryPath("Top", &value));
  EXPECT_EQ(value, 5u);
}

TEST_F(RegistryPathsTest, ReadRegistryFullPathReadsTextAndNumbersBelowTheRoot) {
  std::string value = "untouched";
  // Nothing is stored yet. This relies on the fixture not carrying over the value that another
  // test writes under the same name.
  EXPECT_FALSE(ReadRegistryFullPath(kInterpolatePath, &value, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(value, "untouched");

  ASSERT_TRUE(
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSettingsKey, "InterpolateResPlugIn", "0.5"));
  EXPECT_TRUE(ReadRegistryFullPath(kInterpolatePath, &value, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(value, "0.5");

  // The number replaces the text under the same name, and the reader turns it into decimal digits.
  ASSERT_TRUE(
      platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kSettingsKey, "InterpolateResPlugIn", 3));
  EXPECT_TRUE(ReadRegistryFullPath(kInterpolatePath, &value, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(value, "3");

  // An empty text is a value that is set.
  ASSERT_TRUE(
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSettingsKey, "InterpolateResPlugIn", ""));
  EXPECT_TRUE(ReadRegistryFullPath(kInterpolatePath, &value, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(value, "");
}

TEST_F(RegistryPathsTest, ReadRegistryFullPathLooksOnlyBelowItsRoot) {
  // Stored in one root only, so the read under HKEY_CURRENT_USER could succeed only by falling
  // back to the other root.
  ASSERT_TRUE(
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, kSettingsKey, "InterpolateResPlugIn", "0"));
  std::string value = "untouched";
  EXPECT_FALSE(ReadRegistryFullPath(kInterpolatePath, &value, HKEY_CURRENT_USER));
  // The trailing backslash leaves an empty value name; it is not trimmed to reach the existing
  // value.
  EXPECT_FALSE(
      ReadRegistryFullPath(std::string(kInterpolatePath) + "\\", &value, HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(ReadRegistryFullPath(kInterpolatePath, nullptr, HKEY_LOCAL_MACHINE));
  EXPECT_EQ(value, "untouched");

  // Shows that HKEY_CURRENT_USER does work as a root, so the failure above came from the absent
  // value.
  ASSERT_TRUE(platform::RegistrySetString(HKEY_CURRENT_USER, "Software\\Mine", "Name", "user"));
  EXPECT_TRUE(ReadRegistryFullPath("Software\\Mine\\Name", &value, HKEY_CURRENT_USER));
  EXPECT_EQ(value, "user");
}

}  // namespace
