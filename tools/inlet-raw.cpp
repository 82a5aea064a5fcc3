// inlet-raw: looks into, exports and plots raw data files (docs/inlet-raw.md).

#include <cstdio>
#include <string>
#include <vector>

#include "tools/raw/Cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::string err;
  int status = 1;
  try {
    status = inlet_raw::RunRawTool(args, &out, &err);
  } catch (...) {
    err += "inlet-raw: unexpected error\n";
  }
  // An export or picture on standard output holds zero bytes.
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputs(err.c_str(), stderr);
  return status;
}
