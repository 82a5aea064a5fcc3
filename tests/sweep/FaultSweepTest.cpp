// The fault sweep: inlet-run drives a short list while one simulated instrument fails its call N,
// for N = 1, 2, ... until a run makes fewer than N calls. Every faulted run must end on its own
// (no crash, leak or hang) and never call a sample "ok" whose run was cut short or whose data are
// incomplete; what each faulted call does to the run is looked up in a table, by the operation
// that failed and the host call it fell in.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kSourceDir = INLET_SOURCE_DIR;

#ifdef INLET_SANITIZED_BUILD
// An instrumented status poll takes long enough that a faster clock lets a short run pass
// between two polls; every seventh call is failed, each mode starting at another offset.
constexpr char kSpeed[] = "300";
constexpr int kDefaultStride = 7;
#else
// On a loaded machine a faster clock lets these short runs outpace the data threads.
constexpr char kSpeed[] = "400";
constexpr int kDefaultStride = 1;
#endif

// Real time one run may take before the test gives up on it. The program's own watchdog ends a
// stuck call within 30 s of real time, so only a program that ignores it gets here.
constexpr int kRunGuardMs = 180000;
constexpr int kMaxMismatches = 10;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// ---------------------------------------------------------------------------------------------
// The two rigs: an LC system (autosampler, pump, UV and PDA detectors) and a GC system (GC and
// FID), each with fast simulator settings, a short method and two samples.

enum class Rig { kLc, kGc };

constexpr double kLcMinutes = 0.2;
constexpr double kGcMinutes = 0.3;

// Points per minute of each channel a sample of the rig records, as the rig's settings give
// them: every one must be there, closed and whole in a sample called ok.
const std::map<std::string, double>& Channels(Rig rig) {
  static const std::map<std::string, double> lc = {
      {"Tray Temperature", 60}, {"Pressure", 120},       {"Flow", 120},           {"%B", 120},
      {" (1) UV 254 nm", 600},  {" (1) UV 273 nm", 600}, {"Spectra 190-400", 300}};
  static const std::map<std::string, double> gc = {{" (1) FID", 1200}};
  return rig == Rig::kLc ? lc : gc;
}

const char kLcSettings[] = R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Simulators\Pump\{5E1A9C3D-7B24-4F06-8D91-C2A6E4B07F15}]
"EquilibrationSeconds"=dword:00000001

[HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Simulators\Autosampler\{2D6F81B4-C953-4A7E-B05D-9E4C17A3F268}]
"SetupSeconds"=dword:00000001
"DrawSeconds"=dword:00000001
"InjectSeconds"=dword:00000001

[HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Simulators\UV\{B3E8D2F1-64A7-4C19-9E5B-0D7A2C91F846}]
"EquilibrationSeconds"=dword:00000001

[HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Simulators\PDA\{7C0F4A95-D2B8-4E63-A1F7-58E3B6D29C04}]
"EquilibrationSeconds"=dword:00000001
)";

const char kGcSettings[] = R"(
[HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Simulators\GC\{3F9B6D27-8C41-4E5A-B7D0-6A2E19C4F583}]
"EquilibrationSeconds"=dword:00000001
"PrepSeconds"=dword:00000001
"OvenTimeConstantSeconds"=dword:00000001
)";

// The example workstation of the rig, its relative paths made absolute, with the fast settings
// and the fault values for the simulator under `faultKey`.
std::string Workstation(Rig rig, const std::string& faultKey, const std::string& faultValues) {
  const fs::path examples = kSourceDir / "examples";
  std::string text;
  if (rig == Rig::kLc) {
    text = ReadFile(examples / "workstation.reg");
    text = Replace(text, "\"SampleTable\"=\"sim/samples.txt\"",
                   "\"SampleTable\"=\"" + (examples / "sim" / "samples.txt").string() + "\"");
    text = Replace(text, "\"BedLayoutFile\"=\"bed.txt\"",
                   "\"BedLayoutFile\"=\"" + (examples / "bed.txt").string() + "\"");
    text += kLcSettings;
  } else {
    text = ReadFile(examples / "gc" / "workstation.reg");
    text = Replace(text, "\"SampleTable\"=\"samples.txt\"",
                   "\"SampleTable\"=\"" + (examples / "gc" / "samples.txt").string() + "\"");
    text += kGcSettings;
  }
  // Each fault is placed by the host calls the driver logs as Trace entries.
  text +=
      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisolant\\Inlets\\InletEventLogging]\n"
      "\"DefaultLogType\"=\"Information\"\n\"DefaultLogLevel\"=\"Trace\"\n";
  // Registry files may repeat a key; the values add up.
  return text + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Simulators\\" + faultKey + "]\n" +
         faultValues;
}

