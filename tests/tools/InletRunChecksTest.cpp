// What inlet-run checks before it runs anything, and what it says when an instrument refuses a
// sample: methods of the wrong kind, which file goes to which device, --check with the
// instruments' own validation, and the causes beside a control's error text.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "platform/registry/Registry.h"
#include "tests/support/TempDir.h"
#include "tests/tools/InletRunProcess.h"
#include "tools/host/Device.h"
#include "tools/host/MethodCheck.h"
#include "tools/host/SampleList.h"
#include "tools/host/Workstation.h"

extern char** environ;

namespace inlet_run {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kSourceDir = INLET_SOURCE_DIR;
const fs::path kExamples = kSourceDir / "examples";
constexpr char kSpeed[] = "1200";

using inlet_run_test::ReadFile;

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const auto at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// ---------------------------------------------------------------------------------------------
// The kind of a method document, without running anything.

Instrument MakeInstrument(DeviceKind kind, const std::string& label, const std::string& type) {
  Instrument instrument;
  instrument.key = label + "Key";
  instrument.label = label;
  instrument.type = type;
  instrument.kind = kind;
  return instrument;
}

struct KindCase {
  const char* name;
  DeviceKind kind;
  const char* label;
  const char* type;
  const char* document;
  const char* problem;  // part of the problem; empty: the method is of the device's kind

  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class MethodKind : public ::testing::TestWithParam<KindCase> {
 protected:
  inlet_test::TempDir dir_{"inlet-method-kind"};
};

TEST_P(MethodKind, IsToldByTheDocumentElement) {
  const KindCase& c = GetParam();
  const std::string path = dir_.Write("method.xml", c.document);
  std::string problem;
  const bool accepted = CheckMethodKind(MakeInstrument(c.kind, c.label, c.type), path, &problem);
  if (std::string(c.problem).empty()) {
    EXPECT_TRUE(accepted) << problem;
  } else {
    EXPECT_FALSE(accepted);
    EXPECT_EQ(problem.rfind(path + ":", 0), 0u) << problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

constexpr char kPumpMethod[] =
    "<?xml version=\"1.0\"?>\n<LCPump><RunTime>5</RunTime><GradientTable/></LCPump>\n";
constexpr char kGcMethod[] = "<GCMethod><RunTime>6.5</RunTime><Oven/></GCMethod>";
constexpr char kWebPage[] = "<html><head><title>Gradient</title></head><body/></html>";

INSTANTIATE_TEST_SUITE_P(
    Cases, MethodKind,
    ::testing::Values(
        KindCase{"PumpsOwn", DeviceKind::kPump, "LCPump", "PUMP", kPumpMethod, ""},
        KindCase{"WebPageForAPump", DeviceKind::kPump, "LCPump", "PUMP", kWebPage,
                 "not a method for LCPump (pump): its document element is <html>; a pump "
                 "method's is <LCPump> (the pump's label, as written)"},
        // The control writes the gradient under /LCPump/GradientTable: the case matters.
        KindCase{"PumpLabelInAnotherCase", DeviceKind::kPump, "LCPump", "PUMP",
                 "<lcpump><RunTime>5</RunTime></lcpump>", "its document element is <lcpump>"},
        KindCase{"GcMethodForAPump", DeviceKind::kPump, "LCPump", "PUMP", kGcMethod,
                 "its document element is <GCMethod>"},
        KindCase{"AutosamplersOwn", DeviceKind::kAutosampler, "Sampler", "AUTOSAMPLER",
                 "<autosampler><RunTime>5</RunTime></autosampler>", ""},
        KindCase{"AutosamplerByItsLabel", DeviceKind::kAutosampler, "Sampler", "AUTOSAMPLER",
                 "<SamplerMethod/>", ""},
        KindCase{"PumpMethodForAnAutosampler", DeviceKind::kAutosampler, "Autosampler",
                 "AUTOSAMPLER", kPumpMethod,
                 "not a method for Autosampler (autosampler): its document element is <LCPump>; "
                 "an autosampler method's is"},
        KindCase{"UvDetectorsOwn", DeviceKind::kDetector, "UVDetector", "UV",
                 "<UVDetector><RunTime>5</RunTime></UVDetector>", ""},
        KindCase{"DetectorByItsType", DeviceKind::kDetector, "Detector 2", "PDA", "<PDADetector/>",
                 ""},
        KindCase{"FidByItsLabel", DeviceKind::kDetector, "FID", "GCSYSTEM",
                 "<FIDMethod><RunTime>6.5</RunTime></FIDMethod>", ""},
        KindCase{"GcMethodForAUvDetector", DeviceKind::kDetector, "UVDetector", "UV", kGcMethod,
                 "its document element is <GCMethod>"},
        KindCase{"PumpMethodForADetector", DeviceKind::kDetector, "UVDetector", "UV", kPumpMethod,
                 "its document element is <LCPump>"},
        KindCase{"GcsOwn", DeviceKind::kGcSystem, "GC1", "GCSYSTEM", kGcMethod, ""},
        KindCase{"FidMethodForAGc", DeviceKind::kGcSystem, "GC1", "GCSYSTEM",
                 "<FIDMethod><RunTime>6.5</RunTime></FIDMethod>",
                 "its document element is <FIDMethod>"},
        KindCase{"NotXml", DeviceKind::kDetector, "UVDetector", "UV", "RunTime = 5\n",
                 ": not a method document"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Which file goes to which device.

struct AssignCase {
  const char* name;
  std::string list;
  // The method name each instrument's control is given, below the list's folder "/l"; or the
  // error.
  std::map<std::string, std::string> names;
  const char* error = "";

  friend void PrintTo(const AssignCase& c, std::ostream* os) { *os << c.name; }
};

class MethodAssignment : public ::testing::TestWithParam<AssignCase> {};

TEST_P(MethodAssignment, GivesEachDeviceItsOwnFile) {
  const AssignCase& c = GetParam();
  platform::ScopedRegistry registry;
  registry.hive().Import(ReadFile(kExamples / "workstation.reg"), "workstation.reg");
  std::vector<Instrument> instruments = ListInstruments();
  ASSERT_EQ(instruments.size(), 4u);
  std::vector<Sample> samples;
  std::string error;
  ASSERT_TRUE(ParseSampleList(c.list, "list.csv", &samples, &error)) << error;
  ASSERT_TRUE(ResolveSamples(&samples, "list.csv", "/l", "/out/raw", &error)) << error;
  const bool assigned = AssignMethods(&samples, instruments, "list.csv", &error);
  if (*c.error) {
    EXPECT_FALSE(assigned);
    EXPECT_EQ(error, c.error);
    return;
  }
  ASSERT_TRUE(assigned) << error;
  for (const auto& [key, name] : c.names) {
    const auto instrument = std::find_if(instruments.begin(), instruments.end(),
                                         [&](const Instrument& i) { return i.key == key; });
    ASSERT_NE(instrument, instruments.end()) << key;
    EXPECT_EQ(MethodNameFor(*instrument, samples[0]), name) << key;
  }
}

const std::string kHeader = "RawFile,Vial,InjectionVolume,Method,HplcMethod\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MethodAssignment,
    ::testing::Values(
        AssignCase{
            "OneNameForAll",
            kHeader + "R1,1,10,m/Gradient,\n",
            {{"AS1", "/l/m/Gradient"}, {"Pump1", "/l/m/Gradient"}, {"UV1", "/l/m/Gradient"}}},
        // An older list names the pump's file: every device still gets a file of its own.
        AssignCase{
            "AnInstrumentsExtensionIsDropped",
            kHeader + "R1,1,10,m/Gradient.MET,\n",
            {{"AS1", "/l/m/Gradient"}, {"Pump1", "/l/m/Gradient"}, {"PDA1", "/l/m/Gradient"}}},
        AssignCase{"AnotherExtensionIsKept",
                   kHeader + "R1,1,10,m/Gradient.v2,\n",
                   {{"AS1", "/l/m/Gradient.v2"}, {"Pump1", "/l/m/Gradient.v2"}}},
        AssignCase{"AColumnOfItsOwn",
                   "RawFile,Vial,InjectionVolume,Method,method:uv1,HplcMethod\n"
                   "R1,1,10,m/Gradient,uv/Uv280.uvm,\n",
                   {{"UV1", "/l/uv/Uv280"}, {"Pump1", "/l/m/Gradient"}}},
        AssignCase{"AnOwnFileWithAnotherExtension",
                   "RawFile,Vial,InjectionVolume,Method,Method:UV1,HplcMethod\n"
                   "R1,1,10,m/Gradient,uv/Uv280.met,\n",
                   {{"UV1", "/l/uv/Uv280.met"}}},
        AssignCase{"AnEmptyOwnFieldTakesMethod",
                   "RawFile,Vial,InjectionVolume,Method,Method:UV1,HplcMethod\n"
                   "R1,1,10,m/Gradient,,\n",
                   {{"UV1", "/l/m/Gradient"}}},
        AssignCase{"EveryDeviceItsColumn",
                   "RawFile,Vial,InjectionVolume,Method:AS1,Method:Pump1,Method:UV1,Method:PDA1,"
                   "HplcMethod\nR1,1,10,a/A,p/P.met,u/U,d/D,\n",
                   {{"AS1", "/l/a/A"}, {"Pump1", "/l/p/P"}, {"UV1", "/l/u/U"}, {"PDA1", "/l/d/D"}}},
        AssignCase{"AColumnForNoInstrument",
                   "RawFile,Vial,InjectionVolume,Method,Method:UV2,HplcMethod\n"
                   "R1,1,10,m/Gradient,u/U,\n",
                   {},
                   "list.csv: column Method:UV2 names no instrument that inlet-run drives (AS1, "
                   "Pump1, UV1, PDA1)"},
        AssignCase{"ADeviceWithoutAMethod",
                   "RawFile,Vial,InjectionVolume,Method:AS1,Method:Pump1,Method:UV1,HplcMethod\n"
                   "R1,1,10,a/A,p/P,u/U,\n",
                   {},
                   "list.csv:2: no method for PDADetector (instrument PDA1): there is neither a "
                   "Method nor a Method:PDA1 column"},
        AssignCase{"AnEmptyMethodAndOwnField",
                   "RawFile,Vial,InjectionVolume,Method,Method:UV1,HplcMethod\n"
                   "R1,1,10,,u/U,\n",
                   {},
                   "list.csv:2: no method for Autosampler (instrument AS1): Method is empty and "
                   "there is no Method:AS1 column"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SampleListColumns, ADeviceMethodColumnNeedsAKey) {
  std::vector<Sample> samples;
  std::string error;
  EXPECT_FALSE(ParseSampleList("RawFile,Vial,InjectionVolume,Method:,HplcMethod\nR1,1,1,M,\n",
                               "list.csv", &samples, &error));
  EXPECT_EQ(error,
            "list.csv:1: column \"Method:\" names no instrument; write Method:<instrument key>");
  EXPECT_FALSE(ParseSampleList(
      "RawFile,Vial,InjectionVolume,Method:UV1,method:uv1,HplcMethod\nR1,1,1,M,M,\n", "list.csv",
      &samples, &error));
  EXPECT_EQ(error, "list.csv:1: column Method:uv1 appears twice");
}

// ---------------------------------------------------------------------------------------------
// The program, run as a user runs it.

using Outcome = inlet_run_test::ProcessOutcome;

class InletRunChecks : public ::testing::Test {
 protected:
  // Runs inlet-run in the test's folder with a registry file of its own there.
  Outcome Run(const std::vector<std::string>& args) {
    return inlet_run_test::RunInletRun(args, dir_.path());
  }

  // The example workstation with its relative paths made absolute; `bed` replaces the bed
  // layout file when given.
  std::string Workstation(const std::string& bed = "") {
    std::string text = ReadFile(kExamples / "workstation.reg");
    text = Replaced(text, "\"SampleTable\"=\"sim/samples.txt\"",
                    "\"SampleTable\"=\"" + (kExamples / "sim" / "samples.txt").string() + "\"");
    text = Replaced(
        text, "\"BedLayoutFile\"=\"bed.txt\"",
        "\"BedLayoutFile\"=\"" + (bed.empty() ? (kExamples / "bed.txt").string() : bed) + "\"");
    return dir_.Write("ws.reg", text);
  }

  // The example methods and HPLC method beside the test's list.
  void CopyExampleMethods() {
    fs::copy(kExamples / "methods", dir_.path() / "methods", fs::copy_options::recursive);
    fs::copy(kExamples / "hplc", dir_.path() / "hplc", fs::copy_options::recursive);
  }

  Json Summary() {
    try {
      return Json::parse(ReadFile(out_ / "summary.json"));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "summary.json: " << e.what();
      return Json::object();
    }
  }

  inlet_test::TempDir dir_{"inlet-run-checks"};
  const fs::path out_ = dir_.path() / "out";
};

struct WrongKindCase {
  const char* name;
  std::string list;
  std::map<std::string, std::string> files;  // written below the test's folder
  std::string message;                       // on stderr; "{dir}" stands for the test's folder

  friend void PrintTo(const WrongKindCase& c, std::ostream* os) { *os << c.name; }
};

class WrongKindMethod : public InletRunChecks,
                        public ::testing::WithParamInterface<WrongKindCase> {};

// A method of another kind would run on the instrument's defaults and end "ok"; it is refused
// before anything runs, by the run and by --check alike.
TEST_P(WrongKindMethod, IsRefusedBeforeAnythingRuns) {
  const WrongKindCase& c = GetParam();
  CopyExampleMethods();
  fs::copy(kExamples / "gc" / "methods", dir_.path() / "gc", fs::copy_options::recursive);
  for (const auto& [name, text] : c.files) dir_.Write(name, text);
  const std::string list = dir_.Write("list.csv", c.list);
  std::string message = c.message;
  for (auto at = message.find("{dir}"); at != std::string::npos; at = message.find("{dir}"))
    message.replace(at, 5, dir_.path().string());
  for (const bool check : {true, false}) {
    SCOPED_TRACE(check ? "--check" : "run");
    std::vector<std::string> args = {"--workstation", Workstation(), "--samples", list,
                                     "--out",         out_.string(), "--speed",   kSpeed};
    if (check) args.push_back("--check");
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
    EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(out_ / "summary.json"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongKindMethod,
    ::testing::Values(
        WrongKindCase{"WebPageAsThePumpsMethod",
                      kHeader + "Run001,1,10,methods/Page,hplc/gradient.hplc\n",
                      {{"methods/Page.met", kWebPage},
                       {"methods/Page.asm", ReadFile(kExamples / "methods" / "Gradient.asm")},
                       {"methods/Page.uvm", ReadFile(kExamples / "methods" / "Gradient.uvm")},
                       {"methods/Page.pda", ReadFile(kExamples / "methods" / "Gradient.pda")}},
                      "inlet-run: {dir}/list.csv:2: {dir}/methods/Page.met: not a method for "
                      "LCPump (pump): its document element is <html>"},
        WrongKindCase{"GcMethodForThePump",
                      "RawFile,Vial,InjectionVolume,Method,Method:Pump1,HplcMethod\n"
                      "Run001,1,10,methods/Gradient,gc/TempProgram.gcm,\n",
                      {},
                      "{dir}/gc/TempProgram.gcm: not a method for LCPump (pump): its document "
                      "element is <GCMethod>"},
        WrongKindCase{"GcMethodForTheUvDetector",
                      "RawFile,Vial,InjectionVolume,Method,Method:UV1,HplcMethod\n"
                      "Run001,1,10,methods/Gradient,gc/TempProgram.gcm,\n",
                      {},
                      "{dir}/gc/TempProgram.gcm: not a method for UVDetector (detector)"},
        // The pump's method named for the autosampler too.
        WrongKindCase{"PumpMethodForTheAutosampler",
                      "RawFile,Vial,InjectionVolume,Method,Method:AS1,HplcMethod\n"
                      "Run001,1,10,methods/Gradient,methods/Gradient.met,\n",
                      {},
                      "{dir}/methods/Gradient.met: not a method for Autosampler (autosampler): "
                      "its document element is <LCPump>"}),
    [](const auto& info) { return std::string(info.param.name); });

// An older list that names the pump's file in Method runs, each device on its own method, as the
// experiment record shows.
TEST_F(InletRunChecks, AMethodNamedWithThePumpsExtensionGivesEachDeviceItsOwn) {
  CopyExampleMethods();
  const std::string list = dir_.Write("list.csv", kHeader + "Run001,1,10,methods/Wash.met,\n");
  const Outcome outcome = Run({"--workstation", Workstation(), "--samples", list, "--out",
                               out_.string(), "--speed", kSpeed});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const std::string record = ReadFile(out_ / "Run001.exp.txt");
  for (const char* file : {"Wash.asm", "Wash.met", "Wash.uvm", "Wash.pda"})
    EXPECT_NE(record.find("Method: methods/Wash.met (" + (dir_.path() / "methods").string() + "/" +
                          file + ")\n"),
              std::string::npos)
        << file << "\n"
        << record;
  EXPECT_EQ(Summary()["samples"][0]["status"], "ok");
}

struct OverrunCase {
  const char* name;
  const char* key;   // the instrument whose method runs longer than the driver knows
  const char* file;  // its method, below the test's folder
  const char* method;
  const char* label;

  friend void PrintTo(const OverrunCase& c, std::ostream* os) { *os << c.name; }
};

class Overrun : public InletRunChecks, public ::testing::WithParamInterface<OverrunCase> {};

// The documented limit on a run's length holds at a speed at which the whole run takes less
// real time than a call may: a device that runs far longer than the sample's methods say fails,
// whether a poll sees it still running after the limit or only its run time tells.
TEST_P(Overrun, FailsTheSampleAtHighSpeed) {
  const OverrunCase& c = GetParam();
  CopyExampleMethods();
  dir_.Write(c.file, c.method);
  const std::string list =
      dir_.Write("list.csv", std::string("RawFile,Vial,InjectionVolume,Method,Method:") + c.key +
                                 ",HplcMethod\nRun001,1,10,methods/Gradient," + c.file + ",\n");
  const Outcome outcome = Run({"--workstation", Workstation(), "--samples", list, "--out",
                               out_.string(), "--speed", "2000"});
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  const Json summary = Summary();
  ASSERT_EQ(summary["samples"].size(), 1u) << summary.dump(1);
  const Json& sample = summary["samples"][0];
  EXPECT_EQ(sample["status"], "failed");
  ASSERT_TRUE(sample["error"].is_string()) << sample;
  const std::string error = sample["error"];
  EXPECT_EQ(error.rfind(std::string(c.label) + ": the run did not end", 0), 0u) << error;
  EXPECT_NE(error.find("7.5 min (method length 5.00 min)"), std::string::npos) << error;
}

// The sampler and the detector run the first RunTime anywhere (a detector 10 minutes without
// one); the method length is read from /*/RunTime only, so the driver knows only the other
// devices' 5 minutes. At this speed 100 minutes are 3 s, less than the real time a call is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, Overrun,
    ::testing::Values(OverrunCase{"AutosamplerHundredMinutes", "AS1", "methods/Long.asm",
                                  "<Autosampler><Settings><RunTime>100</RunTime></Settings>"
                                  "<TrayTemperature>8</TrayTemperature></Autosampler>\n",
                                  "Autosampler"},
                      OverrunCase{"UvDetectorWithoutARunTime", "UV1", "methods/Long.uvm",
                                  "<UVDetector><Wavelengths>254</Wavelengths></UVDetector>\n",
                                  "UVDetector"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CheckCase {
  const char* name;
  std::string rows;  // below kHeader, on the example methods
  std::string bed;   // the bed layout file: "" the example's, "missing", or the file's text
  int status;
  std::vector<std::string> messages;  // on stderr (or stdout when the check passes)

  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class Check : public InletRunChecks, public ::testing::WithParamInterface<CheckCase> {
 protected:
  std::string BedFile(const CheckCase& c) {
    if (c.bed.empty()) return "";
    if (c.bed == "missing") return dir_.Path("no-bed.txt");
    return dir_.Write("bed.txt", c.bed);
  }
};

// --check refuses what the run would refuse, and runs, writes and injects nothing.
TEST_P(Check, RefusesWhatTheRunWould) {
  const CheckCase& c = GetParam();
  CopyExampleMethods();
  const std::string list = dir_.Write("list.csv", kHeader + c.rows);
  const Outcome outcome = Run({"--workstation", Workstation(BedFile(c)), "--samples", list, "--out",
                               out_.string(), "--speed", kSpeed, "--check"});
  EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
  const std::string& shown = c.status == 0 ? outcome.out : outcome.err;
  for (std::string message : c.messages) {
    for (auto at = message.find("{dir}"); at != std::string::npos; at = message.find("{dir}"))
      message.replace(at, 5, dir_.path().string());
    EXPECT_NE(shown.find(message), std::string::npos) << message << "\n" << shown;
  }
  EXPECT_FALSE(fs::exists(out_)) << "a check writes nothing";
}

// The autosampler control's own text for a refused sample.
const std::string kControlText =
    "Error detected in method:  Autosampler method  ValidateSampleParameters()failed because of "
    "the error 0:The operation completed successfully.";
const std::string kValidationFailed = "Autosampler ValidateSampleParameters: " + kControlText;

INSTANTIATE_TEST_SUITE_P(
    Cases, Check,
    ::testing::Values(
        CheckCase{"AVialNotOnTheBed",
                  "Run001,1,10,methods/Gradient,hplc/gradient.hplc\n"
                  "Run002,999,10,methods/Gradient,hplc/gradient.hplc\n",
                  "",
                  1,
                  {"inlet-run: {dir}/list.csv:3: " + kValidationFailed + " [vial 999, 10 uL, bed " +
                   (kExamples / "bed.txt").string() +
                   "; the sampler's error list: \"Warning : Sample 999 rejected: "}},
        CheckCase{"AVolumeAboveTheSyringe",
                  "Run001,1,1000000,methods/Gradient,hplc/gradient.hplc\n",
                  "",
                  1,
                  {"{dir}/list.csv:2: " + kValidationFailed + " [vial 1, 1e+06 uL",
                   "more than the 50 uL syringe holds"}},
        CheckCase{"AMissingBedFile",
                  "Run001,1,10,methods/Gradient,hplc/gradient.hplc\n",
                  "missing",
                  1,
                  {"{dir}/list.csv:2: Autosampler: the bed layout cannot be read, so vial 1 "
                   "cannot be found on it: {dir}/no-bed.txt: cannot open the bed-layout file"}},
        CheckCase{"AGarbageBedFile",
                  "Run001,1,10,methods/Gradient,hplc/gradient.hplc\n",
                  "\x01\x02 this is no bed\n",
                  1,
                  {"{dir}/list.csv:2: Autosampler: the bed layout cannot be read, so vial 1 "
                   "cannot be found on it: {dir}/bed.txt:1: "}},
        // Nothing is injected for a wash, so the bed does not matter to it.
        CheckCase{"AWashWithoutABed",
                  "Run001,1,0,methods/Wash,\n",
                  "missing",
                  0,
                  {"checks passed: 1 samples on 4 devices"}},
        CheckCase{"AValidList",
                  "Run001,1,10,methods/Gradient,hplc/gradient.hplc\n"
                  "Run002,6,50,methods/Gradient,hplc/gradient.hplc\n",
                  "",
                  0,
                  {"checks passed: 2 samples on 4 devices"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Before the first injection, not at it: a bed that cannot be read would have every vial
// refused, each after the previous samples have run.
TEST_F(InletRunChecks, AnUnreadableBedStopsTheRunBeforeAnythingRuns) {
  CopyExampleMethods();
  const std::string list =
      dir_.Write("list.csv", kHeader + "Run001,1,0,methods/Wash,\nRun002,1,10,methods/Gradient,\n");
  const Outcome outcome = Run({"--workstation", Workstation(dir_.Path("no-bed.txt")), "--samples",
                               list, "--out", out_.string(), "--speed", kSpeed});
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find("list.csv:3: Autosampler: the bed layout cannot be read, so vial 1 "
                             "cannot be found on it: " +
                             dir_.Path("no-bed.txt") + ": cannot open the bed-layout file"),
            std::string::npos)
      << outcome.err;
  EXPECT_FALSE(fs::exists(out_ / "summary.json"));
}

struct RefusalCase {
  const char* name;
  const char* vial;
  const char* volume;
  std::vector<std::string> parts;  // of the sample's error, in this order

  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedSample : public InletRunChecks, public ::testing::WithParamInterface<RefusalCase> {};

// A sample the autosampler refuses in the run fails with the control's text and, beside it, what
// was asked and why the sampler refused; nothing is injected.
TEST_P(RefusedSample, SaysWhy) {
  const RefusalCase& c = GetParam();
  CopyExampleMethods();
  const std::string list = dir_.Write("list.csv", kHeader + "Run001," + c.vial + "," + c.volume +
                                                      ",methods/Gradient,hplc/gradient.hplc\n");
  const Outcome outcome = Run({"--workstation", Workstation(), "--samples", list, "--out",
                               out_.string(), "--speed", kSpeed});
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  const Json sample = Summary()["samples"][0];
  EXPECT_EQ(sample["status"], "failed");
  EXPECT_TRUE(sample["injection"].is_null()) << sample;
  ASSERT_TRUE(sample["error"].is_string()) << sample;
  const std::string error = sample["error"];
  std::size_t at = 0;
  for (const std::string& part : c.parts) {
    const std::size_t found = error.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << "\n" << error;
    if (found != std::string::npos) at = found + part.size();
  }
  // The closing line and the exit say it too.
  EXPECT_NE(outcome.err.find(c.parts.back()), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSample,
    ::testing::Values(
        RefusalCase{"VialNotOnTheBed",
                    "999",
                    "10",
                    {"Autosampler StartMethod: ", kControlText,
                     " [vial 999, 10 uL, bed " + (kExamples / "bed.txt").string(),
                     "; the sampler's error list: \"Warning : Sample 999 rejected: "}},
        RefusalCase{"VolumeAboveTheSyringe",
                    "2",
                    "1000000",
                    {kControlText, " [vial 2, 1e+06 uL, bed ",
                     "injection volume 1e+06 uL is more than the 50 uL syringe holds\"]"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inlet_run
