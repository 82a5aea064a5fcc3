// Thresholds come from the registry with a chain of fallbacks, each of which writes back what
// was missing.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "logging/InletEventLogger.h"
#include "platform/registry/Registry.h"
#include "tests/support/InletTestFixture.h"

namespace {

// Builds loggers against a prepared registry and checks the thresholds they end up with and the
// values left behind. A logger looks first under its own key. A missing value or the text
// "Default" sends it on to DefaultLogLevel or DefaultLogType at the root, and if that is missing
// too it runs at Release and Error. Every set-up step, including making the registry read-only,
// comes before the logger is built. Value then reads the registry back to tell what was written
// from what was left alone.
constexpr const char* kRoot = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging";
constexpr const char* kName = "CCorvanGenPumpPlugInCtrl";
const std::string kOwnKey = std::string(kRoot) + "\\" + kName;

// Returns nullopt when the value cannot be read, which keeps a missing value apart from one that
// holds an empty text.
std::optional<std::string> Value(const std::string& key, const std::string& name) {
  std::string value;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE, key, name, &value)) return std::nullopt;
  return value;
}

class LogThresholdsTest : public inlet_test::InletTest {};

// Both steps of the chain leave a trace: the own key gets "Default", and the root gets "Release"
// and "Error" under LogLevel and LogType. Those are other names than the DefaultLogLevel and
// DefaultLogType that the lookup reads.
TEST_F(LogThresholdsTest, NothingConfiguredWritesDefaultsAndRunsAtReleaseAndError) {
  {
    CInletEventLogger logger(kName);
    EXPECT_EQ(logger.LevelThreshold(), 3);
    EXPECT_EQ(logger.TypeThreshold(), 3);
  }
  EXPECT_EQ(Value(kOwnKey, "LogLevel"), "Default");
  EXPECT_EQ(Value(kOwnKey, "LogType"), "Default");
  EXPECT_EQ(Value(kRoot, "LogLevel"), "Release");
  EXPECT_EQ(Value(kRoot, "LogType"), "Error");
  // The root defaults are never created, so the next logger reaches the fallback again.
  EXPECT_EQ(Value(kRoot, "DefaultLogLevel"), std::nullopt);
  EXPECT_EQ(Value(kRoot, "DefaultLogType"), std::nullopt);
  // The own key now holds "Default" instead of being missing, so this logger goes to the root by
  // the other route and must end at the same threshold.
  CInletEventLogger again(kName);
  EXPECT_EQ(again.LevelThreshold(), 3);
  EXPECT_EQ(Value(kRoot, "DefaultLogLevel"), std::nullopt);
}

// An empty optional means the value is not written at all, which is a different case from writing
// an unknown text. The last two numbers are the thresholds expected.
struct ThresholdCase {
  const char* what;
  std::optional<std::string> ownLevel, ownType, rootDefaultLevel, rootDefaultType;
  int level, type;
  friend void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.what; }
};

class ThresholdTable : public inlet_test::InletTest,
                       public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ThresholdTable, ConfiguresLogger) {
  const ThresholdCase& c = GetParam();
  if (c.ownLevel) platform::RegistrySetString(HKEY_LOCAL_MACHINE, kOwnKey, "LogLevel", *c.ownLevel);
  if (c.ownType) platform::RegistrySetString(HKEY_LOCAL_MACHINE, kOwnKey, "LogType", *c.ownType);
  if (c.rootDefaultLevel)
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kRoot, "DefaultLogLevel", *c.rootDefaultLevel);
  if (c.rootDefaultType)
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kRoot, "DefaultLogType", *c.rootDefaultType);
  CInletEventLogger logger(kName);
  EXPECT_EQ(logger.LevelThreshold(), c.level);
  EXPECT_EQ(logger.TypeThreshold(), c.type);
}

const std::string kTooLong(250, 'x');

// Names match in any case. None ranks one above the highest named value, so it is 4 for levels and
// 5 for types. An unknown text gives 3 at either step, whereas "Default" is followed: with "Trace"
// and "Warning" at the root the result is 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Registry, ThresholdTable,
    ::testing::Values(
        ThresholdCase{"TraceInformation", "Trace", "Information", {}, {}, 1, 1},
        ThresholdCase{"DebugCapitals", "DEBUG", "WARNING", {}, {}, 2, 2},
        ThresholdCase{"DebugLowerCase", "debug", "fatalerror", {}, {}, 2, 4},
        ThresholdCase{"NoneNone", "None", "None", {}, {}, 4, 5},
        ThresholdCase{"UnknownTexts", "Loud", "Everything", {}, {}, 3, 3},
        ThresholdCase{"DefaultFollowsRoot", "Default", "Default", "Trace", "Warning", 1, 2},
        ThresholdCase{"DefaultAnyCase", "dEfAuLt", "DEFAULT", "Debug", "Information", 2, 1},
        ThresholdCase{"RootDefaultUnknown", "Default", "Default", "Loud", "Loud", 3, 3},
        ThresholdCase{"MissingOwnUsesRoot", {}, {}, "Trace", "Information", 1, 1},
        ThresholdCase{"ValueLongerThanBuffer", kTooLong, kTooLong, {}, {}, 3, 3}),
    [](const auto& info) { return std::string(info.param.what); });

