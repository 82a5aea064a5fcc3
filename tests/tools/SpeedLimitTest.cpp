// Clock speeds a run cannot use are refused when the command line is read, whatever the mode,
// and so is the same speed from the environment.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/host/Options.h"

namespace inlet_run {
namespace {

struct SpeedCase {
  const char* name;
  const char* speed;
  const char* error;  // a part of the reason; empty when the speed is usable
};

class SpeedLimit : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(SpeedLimit, IsCheckedInEveryMode) {
  const SpeedCase& c = GetParam();
  for (const std::vector<std::string>& mode :
       std::vector<std::vector<std::string>>{{}, {"--check"}, {"--list"}}) {
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"--speed", c.speed});
    Options options;
    std::string output;
    std::string error;
    const ParseResult result = ParseOptions(args, &options, &output, &error);
    if (*c.error == '\0') {
      EXPECT_EQ(result, ParseResult::kRun) << error;
      continue;
    }
    EXPECT_EQ(result, ParseResult::kBad) << (mode.empty() ? "run" : mode[0]);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }

  Options options;
  double speed = 0;
  std::string error;
  EXPECT_EQ(RunSpeed(options, c.speed, &speed, &error), *c.error == '\0') << error;
  if (*c.error != '\0') {
    EXPECT_NE(error.find("INLET_CLOCK_SPEED"), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, SpeedLimit,
    ::testing::Values(SpeedCase{"Tiny", "1e-9",
                                "at least 0.1, not \"1e-9\": slower, a 5-minute method"},
                      SpeedCase{"JustBelow", "0.09", "at least 0.1"},
                      SpeedCase{"Denormal", "4.9e-324", "at least 0.1"},
                      SpeedCase{"Slowest", "0.1", ""}, SpeedCase{"RealTime", "1", ""},
                      SpeedCase{"Fastest", "20000", ""},
                      SpeedCase{"TooFast", "20001", "at most 20000"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inlet_run
