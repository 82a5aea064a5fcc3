#include "tools/host/Summary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "tests/support/TempDir.h"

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

// A sample as a run leaves it: every kind of field filled, so the layout of each shows.
SampleResult RanSample(int number) {
  SampleResult result;
  result.number = number;
  result.sample.line = number + 1;
  result.sample.rawText = "Run" + std::to_string(number);
  result.sample.data.sampleName = "Standard \"mid\"";
  result.sample.data.vial = "3";
  result.sample.data.injectionVolume = 10;
  result.status = SampleStatus::kFailed;
  result.error = "LCPump: pressure high";
  result.startedAt = "2026-01-01T00:00:00.000Z";
  result.endedAt = "2026-01-01T00:05:00.000Z";
  result.injectedAt = "2026-01-01T00:00:15.000Z";
  result.rawFile = "raw/Run.sqlite";
  result.exports = {"Run.cdf", "Run.mzML"};
  result.errorReports = {"Seal wash low\nsecond line"};
  DeviceResult& pump = result.devices.emplace_back();
  pump.key = "Pump1";
  pump.kind = "pump";
  pump.runTime = 4.99f;
  pump.warnings.push_back({1, "Note", 0.25f});
  RawChannel points;
  points.name = "Pressure";
  points.points = 600;
  points.peak = {true, 1.5, 3.25, 0};
  RawChannel spectra;
  spectra.name = "Spectra";
  spectra.openedBy = "spectral";
  spectra.peak = {true, 2.0, 0.5, 254};
  pump.channels = {points, spectra};
  DeviceResult& gc = result.devices.emplace_back();
  gc.kind = "GC";
  gc.gcStatus.emplace();
  gc.gcStatus->records = 3;
  gc.gcStatus->endOfRun = GcStatusReading{};
  result.devices.emplace_back();  // a device with nothing to tell
  return result;
}

RunSummary LongSummary(int samples) {
  RunSummary summary;
  summary.workstation = "/abs/workstation.reg";
  summary.speed = 60.5;
  summary.signal = 15;
  summary.skipped.push_back({"Oven1", "oven", "not driven"});
  for (int i = 1; i <= samples; ++i) summary.samples.push_back(RanSample(i));
  SampleResult& notRun = summary.samples.emplace_back();
  notRun.number = samples + 1;
  notRun.devices.emplace_back();
  return summary;
}

// The summary is written a sample at a time; the text is what a dump of the whole document
// gives, field for field and space for space.
TEST(SummaryDocument, WrittenInPiecesAsTheWholeDocumentDumps) {
  for (const int samples : {0, 1, 3}) {
    for (RunSummary summary : {LongSummary(samples), RunSummary{}}) {
      const std::string text = FormatSummary(summary);
      EXPECT_EQ(text, nlohmann::ordered_json::parse(text).dump(2) + "\n")
          << samples << " samples:\n"
          << text;
    }
  }
}

// However long the list, no piece of the text holds more than one sample.
TEST(SummaryDocument, NoPieceGrowsWithTheList) {
  const auto largestPiece = [](const RunSummary& summary, std::string* text) {
    std::size_t largest = 0;
    EXPECT_TRUE(WriteSummaryText(summary, [&](std::string_view piece) {
      largest = std::max(largest, piece.size());
      *text += piece;
      return true;
    }));
    return largest;
  };
  const RunSummary shortList = LongSummary(1);
  const RunSummary longList = LongSummary(300);
  std::string shortText;
  std::string longText;
  const std::size_t shortPiece = largestPiece(shortList, &shortText);
  const std::size_t longPiece = largestPiece(longList, &longText);
  // The same piece, but for the digits of higher sample and line numbers.
  EXPECT_LE(longPiece, shortPiece + 8);
  EXPECT_GT(longText.size(), 200 * shortPiece);
  EXPECT_EQ(longText, FormatSummary(longList));

  // A write that fails ends the writing.
  int calls = 0;
  EXPECT_FALSE(WriteSummaryText(longList, [&](std::string_view) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
}

TEST(SummaryDocument, FileIsReplacedWholeOrLeftAsItWas) {
  const inlet_test::TempDir dir("inlet-summary");
  const RunSummary summary = LongSummary(50);
  const std::string path = dir.Write("summary.json", "earlier run\n");
  std::string error;
  ASSERT_TRUE(WriteSummaryFile(path, summary, &error)) << error;
  EXPECT_EQ(dir.Read("summary.json"), FormatSummary(summary));
  // Nothing but the summary is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);

  // A folder that is not there: the error names the file, nothing is written.
  const std::string missing = dir.Path("gone/summary.json");
  EXPECT_FALSE(WriteSummaryFile(missing, summary, &error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(dir.Path("gone")));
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
