#include "tools/host/Options.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace inlet_run {
namespace {

bool ParseSpeed(std::string_view text, double* speed) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0) return false;
  *speed = value;
  return true;
}

}  // namespace

std::string UsageText() {
  return "usage: inlet-run [--workstation FILE] [--samples FILE] [--out DIR] [--speed N]\n"
         "\n"
         "Runs a sample list on the instruments of a workstation the way the acquisition host\n"
         "does, showing each device's progress.\n"
         "\n"
         "  --workstation FILE  registry-export file naming the instruments\n"
         "                      (default: examples/workstation.reg)\n"
         "  --samples FILE      sample list, CSV with a header row: RawFile, Vial,\n"
         "                      InjectionVolume, Method, HplcMethod [, SampleName, SampleId,\n"
         "                      Description, Project] (default: examples/samples.csv)\n"
         "  --out DIR           where the raw files (DIR/raw), experiment records, events.log\n"
         "                      and summary.json go (default: out)\n"
         "  --speed N           run the clock N times faster than real time (default: 60)\n"
         "  --help              show this text\n"
         "\n"
         "Method and HPLC method names in the sample list are relative to its folder. Exit "
         "status:\n"
         "0 when every sample ran without error, 1 otherwise, 2 for bad arguments.\n";
}

bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error) {
  struct ValueOption {
    std::string_view name;
    std::string* target;
  };
  std::string speedText;
  const ValueOption valueOptions[] = {{"--workstation", &options->workstation},
                                      {"--samples", &options->samples},
                                      {"--out", &options->outDir},
                                      {"--speed", &speedText}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      continue;
    }
    bool matched = false;
    for (const ValueOption& option : valueOptions) {
      std::string value;
      if (arg == option.name) {
        if (i + 1 >= args.size()) {
          *error = std::string(option.name) + " needs a value";
          return false;
        }
        value = args[++i];
      } else if (arg.size() > option.name.size() && arg.starts_with(option.name) &&
                 arg[option.name.size()] == '=') {
        value = arg.substr(option.name.size() + 1);
      } else {
        continue;
      }
      if (value.empty()) {
        *error = std::string(option.name) + " needs a value";
        return false;
      }
      *option.target = value;
      if (option.target == &speedText && !ParseSpeed(speedText, &options->speed)) {
        *error = "--speed needs a positive number, not \"" + speedText + "\"";
        return false;
      }
      matched = true;
      break;
    }
    if (!matched) {
      *error = "unknown argument \"" + arg + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace inlet_run
