#include "tools/host/Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/Version.h"
#include "platform/text/Text.h"
#include "tools/raw/Export.h"

namespace inlet_run {

bool ParseSpeed(const std::string& text, double* speed, std::string* error) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0) {
    *error = "the speed must be a positive number, not \"" + text + "\"";
    return false;
  }
  if (value < kMinimumSpeed) {
    *error = platform::StrFormat(
        "the speed must be at least %g, not \"%s\": slower, a 5-minute method would take more "
        "than %.0f minutes of real time",
        kMinimumSpeed, text.c_str(), 5.0 / kMinimumSpeed);
    return false;
  }
  if (value > kMaximumSpeed) {
    *error = platform::StrFormat(
        "the speed must be at most %.0f, not \"%s\": faster, a status poll would span more of "
        "the instrument's time than a short run lasts",
        kMaximumSpeed, text.c_str());
    return false;
  }
  *speed = value;
  return true;
}

bool RunSpeed(const Options& options, const char* environment, double* speed, std::string* error) {
  // ParseOptions has already checked this value. The environment is not looked at in this case, so
  // a bad value there does no harm.
  if (options.speed) {
    *speed = *options.speed;
    return true;
  }
  // An unset and an empty variable both mean the default. Anything else must be a valid speed: "0"
  // is reported as an error and does not fall back to the default.
  if (environment && *environment) {
    std::string problem;
    if (!ParseSpeed(environment, speed, &problem)) {
      *error = "INLET_CLOCK_SPEED: " + problem;
      return false;
    }
    return true;
  }
  *speed = kDefaultSpeed;
  return true;
}

bool ParseServeAddress(const std::string& text, std::string* address, int* port,
                       std::string* error) {
  std::string host = "127.0.0.1";
  std::string portText = text;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      *error = "--serve " + text + ": an IPv6 address is written [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  const bool digits =
      !portText.empty() && portText.size() <= 5 &&
      std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (host.empty() || !digits || std::stoi(portText) > 65535) {
    *error = "--serve " + text + ": expected [ADDRESS:]PORT, PORT from 0 to 65535";
    return false;
  }
  *address = host;
  *port = std::stoi(portText);
  return true;
}

ParseResult ParseOptions(const std::vector<std::string>& args, Options* options,
                         std::string* output, std::string* error) {
  CLI::App app(
      "Runs a sample list on the instruments of a workstation the way the acquisition host does, "
      "showing each device's progress.",
      "inlet-run");
  app.set_version_flag("--version", std::string("inlet-run ") + platform::InletVersion());
  app.add_option("--workstation", options->workstation,
                 "registry-export file naming the instruments (default: "
                 "examples/workstation.reg of the source tree)")
      ->type_name("FILE");
  app.add_option("--samples", options->samples,
                 "sample list, CSV with a header row: RawFile, Vial, InjectionVolume, Method, "
                 "HplcMethod [, SampleName, SampleId, Description, Project] (default: "
                 "examples/samples.csv of the source tree)")
      ->type_name("FILE");
  app.add_option("--out", options->outDir,
                 "where the raw files (DIR/raw), experiment records, events.log and "
                 "summary.json go (default: out)")
      ->type_name("DIR");
  std::string speedText;
  app.add_option("--speed", speedText,
                 platform::StrFormat("run the clock N times faster than real time, from %g to "
                                     "%.0f (default: INLET_CLOCK_SPEED, else %.0f)",
                                     kMinimumSpeed, kMaximumSpeed, kDefaultSpeed))
      ->type_name("N");
  CLI::Option* list =
      app.add_flag("--list", options->list,
                   "list the instruments the workstation defines and whether they can be driven; "
                   "run nothing");
  app.add_flag("--json", options->json,
               "with --list: the instruments as a JSON array, one object per instrument")
      ->needs(list);
  app.add_flag("--check", options->check,
               "check the workstation, the sample list and every file it names; run nothing");
  app.add_flag("--continue-on-error", options->continueOnError,
               "after a failed sample, run the remaining ones (default: stop at the first "
               "failure)");
  app.add_option("--skip-instrument", options->skipInstruments,
                 "leave the instrument with this key out of the run (repeatable); an instrument "
                 "inlet-run cannot drive is otherwise an error")
      ->type_name("KEY")
      // One key after each --skip-instrument: a stray word is an error, not another key.
      ->allow_extra_args(false);
  std::string exportText;
  app.add_option("--export", exportText,
                 "after each sample, export its raw file beside it as inlet-raw export does: "
                 "andi, mzml, csv, comma-separated")
      ->type_name("F,...");
  std::string serveText;
  CLI::Option* serve =
      app.add_option("--serve", serveText,
                     "while the run goes on, serve it as a web page at [ADDRESS:]PORT (address "
                     "127.0.0.1 unless given; port 0 takes a free one): the sample list, the "
                     "instruments and the chromatograms as they arrive")
          ->type_name("[ADDRESS:]PORT");
  app.add_option("--serve-linger", options->serveLinger,
                 "with --serve: keep serving the page this many seconds after the run ends, "
                 "0 to 3600 (default: 10; Ctrl-C ends it at once)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.0, 3600.0))
      ->needs(serve);
  app.add_flag("--serve-stop", options->serveStop,
               "with --serve: print a token at start-up with which the page may stop the run")
      ->needs(serve);
  bool quiet = false;
  bool verbose = false;
  CLI::Option* quietOption =
      app.add_flag("-q,--quiet", quiet, "show only errors, warnings and the closing line");
  app.add_flag("-v,--verbose", verbose, "also show every state change and the host calls")
      ->excludes(quietOption);
  app.footer(
      "Method and HPLC method names in the sample list are relative to its folder.\n"
      "Exit status: 0 when every sample ran without error, 1 otherwise, 2 for bad arguments,\n"
      "130 after Ctrl-C (SIGINT), 143 after SIGTERM.");

  const auto usage = [&] { *output = "Run inlet-run --help for the options.\n"; };
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    *output = app.help();
    return ParseResult::kDone;
  } catch (const CLI::CallForVersion& version) {
    *output = std::string(version.what()) + "\n";
    return ParseResult::kDone;
  } catch (const CLI::ParseError& e) {
    *error = e.what();
    usage();
    return ParseResult::kBad;
  }
  for (const std::string& key : options->skipInstruments) {
    if (key.empty()) {
      *error = "--skip-instrument needs an instrument key";
      usage();
      return ParseResult::kBad;
    }
  }
  for (const char* name : {"--workstation", "--samples", "--out"}) {
    if (app.count(name) > 0 && app.get_option(name)->as<std::string>().empty()) {
      *error = std::string(name) + " needs a file or folder name";
      usage();
      return ParseResult::kBad;
    }
  }
  if (app.count("--speed") > 0) {
    double speed = 0;
    if (!ParseSpeed(speedText, &speed, error)) {
      *error = "--speed: " + *error;
      usage();
      return ParseResult::kBad;
    }
    options->speed = speed;
  }
  if (app.count("--export") > 0 &&
      !inlet_raw::ParseFormatList(exportText, &options->exports, error)) {
    *error = "--export: " + *error;
    usage();
    return ParseResult::kBad;
  }
  if (app.count("--serve") > 0) {
    std::string address;
    int port = 0;
    if (!ParseServeAddress(serveText, &address, &port, error)) {
      usage();
      return ParseResult::kBad;
    }
    options->serve = std::make_pair(address, port);
  }
  options->verbosity = quiet     ? Verbosity::kQuiet
                       : verbose ? Verbosity::kVerbose
                                 : Verbosity::kNormal;
  return ParseResult::kRun;
}

}  // namespace inlet_run
