#pragma once
// The command line of inlet-run.

#include <string>
#include <vector>

namespace inlet_run {

struct Options {
  std::string workstation;  // empty: the example workstation
  std::string samples;      // empty: the example sample list
  std::string outDir = "out";
  double speed = 60.0;  // clock speed: a 5-minute method runs in 5 s
  bool help = false;
};

// The usage text, ending in a line break.
std::string UsageText();

// Parses the arguments after the program name. False with the reason in `error` for an unknown
// option, a missing value or a speed that is not a positive number.
[[nodiscard]] bool ParseOptions(const std::vector<std::string>& args, Options* options,
                                std::string* error);

}  // namespace inlet_run