void WriteMethods(const inlet_test::TempDir& dir, Rig rig) {
  if (rig == Rig::kGc) {
    dir.Write("methods/Short.gcm",
              "<GCMethod><RunTime>0.3</RunTime><Oven><InitialTemp>50</InitialTemp>"
              "<InitialHold>0.3</InitialHold></Oven><Inlet><Mode>Flow</Mode><Initial>1.5</Initial>"
              "</Inlet></GCMethod>\n");
    dir.Write("methods/Short.fid", "<FIDMethod><RunTime>0.3</RunTime></FIDMethod>\n");
    return;
  }
  dir.Write("methods/Short.asm",
            "<Autosampler><RunTime>0.2</RunTime><InjectAhead>false</InjectAhead>"
            "<TrayTemperature>HeaterOff_-1</TrayTemperature><NeedleWash>After</NeedleWash>"
            "<WashVolume>50</WashVolume></Autosampler>\n");
  dir.Write("methods/Short.met",
            "<LCPump><RunTime>0.2</RunTime><GradientTable><GradientRow><Time>Initial</Time>"
            "<Flow>0.5</Flow><CompositionB>80</CompositionB><Curve>Initial</Curve></GradientRow>"
            "</GradientTable></LCPump>\n");
  dir.Write("methods/Short.uvm", "<UVDetector><RunTime>0.2</RunTime></UVDetector>\n");
  dir.Write("methods/Short.pda", "<PDADetector><RunTime>0.2</RunTime></PDADetector>\n");
}

std::string SampleList(Rig rig) {
  const char* name = rig == Rig::kLc ? "S" : "G";
  const char* volume = rig == Rig::kLc ? "10" : "1";
  std::string list = "RawFile,Vial,InjectionVolume,Method,HplcMethod\n";
  for (int vial : {2, 3})
    list += std::string(name) + "00" + std::to_string(vial - 1) + "," + std::to_string(vial) + "," +
            volume + ",methods/Short,\n";
  return list;
}

// ---------------------------------------------------------------------------------------------
// One run of inlet-run.

struct RunResult {
  int status = -1;    // the exit status, or 128 + the signal
  bool hung = false;  // killed by the test's guard
  std::string err;    // standard error
  std::string log;    // the event log, its rotated files first
  Json summary;       // null when none was written
};

// Waits for the child at most `ms` of real time; a pidfd makes the wait pollable.
bool WaitBounded(pid_t pid, int ms, int* status) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd entry{fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&entry, 1, ms)) < 0 && errno == EINTR) {
    }
    close(fd);
    if (ready == 0) return false;
  }
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

