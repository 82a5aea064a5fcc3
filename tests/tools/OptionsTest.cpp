/*
 * Checks how command-line arguments become an Options value, and how the run speed is then chosen
 * from that value and the environment. ParseOptions answers with kRun, kDone or kBad, and the
 * tests look at what goes with each: the filled options, the text to print, or the reason for
 * refusal. RunSpeed comes after parsing, and relies on speed staying empty when no option was
 * given.
 */
#include "tools/host/Options.h"

#include <gtest/gtest.h>

namespace inlet_run {
namespace {

// Drops the output text, for tests that need just the result and the error. The help test calls
// ParseOptions directly because it reads that text.
ParseResult Parse(const std::vector<std::string>& args, Options* options, std::string* error) {
  std::string output;
  return ParseOptions(args, options, &output, error);
}

TEST(Options, DefaultsAndBothSpellings) {
  Options defaults;
  std::string error;
  ASSERT_EQ(Parse({}, &defaults, &error), ParseResult::kRun) << error;
  EXPECT_EQ(defaults.workstation, "");
  EXPECT_EQ(defaults.samples, "");
  EXPECT_EQ(defaults.outDir, "out");
  EXPECT_FALSE(defaults.speed.has_value());
  EXPECT_FALSE(defaults.list || defaults.check || defaults.continueOnError);
  EXPECT_EQ(defaults.verbosity, Verbosity::kNormal);

  // Values are given both as a separate argument and after an equals sign, mixed in one command
  // line, so neither form may disturb the argument that follows it.
  Options options;
  ASSERT_EQ(Parse({"--workstation", "w.reg", "--samples=s.csv", "--out", "o", "--speed=2.5",
                   "--check", "--continue-on-error", "-q"},
                  &options, &error),
            ParseResult::kRun)
      << error;
  EXPECT_EQ(options.workstation, "w.reg");
  EXPECT_EQ(options.samples, "s.csv");
  EXPECT_EQ(options.outDir, "o");
  // The fallback of 0 turns a missing speed into an ordinary failed comparison.
  EXPECT_DOUBLE_EQ(options.speed.value_or(0), 2.5);
  EXPECT_TRUE(options.check);
  EXPECT_TRUE(options.continueOnError);
  EXPECT_EQ(options.verbosity, Verbosity::kQuiet);
}

TEST(Options, HelpAndVersionAreAnswersNotRuns) {
  for (const char* flag : {"--help", "-h", "--version"}) {
    Options options;
    std::string output;
    std::string error;
    EXPECT_EQ(ParseOptions({flag}, &options, &output, &error), ParseResult::kDone) << flag;
    EXPECT_FALSE(output.empty()) << flag;
  }
  Options options;
  std::string output;
  std::string error;
  ASSERT_EQ(ParseOptions({"--help"}, &options, &output, &error), ParseResult::kDone);
  // An option missing from the help text fails here by name; one added to the parser needs adding
  // to this list too.
  for (const char* option : {"--workstation", "--samples", "--out", "--speed", "--list", "--check",
                             "--continue-on-error", "--quiet", "--verbose"})
    EXPECT_NE(output.find(option), std::string::npos) << option;
}

struct BadCase {
  const char* name;
  std::vector<std::string> args;
  // Matched as a substring, so the wording around it can change without breaking the case.
  const char* error;  // a part of the reason

  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, AreRefused) {
  Options options;
  std::string error;
  EXPECT_EQ(Parse(GetParam().args, &options, &error), ParseResult::kBad);
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// The names become test names, so they must be unique and use just letters, digits and
// underscores. "--samples=" is refused although an empty samples value is the default: leaving an
// option out is allowed, giving it nothing is not. "1e9" is a valid positive number and fails on
// the upper limit instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptions,
    ::testing::Values(
        BadCase{"Unknown", {"--fast"}, "--fast"},
        BadCase{"Positional", {"samples.csv"}, "samples.csv"},
        BadCase{"MissingValue", {"--out"}, "--out"},
        BadCase{"EmptyValue", {"--samples="}, "--samples"},
        BadCase{"QuietAndVerbose", {"--quiet", "--verbose"}, "--quiet excludes --verbose"},
        BadCase{"ZeroSpeed", {"--speed", "0"}, "positive number, not \"0\""},
        BadCase{"NegativeSpeed", {"--speed=-2"}, "positive number, not \"-2\""},
        BadCase{"WordSpeed", {"--speed", "fast"}, "positive number, not \"fast\""},
        BadCase{"TrailingText", {"--speed", "10x"}, "positive number, not \"10x\""},
        BadCase{"InfiniteSpeed", {"--speed", "inf"}, "positive number, not \"inf\""},
        BadCase{"TooFast", {"--speed", "1e9"}, "at most 20000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RunSpeed, OptionThenEnvironmentThenDefault) {
  Options options;
  double speed = 0;
  std::string error;
  ASSERT_TRUE(RunSpeed(options, nullptr, &speed, &error));
  EXPECT_DOUBLE_EQ(speed, kDefaultSpeed);
  // An environment variable that is set but empty counts as unset, not as a bad number.
  ASSERT_TRUE(RunSpeed(options, "", &speed, &error));
  EXPECT_DOUBLE_EQ(speed, kDefaultSpeed);
  ASSERT_TRUE(RunSpeed(options, "250", &speed, &error));
  EXPECT_DOUBLE_EQ(speed, 250);
  options.speed = 3;
  ASSERT_TRUE(RunSpeed(options, "250", &speed, &error));
  EXPECT_DOUBLE_EQ(speed, 3);

  // The option has to be cleared first: while it holds 3 it outranks the environment, as the step
  // before shows. The error must name the variable, since the bad text did not come from the
  // command line.
  options.speed.reset();
  EXPECT_FALSE(RunSpeed(options, "fast", &speed, &error));
  EXPECT_NE(error.find("INLET_CLOCK_SPEED"), std::string::npos) << error;
}

}  // namespace
}  // namespace inlet_run
