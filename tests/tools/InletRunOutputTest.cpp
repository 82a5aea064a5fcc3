// What inlet-run could not write is said on its closing line and in its exit status: on a full
// file system, and for each kind of output alone. A run also takes away what an earlier one was
// killed while writing, and nothing else.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"
#include "tools/host/Summary.h"

extern char** environ;

namespace inlet_run {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kExamples = fs::path(INLET_SOURCE_DIR) / "examples";
// A 5-minute method in half a second; slow enough for an instrumented build's polls.
constexpr char kSpeed[] = "600";

// ---------------------------------------------------------------------------------------------
// The closing line

struct ClosingCase {
  const char* name;
  int ok;
  int failed;
  int signal;
  UnwrittenOutputs unwritten;
  std::string expected;  // {S}: the summary's path
};

class ClosingLines : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(ClosingLines, NameWhatWasNotWritten) {
  const ClosingCase& c = GetParam();
  RunSummary summary;
  for (int i = 0; i < c.ok + c.failed; ++i)
    summary.samples.emplace_back().status = i < c.ok ? SampleStatus::kOk : SampleStatus::kFailed;
  summary.signal = c.signal;
  summary.unwritten = c.unwritten;
  std::string expected = c.expected;
  const std::size_t at = expected.find("{S}");
  if (at != std::string::npos) expected.replace(at, 3, "/out/summary.json");
  EXPECT_EQ(ClosingLine(summary, "/out/summary.json"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingLines,
    ::testing::Values(
        ClosingCase{"AllWritten", 2, 0, 0, {}, "2 of 2 samples ran without error; see {S}"},
        ClosingCase{"SummaryLost",
                    0,
                    2,
                    0,
                    {.summary = true},
                    "0 of 2 samples ran without error; not written: {S}"},
        ClosingCase{
            "EverythingLost",
            0,
            2,
            0,
            {.summary = true, .records = 2, .rawData = 2, .exports = 1, .eventLogEntries = 16212},
            "0 of 2 samples ran without error; not written: {S}, 2 experiment records, "
            "the raw data of 2 samples, the exports of 1 sample, 16212 event-log entries"},
        ClosingCase{"OneOfEach",
                    1,
                    1,
                    0,
                    {.records = 1, .rawData = 1, .eventLogEntries = 1},
                    "1 of 2 samples ran without error; not written: 1 experiment record, the raw "
                    "data of 1 sample, 1 event-log entry; see {S}"},
        ClosingCase{"InterruptedAndLost",
                    1,
                    1,
                    15,
                    {.exports = 2},
                    "1 of 2 samples ran without error; the run was interrupted; not written: the "
                    "exports of 2 samples; see {S}"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The program, run end to end

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file below `folder`, hidden ones too, relative to it.
std::vector<std::string> AllFiles(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory()) names.push_back(it->path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

class InletRunOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // One sample of the example list, with the methods it names beside it.
    fs::copy(kExamples / "methods", dir_.path() / "methods", fs::copy_options::recursive);
    fs::copy(kExamples / "hplc", dir_.path() / "hplc", fs::copy_options::recursive);
    WriteSamples(1);
  }
  void WriteSamples(int count) {
    std::string text = "RawFile,Vial,InjectionVolume,Method,HplcMethod,SampleName\n";
    for (int i = 1; i <= count; ++i)
      text += "Run" + std::to_string(i) + "," + std::to_string(i) +
              ",10,methods/Gradient,hplc/gradient.hplc,Standard\n";
    dir_.Write("samples.csv", text);
  }

  // The program into `out`, its output in run.stdout and run.stderr; its exit status.
  int Run(const fs::path& out, const std::string& extra = "") const {
    std::string command = "cd " + Quoted(dir_.path().string()) + " && env";
    // None of the caller's settings, and a registry file of the test's own.
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("INLET_")) command += " -u " + Quoted(entry.substr(0, entry.find('=')));
    }
    command += " INLET_REGISTRY=" + Quoted(dir_.Path("registry.reg")) + " " +
               Quoted(INLET_RUN_PATH) + " --samples " + Quoted(dir_.Path("samples.csv")) +
               " --out " + Quoted(out.string()) + " --speed " + kSpeed + " --quiet " + extra +
               " >" + Quoted(dir_.Path("run.stdout")) + " 2>" + Quoted(dir_.Path("run.stderr"));
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Closing() const {
    std::istringstream out(ReadText(dir_.path() / "run.stdout"));
    std::string closing;
    for (std::string line; std::getline(out, line);)
      if (line.find(" samples ran without error") != std::string::npos) closing = line;
    return closing;
  }
  std::string Errors() const { return ReadText(dir_.path() / "run.stderr"); }

  inlet_test::TempDir dir_{"inlet-run-output"};
};

// The full disk the user met: nothing the closing line promises is missing, and nothing
// temporary is left.
TEST_F(InletRunOutput, AFullFileSystemIsNamedOnTheClosingLineAndInTheExitStatus) {
  WriteSamples(2);
  const fs::path full = dir_.path() / "full";
  const fs::path copy = dir_.path() / "copy";
  fs::create_directories(full);
  const auto outcome = inlet_test::RunOnSmallFileSystem(full.string(), 2 << 20, [&] {
    const int status = Run(full / "out", "--continue-on-error --export andi,mzml");
    // What the run left, kept past the mount.
    std::error_code ec;
    fs::copy(full / "out", copy, fs::copy_options::recursive, ec);
    return std::to_string(status) + (ec ? " copy: " + ec.message() : "");
  });
  if (outcome.outcome == inlet_test::SmallFileSystemRun::kUnavailable)
    GTEST_SKIP() << "no small file system to fill: " << outcome.text;
  ASSERT_EQ(outcome.outcome, inlet_test::SmallFileSystemRun::kRan) << outcome.text;
  ASSERT_EQ(outcome.text, "1") << Errors();

  const std::string closing = Closing();
  const std::string summaryPath = (full / "out" / "summary.json").string();
  EXPECT_NE(closing.find("; not written: "), std::string::npos) << closing;
  if (!fs::exists(copy / "summary.json")) {
    EXPECT_NE(closing.find("; not written: " + summaryPath), std::string::npos) << closing;
    EXPECT_EQ(closing.find("; see "), std::string::npos) << closing;
  } else {
    EXPECT_TRUE(closing.ends_with("; see " + summaryPath)) << closing;
    const Json summary = Json::parse(ReadText(copy / "summary.json"));
    EXPECT_FALSE(summary["ok"].get<bool>());
    for (const Json& sample : summary["samples"])
      for (const Json& file : sample["exports"])
        EXPECT_TRUE(fs::exists(copy / file.get<std::string>())) << file;
  }
  EXPECT_EQ(Errors().find("changed while"), std::string::npos) << Errors();
  for (const std::string& file : AllFiles(copy))
    EXPECT_TRUE(file.find(".tmp.") == std::string::npos && file.find(".tmp-") == std::string::npos)
        << "left behind: " << file;
}

// One output that cannot be written, in the way of each kind: a folder where the file goes.
struct Blocked {
  const char* name;
  const char* blocker;  // a folder made below the output folder before the run
  const char* exports;  // --export, or empty
  std::string closing;  // {S}: the summary's path
};

class InletRunBlockedOutput : public InletRunOutput,
                              public ::testing::WithParamInterface<Blocked> {};

TEST_P(InletRunBlockedOutput, IsNamedOnTheClosingLineAndFailsTheRun) {
  const Blocked& c = GetParam();
  const fs::path out = dir_.path() / "out";
  fs::create_directories(out / c.blocker / "in-the-way");
  const int status = Run(out, std::string(*c.exports ? "--export " : "") + c.exports);
  EXPECT_EQ(status, 1) << Errors();
  std::string expected = c.closing;
  const std::size_t at = expected.find("{S}");
  if (at != std::string::npos) expected.replace(at, 3, (out / "summary.json").string());
  // {N}: a count that depends on the run.
  const std::string closing = Closing();
  const std::size_t n = expected.find("{N}");
  if (n == std::string::npos) {
    EXPECT_EQ(closing, expected) << Errors();
  } else {
    const std::string before = expected.substr(0, n);
    const std::string after = expected.substr(n + 3);
    ASSERT_TRUE(closing.starts_with(before) && closing.ends_with(after) &&
                closing.size() > before.size() + after.size())
        << closing;
    const std::string count =
        closing.substr(before.size(), closing.size() - before.size() - after.size());
    EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << closing;
  }
  if (fs::is_regular_file(out / "summary.json")) {
    const Json summary = Json::parse(ReadText(out / "summary.json"));
    EXPECT_FALSE(summary["ok"].get<bool>());
    EXPECT_FALSE(summary["first_error"].is_null());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InletRunBlockedOutput,
    ::testing::Values(
        Blocked{"Summary", "summary.json", "",
                "1 of 1 samples ran without error; not written: {S}"},
        Blocked{"ExperimentRecord", "Run1.exp.txt", "",
                "0 of 1 samples ran without error; not written: 1 experiment record; see {S}"},
        Blocked{"RawData", "raw/Run1.sqlite", "",
                "0 of 1 samples ran without error; not written: the raw data of 1 sample; see "
                "{S}"},
        Blocked{"EventLog", "events.log", "",
                "1 of 1 samples ran without error; not written: {N} event-log entries; see {S}"},
        Blocked{"Exports", "raw/Run1.mzML", "andi,mzml",
                "0 of 1 samples ran without error; not written: the exports of 1 sample; see "
                "{S}"}),
    [](const auto& info) { return std::string(info.param.name); });

// What an earlier run into the folder was killed while writing, planted as it would be left.
TEST_F(InletRunOutput, ARunRemovesWhatAKilledRunLeftHalfDone) {
  const fs::path out = dir_.path() / "out";
  const auto plant = [&](const std::string& path, const std::string& text) {
    fs::create_directories((out / path).parent_path());
    std::ofstream(out / path, std::ios::binary) << text;
  };
  // 2147483647 is the highest process number there can be, and no process has it.
  plant("Run5.exp.txt.tmp.4242", "half a record");
  plant("summary.json.tmp.4242", "half a summary");
  plant("raw/.Run5.1-UV-254-nm.cdf.tmp-2147483647-3", "half an export");
  plant("raw/.Run5.exports", "inlet-raw export set: unfinished\nRun5.Pressure.cdf\nRun5.mzML\n");
  plant("raw/Run5.Pressure.cdf", "renamed before the kill");
  plant("raw/Run5.sqlite", "the raw data of an earlier sample");
  // The earlier run's complete set of the sample this run replaces, and of one it does not.
  plant("raw/.Run1.exports", "inlet-raw export set: complete\nRun1.Old-channel.cdf\n");
  plant("raw/Run1.Old-channel.cdf", "exported from the raw file this run replaces");
  plant("raw/.Run7.exports", "inlet-raw export set: complete\nRun7.mzML\n");
  plant("raw/Run7.mzML", "whole");
  plant("raw/Run7.sqlite", "whole");
  plant("notes.txt", "the user's");

  ASSERT_EQ(Run(out), 0) << Errors();
  EXPECT_EQ(Closing(), "1 of 1 samples ran without error; see " + (out / "summary.json").string());
  EXPECT_EQ(AllFiles(out),
            (std::vector<std::string>{"Run1.exp.txt", "events.log", "inlet-run.lock", "notes.txt",
                                      "raw/.Run7.exports", "raw/Run1.sqlite", "raw/Run5.sqlite",
                                      "raw/Run7.mzML", "raw/Run7.sqlite", "summary.json"}));
}

}  // namespace
}  // namespace inlet_run