RunResult RunInlet(const inlet_test::TempDir& dir, const std::string& workstation, int run) {
  const std::string tag = "run" + std::to_string(run);
  const fs::path out = dir.path() / "out";
  std::error_code ec;
  fs::remove_all(out, ec);
  std::vector<std::string> args = {INLET_RUN_PATH,
                                   "--workstation",
                                   dir.Write(tag + ".reg", workstation),
                                   "--samples",
                                   dir.Path("list.csv"),
                                   "--out",
                                   out.string(),
                                   "--speed",
                                   kSpeed,
                                   "--quiet"};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string(*e).starts_with("INLET_")) env.emplace_back(*e);
  env.push_back("INLET_REGISTRY=" + dir.Path("registry.reg"));
  const auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
  };
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  const std::string errPath = dir.Path(tag + ".stderr");
  const std::string cwd = dir.path().string();

  RunResult result;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int nul = open("/dev/null", O_WRONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (nul < 0 || err < 0 || dup2(nul, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0)
      _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  int status = 0;
  if (!WaitBounded(pid, kRunGuardMs, &status)) {
    result.hung = true;
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = ReadFile(errPath);
  for (int n = 9; n >= 1; --n) result.log += ReadFile(out / ("events.log." + std::to_string(n)));
  result.log += ReadFile(out / "events.log");
  const std::string summary = ReadFile(out / "summary.json");
  if (!summary.empty()) result.summary = Json::parse(summary, nullptr, false);
  fs::remove(dir.Path(tag + ".reg"), ec);
  fs::remove(errPath, ec);
  return result;
}

std::vector<std::string> Query(const std::string& rawFile, const char* sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(rawFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << rawFile << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return rows;
  }
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// A sample called ok holds its whole run: every channel of the rig, each with the points its
// method length implies, in a raw file whose channels were all closed. `mayLack` names a channel
// the fault may leave unopened without the sample being worse for it.
void ExpectComplete(Rig rig, const fs::path& out, const Json& sample, const std::string& mayLack) {
  SCOPED_TRACE(sample["raw_file"].get<std::string>());
  const double minutes = rig == Rig::kLc ? kLcMinutes : kGcMinutes;
  std::map<std::string, long long> points;
  for (const Json& device : sample["devices"])
    for (const Json& channel : device["channels"])
      points[channel["name"].get<std::string>()] += channel["points"].get<long long>();
  for (const auto& [name, perMinute] : Channels(rig)) {
    if (!points.count(name)) {
      EXPECT_EQ(name, mayLack) << "an ok sample without channel " << name << ": " << sample;
      continue;
    }
    const double expected = perMinute * minutes;
    EXPECT_NEAR(static_cast<double>(points.at(name)), expected, expected * 0.02 + 2)
        << name << " in an ok sample: " << sample;
  }
  ASSERT_TRUE(sample["raw_data"].is_string()) << sample;
  const fs::path raw = out / sample["raw_data"].get<std::string>();
  EXPECT_FALSE(fs::exists(raw.string() + "-wal"));
  EXPECT_EQ(Query(raw.string(), "SELECT count(*) FROM channel_group WHERE closed_at IS NULL"),
            std::vector<std::string>{"0"});
}

// ---------------------------------------------------------------------------------------------
// What a faulted call does to the run.

enum class Effect {
  kTolerated,    // the run goes on; every sample is ok
  kFailsStart,   // the run stops at start-up: nothing is run
  kFailsSample,  // the sample it fell in fails, naming `names`; the list stops there
  kEither,       // the control reads again: tolerated, or the sample fails as above
};

struct Expectation {
  const char* control;    // the control's name, or "*"
  const char* mode;       // "error", "throw" or "*"
  const char* operation;  // the component operation, or "*"
  const char* phase;      // the host call it fell in (see Phase), or "*"
  Effect effect;
  const char* names = "";    // part of the sample's error
  const char* mayLack = "";  // a channel a tolerated fault may leave unopened
  const char* why = "";
};

// The host call a faulted call fell in: the driver's call into the faulted control ("start-up",
// "ReadStatus before loading" (the poll that opens each sample), "LoadMethod",
// "PreStartDataAcquisition", "StartMethod", "ReadStatus", "StopMethod", "final ReadStatus" (the
// poll after StopMethod), "WriteExpRecord", "shutdown"), or "thread" while the host was calling
// another control: the control's own worker thread made the call.
//
// First match wins.
const Expectation kExpectations[] = {
    // Exclusive control is the host's courtesy to other users: a request or release that fails
    // changes nothing. The pump's and the autosampler's stops end on a release that throws.
    {"*", "*", "RequestExclusive", "*", Effect::kTolerated},
    {"Pump", "throw", "ReleaseExclusive", "StopMethod", Effect::kFailsSample, "8000FFFF"},
    {"Autosampler", "throw", "ReleaseExclusive", "StopMethod", Effect::kFailsSample, "8000FFFF"},
    {"*", "*", "ReleaseExclusive", "*", Effect::kTolerated},
    // The method report goes into the experiment record only; the data are whole without it.
    {"*", "*", "PrintMethod", "WriteExpRecord", Effect::kTolerated},
    // Nothing runs on an instrument that did not start up.
    {"*", "*", "*", "start-up", Effect::kFailsStart},
    // A device whose poll before a sample shows an error is initialised again, and the sample
    // then runs whole.
    {"*", "*", "*", "ReadStatus before loading", Effect::kTolerated},
    // The detectors' packet reads that fail are made again at the data thread's next pass. The
    // trigger thread (whatever the host is calling meanwhile) does not check its trigger: the run
    // never starts, and the driver says so. Without its channel list a detector records nothing,
    // and its stop says so.
    {"UvDetector", "*", "GetData", "*", Effect::kTolerated},
    {"PdaDetector", "*", "GetData", "*", Effect::kTolerated},
    {"UvDetector", "*", "TriggerMethod", "*", Effect::kFailsSample, "did not start"},
    {"PdaDetector", "*", "TriggerMethod", "*", Effect::kFailsSample, "did not start"},
    {"UvDetector", "*", "GetChannels", "LoadMethod", Effect::kFailsSample, "No data was acquired"},
    {"PdaDetector", "*", "GetChannels", "LoadMethod", Effect::kFailsSample, "No data was acquired"},
    // Readback values that a failed read leaves with the instrument are read at the next poll.
    {"Pump", "error", "GetData", "*", Effect::kTolerated},
    {"Autosampler", "error", "GetData", "*", Effect::kTolerated},
    // The pump's load reads the state once without looking at the result, then again until it
    // is ready: only a failure of the second kind fails the load.
    {"Pump", "error", "GetStatus", "LoadMethod", Effect::kEither, "80004005"},
    // Elsewhere the pump and the autosampler take the state from the status detail, and the GC
    // looks at its state only in its status poll.
    {"Pump", "error", "GetStatus", "*", Effect::kTolerated},
    {"Autosampler", "error", "GetStatus", "*", Effect::kTolerated},
    {"Gc", "*", "GetStatus", "LoadMethod", Effect::kTolerated},
    {"Gc", "*", "GetStatus", "StartMethod", Effect::kTolerated},
    // The autosampler's readback channel is optional: without it the sample has its data.
    {"Autosampler", "error", "GetChannels", "LoadMethod", Effect::kTolerated, "",
     "Tray Temperature"},
    // Every other failure fails the sample, with the code the control was given: the GC is
    // reached through the system proxy, which answers a throw with E_FAIL; the detectors'
    // marshalled interface answers one with RPC_E_SERVERFAULT; the pump and the autosampler
    // catch it themselves and report E_UNEXPECTED.
    {"Gc", "*", "*", "*", Effect::kFailsSample, "80004005"},
    {"UvDetector", "throw", "*", "*", Effect::kFailsSample, "80010105"},
    {"PdaDetector", "throw", "*", "*", Effect::kFailsSample, "80010105"},
    {"*", "throw", "*", "*", Effect::kFailsSample, "8000FFFF"},
    {"*", "error", "*", "*", Effect::kFailsSample, "80004005"},
};

const Expectation* Expect(const std::string& control, const std::string& mode,
                          const std::string& operation, const std::string& phase) {
  const auto matches = [](const char* pattern, const std::string& value) {
    return std::string(pattern) == "*" || value == pattern;
  };
  for (const Expectation& e : kExpectations)
    if (matches(e.control, control) && matches(e.mode, mode) && matches(e.operation, operation) &&
        matches(e.phase, phase))
      return &e;
  return nullptr;
}

struct Fault {
  std::string operation;
  std::string phase;
  int sample = 0;  // 1-based: the sample the call fell in; 0 before the first
};

// Which operation call `n` was and where it fell, from the event log: the simulator logs the
// call it failed, and the driver logs each host call and sample.
std::optional<Fault> FindFault(const std::string& log, const std::string& label, int n) {
  // Only the simulator under test has FailCall set: its line is the one with this call.
  const std::string call = ": call " + std::to_string(n) + ": ";
  std::size_t at = 0;
  for (at = log.find(call); at != std::string::npos; at = log.find(call, at + 1))
    if (log.rfind("\tinlet-sim\t", at) != std::string::npos &&
        log.rfind("\tinlet-sim\t", at) > log.rfind('\n', at))
      break;
  if (at == std::string::npos) return std::nullopt;
  Fault fault;
  const std::size_t name = at + call.size();
  fault.operation = log.substr(name, log.find(' ', name) - name);
  const std::string before = log.substr(0, log.rfind('\n', at) + 1);
  const std::string sample = "\tinlet-run\tSample ";
  std::size_t sampleAt = 0;
  for (auto found = before.find(sample); found != std::string::npos;
       found = before.find(sample, found + 1)) {
    const std::size_t number = found + sample.size();
    const std::size_t end = before.find_first_not_of("0123456789", number);
    // "Sample 1 of 2 (S001) starts"; not "Sample 1 (S001) ended".
    if (end == number || before.compare(end, 4, " of ") != 0) continue;
    fault.sample = std::stoi(before.substr(number, end - number));
    sampleAt = found;
  }
  const std::string marker = "\tinlet-run\thost call: ";
  const auto last = before.rfind(marker);
  if (last == std::string::npos) return fault;
  const std::string hostCall =
      before.substr(last + marker.size(), before.find('\n', last) - last - marker.size());
  if (!hostCall.starts_with(label + " ")) {
    fault.phase = "thread";
    return fault;
  }
  fault.phase = hostCall.substr(label.size() + 1);
  if (fault.phase == "ReadStatus" && fault.sample > 0 &&
      before.find(marker + label + " StopMethod", sampleAt) != std::string::npos)
    fault.phase = "final ReadStatus";
  if (fault.phase == "start-up" || fault.phase == "shutdown") fault.sample = 0;
  return fault;
}

// ---------------------------------------------------------------------------------------------

struct Control {
  const char* name;
  Rig rig;
  const char* key;    // the simulator's settings key below Corvan\Simulators
  const char* label;  // the device's label in the workstation
};

const Control kControls[] = {
    {"Pump", Rig::kLc, "Pump\\{5E1A9C3D-7B24-4F06-8D91-C2A6E4B07F15}", "LCPump"},
    {"UvDetector", Rig::kLc, "UV\\{B3E8D2F1-64A7-4C19-9E5B-0D7A2C91F846}", "UVDetector"},
    {"PdaDetector", Rig::kLc, "PDA\\{7C0F4A95-D2B8-4E63-A1F7-58E3B6D29C04}", "PDADetector"},
    {"Autosampler", Rig::kLc, "Autosampler\\{2D6F81B4-C953-4A7E-B05D-9E4C17A3F268}", "Autosampler"},
    {"Gc", Rig::kGc, "GC\\{3F9B6D27-8C41-4E5A-B7D0-6A2E19C4F583}", "GC1"},
};

struct SweepCase {
  Control control;
  const char* mode;

  friend void PrintTo(const SweepCase& c, std::ostream* os) {
    *os << c.control.name << " " << c.mode;
  }
};

std::vector<SweepCase> Cases() {
  std::vector<SweepCase> cases;
  for (const Control& control : kControls)
    for (const char* mode : {"error", "throw"}) cases.push_back({control, mode});
  return cases;
}

class FaultSweep : public ::testing::TestWithParam<SweepCase> {};

// No crash, no sanitizer report, no hang.
void ExpectCleanEnd(const RunResult& run, const std::string& what) {
  EXPECT_FALSE(run.hung) << what << ": still running after " << kRunGuardMs / 1000 << " s";
  EXPECT_TRUE(run.status == 0 || run.status == 1) << what << ": exit status " << run.status << "\n"
                                                  << run.err;
  for (const char* report : {"Sanitizer", "runtime error:"})
    EXPECT_EQ(run.err.find(report), std::string::npos) << what << ":\n" << run.err;
  EXPECT_TRUE(run.summary.is_object()) << what << ": no summary\n" << run.err;
}

std::string Dword(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(n));
  return text;
}

int Stride() {
  if (const char* text = std::getenv("INLET_SWEEP_STRIDE"); text && std::atoi(text) > 0)
    return std::atoi(text);
  return kDefaultStride;
}

// Whether a sample other than the one call n fell in failed for want of data.
bool StarvedElsewhere(const RunResult& run, const char* label, int n) {
  if (run.hung || !run.summary.is_object()) return false;
  const std::optional<Fault> fault = FindFault(run.log, label, n);
  const Json& samples = run.summary["samples"];
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (fault && static_cast<int>(i) + 1 == fault->sample) continue;
    const Json& error = samples[i]["error"];
    if (!error.is_string()) continue;
    const std::string text = error;
    for (const char* starved : {"holds no points", "did not start", "ended early"})
      if (text.find(starved) != std::string::npos) return true;
  }
  return false;
}

TEST_P(FaultSweep, NoSampleIsOkUnlessItsRunIsWhole) {
  const Control& control = GetParam().control;
  const std::string mode = GetParam().mode;
  inlet_test::TempDir dir("inlet-sweep");
  WriteMethods(dir, control.rig);
  dir.Write("list.csv", SampleList(control.rig));
  const fs::path out = dir.path() / "out";

  // Unfaulted, the simulator only counts: C, the calls a whole run makes.
  const RunResult baseline =
      RunInlet(dir, Workstation(control.rig, control.key, "\"FailCall\"=dword:00000000\n"), 0);
  ExpectCleanEnd(baseline, "the unfaulted run");
  ASSERT_EQ(baseline.status, 0) << baseline.err;
  for (const Json& sample : baseline.summary["samples"])
    ExpectComplete(control.rig, out, sample, "");
  const auto countAt = baseline.err.rfind(" calls\n");
  ASSERT_NE(countAt, std::string::npos) << baseline.err;
  const auto countStart = baseline.err.rfind(' ', countAt - 1) + 1;
  const int calls = std::stoi(baseline.err.substr(countStart, countAt - countStart));
  RecordProperty("calls", calls);

  const int stride = Stride();
  const int first = 1 + (mode == "throw" ? stride / 2 : 0);
  int runs = 0;
  int mismatches = 0;
  for (int n = first;; n += stride) {
    ASSERT_LE(n, 3 * calls + 10) << "the runs keep making more calls";
    const std::string values =
        "\"FailCall\"=dword:" + Dword(n) + "\n\"FailCallMode\"=\"" + mode + "\"\n";
    RunResult run = RunInlet(dir, Workstation(control.rig, control.key, values), ++runs);
    // A loaded machine can starve a detector's data thread in these short, fast runs: a sample
    // the fault did not fall in then fails for want of data, honestly, but through no fault the
    // sweep made. Such a run is made again, twice at most.
    for (int again = 0; again < 2 && StarvedElsewhere(run, control.label, n); ++again)
      run = RunInlet(dir, Workstation(control.rig, control.key, values), ++runs);
    const std::string what = "call " + std::to_string(n);
    ExpectCleanEnd(run, what);
    if (run.hung || !run.summary.is_object()) return;
    const Json& samples = run.summary["samples"];

    const std::optional<Fault> fault = FindFault(run.log, control.label, n);
    const Expectation* expected =
        fault ? Expect(control.name, mode, fault->operation, fault->phase) : nullptr;
    // Whatever the table says: a sample called ok is whole.
    for (const Json& sample : samples)
      if (sample["status"] == "ok")
        ExpectComplete(control.rig, out, sample, expected ? expected->mayLack : "");

    if (!fault) {
      // This run made fewer than n calls: it ran unfaulted, and the sweep is done.
      EXPECT_EQ(run.status, 0) << what << " never came\n" << run.err;
      for (const Json& sample : samples) EXPECT_EQ(sample["status"], "ok") << sample;
      break;
    }
    const std::string where = what + ": " + fault->operation + " in " +
                              (fault->phase.empty() ? "?" : fault->phase) + " of sample " +
                              std::to_string(fault->sample);
    SCOPED_TRACE(where);
    if (std::getenv("INLET_SWEEP_LOG")) {
      // One line per faulted run, for whoever extends the table.
      std::string statuses;
      for (const Json& sample : samples) statuses += sample["status"].get<std::string>() + " ";
      const Json& firstError = run.summary["first_error"];
      std::fprintf(stderr, "sweep %s_%s %s | %s| exit %d | %s\n", control.name, mode.c_str(),
                   where.c_str(), statuses.c_str(), run.status,
                   firstError.is_string() ? firstError.get<std::string>().c_str() : "");
    }
    ASSERT_NE(expected, nullptr) << "no expectation for " << where;
    const std::string names = expected->names;
    const auto failsTheSample = [&] {
      EXPECT_EQ(run.status, 1);
      ASSERT_GE(fault->sample, 1) << "a failure outside a sample";
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const std::string status = samples[i]["status"];
        EXPECT_EQ(status, number < fault->sample    ? "ok"
                          : number == fault->sample ? "failed"
                                                    : "not run")
            << samples[i];
      }
      const Json& sample = samples[static_cast<std::size_t>(fault->sample - 1)];
      ASSERT_TRUE(sample["error"].is_string()) << sample;
      const std::string error = sample["error"];
      EXPECT_NE(error.find(names), std::string::npos) << error;
    };
    switch (expected->effect) {
      case Effect::kTolerated:
        EXPECT_EQ(run.status, 0) << run.err;
        for (const Json& sample : samples) EXPECT_EQ(sample["status"], "ok") << sample;
        break;
      case Effect::kFailsStart:
        EXPECT_EQ(run.status, 1);
        for (const Json& sample : samples) EXPECT_EQ(sample["status"], "not run") << sample;
        EXPECT_NE(run.summary["first_error"].get<std::string>().find(std::string(control.label) +
                                                                     " (instrument"),
                  std::string::npos)
            << run.summary["first_error"];
        break;
      case Effect::kFailsSample:
        failsTheSample();
        break;
      case Effect::kEither:
        if (run.status != 0) failsTheSample();
        break;
    }
    // A few mismatches tell enough; the rest of the range would only repeat them.
    if (::testing::Test::HasFailure() && ++mismatches >= kMaxMismatches &&
        !std::getenv("INLET_SWEEP_LOG"))
      return;
  }
  RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Controls, FaultSweep, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return std::string(info.param.control.name) + "_" + info.param.mode;
                         });

}  // namespace
