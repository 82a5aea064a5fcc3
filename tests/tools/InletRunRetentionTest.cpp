// The same sample gives the same chromatograms at every clock speed inlet-run accepts: the
// largest peak of each detector channel (UV, PDA, FID) lies where it lies at speed 60, however
// much of the instruments' time the host's polling takes at the highest speed.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/InletRunProcess.h"
#include "tools/host/Csv.h"

extern char** environ;

namespace inlet_run {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kExamples = fs::path(INLET_SOURCE_DIR) / "examples";

// The highest speed the program accepts (the next one up is refused, which
// InletRunSpeed.TheHighestSpeedIsTheOneCompared checks).
constexpr char kHighestSpeed[] = "20000";
constexpr char kAboveHighestSpeed[] = "20001";
#ifdef INLET_SANITIZED_BUILD
// An instrumented build takes so long for a status poll, and for the pump's trigger (which
// predicts the sample's peaks), that at the highest speed a whole run can pass before the host
// sees it, which the driver rightly reports as a run it never saw; the test of complete raw
// files at the highest speed is skipped there for that reason. Such a build holds 1500 with
// room to spare (four runs at once under ThreadSanitizer on a loaded machine), and its peaks
// must lie where they lie at 60 all the same.
constexpr char kComparedSpeed[] = "1500";
#else
constexpr char kComparedSpeed[] = "20000";
#endif
constexpr char kReferenceSpeed[] = "60";
constexpr double kToleranceMin = 0.01;

using inlet_run_test::ReadFile;

std::string Quoted(const std::string& field) {
  std::string quoted = "\"";
  for (const char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The rows of an example list for the given raw files, its method paths made absolute so the
// list may stand elsewhere.
std::string ListOf(const fs::path& list, const std::vector<std::string>& rawFiles) {
  std::vector<CsvRecord> records;
  CsvError error;
  EXPECT_TRUE(ParseCsv(ReadFile(list), &records, &error)) << list << ": " << error.problem;
  if (records.empty()) return {};
  const std::vector<std::string>& header = records[0].fields;
  std::string text;
  for (std::size_t r = 0; r < records.size(); ++r) {
    std::vector<std::string> fields = records[r].fields;
    if (r > 0) {
      if (std::find(rawFiles.begin(), rawFiles.end(), fields.at(0)) == rawFiles.end()) continue;
      for (std::size_t c = 0; c < header.size() && c < fields.size(); ++c)
        if ((header[c] == "Method" || header[c] == "HplcMethod") && !fields[c].empty())
          fields[c] = (list.parent_path() / fields[c]).string();
    }
    for (std::size_t c = 0; c < fields.size(); ++c) text += (c ? "," : "") + Quoted(fields[c]);
    text += "\n";
  }
  return text;
}

struct Example {
  const char* name;
  fs::path workstation;
  fs::path list;
  std::vector<std::string> rawFiles;
  std::size_t detectorChannels;  // per sample: what the comparison must cover
};

const Example kCases[] = {
    // Two standards of different compounds: UV at 254 and 273 nm and the PDA's spectra; the
    // second sample runs after a first, as in a list.
    {"Lc", kExamples / "workstation.reg", kExamples / "samples.csv", {"Run003", "Run005"}, 3},
    {"Gc", kExamples / "gc" / "workstation.reg", kExamples / "gc" / "samples.csv", {"GC003"}, 1},
};

struct Outcome {
  int status = -1;
  std::string err;
  Json summary;
};

class InletRunSpeed : public ::testing::Test {
 protected:
  // Runs the program with a registry of its own, nothing of the caller's INLET_ settings, and
  // its output in files of the test's folder.
  Outcome Run(const std::string& tag, const std::vector<std::string>& options) {
    const inlet_run_test::ProcessOutcome run =
        inlet_run_test::RunInletRun(options, dir_.path(), tag);
    Outcome outcome;
    outcome.status = run.status;
    outcome.err = run.err;
    const fs::path summary = dir_.path() / tag / "summary.json";
    if (fs::exists(summary)) outcome.summary = Json::parse(ReadFile(summary), nullptr, false);
    return outcome;
  }

  inlet_test::TempDir dir_{"inlet-run-speed"};
};

class InletRunRetention : public InletRunSpeed, public ::testing::WithParamInterface<Example> {
 protected:
  // The example's workstation as the comparison runs it. The GC's cryo coolant lasts 60 clock
  // minutes of waiting ready, a fifth of a real second at the highest speed: a loaded machine's
  // pause between the GC's readiness and its start would switch it off, which says nothing of
  // where the peaks lie. So the copy has no cryo time-out, and its sample table named in full.
  std::string Workstation(const Example& example) {
    if (example.workstation.parent_path().filename() != "gc") return example.workstation.string();
    std::string text = ReadFile(example.workstation);
    const std::string cryo = "\"CryoTimeOutMinutes\"=dword:0000003c\n";
    const std::string table = "\"SampleTable\"=\"samples.txt\"";
    EXPECT_NE(text.find(cryo), std::string::npos);
    EXPECT_NE(text.find(table), std::string::npos);
    if (const auto at = text.find(cryo); at != std::string::npos) text.erase(at, cryo.size());
    if (const auto at = text.find(table); at != std::string::npos)
      text.replace(at, table.size(),
                   "\"SampleTable\"=\"" +
                       (example.workstation.parent_path() / "samples.txt").string() + "\"");
    return dir_.Write("gc.reg", text);
  }

  // The example's samples at one speed, every one of them "ok".
  Json RunAt(const char* speed) {
    const Example& example = GetParam();
    const std::string list = dir_.Write("list.csv", ListOf(example.list, example.rawFiles));
    const std::string tag = std::string("speed-") + speed;
    const Outcome outcome =
        Run(tag, {"--workstation", Workstation(example), "--samples", list, "--out",
                  (dir_.path() / tag).string(), "--speed", speed, "--quiet"});
    EXPECT_EQ(outcome.status, 0) << "at speed " << speed << ": " << outcome.err;
    EXPECT_EQ(outcome.summary.value("ok", false), true) << outcome.summary.dump(1);
    return outcome.summary;
  }
};

struct Peak {
  double minutes = 0;
  double height = 0;
};

// The largest peak of every detector channel, by sample, device and channel name.
std::map<std::string, Peak> LargestPeaks(const Json& summary) {
  std::map<std::string, Peak> peaks;
  if (!summary.contains("samples")) return peaks;
  for (const Json& sample : summary["samples"])
    for (const Json& device : sample["devices"]) {
      if (device.value("kind", "") != "detector") continue;
      for (const Json& channel : device["channels"]) {
        const Json& peak = channel["largest_peak"];
        if (!peak.is_object()) continue;
        peaks[sample["raw_file"].get<std::string>() + " " + device["key"].get<std::string>() +
              " \"" + channel["name"].get<std::string>() + "\""] = {peak["time_min"].get<double>(),
                                                                    peak["height"].get<double>()};
      }
    }
  return peaks;
}

TEST_P(InletRunRetention, TheLargestPeaksLieWhereTheyLieAtSpeed60) {
  const std::map<std::string, Peak> reference = LargestPeaks(RunAt(kReferenceSpeed));
  const std::map<std::string, Peak> fast = LargestPeaks(RunAt(kComparedSpeed));
  ASSERT_EQ(reference.size(), GetParam().rawFiles.size() * GetParam().detectorChannels);
  ASSERT_EQ(fast.size(), reference.size());
  for (const auto& [channel, peak] : reference) {
    SCOPED_TRACE(channel);
    const auto other = fast.find(channel);
    ASSERT_NE(other, fast.end());
    // A real peak, far above the baseline's noise, so its place means something.
    EXPECT_GT(peak.height, 0.01) << "at speed " << kReferenceSpeed;
    EXPECT_NEAR(other->second.minutes, peak.minutes, kToleranceMin)
        << "at speed " << kComparedSpeed << " against " << kReferenceSpeed;
    EXPECT_NEAR(other->second.height, peak.height, peak.height * 0.02);
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, InletRunRetention, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The speed compared above is the highest the program accepts: one more is refused.
TEST_F(InletRunSpeed, TheHighestSpeedIsTheOneCompared) {
  const std::string list = dir_.Write("list.csv", ListOf(kExamples / "samples.csv", {"Run003"}));
  const auto check = [&](const char* speed) {
    return Run(std::string("check-") + speed,
               {"--workstation", (kExamples / "workstation.reg").string(), "--samples", list,
                "--out", (dir_.path() / "check").string(), "--speed", speed, "--check"});
  };
  EXPECT_EQ(check(kHighestSpeed).status, 0);
  const Outcome refused = check(kAboveHighestSpeed);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--speed"), std::string::npos) << refused.err;
#ifndef INLET_SANITIZED_BUILD
  EXPECT_STREQ(kComparedSpeed, kHighestSpeed);
#endif
}

}  // namespace
}  // namespace inlet_run
