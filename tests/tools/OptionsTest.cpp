#include "tools/host/Options.h"

#include <gtest/gtest.h>

namespace inlet_run {
namespace {

TEST(Options, DefaultsAndBothSpellings) {
  Options defaults;
  std::string error;
  ASSERT_TRUE(ParseOptions({}, &defaults, &error));
  EXPECT_EQ(defaults.workstation, "");
  EXPECT_EQ(defaults.samples, "");
  EXPECT_EQ(defaults.outDir, "out");
  EXPECT_DOUBLE_EQ(defaults.speed, 60.0);
  EXPECT_FALSE(defaults.help);

  Options options;
  ASSERT_TRUE(ParseOptions(
      {"--workstation", "w.reg", "--samples=s.csv", "--out", "o", "--speed=2.5", "--help"},
      &options, &error))
      << error;
  EXPECT_EQ(options.workstation, "w.reg");
  EXPECT_EQ(options.samples, "s.csv");
  EXPECT_EQ(options.outDir, "o");
  EXPECT_DOUBLE_EQ(options.speed, 2.5);
  EXPECT_TRUE(options.help);
}

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  const char* error;

  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefused) {
  Options options;
  std::string error;
  EXPECT_FALSE(ParseOptions(GetParam().args, &options, &error));
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    ::testing::Values(
        BadCase{"Unknown", {"--fast"}, "unknown argument \"--fast\""},
        BadCase{"Positional", {"samples.csv"}, "unknown argument \"samples.csv\""},
        BadCase{"PrefixOnly", {"--outdir=x"}, "unknown argument \"--outdir=x\""},
        BadCase{"MissingValue", {"--out"}, "--out needs a value"},
        BadCase{"EmptyValue", {"--samples="}, "--samples needs a value"},
        BadCase{"ZeroSpeed", {"--speed", "0"}, "--speed needs a positive number, not \"0\""},
        BadCase{"NegativeSpeed", {"--speed=-2"}, "--speed needs a positive number, not \"-2\""},
        BadCase{"WordSpeed", {"--speed", "fast"}, "--speed needs a positive number, not \"fast\""},
        BadCase{"TrailingText", {"--speed", "10x"}, "--speed needs a positive number, not \"10x\""},
        BadCase{
            "InfiniteSpeed", {"--speed", "inf"}, "--speed needs a positive number, not \"inf\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inlet_run
