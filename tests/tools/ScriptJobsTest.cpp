// How many jobs the scripts build and test with: every core by default, INLET_JOBS when set to
// a whole number, and a clear refusal of anything else.

#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct JobsCase {
  const char* name;
  const char* value;  // INLET_JOBS; null: unset
  bool accepted;
  const char* output;  // what inlet_jobs prints (stdout and stderr); "nproc": the core count
};

class ScriptJobs : public ::testing::TestWithParam<JobsCase> {};

TEST_P(ScriptJobs, InletJobsSetsTheNumber) {
  const JobsCase& c = GetParam();
  std::string command = "unset INLET_JOBS; ";
  if (c.value) command += std::string("export INLET_JOBS='") + c.value + "'; ";
  command += "cd '" INLET_SOURCE_DIR "' && source scripts/deps.sh && inlet_jobs 2>&1";
  const std::string shell = "bash -c \"" + command + "\"";
  FILE* pipe = popen(shell.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status) == 0, c.accepted) << output;
  // nproc counts the processors this process may run on, which a CPU set may narrow.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const std::string expected = std::string(c.output) == "nproc"
                                   ? std::to_string(CPU_COUNT(&allowed)) + "\n"
                                   : std::string(c.output);
  EXPECT_EQ(output, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ScriptJobs,
    ::testing::Values(
        JobsCase{"Unset", nullptr, true, "nproc"}, JobsCase{"Empty", "", true, "nproc"},
        JobsCase{"Two", "2", true, "2\n"}, JobsCase{"Many", "64", true, "64\n"},
        JobsCase{"Zero", "0", false, "INLET_JOBS must be a whole number from 1, not \"0\"\n"},
        JobsCase{"Word", "all", false, "INLET_JOBS must be a whole number from 1, not \"all\"\n"},
        JobsCase{"Negative", "-3", false,
                 "INLET_JOBS must be a whole number from 1, not \"-3\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
