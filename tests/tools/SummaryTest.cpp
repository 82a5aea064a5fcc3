#include "tools/host/Summary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace inlet_run {
namespace {

struct TextCase {
  const char* name;
  std::string text;
  std::string carried;  // as the summary carries it

  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class SummaryTexts : public ::testing::TestWithParam<TextCase> {};

// Every text comes back byte for byte, and valid UTF-8 without "\x" is carried unchanged.
TEST_P(SummaryTexts, AreCarriedLosslessly) {
  const TextCase& c = GetParam();
  EXPECT_EQ(SummaryText(c.text), c.carried);
  EXPECT_EQ(DecodeSummaryText(SummaryText(c.text)), c.text);

  RunSummary summary;
  summary.firstError = c.text;
  const auto document = nlohmann::json::parse(FormatSummary(summary));
  EXPECT_EQ(DecodeSummaryText(document["first_error"].get<std::string>()), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SummaryTexts,
    ::testing::Values(TextCase{"Ascii", "Leak \"A\" detected", "Leak \"A\" detected"},
                      TextCase{"WindowsPath", "C:\\Data\\Run001", "C:\\Data\\Run001"},
                      TextCase{"Utf8", "1 \xC2\xB5g/mL \xE2\x86\x92 \xF0\x9F\x92\xA7",
                               "1 \xC2\xB5g/mL \xE2\x86\x92 \xF0\x9F\x92\xA7"},
                      TextCase{"StrayByte", std::string("Seal \xFF wash"), "Seal \\xFF wash"},
                      TextCase{"StrayByteAndPath", std::string("C:\\x\xE9t"), "C:\\\\x\\xE9t"},
                      TextCase{"LiteralBackslashX", "C:\\xylene", "C:\\\\xylene"},
                      TextCase{"CutSequence", std::string("ab\xE2\x86"), "ab\\xE2\\x86"},
                      TextCase{"Overlong", std::string("\xC0\xAF"), "\\xC0\\xAF"},
                      TextCase{"Surrogate", std::string("\xED\xA0\x80"), "\\xED\\xA0\\x80"},
                      TextCase{"ControlCharacters", std::string("a\tb\nc\0d", 7),
                               std::string("a\tb\nc\0d", 7)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SummaryDocument, FieldsAUserReliesOn) {
  RunSummary summary;
  summary.speed = 60;
  summary.signal = 2;
  SampleResult& sample = summary.samples.emplace_back();
  sample.number = 1;
  sample.status = SampleStatus::kInterrupted;
  sample.sample.rawText = "Run001";
  DeviceResult& device = sample.devices.emplace_back();
  device.key = "Pump1";
  device.warnings.push_back({2, "Seal wash low", 0.5f});
  RawChannel channel;
  channel.name = "Pressure";
  channel.points = 12;
  channel.lastTime = 0.1f;
  device.channels.push_back(channel);

  const auto document = nlohmann::json::parse(FormatSummary(summary));
  EXPECT_EQ(document["schema_version"], kSummarySchemaVersion);
  EXPECT_EQ(document["ok"], false) << "an interrupted run is not a success";
  EXPECT_EQ(document["interrupted_by"], "SIGINT");
  EXPECT_TRUE(document["first_error"].is_null());
  const auto& entry = document["samples"][0];
  EXPECT_EQ(entry["status"], "interrupted");
  EXPECT_EQ(entry["raw_file"], "Run001");
  EXPECT_TRUE(entry["raw_data"].is_null());
  EXPECT_EQ(entry["devices"][0]["warnings"][0]["level"], "Warning");
  EXPECT_EQ(entry["devices"][0]["warnings"][0]["run_time_min"], 0.5);
  // Times written as 32-bit floats read back as written, not as their double expansion.
  EXPECT_NE(FormatSummary(summary).find("\"last_time_min\": 0.1,"), std::string::npos);
}

TEST(SummaryDocument, UtcTimestampsAreIso8601) {
  const std::string stamp = UtcTimestamp();
  ASSERT_EQ(stamp.size(), 24u) << stamp;
  EXPECT_EQ(stamp[4], '-');
  EXPECT_EQ(stamp[10], 'T');
  EXPECT_EQ(stamp[19], '.');
  EXPECT_EQ(stamp.back(), 'Z');
}

}  // namespace
}  // namespace inlet_run
