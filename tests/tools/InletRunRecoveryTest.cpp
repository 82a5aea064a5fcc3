// inlet-run after a failure: a device that still holds an error is initialised again before the
// next sample, so that a one-off fault spoils one sample and no more, and no vial is injected
// for a run that cannot be recorded. And the instruments of a run: one the workstation
// configures and inlet-run cannot drive is an error unless the user leaves it out.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/InletRunProcess.h"
#include "tools/host/Options.h"

extern char** environ;

namespace inlet_run {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kSourceDir = INLET_SOURCE_DIR;
const fs::path kExamples = kSourceDir / "examples";
// A fault that strikes a minute into a run needs a status poll after that minute: an
// instrumented build's polls take long enough that a faster clock could let the run end first.
#ifdef INLET_SANITIZED_BUILD
constexpr char kSpeed[] = "300";
#else
constexpr char kSpeed[] = "1200";
#endif

using inlet_run_test::ReadFile;

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const auto at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// The example workstations as files elsewhere: their relative paths made absolute.
std::string LcWorkstation() {
  std::string text = ReadFile(kExamples / "workstation.reg");
  text = Replaced(text, "\"SampleTable\"=\"sim/samples.txt\"",
                  "\"SampleTable\"=\"" + (kExamples / "sim" / "samples.txt").string() + "\"");
  return Replaced(text, "\"BedLayoutFile\"=\"bed.txt\"",
                  "\"BedLayoutFile\"=\"" + (kExamples / "bed.txt").string() + "\"");
}

std::string GcWorkstation() {
  return Replaced(ReadFile(kExamples / "gc" / "workstation.reg"), "\"SampleTable\"=\"samples.txt\"",
                  "\"SampleTable\"=\"" + (kExamples / "gc" / "samples.txt").string() + "\"");
}

// A simulator's settings key, as a workstation file names it.
std::string SimulatorKey(const char* kindAndClass) {
  return std::string("\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Simulators\\") + kindAndClass +
         "]\n";
}

constexpr char kPump[] = "Pump\\{5E1A9C3D-7B24-4F06-8D91-C2A6E4B07F15}";
constexpr char kUv[] = "UV\\{B3E8D2F1-64A7-4C19-9E5B-0D7A2C91F846}";
constexpr char kPda[] = "PDA\\{7C0F4A95-D2B8-4E63-A1F7-58E3B6D29C04}";
constexpr char kAutosampler[] = "Autosampler\\{2D6F81B4-C953-4A7E-B05D-9E4C17A3F268}";
constexpr char kGc[] = "GC\\{3F9B6D27-8C41-4E5A-B7D0-6A2E19C4F583}";
constexpr char kFid[] = "FID\\{D86E0A4C-2F71-4B9E-A3C5-90B7E1F6D248}";

// One status read fails once the first run goes, and never again: from minute 0, so that the
// first poll of the run is the one, however few polls a loaded or slow build makes of it.
constexpr char kStatusReadFailsOnce[] =
    "\"FailOperation\"=\"GetStatusDetail\"\n\"FailFromMinute\"=\"0\"\n"
    "\"FailCount\"=dword:00000001\n";
// The GC's run begins with its sample's preparation, before the injection; its read fails a
// minute into the run.
constexpr char kGcStatusReadFailsOnce[] =
    "\"FailOperation\"=\"GetStatusDetail\"\n\"FailFromMinute\"=\"1\"\n"
    "\"FailCount\"=dword:00000001\n";

using Outcome = inlet_run_test::ProcessOutcome;

class InletRunRecovery : public ::testing::Test {
 protected:
  // Runs the program in the test's folder with a registry file of its own there, so that
  // nothing of the user's is read or written.
  Outcome Run(const std::vector<std::string>& args) {
    return inlet_run_test::RunInletRun(args, dir_.path());
  }

  Json Summary() {
    const std::string text = ReadFile(out_ / "summary.json");
    try {
      return Json::parse(text);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "summary.json: " << e.what() << "\n" << text;
      return Json::object();
    }
  }

  // A sample list of its own beside copies of the example methods.
  std::string SampleList(const std::string& text) {
    fs::copy(kExamples / "methods", dir_.path() / "methods", fs::copy_options::recursive);
    fs::copy(kExamples / "hplc", dir_.path() / "hplc", fs::copy_options::recursive);
    return dir_.Write("list.csv", text);
  }