// A value of any length is read whole and, whatever it holds, never written over.
struct LongValueCase {
  const char* what;
  std::string key, name;
  int level;
};

class LongValueTable : public inlet_test::InletTest,
                       public ::testing::WithParamInterface<LongValueCase> {};

TEST_P(LongValueTable, IsKeptAsConfigured) {
  const LongValueCase& c = GetParam();
  for (std::size_t length : {199u, 200u, 201u, 4096u}) {
    const std::string value(length, 'x');
    // For the RootDefault row this sends the lookup on to the root. For the OwnValue row the next
    // line writes the same value and replaces it.
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kOwnKey, "LogLevel", "Default");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, c.key, c.name, value);
    CInletEventLogger logger(kName);
    EXPECT_EQ(logger.LevelThreshold(), c.level) << length;
    EXPECT_EQ(Value(c.key, c.name), value) << length;
    // The root's LogLevel is written only when the root default is missing. Its absence shows that
    // a long value counts as present, in the own key and at the root alike.
    EXPECT_EQ(Value(kRoot, "LogLevel"), std::nullopt) << length;
  }
}

INSTANTIATE_TEST_SUITE_P(Registry, LongValueTable,
                         ::testing::Values(LongValueCase{"OwnValue", kOwnKey, "LogLevel", 3},
                                           LongValueCase{"RootDefault", kRoot, "DefaultLogLevel",
                                                         3}),
                         [](const auto& info) { return std::string(info.param.what); });

// A threshold name followed by a long tail is no threshold name: the value configures the
// default, and stays.
TEST_F(LogThresholdsTest, LongValueIsReadWholeNotCutToAName) {
  // 305 characters in all. A reader that cut the text short or trimmed its spaces would see
  // "Trace" and give 1 instead of 3.
  const std::string value = "Trace" + std::string(300, ' ');
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kOwnKey, "LogLevel", value);
  CInletEventLogger logger(kName);
  EXPECT_EQ(logger.LevelThreshold(), 3);
  EXPECT_EQ(Value(kOwnKey, "LogLevel"), value);
}

// Taken as a number, 1 would mean Trace and Information. The expected 3 shows that it is treated
// as an unknown text.
TEST_F(LogThresholdsTest, NumberValueIsReadAsTextAndConfiguresNothing) {
  platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kOwnKey, "LogLevel", 1);
  platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kOwnKey, "LogType", 1);
  CInletEventLogger logger(kName);
  EXPECT_EQ(logger.LevelThreshold(), 3);
  EXPECT_EQ(logger.TypeThreshold(), 3);
}

TEST_F(LogThresholdsTest, ReadOnlyRegistryFallsBackWithoutWriting) {
  // Set before the logger is built, so that its attempts to write defaults are the ones refused.
  // The thresholds must not depend on those writes succeeding.
  registry_.hive().SetReadOnly(true);
  CInletEventLogger logger(kName);
  EXPECT_EQ(logger.LevelThreshold(), 3);
  EXPECT_EQ(logger.TypeThreshold(), 3);
  EXPECT_EQ(Value(kOwnKey, "LogLevel"), std::nullopt);
  EXPECT_EQ(Value(kRoot, "LogLevel"), std::nullopt);
}

TEST_F(LogThresholdsTest, ReadOnlyRegistryStillReadsWhatIsThere) {
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kOwnKey, "LogLevel", "Trace");
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kOwnKey, "LogType", "Default");
  // The type takes both steps: "Default" in the own key leads here, and "Information" gives 1.
  // These writes have to come before the registry turns read-only.
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kRoot, "DefaultLogType", "Information");
  registry_.hive().SetReadOnly(true);
  CInletEventLogger logger(kName);
  EXPECT_EQ(logger.LevelThreshold(), 1);
  EXPECT_EQ(logger.TypeThreshold(), 1);
}

TEST_F(LogThresholdsTest, EachNameHasItsOwnKey) {
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kOwnKey, "LogLevel", "Trace");
  CInletEventLogger pump(kName);
  CInletEventLogger other("CCorvanGenGCPlugInCtrl");
  EXPECT_EQ(pump.LevelThreshold(), 1);
  EXPECT_EQ(other.LevelThreshold(), 3);
  // The second logger wrote its defaults under its own name, so the first one's Trace neither
  // reached it nor was overwritten.
  EXPECT_EQ(Value(std::string(kRoot) + "\\CCorvanGenGCPlugInCtrl", "LogLevel"), "Default");
}

}  // namespace
