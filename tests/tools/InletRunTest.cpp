// Runs the built inlet-run as a user would: on the example workstation and sample list, and on
// broken inputs, each time into a fresh output folder.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/CorvanGenPlugInMethod.h"
#include "platform/host/HplcFile.h"
#include "platform/registry/Registry.h"
#include "sim/SimulatedPump.h"
#include "sim/Simulators.h"
#include "tests/support/TempDir.h"
#include "tools/host/SampleList.h"

extern char** environ;

namespace inlet_run {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = INLET_SOURCE_DIR;
const fs::path kExampleWorkstation = kSourceDir / "examples" / "workstation.reg";
const fs::path kExampleSamples = kSourceDir / "examples" / "samples.csv";
// Fast enough for the whole example list to take well under a second of clock-driven waits.
constexpr char kSpeed[] = "1200";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Readback points per channel name of one raw file, read straight from its tables.
std::map<std::string, long long> ReadbackPoints(const fs::path& rawFile) {
  std::map<std::string, long long> points;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(rawFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << rawFile << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return points;
  }
  sqlite3_stmt* statement = nullptr;
  const char* query =
      "SELECT c.name, count(p.seq) FROM analog_channel c JOIN channel_group g ON g.id = c.group_id"
      " LEFT JOIN analog_point p ON p.channel_id = c.id WHERE g.opened_by = 'readback'"
      " GROUP BY c.id";
  EXPECT_EQ(sqlite3_prepare_v2(db, query, -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  while (statement && sqlite3_step(statement) == SQLITE_ROW)
    points[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] +=
        sqlite3_column_int64(statement, 1);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return points;
}

class InletRun : public ::testing::Test {
 protected:
  // Runs the program in the test's folder, with a registry file of its own there so that nothing
  // of the user's is read or written.
  Outcome Run(const std::vector<std::string>& args) {
    std::vector<std::string> argStrings = {INLET_RUN_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!entry.starts_with("INLET_")) envStrings.push_back(entry);
    }
    envStrings.push_back("INLET_REGISTRY=" + dir_.Path("registry.reg"));
    const auto pointers = [](std::vector<std::string>& strings) {
      std::vector<char*> result;
      for (std::string& s : strings) result.push_back(s.data());
      result.push_back(nullptr);
      return result;
    };
    std::vector<char*> argv = pointers(argStrings);
    std::vector<char*> envp = pointers(envStrings);
    const std::string outPath = dir_.Path("stdout.txt");
    const std::string errPath = dir_.Path("stderr.txt");
    const std::string cwd = dir_.path().string();

    const pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0)
        _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    Outcome outcome;
    if (pid < 0) {
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      return outcome;
    }
    // The program bounds its own waits (a watchdog ends a stuck call), so this ends.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadFile(outPath);
    outcome.err = ReadFile(errPath);
    return outcome;
  }

  inlet_test::TempDir dir_{"inlet-run-test"};
  const fs::path out_ = dir_.path() / "out";
};

// Minutes the pump runs a sample: the HPLC method's run time when there is one, since the pump
// takes it over, else the method's own.
double RunMinutes(const Sample& sample) {
  if (!sample.data.hplcMethod.empty()) {
    CHPLCFile hplc;
    hplc.Read(sample.data.hplcMethod);
    return hplc.RunTime();
  }
  CCorvanGenPlugInMethod method;
  method.Load(sample.data.methodName + ".met");
  return method.GetMethodRunTime();
}

// The simulated pump's readback rate as the example workstation sets it.
double ExampleSamplingRate() {
  platform::ScopedRegistry registry;
  registry.hive().Import(ReadFile(kExampleWorkstation), kExampleWorkstation.string());
  std::string rate;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE,
                                   inlet_sim::kPumpSimulatorSettingsRoot +
                                       platform::FormatGuid(inlet_sim::CLSID_SimulatedPump),
                                   "SamplingRate", &rate))
    return inlet_sim::kDefaultSamplingRate;
  return std::stod(rate);
}

