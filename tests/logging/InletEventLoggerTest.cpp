// What the logger lets through, how it raises levels, and what reaches the server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "logging/InletEventLogger.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "tests/support/InletTestFixture.h"

namespace {

// Sets thresholds in the registry where a test needs them, sends entries through a
// CInletEventLogger and compares what the fixture's event log received. Each logger lives in an
// inner block, because its destruction waits until everything queued has been delivered. Only
// after that block is eventLog_ read: delivery runs on another thread, and an earlier look could
// miss entries. The parameterised table covers filtering and level raising, and the single tests
// cover time stamps, text conversion, formatting and loggers with different names.
constexpr const char* kName = "CCorvanGenDetectorPlugInCtrl Trigger Thread";

class InletEventLoggerTest : public inlet_test::InletTest {
 protected:
  // Writes both thresholds under the subkey of kName, so loggers of other names are not affected.
  // Call it before building the logger, so the values are there when the logger looks them up.
  void Configure(const std::string& level, const std::string& type) {
    const std::string key = std::string("SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\") + kName;
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogLevel", level);
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogType", type);
  }
};

struct Sent {
  int type, level;
};
struct Delivered {
  int type, level;
};
// One row of the table: the two registry texts, the entries to send, and the survivors in sending
// order with the level they should arrive at.
struct FilterCase {
  const char* what;
  const char* levelThreshold;
  const char* typeThreshold;
  std::vector<Sent> sent;
  std::vector<Delivered> delivered;
  // GoogleTest finds this through argument-dependent lookup and prints the row's name in failure
  // messages instead of its raw bytes.
  friend void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.what; }
};

class FilterTable : public InletEventLoggerTest,
                    public ::testing::WithParamInterface<FilterCase> {};

// An entry passes when both its type and its level reach the thresholds. Error and FatalError get
// through even under None: if their level is below the threshold they are delivered at level 4,
// otherwise they keep the level they came with.
TEST_P(FilterTable, DeliversWhatPassesWithItsLevel) {
  const FilterCase& c = GetParam();
  Configure(c.levelThreshold, c.typeThreshold);
  {
    CInletEventLogger logger(kName);
    for (std::size_t i = 0; i < c.sent.size(); ++i)
      logger.Log(c.sent[i].type, c.sent[i].level, std::to_string(i));
  }  // the last logger delivers everything before it goes
  const auto entries = eventLog_.Entries();
  // Has to be an ASSERT, since the loop below indexes c.delivered by the position in entries.
  ASSERT_EQ(entries.size(), c.delivered.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].type, c.delivered[i].type) << i;
    EXPECT_EQ(entries[i].level, c.delivered[i].level) << i;
  }
}

using namespace LogType;
using LogLevel::Debug;
using LogLevel::Release;
using LogLevel::Trace;

// Trace, Debug and Release rank 1 to 3 and Information to FatalError 1 to 4. In the first row the
// thresholds are 3 and 3: {Information, Trace} fails, {Error, Debug} has level 2 and is raised to
// 4, {FatalError, Release} keeps 3, and {Warning, Release} fails on its type, 2.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, FilterTable,
    ::testing::Values(
        FilterCase{
            "ReleaseAndError",
            "Release",
            "Error",
            {{Information, Trace}, {Error, Debug}, {FatalError, Release}, {Warning, Release}},
            {{Error, 4}, {FatalError, 3}}},
        FilterCase{"TraceAndInformation",
                   "Trace",
                   "Information",
                   {{Information, Trace}, {Warning, Debug}, {Error, Trace}, {FatalError, Release}},
                   {{Information, 1}, {Warning, 2}, {Error, 1}, {FatalError, 3}}},
        FilterCase{
            "NoneAndNone",
            "None",
            "None",
            {{Information, Release}, {Warning, Release}, {Error, Release}, {FatalError, Trace}},
            {{Error, 4}, {FatalError, 4}}},
        FilterCase{"DebugAndWarning",
                   "Debug",
                   "Warning",
                   {{Information, Release}, {Warning, Trace}, {Warning, Debug}, {Error, Trace}},
                   {{Warning, 2}, {Error, 4}}},
        // Types and levels outside the named ones compare as plain signed numbers.
        FilterCase{
            "OutOfRangeValues", "Debug", "Warning", {{7, 2}, {0, 3}, {2, -1}, {-3, 9}}, {{7, 2}}}),
    [](const auto& info) { return std::string(info.param.what); });

