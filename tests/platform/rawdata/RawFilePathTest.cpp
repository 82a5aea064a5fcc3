/*
 * Checks how a raw file name given in Windows style becomes a path below a data root, and where
 * that root comes from. The table-driven tests pass the root in, so they depend on neither
 * registry nor environment. The root test goes through the three sources in order of precedence
 * and ends with the mapping overload that looks the root up itself. Environment changes are
 * confined to a scope and undone at its end.
 */
#include "rawdata/RawFilePath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "platform/registry/Registry.h"
#include "tests/support/InletTestFixture.h"

namespace {

struct MappingCase {
  const char* name;
  const char* hostText;
  const char* expected;  // below the root; null: refused
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
  // struct's raw bytes.
  friend void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }
};

class RawFilePathMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(RawFilePathMapping, MapsBelowTheRootOrRefuses) {
  const MappingCase& c = GetParam();
  // A marker value: a refusal must leave the output as it was, not half written.
  std::string path = "unchanged";
  std::string error;
  const bool mapped = platform::MapRawFilePath("/data/root", c.hostText, &path, &error);
  if (c.expected == nullptr) {
    EXPECT_FALSE(mapped) << path;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(path, "unchanged");
  } else {
    ASSERT_TRUE(mapped) << error;
    EXPECT_EQ(path, std::string("/data/root/") + c.expected);
  }
}

// In "C:\Data\Project\Run001.raw" the drive is dropped and the backslashes become slashes. Empty
// parts vanish, so "\Data\\Run1\" gives "Data/Run1". A part that is exactly "." or ".." is refused
// even where the result would stay below the root, as in "Data/../Run1"; dots within a longer name
// are kept.
INSTANTIATE_TEST_SUITE_P(
    HostTexts, RawFilePathMapping,
    ::testing::Values(MappingCase{"DrivePathWithFolders", "C:\\Data\\Project\\Run001.raw",
                                  "Data/Project/Run001.raw"},
                      MappingCase{"BareName", "Run001", "Run001"},
                      MappingCase{"ForwardSlashesAndLowerCaseDrive", "d:/Data/Run1", "Data/Run1"},
                      MappingCase{"DriveWithoutSeparator", "C:Run001", "Run001"},
                      MappingCase{"EmptyPartsSkipped", "\\Data\\\\Run1\\", "Data/Run1"},
                      MappingCase{"MixedSeparators", "Data/Sub\\Run1.raw", "Data/Sub/Run1.raw"},
                      MappingCase{"ServerShare", "\\\\server\\share\\Run1", "server/share/Run1"},
                      MappingCase{"ThreeDotsAreAName", "Data\\...\\Run1", "Data/.../Run1"},
                      MappingCase{"DotsInsideAName", "Data\\Run..1", "Data/Run..1"},
                      MappingCase{"LeadingParentRefused", "..\\Run1", nullptr},
                      MappingCase{"ParentsAboveTheRootRefused", "C:\\Data\\..\\..\\etc\\passwd",
                                  nullptr},
                      MappingCase{"InnerParentRefused", "Data/../Run1", nullptr},
                      MappingCase{"CurrentFolderRefused", ".\\Run1", nullptr},
                      MappingCase{"TrailingParentRefused", "C:\\Data\\..", nullptr},
                      MappingCase{"EmptyRefused", "", nullptr},
                      MappingCase{"DriveOnlyRefused", "C:", nullptr},
                      MappingCase{"DriveRootRefused", "C:\\", nullptr},
                      MappingCase{"SeparatorsOnlyRefused", "\\/\\", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The explicit length of 8 keeps the NUL and the "/etc" behind it in the string; without it the
// text would end at "Run". The output pointer may be null here, as nothing is written on refusal.
TEST(RawFilePathMappingTest, RefusesAnEmbeddedNul) {
  std::string error;
  EXPECT_FALSE(platform::MapRawFilePath("/r", std::string("Run\0/etc", 8), nullptr, &error));
  EXPECT_FALSE(error.empty());
}

// Sets or clears INLET_DATA_ROOT for a scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied at once, because the pointer from `getenv` may no longer be valid after the variable
    // is changed.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts the old value back, or removes the variable if there was none before.
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object.
  const char* name_;
  // Empty means the variable was not set, which differs from being set to an empty text.
  std::optional<std::string> previous_;
};

class RawDataRootTest : public inlet_test::InletTest {};

TEST_F(RawDataRootTest, RegistryThenEnvironmentThenDefault) {
  {
    // Clears the variable so that a value from the surrounding shell cannot hide the default.
    ScopedEnvironment env(platform::kRawDataRootVariable, nullptr);
    EXPECT_EQ(platform::RawDataRoot(), "./data");
  }
  {
    ScopedEnvironment env(platform::kRawDataRootVariable, "/from/env");
    EXPECT_EQ(platform::RawDataRoot(), "/from/env");
    // An empty registry text counts as unset.
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, platform::kRawDataSettingsKey,
                                            platform::kRawDataRootValue, ""));
    EXPECT_EQ(platform::RawDataRoot(), "/from/env");
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, platform::kRawDataSettingsKey,
                                            platform::kRawDataRootValue, "/from/registry"));
    // The variable is still set to "/from/env" here, so this shows that the registry takes
    // precedence.
    EXPECT_EQ(platform::RawDataRoot(), "/from/registry");

    std::string path;
    // This overload takes no root and uses the registry's; a null error pointer is accepted.
    ASSERT_TRUE(platform::MapRawFilePath("C:\\Data\\Run1", &path, nullptr));
    EXPECT_EQ(path, "/from/registry/Data/Run1");
  }
}

}  // namespace