TEST_F(InletRun, RunsTheExampleListIntoTheOutputFolder) {
  const Outcome outcome = Run({"--out", out_.string(), "--speed", kSpeed});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.err, "");

  std::vector<Sample> samples;
  std::string error;
  ASSERT_TRUE(ParseSampleList(ReadFile(kExampleSamples), "samples.csv", &samples, &error)) << error;
  ASSERT_TRUE(ResolveSamples(&samples, "samples.csv", kExampleSamples.parent_path(),
                             (out_ / "raw").string(), &error))
      << error;
  ASSERT_FALSE(samples.empty());

  const std::string summary = ReadFile(out_ / "summary.json");
  EXPECT_NE(summary.find("\"ok\": true"), std::string::npos) << summary;
  EXPECT_NE(summary.find("\"first_error\": null"), std::string::npos);
  EXPECT_EQ(Count(summary, "\"status\": \"ok\""), samples.size()) << summary;
  EXPECT_EQ(Count(summary, "\"final_state\": \"LCPump pump -  Idle\""), samples.size());

  // The summary's point counts, in order: three channels per sample.
  std::vector<long long> summaryPoints;
  const std::string pointsKey = "\"points\": ";
  for (std::size_t at = summary.find(pointsKey); at != std::string::npos;
       at = summary.find(pointsKey, at + pointsKey.size()))
    summaryPoints.push_back(std::stoll(summary.substr(at + pointsKey.size())));
  ASSERT_EQ(summaryPoints.size(), 3 * samples.size()) << summary;

  const double rate = ExampleSamplingRate();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(samples[i].data.rawFile);
    EXPECT_NE(summary.find("\"raw_data\": \"raw/" + samples[i].name + "\""), std::string::npos);
    const auto points = ReadbackPoints(samples[i].rawPath);
    ASSERT_EQ(points.size(), 3u);
    const double expected = rate * 60.0 * RunMinutes(samples[i]);
    std::size_t channel = 0;
    for (const char* name : {"Pressure", "Flow", "%B"}) {
      ASSERT_EQ(points.count(name), 1u) << name;
      EXPECT_NEAR(static_cast<double>(points.at(name)), expected, expected * 0.02 + 1) << name;
      // Channels appear in the summary in the order the pump opened them.
      EXPECT_EQ(summaryPoints[3 * i + channel++], points.at(name)) << name;
    }

    const std::string record = ReadFile(out_ / (samples[i].name + ".exp.txt"));
    EXPECT_TRUE(record.starts_with("LCPump\n\n")) << record;
    EXPECT_GT(record.size(), std::string("LCPump\n\n\n\n").size()) << "the pump's method report";
  }

  // Information and Trace entries reach the event log.
  const std::string log = ReadFile(out_ / "events.log");
  EXPECT_NE(log.find("\tInformation\tTrace\tCCorvanGenPumpPlugInCtrl\tTriggering method."),
            std::string::npos);
  EXPECT_NE(outcome.out.find(std::to_string(samples.size()) + " of " +
                             std::to_string(samples.size()) + " samples ran without error"),
            std::string::npos)
      << outcome.out;
}

TEST_F(InletRun, AFaultStopsTheListAndIsTheExitStatus) {
  // The simulated pump reports a fatal error a minute into the first run.
  dir_.Write(
      "faulty.reg",
      ReadFile(kExampleWorkstation) + "\n[HKEY_LOCAL_MACHINE\\" +
          inlet_sim::kPumpSimulatorSettingsRoot +
          platform::FormatGuid(inlet_sim::CLSID_SimulatedPump) +
          "]\n\"ErrorAtMinute\"=dword:00000001\n\"ErrorText\"=\"Leak \\\"A\\\" detected\"\n");
  const Outcome outcome =
      Run({"--workstation", dir_.Path("faulty.reg"), "--out", out_.string(), "--speed", kSpeed});
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find("inlet-run: sample 1 (Run001): "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("Leak \"A\" detected"), std::string::npos) << outcome.err;

  const std::string summary = ReadFile(out_ / "summary.json");
  EXPECT_NE(summary.find("\"ok\": false"), std::string::npos) << summary;
  EXPECT_EQ(Count(summary, "\"status\": \"failed\""), 1u) << summary;
  EXPECT_EQ(Count(summary, "\"status\": \"not run\""), 2u) << summary;
  // The sample's error and its device's, escaped.
  EXPECT_EQ(Count(summary, "Leak \\\"A\\\" detected"), 3u) << summary;
  EXPECT_TRUE(fs::exists(out_ / "Run001.exp.txt"));
  EXPECT_FALSE(fs::exists(out_ / "raw" / "Run002"));
}