// The entry's time is the real UTC time, however fast the clock runs.
TEST_F(InletEventLoggerTest, EntryCarriesNameTimeAndText) {
  Configure("Trace", "Information");
  const auto unixNow = [] {
    return static_cast<std::int32_t>(std::chrono::floor<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
  };
  const std::int32_t before = unixNow();
  {
    CInletEventLogger logger(kName);
    {
      // Only for the hour: the logger's shutdown waits on the server in clock time.
      platform::ScopedClockSpeed fast(1e6);
      // At a speed of 1e6 this hour takes about 3.6 ms of real time. A stamp taken from the fast
      // clock would be roughly 3600 seconds ahead and fail the upper bound below.
      platform::Clock::SleepMs(3600 * 1000);  // an hour of clock time
    }
    logger.Log(Information, Trace, "Identify() called with parameters DHCP and 1");
    logger.Log(Information, Trace, "");
    // The two escaped bytes are the UTF-8 form of U+00B5 and must arrive as a single UTF-16 unit.
    // The escape ends before the L because L is not a hex digit.
    logger.Log(Information, Trace, "Flow 1.5 \xC2\xB5L/min");
    // The cast gives the null pointer the type const char*. The entry is still delivered, as an
    // empty text, which is why four entries are expected.
    logger.Log(Information, Trace, static_cast<const char*>(nullptr));
  }
  const std::int32_t after = unixNow();
  const auto entries = eventLog_.Entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].component, kName);
  EXPECT_EQ(entries[0].text, "Identify() called with parameters DHCP and 1");
  // Stamped from the wall clock as of its last tick, which may still show the second before.
  EXPECT_GE(entries[0].time, before - 1);
  EXPECT_LE(entries[0].time, after);
  EXPECT_EQ(entries[1].text16, u"");
  EXPECT_EQ(entries[2].text16, u"Flow 1.5 \u00B5L/min");
  EXPECT_EQ(entries[3].text16, u"");
}

// The "|7" tail adds two characters, so length 2046 gives a text of 2048 and 2047 one of 2049. A
// text cut short anywhere would lose the tail and fail the comparison.
TEST_F(InletEventLoggerTest, LogFormatGrowsItsBufferForLongTexts) {
  Configure("Trace", "Information");
  const std::vector<std::size_t> lengths = {0, 2046, 2047, 2048, 5000, 8191, 8192, 20000};
  {
    CInletEventLogger logger(kName);
    for (std::size_t length : lengths)
      logger.LogFormat(Information, Trace, "%s|%d", std::string(length, 'a').c_str(), 7);
  }
  const auto entries = eventLog_.Entries();
  ASSERT_EQ(entries.size(), lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i)
    EXPECT_EQ(entries[i].text, std::string(lengths[i], 'a') + "|7") << lengths[i];
}

// Nothing is configured, so the thresholds are Release and Error. Debug is 2, below 3, and the
// error is therefore raised to 4.
TEST_F(InletEventLoggerTest, LogFormatRaisesErrorLevelLikeLog) {
  {
    CInletEventLogger logger(kName);
    logger.LogFormat(Error, Debug, "FailedMessage: '%s'", "Identify");
  }
  const auto entries = eventLog_.Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, 4);
  EXPECT_EQ(entries[0].text, "FailedMessage: 'Identify'");
}

TEST_F(InletEventLoggerTest, RejectedLogFormatNeverTouchesItsArguments) {
  // Formatting would read through this pointer and crash; a rejected entry must not format.
  const char* poisoned = reinterpret_cast<const char*>(std::uintptr_t{16});
  {
    // Under the default thresholds this entry fails on both type and level. The address 16 is not
    // null, so a formatter that prints null strings specially could not hide a read.
    CInletEventLogger logger(kName);
    logger.LogFormat(Information, Trace, "%s", poisoned);
  }
  EXPECT_EQ(eventLog_.Count(), 0u);
}

TEST_F(InletEventLoggerTest, LoggersOfOneNameShareNothingButTheThread) {
  Configure("Trace", "Information");
  {
    CInletEventLogger first(kName);
    // Only kName was configured. This logger finds no settings of its own and must not pick up
    // Trace and Information from the first.
    CInletEventLogger second("CCorvanGenGCPlugInCtrl");
    first.Log(Information, Trace, "from first");
    second.Log(Information, Trace, "from second");  // filtered: second runs at Release/Error
    second.Log(Error, Release, "error from second");
  }
  const auto entries = eventLog_.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].component, kName);
  EXPECT_EQ(entries[1].component, "CCorvanGenGCPlugInCtrl");
  EXPECT_EQ(entries[1].text, "error from second");
}

}  // namespace