  inlet_test::TempDir dir_{"inlet-run-recovery"};
  const fs::path out_ = dir_.path() / "out";
};

const Json& DeviceEntry(const Json& sample, const std::string& key) {
  for (const Json& device : sample["devices"])
    if (device["key"] == key) return device;
  ADD_FAILURE() << "no device " << key << " in " << sample;
  static const Json kNone = Json::object();
  return kNone;
}

enum class Rig { kLc, kGc };

struct OneOffCase {
  const char* name;
  Rig rig;
  const char* key;                    // the faulted simulator's settings key
  std::string simulator;              // its values
  std::vector<std::string> statuses;  // of the samples in order; the last holds for the rest
  std::string error;                  // part of the first failed sample's error
  bool firstInjected;                 // whether the first failed sample's vial was injected
  const char* held;                   // the key of the device found holding an error ...
  int before;                         // ... before this sample (1-based)
  bool back;                          // and initialised again without one

  friend void PrintTo(const OneOffCase& c, std::ostream* os) { *os << c.name; }
};

// The LC rig's samples: a five-minute gradient, then two two-minute washes, each injected.
const std::string kGradientThenWashes =
    "RawFile,Vial,InjectionVolume,Method,HplcMethod\n"
    "Run001,2,10,methods/Gradient,\nRun002,3,10,methods/Wash,\nRun003,4,10,methods/Wash,\n";

class InletRunOneOff : public InletRunRecovery, public ::testing::WithParamInterface<OneOffCase> {};

// Under --continue-on-error a fault spoils the sample it strikes and no other: the device is
// initialised again, and every later sample runs whole, or (when the device cannot be brought
// back, or its vial cannot be taken) fails without its vial being injected.
TEST_P(InletRunOneOff, LaterSamplesAreWholeOrNotInjected) {
  const OneOffCase& c = GetParam();
  const bool lc = c.rig == Rig::kLc;
  const std::string workstation = dir_.Write(
      "ws.reg", (lc ? LcWorkstation() : GcWorkstation()) + SimulatorKey(c.key) + c.simulator);
  const std::string samples =
      lc ? SampleList(kGradientThenWashes) : (kExamples / "gc" / "samples.csv").string();
  const Outcome outcome = Run({"--workstation", workstation, "--samples", samples, "--out",
                               out_.string(), "--speed", kSpeed, "--continue-on-error"});
  const Json summary = Summary();
  const Json& list = summary["samples"];
  ASSERT_TRUE(list.is_array()) << outcome.out << outcome.err;
  ASSERT_GE(list.size(), c.statuses.size()) << summary.dump(1);

  std::size_t firstFailed = list.size();
  bool allOk = true;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& sample = list[i];
    SCOPED_TRACE(sample["raw_file"].get<std::string>());
    EXPECT_EQ(sample["status"], c.statuses[std::min(i, c.statuses.size() - 1)]) << sample.dump(1);
    allOk = allOk && sample["status"] == "ok";
    if (sample["status"] == "ok") {
      // Whole: every channel a device opened holds points, and the sample recorded some.
      std::size_t channels = 0;
      for (const Json& device : sample["devices"])
        for (const Json& channel : device["channels"]) {
          ++channels;
          EXPECT_GT(channel["points"].get<long long>(), 0) << device["key"] << channel;
        }
      EXPECT_GT(channels, 0u) << sample.dump(1);
      continue;
    }
    if (firstFailed == list.size()) {
      firstFailed = i;
      ASSERT_TRUE(sample["error"].is_string()) << sample;
      EXPECT_NE(sample["error"].get<std::string>().find(c.error), std::string::npos)
          << sample["error"];
      EXPECT_EQ(!sample["injection"].is_null(), c.firstInjected) << sample.dump(1);
      continue;
    }
    // A later sample that is not whole did not use up its vial.
    EXPECT_TRUE(sample["injection"].is_null()) << sample.dump(1);
  }
  EXPECT_EQ(outcome.status, allOk ? 0 : 1) << outcome.err;
  EXPECT_EQ(summary["ok"], allOk);

