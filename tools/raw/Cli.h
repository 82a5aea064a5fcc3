#pragma once
// The command line of inlet-raw: info, export and plot.

#include <string>
#include <vector>

namespace inlet_raw {

// Runs the arguments after the program name; what is for the user goes to `out` and `err`.
// The exit status: 0 done, 1 a file could not be read or written, 2 bad arguments.
int RunRawTool(const std::vector<std::string>& args, std::string* out, std::string* err);

}  // namespace inlet_raw
