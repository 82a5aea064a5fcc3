#pragma once
// inlet-run started as a user starts it, for the tests that run the built program: in a folder
// of the test's own, with a registry file of its own there and none of the caller's INLET_
// settings, its output kept in files of that folder.

#include <filesystem>
#include <string>
#include <vector>

namespace inlet_run_test {

struct ProcessOutcome {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// The environment of a run: the caller's without its INLET_ variables, INLET_REGISTRY naming
// `registry`, and `extra` ("NAME=value") last.
std::vector<std::string> RunEnvironment(const std::filesystem::path& registry,
                                        const std::vector<std::string>& extra = {});

// Runs inlet-run with `args` in `folder` until it ends (the program bounds its own waits). The
// registry is folder/<tag>.reg; the output goes to folder/<tag>.stdout and .stderr.
ProcessOutcome RunInletRun(const std::vector<std::string>& args,
                           const std::filesystem::path& folder, const std::string& tag = "run",
                           const std::vector<std::string>& extraEnv = {});

std::string ReadFile(const std::filesystem::path& path);

}  // namespace inlet_run_test