  // The device was initialised again, and the sample it was brought back for says so.
  const auto before = static_cast<std::size_t>(c.before - 1);
  ASSERT_LT(before, list.size());
  bool said = false;
  for (const Json& warning : DeviceEntry(list[before], c.held)["warnings"])
    said = said || warning["text"].get<std::string>().starts_with("initialised again");
  EXPECT_EQ(said, c.back) << list[before].dump(1);
  EXPECT_NE(outcome.err.find("closing it down and initialising it again"), std::string::npos)
      << outcome.err;
  // The event log with its rotated files.
  std::string log;
  for (int n = 9; n >= 1; --n) log += ReadFile(out_ / ("events.log." + std::to_string(n)));
  log += ReadFile(out_ / "events.log");
  EXPECT_NE(log.find("still holds an error before sample " + std::to_string(c.before)),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, InletRunOneOff,
    ::testing::Values(
        OneOffCase{"PumpStatusReadFailsOnce",
                   Rig::kLc,
                   kPump,
                   kStatusReadFailsOnce,
                   {"failed", "ok"},
                   "LCPump: Error detected in method:  Pump method  "
                   "GetStatusDetail",
                   true,
                   "Pump1",
                   2,
                   true},
        OneOffCase{"UvStatusReadFailsOnce",
                   Rig::kLc,
                   kUv,
                   kStatusReadFailsOnce,
                   {"failed", "ok"},
                   "UVDetector: Error detected",
                   true,
                   "UV1",
                   2,
                   true},
        OneOffCase{"PdaStatusReadFailsOnce",
                   Rig::kLc,
                   kPda,
                   kStatusReadFailsOnce,
                   {"failed", "ok"},
                   "PDADetector: Error detected",
                   true,
                   "PDA1",
                   2,
                   true},
        OneOffCase{"AutosamplerStatusReadFailsOnce",
                   Rig::kLc,
                   kAutosampler,
                   kStatusReadFailsOnce,
                   {"failed", "ok"},
                   "Autosampler: Error detected",
                   true,
                   "AS1",
                   2,
                   true},
        // The first vial fails its validation: it is not injected, and the next ones are.
        OneOffCase{"AutosamplerValidationFailsOnce",
                   Rig::kLc,
                   kAutosampler,
                   "\"FailOperation\"=\"ValidateSampleParameters\"\n\"FailCount\"=dword:00000001\n",
                   {"failed", "ok"},
                   "ValidateSampleParameters",
                   false,
                   "AS1",
                   2,
                   true},
        // One fatal entry in the UV detector's error list, three minutes into each run: the
        // washes after the first are shorter.
        OneOffCase{"UvFatalErrorOnce",
                   Rig::kLc,
                   kUv,
                   "\"ErrorAtMinute\"=\"3\"\n",
                   {"failed", "ok"},
                   "Simulated UV detector error",
                   true,
                   "UV1",
                   2,
                   true},
        OneOffCase{"GcStatusReadFailsOnce",
                   Rig::kGc,
                   kGc,
                   kGcStatusReadFailsOnce,
                   {"failed", "ok"},
                   "GC1: Error detected",
                   true,
                   "GC1",
                   2,
                   true},
        OneOffCase{"FidStatusReadFailsOnce",
                   Rig::kGc,
                   kFid,
                   kStatusReadFailsOnce,
                   {"failed", "ok"},
                   "FID: Error detected",
                   true,
                   "FID1",
                   2,
                   true},
        // The first status read of all fails: the pump is brought back before the first sample.
        OneOffCase{"PumpStatusReadFailsBeforeTheFirstSample",
                   Rig::kLc,
                   kPump,
                   "\"FailOperation\"=\"GetStatusDetail\"\n\"FailCount\"=dword:00000001\n",
                   {"ok"},
                   "",
                   false,
                   "Pump1",
                   1,
                   true},
        // Every vial fails its validation: each sample fails on its own, and none is injected.
        OneOffCase{"AutosamplerRefusesEveryVial",
                   Rig::kLc,
                   kAutosampler,
                   "\"FailOperation\"=\"ValidateSampleParameters\"\n",
                   {"failed"},
                   "ValidateSampleParameters",
                   false,
                   "AS1",
                   2,
                   true},
        // Initialised again, the pump still fails its status read: the list ends before anything
        // is injected, whatever --continue-on-error says.
        OneOffCase{"StillInErrorAfterInitialisingAgain",
                   Rig::kLc,
                   kPump,
                   "\"FailOperation\"=\"GetStatusDetail\"\n\"FailCount\"=dword:00000002\n",
                   {"failed", "not run"},
                   "LCPump: still holds an error after being initialised "
                   "again: Error detected",
                   false,
                   "Pump1",
                   1,
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// A slip in the UV detector's DeviceKind: the workstation configures it, inlet-run cannot drive
// it.
std::string WorkstationWithASlip() {
  return Replaced(LcWorkstation(), "\"InstrumentType\"=\"UV\"\n",
                  "\"InstrumentType\"=\"UV\"\n\"DeviceKind\"=\"Detektor\"\n");
}

const char kNotDriven[] =
    "instrument UV1 cannot be driven: DeviceKind \"Detektor\" is not Pump, Detector, "
    "Autosampler or GC; to run without it, give --skip-instrument UV1";

struct InstrumentsCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string printed;  // part of standard error, or of standard output when the run succeeds
  std::vector<std::string> driven;   // the devices of the run's samples; empty: no summary
  std::vector<std::string> skipped;  // the summary's skipped instruments

  friend void PrintTo(const InstrumentsCase& c, std::ostream* os) { *os << c.name; }
};

class InletRunInstruments : public InletRunRecovery,
                            public ::testing::WithParamInterface<InstrumentsCase> {};

// An instrument the workstation configures never drops out of a run that then reports "ok":
// one inlet-run cannot drive is an error unless the user leaves it out by its key.
TEST_P(InletRunInstruments, DropOutOnlyWhenAsked) {
  const InstrumentsCase& c = GetParam();
  std::vector<std::string> args = {
      "--workstation",
      dir_.Write("ws.reg", WorkstationWithASlip()),
      "--samples",
      SampleList("RawFile,Vial,InjectionVolume,Method,HplcMethod\nRun001,2,10,methods/Wash,\n"),
      "--out",
      out_.string(),
      "--speed",
      kSpeed};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome outcome = Run(args);
  EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
  const std::string& printed = c.status == 0 ? outcome.out : outcome.err;
  EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
  if (c.driven.empty()) {
    EXPECT_FALSE(fs::exists(out_ / "summary.json")) << "nothing ran";
    return;
  }
  const Json summary = Summary();
  EXPECT_EQ(summary["ok"], true) << summary.dump(1);
  std::vector<std::string> driven;
  for (const Json& device : summary["samples"][0]["devices"]) driven.push_back(device["key"]);
  EXPECT_EQ(driven, c.driven);
  std::vector<std::string> skipped;
  for (const Json& instrument : summary["skipped_instruments"]) {
    skipped.push_back(instrument["key"]);
    EXPECT_NE(instrument["reason"].get<std::string>().find("left out with --skip-instrument"),
              std::string::npos)
        << instrument;
  }
  EXPECT_EQ(skipped, c.skipped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InletRunInstruments,
    ::testing::Values(
        InstrumentsCase{"NotDrivenIsAnError", {}, 1, kNotDriven, {}, {}},
        InstrumentsCase{"NotDrivenFailsTheCheck", {"--check"}, 1, kNotDriven, {}, {}},
        // The list still shows it, and why it is not driven.
        InstrumentsCase{"TheListShowsItNotDriven",
                        {"--list"},
                        0,
                        "no: DeviceKind \"Detektor\" is not Pump, Detector, Autosampler or GC",
                        {},
                        {}},
        // Keys are matched as the registry matches them, without regard to case.
        InstrumentsCase{"LeftOutWhenAsked",
                        {"--skip-instrument", "uv1"},
                        0,
                        "1 of 1 samples ran without error",
                        {"AS1", "Pump1", "PDA1"},
                        {"UV1"}},
        InstrumentsCase{"ADrivenInstrumentCanBeLeftOutToo",
                        {"--skip-instrument", "UV1", "--skip-instrument", "PDA1"},
                        0,
                        "1 of 1 samples ran without error",
                        {"AS1", "Pump1"},
                        {"UV1", "PDA1"}},
        InstrumentsCase{"AKeyTheWorkstationLacksIsAnError",
                        {"--skip-instrument", "UV1", "--skip-instrument", "UV2"},
                        1,
                        "--skip-instrument UV2: the workstation has no instrument with that key",
                        {},
                        {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SkipInstrumentOption, IsRepeatableAndTakesOneKeyEach) {
  Options options;
  std::string output, error;
  ASSERT_EQ(ParseOptions({"--skip-instrument", "UV1", "--skip-instrument", "GC 2"}, &options,
                         &output, &error),
            ParseResult::kRun)
      << error;
  EXPECT_EQ(options.skipInstruments, (std::vector<std::string>{"UV1", "GC 2"}));
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--skip-instrument"},
        std::vector<std::string>{"--skip-instrument", ""},
        std::vector<std::string>{"--skip-instrument", "UV1", "PDA1"}}) {
    Options refused;
    EXPECT_EQ(ParseOptions(bad, &refused, &output, &error), ParseResult::kBad) << bad.size();
  }
}

}  // namespace
}  // namespace inlet_run
