// inlet-run's --serve options as the command line reads them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/host/Options.h"

namespace inlet_run {
namespace {

// Checks how ParseOptions reads the --serve family, one table row per command line. The single
// test body parses a row's arguments and takes one of three paths. A refused line is checked only
// for a fragment of its error text, an accepted line with an empty address must leave
// options.serve unset, and any other must match in address, port, linger and stop flag. Fields
// that a row's path does not reach are never compared.
struct ServeCase {
  std::vector<std::string> args;
  ParseResult result;
  const char* address;  // expected when kRun and --serve given
  int port;
  double linger;
  bool stop;
  const char* errorHas;
};

class ServeOptionsTest : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeOptionsTest, Parses) {
  const ServeCase& c = GetParam();
  Options options;
  std::string output, error;
  // Fatal on a mismatch, because the branches below assume the parse ended the way the row says.
  ASSERT_EQ(ParseOptions(c.args, &options, &output, &error), c.result) << error;
  if (c.result != ParseResult::kRun) {
    EXPECT_NE(error.find(c.errorHas), std::string::npos) << error;
    return;
  }
  if (!*c.address) {
    EXPECT_FALSE(options.serve);
    return;
  }
  ASSERT_TRUE(options.serve);
  EXPECT_EQ(options.serve->first, c.address);
  EXPECT_EQ(options.serve->second, c.port);
  // Exact comparison works because 0, 2.5 and 10 have exact binary forms; a value such as 0.1
  // would depend on rounding.
  EXPECT_EQ(options.serveLinger, c.linger);
  EXPECT_EQ(options.serveStop, c.stop);
}

// The rows with a linger of -1 and 4000 also pass "--serve 1", so the value is what gets refused,
// not a missing --serve.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ServeOptionsTest,
    ::testing::Values(
        ServeCase{{}, ParseResult::kRun, "", 0, 10, false, ""},
        ServeCase{{"--serve", "8080"}, ParseResult::kRun, "127.0.0.1", 8080, 10, false, ""},
        ServeCase{{"--serve", "0.0.0.0:0", "--serve-linger", "0", "--serve-stop"},
                  ParseResult::kRun,
                  "0.0.0.0",
                  0,
                  0,
                  true,
                  ""},
        ServeCase{{"--serve", "[::1]:9000", "--serve-linger", "2.5"},
                  ParseResult::kRun,
                  "::1",
                  9000,
                  2.5,
                  false,
                  ""},
        ServeCase{{"--serve", "70000"}, ParseResult::kBad, "", 0, 0, false, "PORT from 0 to 65535"},
        ServeCase{{"--serve", "host:"}, ParseResult::kBad, "", 0, 0, false, "[ADDRESS:]PORT"},
        ServeCase{{"--serve-stop"}, ParseResult::kBad, "", 0, 0, false, "--serve"},
        ServeCase{{"--serve-linger", "5"}, ParseResult::kBad, "", 0, 0, false, "--serve"},
        ServeCase{{"--serve", "1", "--serve-linger", "-1"},
                  ParseResult::kBad,
                  "",
                  0,
                  0,
                  false,
                  "--serve-linger"},
        ServeCase{{"--serve", "1", "--serve-linger", "4000"},
                  ParseResult::kBad,
                  "",
                  0,
                  0,
                  false,
                  "--serve-linger"}));

}  // namespace
}  // namespace inlet_run
