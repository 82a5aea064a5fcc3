// The event log a run keeps: at the default thresholds it holds the whole run without the
// controls' Trace entries, and a detector's data read that failed (and was read again) is a
// Warning in it, beside the sample that came through whole.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/Com.h"
#include "sim/SimulatedUvDetector.h"
#include "sim/Simulators.h"
#include "tests/support/TempDir.h"
#include "tests/tools/InletRunProcess.h"

extern char** environ;

namespace inlet_run {
namespace {

namespace fs = std::filesystem;

using inlet_run_test::ReadFile;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class EventLogDefaults : public ::testing::Test {
 protected:
  // Runs inlet-run into out_ with a registry of the test's own; the exit status.
  int Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--out", out_.string(), "--speed", "1200"});
    return inlet_run_test::RunInletRun(args, dir_.path()).status;
  }

  std::string Err() const { return ReadFile(dir_.Path("run.stderr")); }
  std::string Log() const { return ReadFile(out_ / "events.log"); }

  inlet_test::TempDir dir_{"inlet-log-test"};
  const fs::path out_ = dir_.path() / "out";
};

TEST_F(EventLogDefaults, TheLogHoldsTheWholeRunWithoutTraceUnlessAskedFor) {
  ASSERT_EQ(Run({}), 0) << Err();
  const std::string log = Log();
  EXPECT_EQ(Count(log, "\tTrace\t"), 0u);
  EXPECT_NE(log.find("\tinlet-run\tSample 1 of "), std::string::npos);
  EXPECT_FALSE(fs::exists(out_ / "events.log.1")) << "the run's log was rotated";

  ASSERT_EQ(Run({"--verbose"}), 0) << Err();
  const std::string verbose = Log();
  EXPECT_GT(Count(verbose, "\tInformation\tTrace\tCCorvanGenPumpPlugInCtrl\t"), 0u);
  EXPECT_GT(Count(verbose, "\tInformation\tTrace\tinlet-run\thost call: "), 0u);
}

// The UV detector's link loses three reads in the middle of the first run; the control reads
// again at its next pass and the data come through, so the sample is ok, and each lost read is
// a Warning of the host's in the event log and a warning of the device in the summary.
TEST_F(EventLogDefaults, EachFailedDataReadIsAWarningEvenWhenTheDataCameThrough) {
  std::string workstation = ReadFile(fs::path(INLET_SOURCE_DIR) / "examples" / "workstation.reg");
  for (const auto& [name, file] :
       {std::pair{"SampleTable", "sim/samples.txt"}, std::pair{"BedLayoutFile", "bed.txt"}}) {
    const std::string value = std::string("\"") + name + "\"=\"" + file + "\"";
    const auto at = workstation.find(value);
    ASSERT_NE(at, std::string::npos) << value;
    workstation.replace(at, value.size(),
                        std::string("\"") + name + "\"=\"" +
                            (fs::path(INLET_SOURCE_DIR) / "examples" / file).string() + "\"");
  }
  workstation += "\n[HKEY_LOCAL_MACHINE\\" + std::string(inlet_sim::kUvSimulatorSettingsRoot) +
                 platform::FormatGuid(inlet_sim::CLSID_SimulatedUvDetector) +
                 "]\n\"FailOperation\"=\"GetData\"\n\"FailFromMinute\"=\"1\"\n"
                 "\"FailCount\"=dword:00000003\n";
  ASSERT_EQ(Run({"--workstation", dir_.Write("ws.reg", workstation)}), 0) << Err();

  const std::string log = Log();
  EXPECT_EQ(Count(log,
                  "\tWarning\tRelease\tinlet-run\tUVDetector (instrument UV1) reports a "
                  "warning: Reading the data of channel "),
            3u)
      << log.substr(0, 4000);
  const nlohmann::json summary = nlohmann::json::parse(ReadFile(out_ / "summary.json"));
  EXPECT_EQ(summary["ok"], true);
  std::size_t warnings = 0;
  for (const auto& sample : summary["samples"])
    for (const auto& device : sample["devices"])
      if (device["label"] == "UVDetector") warnings += device["warnings"].size();
  EXPECT_EQ(warnings, 3u) << summary.dump(1);
}

}  // namespace
}  // namespace inlet_run