TEST_F(InletRun, ACallThatNeverReturnsEndsTheRunWithItsSummary) {
  // Stuck busy, the pump never reaches method conditions, and LoadMethod has no limit of its own.
  dir_.Write("stuck.reg", ReadFile(kExampleWorkstation) + "\n[HKEY_LOCAL_MACHINE\\" +
                              inlet_sim::kPumpSimulatorSettingsRoot +
                              platform::FormatGuid(inlet_sim::CLSID_SimulatedPump) +
                              "]\n\"StuckInState\"=dword:00000004\n");
  const Outcome outcome =
      Run({"--workstation", dir_.Path("stuck.reg"), "--out", out_.string(), "--speed", "6000"});
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find("sample 1 (Run001): LCPump LoadMethod did not return within 30 min"),
            std::string::npos)
      << outcome.err;
  const std::string summary = ReadFile(out_ / "summary.json");
  EXPECT_EQ(Count(summary, "\"status\": \"failed\""), 1u) << summary;
  EXPECT_EQ(Count(summary, "LoadMethod did not return"), 3u) << "first, sample and device error";
}

struct BadInput {
  const char* name;
  std::vector<std::string> args;
  std::string workstation;  // written to dir/ws.reg when not empty
  std::string samples;      // written to dir/samples.csv when not empty
  int status;
  std::string message;  // expected on stderr; "{dir}" stands for the test's folder

  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }
};

class InletRunInput : public InletRun, public ::testing::WithParamInterface<BadInput> {};

TEST_P(InletRunInput, IsRefusedBeforeAnythingRuns) {
  const BadInput& c = GetParam();
  std::vector<std::string> args = c.args;
  if (!c.workstation.empty()) {
    dir_.Write("ws.reg", c.workstation);
    args.insert(args.end(), {"--workstation", dir_.Path("ws.reg")});
  }
  if (!c.samples.empty()) {
    dir_.Write("samples.csv", c.samples);
    args.insert(args.end(), {"--samples", dir_.Path("samples.csv")});
  }
  args.insert(args.end(), {"--out", out_.string()});
  const Outcome outcome = Run(args);
  EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
  std::string message = c.message;
  for (auto at = message.find("{dir}"); at != std::string::npos; at = message.find("{dir}"))
    message.replace(at, 5, dir_.path().string());
  EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(out_ / "summary.json"));
}

const std::string kHeader = "RawFile,Vial,InjectionVolume,Method,HplcMethod\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, InletRunInput,
    ::testing::Values(
        BadInput{"ZeroSpeed", {"--speed", "0"}, "", "", 2, "usage: inlet-run"},
        BadInput{"UnknownOption", {"--verbose"}, "", "", 2, "unknown argument \"--verbose\""},
        BadInput{"MalformedWorkstation",
                 {},
                 "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n"
                 "\"Label\"=\"unterminated\n",
                 "",
                 1,
                 "{dir}/ws.reg:4: "},
        BadInput{"MissingWorkstation",
                 {"--workstation", "no-such.reg"},
                 "",
                 "",
                 1,
                 "no-such.reg: cannot open"},
        BadInput{"NoPump",
                 {},
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Instruments\\UV1]\n"
                 "\"InstrumentType\"=\"UV\"\n",
                 "",
                 1,
                 "no instrument that inlet-run drives"},
        BadInput{"BadRow",
                 {},
                 "",
                 kHeader + "R1,1,10,x,\nR2,1,lots,x,\n",
                 1,
                 "{dir}/samples.csv:3: InjectionVolume \"lots\""},
        BadInput{"MissingMethod",
                 {},
                 "",
                 kHeader + "R1,1,10,methods/None,\n",
                 1,
                 "{dir}/samples.csv:2: LCPump: no method file {dir}"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inlet_run
