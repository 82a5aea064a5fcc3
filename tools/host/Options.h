#pragma once
// The command line of inlet-run.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace inlet_run {

enum class Verbosity { kQuiet, kNormal, kVerbose };

struct Options {
  std::string workstation;  // empty: the example workstation
  std::string samples;      // empty: the example sample list
  std::string outDir = "out";
  std::optional<double> speed;  // --speed; absent: INLET_CLOCK_SPEED, else kDefaultSpeed
  bool list = false;            // --list: show the workstation's instruments, run nothing
  bool json = false;            // --json: --list as JSON
  bool check = false;           // --check: every check before a run, run nothing
  bool continueOnError = false;
  // --skip-instrument: keys of instruments the run leaves out; any other instrument the
  // workstation configures and inlet-run cannot drive is an error.
  std::vector<std::string> skipInstruments;
  std::vector<std::string> exports;  // --export: formats each sample's raw file is exported in
  Verbosity verbosity = Verbosity::kNormal;
  // --serve [ADDRESS:]PORT: the run as a web page (docs/live-view.md); port 0 takes a free one.
  std::optional<std::pair<std::string, int>> serve;
  double serveLinger = 10;  // --serve-linger: seconds the page stays served after the run
  bool serveStop = false;   // --serve-stop: print a token with which the page may stop the run
};

// A 5-minute method runs in 5 s.
inline constexpr double kDefaultSpeed = 60.0;
// Above this the real work of a run (status polls, a detector's data thread passing over its
// channels every 200 ms of clock time) spans so much instrument time that a short run can begin
// and end between two polls, or before the data thread has read a packet.
inline constexpr double kMaximumSpeed = 20000.0;
// Below this a run only crawls: a 5-minute method would take more than 50 minutes and the
// host's allowance for loading a method more than 5 hours, with nothing gained.
inline constexpr double kMinimumSpeed = 0.1;

enum class ParseResult {
  kRun,   // options parsed; go on
  kDone,  // --help or --version: the text is in `output`; exit 0
  kBad,   // the reason is in `error`, the usage in `output`; exit 2
};

// Parses the arguments after the program name.
ParseResult ParseOptions(const std::vector<std::string>& args, Options* options,
                         std::string* output, std::string* error);

// The clock speed a run uses: --speed, else `environment` (INLET_CLOCK_SPEED) when it holds a
// valid speed, else the default. False with the reason for an environment value that is not one.
[[nodiscard]] bool RunSpeed(const Options& options, const char* environment, double* speed,
                            std::string* error);

// Reads "[ADDRESS:]PORT" (ADDRESS a name or IPv4 address, "[ADDRESS]" for IPv6; 127.0.0.1 when
// left out). False with the reason.
[[nodiscard]] bool ParseServeAddress(const std::string& text, std::string* address, int* port,
                                     std::string* error);

// Reads a speed: a finite number from kMinimumSpeed to kMaximumSpeed. False with the reason.
[[nodiscard]] bool ParseSpeed(const std::string& text, double* speed, std::string* error);

}  // namespace inlet_run
