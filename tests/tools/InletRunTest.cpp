// Runs the built inlet-run as a user would: on the example workstation and sample list, with
// simulator faults, interrupted by signals, and on broken inputs, each time into a fresh output
// folder.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/CorvanGenPlugInMethod.h"
#include "platform/host/HplcFile.h"
#include "platform/registry/Registry.h"
#include "pump/CorvanGenPlugInPumpMethod.h"
#include "sim/LcSystemModel.h"
#include "sim/SimulatedGC.h"
#include "sim/SimulatedPump.h"
#include "sim/SimulatedPumpMethod.h"
#include "sim/Simulators.h"
#include "tests/support/TempDir.h"
#include "tools/host/SampleList.h"

extern char** environ;

namespace inlet_run {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path kSourceDir = INLET_SOURCE_DIR;
const fs::path kExampleWorkstation = kSourceDir / "examples" / "workstation.reg";
const fs::path kExampleSamples = kSourceDir / "examples" / "samples.csv";
// Fast enough for the whole example list to take well under a second of clock-driven waits.
constexpr char kSpeed[] = "1200";
// For runs whose data are compared with the model: slow enough that the real time a loaded or
// instrumented build takes for a status poll or a data pass stays a small part of a peak.
constexpr char kDataSpeed[] = "300";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// What one query gives for one raw file, row by row, columns joined by "|".
std::vector<std::string> Query(const fs::path& rawFile, const char* sql) {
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
    std::string row;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      const unsigned char* text = sqlite3_column_text(statement, c);
      row += (c ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Readback points per channel name of one raw file, read straight from its tables.
std::map<std::string, long long> ReadbackPoints(const fs::path& rawFile) {
  std::map<std::string, long long> points;
  for (const std::string& row :
       Query(rawFile,
             "SELECT c.name, count(p.seq) FROM analog_channel c JOIN channel_group g ON g.id = "
             "c.group_id LEFT JOIN analog_point p ON p.channel_id = c.id WHERE g.opened_by = "
             "'readback' GROUP BY c.id")) {
    const auto bar = row.rfind('|');
    points[row.substr(0, bar)] += std::stoll(row.substr(bar + 1));
  }
  return points;
}

// The simulated pump's settings key, as a workstation file names it.
std::string PumpSettingsKey() {
  return "[HKEY_LOCAL_MACHINE\\" + std::string(inlet_sim::kPumpSimulatorSettingsRoot) +
         platform::FormatGuid(inlet_sim::CLSID_SimulatedPump) + "]\n";
}

class InletRun : public ::testing::Test {
 protected:
  // Starts the program in the test's folder, with a registry file of its own there so that
  // nothing of the user's is read or written. Output goes to files named after `tag`.
  // With `watch`, standard output comes through a pipe that WaitForOutput reads.
  pid_t Start(const std::vector<std::string>& args, const std::string& tag = "run",
              const std::vector<std::string>& extraEnv = {}, bool watch = false) {
    std::vector<std::string> argStrings = {INLET_RUN_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (!entry.starts_with("INLET_")) envStrings.push_back(entry);
    }
    envStrings.push_back("INLET_REGISTRY=" + dir_.Path("registry.reg"));
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    const auto pointers = [](std::vector<std::string>& strings) {
      std::vector<char*> result;
      for (std::string& s : strings) result.push_back(s.data());
      result.push_back(nullptr);
      return result;
    };
    std::vector<char*> argv = pointers(argStrings);
    std::vector<char*> envp = pointers(envStrings);
    const std::string outPath = dir_.Path(tag + ".stdout");
    const std::string errPath = dir_.Path(tag + ".stderr");
    const std::string cwd = dir_.path().string();

    int pipeFds[2] = {-1, -1};
    if (watch && pipe2(pipeFds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
    const pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec.
      const int out =
          watch ? pipeFds[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0)
        _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    if (watch) {
      close(pipeFds[1]);
      watched_[pid] = pipeFds[0];
      seen_[pid].clear();
    }
    return pid;
  }

  // Reads the watched program's output until it holds `text`; false when the program ends
  // first or prints nothing for a minute.
  bool WaitForOutput(pid_t pid, const std::string& text) {
    while (seen_[pid].find(text) == std::string::npos)
      if (!ReadSome(pid, 60000)) return false;
    return true;
  }

  bool ReadSome(pid_t pid, int timeoutMs) {
    const auto it = watched_.find(pid);
    if (it == watched_.end() || it->second < 0) return false;
    pollfd fd{it->second, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(it->second, buffer, sizeof buffer);
    if (n <= 0) {
      close(it->second);
      it->second = -1;
      return false;
    }
    seen_[pid].append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  void TearDown() override {
    for (auto& [pid, fd] : watched_)
      if (fd >= 0) close(fd);
  }

  Outcome Wait(pid_t pid, const std::string& tag = "run") {
    Outcome outcome;
    if (pid <= 0) return outcome;
    // The program bounds its own waits (a watchdog ends a stuck call), so this ends.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (watched_.count(pid)) {
      while (ReadSome(pid, 60000)) {
      }
      outcome.out = seen_[pid];
    } else {
      outcome.out = ReadFile(dir_.Path(tag + ".stdout"));
    }
    outcome.err = ReadFile(dir_.Path(tag + ".stderr"));
    return outcome;
  }

  Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return Wait(Start(args, "run", env));
  }

  // The event log with its rotated files, oldest first.
  std::string EventLog() {
    std::string text;
    for (int n = 9; n >= 1; --n) text += ReadFile(out_ / ("events.log." + std::to_string(n)));
    return text + ReadFile(out_ / "events.log");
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

  // The example workstation with simulator settings added.
  // The example workstation with settings added to a simulator's key (the pump's unless given).
  std::string Workstation(const std::string& simulatorValues, const std::string& key = "") {
    return dir_.Write("ws.reg", ExampleWorkstationCopy() + "\n" +
                                    (key.empty() ? PumpSettingsKey() : key) + simulatorValues);
  }

  // The example workstation as a file elsewhere: its relative paths made absolute.
  static std::string ExampleWorkstationCopy() {
    std::string workstation = ReadFile(kExampleWorkstation);
    for (const auto& [name, file] :
         {std::pair{"SampleTable", "sim/samples.txt"}, std::pair{"BedLayoutFile", "bed.txt"}}) {
      const std::string value = std::string("\"") + name + "\"=\"" + file + "\"";
      const auto at = workstation.find(value);
      if (at != std::string::npos)
        workstation.replace(
            at, value.size(),
            std::string("\"") + name + "\"=\"" + (kSourceDir / "examples" / file).string() + "\"");
    }
    return workstation;
  }

  inlet_test::TempDir dir_{"inlet-run-test"};
  const fs::path out_ = dir_.path() / "out";
  std::map<pid_t, int> watched_;       // the read end of a watched program's output
  std::map<pid_t, std::string> seen_;  // what it printed so far
};

// Minutes the pump runs a sample: the HPLC method's run time when there is one, since the pump
// takes it over, else the method's own.
double RunMinutes(const Sample& sample) {
  if (!sample.data.hplcMethod.empty()) {
    CHPLCFile hplc;
    hplc.Read(sample.data.hplcMethod);
    return hplc.RunTime();
  }
  CCorvanGenPlugInMethod method;
  method.Load(sample.data.methodName + ".met");
  return method.GetMethodRunTime();
}

// The simulated pump's readback rate as the example workstation sets it.
double ExampleSamplingRate() {
  platform::ScopedRegistry registry;
  registry.hive().Import(ReadFile(kExampleWorkstation), kExampleWorkstation.string());
  std::string rate;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE,
                                   inlet_sim::kPumpSimulatorSettingsRoot +
                                       platform::FormatGuid(inlet_sim::CLSID_SimulatedPump),
                                   "SamplingRate", &rate))
    return inlet_sim::kDefaultSamplingRate;
  return std::stod(rate);
}

std::vector<Sample> ExampleSamples(const fs::path& out) {
  std::vector<Sample> samples;
  std::string error;
  EXPECT_TRUE(ParseSampleList(ReadFile(kExampleSamples), "samples.csv", &samples, &error)) << error;
  EXPECT_TRUE(ResolveSamples(&samples, "samples.csv", kExampleSamples.parent_path(),
                             (out / "raw").string(), &error))
      << error;
  return samples;
}

// A sample's entry of the device with the instrument key.
const Json& DeviceEntry(const Json& sample, const std::string& key) {
  for (const Json& device : sample["devices"])
    if (device["key"] == key) return device;
  ADD_FAILURE() << "no device " << key << " in " << sample;
  static const Json kNone = Json::object();
  return kNone;
}

// Every sample's raw file holds its whole run, closed, with nothing left beside it.
void ExpectCompleteRawFiles(const std::vector<Sample>& samples, const Json& summary) {
  const double rate = ExampleSamplingRate();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(samples[i].data.rawFile);
    // Before any query here: a reader's connection leaves files of its own.
    EXPECT_FALSE(fs::exists(samples[i].rawPath + "-wal"));
    EXPECT_FALSE(fs::exists(samples[i].rawPath + "-shm"));
    const Json& entry = summary["samples"][i];
    EXPECT_EQ(entry["raw_data"],
              fs::path(samples[i].rawPath)
                  .lexically_relative(fs::path(samples[i].rawPath).parent_path().parent_path())
                  .string());
    auto points = ReadbackPoints(samples[i].rawPath);
    // The autosampler's tray temperature, when it injected.
    points.erase("Tray Temperature");
    ASSERT_EQ(points.size(), 3u);
    const double expected = rate * 60.0 * RunMinutes(samples[i]);
    const Json& channels = DeviceEntry(entry, "Pump1")["channels"];
    ASSERT_EQ(channels.size(), 3u);
    std::size_t channel = 0;
    for (const char* name : {"Pressure", "Flow", "%B"}) {
      ASSERT_EQ(points.count(name), 1u) << name;
      EXPECT_NEAR(static_cast<double>(points.at(name)), expected, expected * 0.02 + 1) << name;
      // Channels appear in the summary in the order the pump opened them.
      EXPECT_EQ(channels[channel]["name"], name);
      EXPECT_EQ(channels[channel++]["points"], points.at(name)) << name;
    }
    EXPECT_EQ(
        Query(samples[i].rawPath, "SELECT count(*) FROM channel_group WHERE closed_at IS NULL"),
        std::vector<std::string>{"0"});
  }
}

// The simulated detectors' settings as the example workstation gives them.
double ExampleSetting(const std::string& key, const char* name, double fallback) {
  platform::ScopedRegistry registry;
  registry.hive().Import(ReadFile(kExampleWorkstation), kExampleWorkstation.string());
  std::string text;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE, key, name, &text)) return fallback;
  return std::stod(text);
}

// What the model predicts a sample's UV trace at `nm` to look like: the apex of the sum of its
// peaks, from the method the pump ran (the HPLC method's gradient taken over, as the pump
// control does).
struct PredictedApex {
  bool found = false;
  double minutes = 0;
  double au = 0;
};

PredictedApex PredictApex(const Sample& sample, double nm) {
  inlet_sim::SampleTable table;
  std::string error;
  EXPECT_TRUE(inlet_sim::ParseSampleTable(ReadFile(kSourceDir / "examples" / "sim" / "samples.txt"),
                                          &table, &error))
      << error;
  const auto* vial = table.Vial(sample.data.vial);
  if (!vial || sample.data.injectionVolume <= 0) return {};
  CCorvanGenPlugInPumpMethod method;
  method.Load(sample.data.methodName + ".met");
  method.SetPumpInfo(4, "LCPump");
  if (!sample.data.hplcMethod.empty()) method.ImportHplcMethod(sample.data.hplcMethod);
  std::u16string xml;
  method.GetMethodXml(xml);
  inlet_sim::DeliveredGradient gradient;
  EXPECT_TRUE(inlet_sim::ParsePumpMethod(xml, &gradient.method));
  inlet_sim::Injection injection;
  for (const inlet_sim::VialContent& content : *vial) {
    const inlet_sim::Compound* compound = table.FindCompound(content.compound);
    if (!compound) continue;
    const auto peak = inlet_sim::PredictPeak(gradient, table.column, *compound);
    if (peak)
      injection.peaks.push_back(
          {*compound, content.concentration * sample.data.injectionVolume, *peak});
  }
  PredictedApex apex;
  for (double t = 0; t <= RunMinutes(sample); t += 0.0005) {
    const double au = injection.Absorbance(t, nm);
    if (au > apex.au) apex = {true, t, au};
  }
  return apex;
}

// Each detector channel holds its whole run, and a sample with compounds shows its largest peak
// where the model puts it: a run counts from its injection however it is triggered.
void ExpectChromatograms(const std::vector<Sample>& samples, const Json& summary) {
  const std::string uvKey = std::string("SOFTWARE\\Corvan\\Simulators\\UV\\") +
                            platform::FormatGuid(inlet_sim::CLSID_SimulatedUvDetector);
  const std::string pdaKey = std::string("SOFTWARE\\Corvan\\Simulators\\PDA\\") +
                             platform::FormatGuid(inlet_sim::CLSID_SimulatedPdaDetector);
  const double uvRate = ExampleSetting(uvKey, "SamplingRate", 10);
  const double scanRate = ExampleSetting(pdaKey, "ScanRate", 5);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(samples[i].data.rawFile);
    const Json& entry = summary["samples"][i];
    const double minutes = RunMinutes(samples[i]);
    const Json& uv = DeviceEntry(entry, "UV1")["channels"];
    ASSERT_EQ(uv.size(), 2u) << entry;
    EXPECT_EQ(uv[0]["name"], " (1) UV 254 nm");
    for (const Json& channel : uv) {
      EXPECT_EQ(channel["kind"], "points");
      EXPECT_NEAR(channel["points"].get<double>(), uvRate * 60 * minutes,
                  uvRate * 60 * minutes * 0.02 + 2)
          << channel;
    }
    const Json& pda = DeviceEntry(entry, "PDA1")["channels"];
    ASSERT_EQ(pda.size(), 1u) << entry;
    EXPECT_EQ(pda[0]["kind"], "spectra");
    EXPECT_NEAR(pda[0]["points"].get<double>(), scanRate * 60 * minutes,
                scanRate * 60 * minutes * 0.02 + 2);

    const PredictedApex apex = PredictApex(samples[i], 254);
    if (!apex.found || apex.au < 0.01) continue;  // a blank or a wash: baseline only
    const Json& peak = uv[0]["largest_peak"];
    ASSERT_TRUE(peak.is_object()) << uv[0];
    EXPECT_LE(peak["time_min"].get<double>(), apex.minutes + 0.01) << peak;
    EXPECT_GE(peak["time_min"].get<double>(), apex.minutes - 0.01) << peak;
    EXPECT_NEAR(peak["height"].get<double>(), apex.au, apex.au * 0.25) << peak;
  }
}

TEST_F(InletRun, RunsTheExampleListIntoTheOutputFolder) {
  // The controls' Trace entries are checked below: asked for.
  const Outcome outcome = Run({"--out", out_.string(), "--speed", kDataSpeed, "--verbose"});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.err, "");

  const std::vector<Sample> samples = ExampleSamples(out_);
  ASSERT_FALSE(samples.empty());
  const Json summary = Summary();
  EXPECT_EQ(summary["schema_version"], 2);
  EXPECT_EQ(summary["ok"], true);
  EXPECT_TRUE(summary["first_error"].is_null());
  EXPECT_TRUE(summary["interrupted_by"].is_null());
  ASSERT_EQ(summary["samples"].size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Json& entry = summary["samples"][i];
    EXPECT_EQ(entry["status"], "ok");
    EXPECT_EQ(entry["raw_file"], samples[i].rawText);
    EXPECT_EQ(DeviceEntry(entry, "Pump1")["final_state"], "LCPump pump -  Idle");
    EXPECT_TRUE(DeviceEntry(entry, "Pump1")["warnings"].empty());
    // The autosampler injected each sample with a volume, at its vial.
    if (samples[i].data.injectionVolume > 0) {
      EXPECT_EQ(entry["injection"]["vial"], samples[i].data.vial) << entry;
      EXPECT_EQ(entry["injection"]["volume_ul"], samples[i].data.injectionVolume);
    } else {
      EXPECT_TRUE(entry["injection"].is_null()) << entry;
    }

    // The record tells which sample it is, then holds the pump's method report.
    const std::string record = ReadFile(out_ / (samples[i].name + ".exp.txt"));
    EXPECT_TRUE(record.starts_with("Sample: " + samples[i].data.sampleName + "\n")) << record;
    for (const std::string& line :
         {"Vial: " + samples[i].data.vial + "\n", "Raw file: " + samples[i].data.rawFile + "\n",
          "Method: " + samples[i].methodText + " (" + samples[i].data.methodName + ".met)\n",
          std::string("Started: ")})
      EXPECT_NE(record.find(line), std::string::npos) << line << record;
    const auto report = record.find("\n\nLCPump\n\n");
    ASSERT_NE(report, std::string::npos) << record;
    EXPECT_GT(record.size(), report + std::string("\n\nLCPump\n\n\n\n").size())
        << "the pump's method report";
  }
  ExpectCompleteRawFiles(samples, summary);
  ExpectChromatograms(samples, summary);
  // The three standards' largest peaks grow with their amounts: half, one and two times.
  const auto height = [&](const char* rawFile) {
    for (const Json& sample : summary["samples"])
      if (sample["raw_file"] == rawFile)
        return DeviceEntry(sample, "UV1")["channels"][0]["largest_peak"]["height"].get<double>();
    ADD_FAILURE() << rawFile;
    return 0.0;
  };
  const double low = height("Run002"), mid = height("Run003"), high = height("Run004");
  EXPECT_NEAR(mid / low, 2.0, 0.2);
  EXPECT_NEAR(high / mid, 2.0, 0.2);
  EXPECT_TRUE(fs::exists(samples[0].rawPath)) << "raw files end in .sqlite";
  EXPECT_EQ(fs::path(samples[0].rawPath).extension(), ".sqlite");

  // Information and Trace entries reach the event log, the driver's own among them.
  const std::string log = EventLog();
  EXPECT_NE(log.find("\tInformation\tTrace\tCCorvanGenPumpPlugInCtrl\tTriggering method."),
            std::string::npos);
  EXPECT_NE(log.find("\tinlet-run\tSample 1 (Run001) ended: ok"), std::string::npos);
  EXPECT_NE(outcome.out.find(std::to_string(samples.size()) + " of " +
                             std::to_string(samples.size()) + " samples ran without error"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("list 7/7 done"), std::string::npos) << outcome.out;

  // Records people audit carry real UTC time, though the run went 300 times faster: its twelve
  // minutes of clock time would put the last stamps well into the future.
  const auto nearNow = [](std::string stamp) {
    std::tm utc{};
    if (!strptime(stamp.c_str(), "%Y-%m-%dT%H:%M:%S", &utc)) return false;
    const double seconds = std::difftime(timegm(&utc), std::time(nullptr));
    return seconds > -300 && seconds < 60;
  };
  const std::string lastLine = log.substr(log.rfind('\n', log.size() - 2) + 1);
  EXPECT_TRUE(nearNow(lastLine)) << lastLine;
  for (const std::string& row :
       Query(samples.back().rawPath, "SELECT opened_at, closed_at FROM channel_group")) {
    EXPECT_TRUE(nearNow(row.substr(0, row.find('|')))) << row;
    EXPECT_TRUE(nearNow(row.substr(row.find('|') + 1))) << row;
  }
  EXPECT_TRUE(nearNow(summary["ended_at"].get<std::string>())) << summary["ended_at"];
}

// The example GC workstation: the GC is switched on, waits until ready before each sample,
// injects, and its additional status reaches the progress line and the summary.
TEST_F(InletRun, RunsTheExampleGcList) {
  const fs::path gc = kSourceDir / "examples" / "gc";
  const Outcome outcome = Run({"--workstation", (gc / "workstation.reg").string(), "--samples",
                               (gc / "samples.csv").string(), "--out", out_.string(), "--speed",
                               kDataSpeed, "--verbose"});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(outcome.out.find(" oven "), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find(" remaining "), std::string::npos) << outcome.out;

  const Json summary = Summary();
  EXPECT_EQ(summary["ok"], true) << summary;
  EXPECT_TRUE(summary["skipped_instruments"].empty()) << summary["skipped_instruments"];
  ASSERT_EQ(summary["samples"].size(), 5u);
  std::map<std::string, double> heights;
  std::vector<double> standardTimes;
  for (const Json& entry : summary["samples"]) {
    SCOPED_TRACE(entry["raw_file"].get<std::string>());
    EXPECT_EQ(entry["status"], "ok");
    const Json& status = DeviceEntry(entry, "GC1")["gc_status"];
    ASSERT_TRUE(status.is_object()) << entry;
    EXPECT_GT(status["records"].get<int>(), 10);
    // The oven program climbs from 50 to 250 C; the run ends at its top, with the flow the
    // method holds constant.
    EXPECT_GE(status["highest_oven_temperature_c"].get<double>(), 245.0) << status;
    const Json& end = status["end_of_run"];
    ASSERT_TRUE(end.is_object()) << status;
    EXPECT_NEAR(end["oven_temperature_c"].get<double>(), 250.0, 5.0) << end;
    EXPECT_NEAR(end["front_flow_ml_min"].get<double>(), 1.5, 0.05) << end;
    EXPECT_GT(end["front_pressure_psi"].get<double>(), 0.0) << end;
    EXPECT_LT(end["run_time_remaining_min"].get<double>(), 0.1) << end;
    EXPECT_EQ(end["gc_on"], true);
    EXPECT_NEAR(DeviceEntry(entry, "GC1")["run_time_min"].get<double>(), 6.5, 0.15);

    const Json& channels = DeviceEntry(entry, "FID1")["channels"];
    ASSERT_EQ(channels.size(), 1u) << entry;
    EXPECT_GT(channels[0]["points"].get<long long>(), 1000);
    heights[entry["sample_name"]] = channels[0]["largest_peak"]["height"].get<double>();
    if (entry["sample_name"].get<std::string>().starts_with("Standard"))
      standardTimes.push_back(channels[0]["largest_peak"]["time_min"].get<double>());

    const std::string record = ReadFile(out_ / (entry["raw_file"].get<std::string>() + ".exp.txt"));
    EXPECT_NE(record.find("Oven program:"), std::string::npos) << record;
  }
  // The standards hold half, one and two times the mid level of the same compounds.
  EXPECT_NEAR(heights["Standard mid"] / heights["Standard low"], 2.0, 0.2);
  EXPECT_NEAR(heights["Standard high"] / heights["Standard mid"], 2.0, 0.2);
  ASSERT_EQ(standardTimes.size(), 3u);
  // The FID is triggered once a poll has seen the GC's run begin: a poll's lateness, which a
  // loaded or instrumented build makes longer, shifts a whole chromatogram.
#ifdef INLET_SANITIZED_BUILD
  constexpr double kSameTimeMin = 0.15;
#else
  constexpr double kSameTimeMin = 0.05;
#endif
  for (const double time : standardTimes) EXPECT_NEAR(time, standardTimes[0], kSameTimeMin);

  // The privileges are reset after a run only when the poll before the one that sees it ended
  // still had run time remaining (the control judges "running" by the previous detail's run
  // time); whether a poll falls there depends on timing, so the GC control's own tests check it.
  const std::string log = EventLog();
  for (const char* line :
       {"\tCCorvanGenGCPlugInCtrl\tRunFunctions() HVR method called with xml string:<?xml "
        "version=\"1.0\" encoding=\"UTF-8\"?><Functions><GC>On</GC></Functions>",
        "\tCCorvanGenGCPlugInCtrl\tTriggerMethod() HVR method called ",
        "\tCCorvanGenGCPlugInCtrl\tOven Temperature obtained from the status string"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

struct GcFaultCase {
  const char* name;
  std::string simulator;  // values for the simulated GC's settings key
  const char* speed;
  std::vector<std::string> statuses;  // of the samples in order; the last holds for the rest
  std::string error;                  // part of the first sample's error
  std::string logged;                 // part of the event log

  friend void PrintTo(const GcFaultCase& c, std::ostream* os) { *os << c.name; }
};

class InletRunGcFault : public InletRun, public ::testing::WithParamInterface<GcFaultCase> {};

// A GC that fails ends its sample with the GC's error and the list with exit status 1; a run
// cut short has the GC stopped.
TEST_P(InletRunGcFault, EndsWithAnHonestSummary) {
  const GcFaultCase& c = GetParam();
  const fs::path gc = kSourceDir / "examples" / "gc";
  std::string workstation = ReadFile(gc / "workstation.reg");
  const std::string table = "\"SampleTable\"=\"samples.txt\"";
  ASSERT_NE(workstation.find(table), std::string::npos);
  workstation.replace(workstation.find(table), table.size(),
                      "\"SampleTable\"=\"" + (gc / "samples.txt").string() + "\"");
  workstation += "\n[HKEY_LOCAL_MACHINE\\" + std::string(inlet_sim::kGcSimulatorSettingsRoot) +
                 platform::FormatGuid(inlet_sim::CLSID_SimulatedGC) + "]\n" + c.simulator;
  const Outcome outcome = Run({"--workstation", dir_.Write("gc.reg", workstation), "--samples",
                               (gc / "samples.csv").string(), "--out", out_.string(), "--speed",
                               c.speed, "--verbose"});  // the controls' Trace entries are checked
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  const Json summary = Summary();
  EXPECT_EQ(summary["ok"], false);
  ASSERT_EQ(summary["samples"].size(), 5u) << summary.dump(1);
  for (std::size_t i = 0; i < summary["samples"].size(); ++i)
    EXPECT_EQ(summary["samples"][i]["status"], c.statuses[std::min(i, c.statuses.size() - 1)])
        << i << summary.dump(1);
  const Json& error = DeviceEntry(summary["samples"][0], "GC1")["error"];
  ASSERT_TRUE(error.is_string()) << summary.dump(1);
  EXPECT_NE(error.get<std::string>().find(c.error), std::string::npos) << error;
  EXPECT_NE(EventLog().find(c.logged), std::string::npos) << c.logged;
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, InletRunGcFault,
    ::testing::Values(
        // Stuck busy, the GC never becomes ready, and the sample does not wait for ever.
        GcFaultCase{"NeverReady",
                    "\"StuckInState\"=dword:00000004\n",
                    "6000",
                    {"failed", "not run"},
                    "not ready within 30 min",
                    "\tinlet-run\tsample 1 (GC001): GC1: not ready within 30 min"},
        // A fatal error in the middle of the run: the GC is stopped, not left running.
        GcFaultCase{"FatalErrorMidRun",
                    "\"ErrorAtMinute\"=dword:00000002\n",
                    kSpeed,
                    {"failed", "not run"},
                    "Simulated GC error",
                    "\tCCorvanGenGCPlugInCtrl\tStopMethod() called."},
        GcFaultCase{"TriggerRefused",
                    "\"FailOperation\"=\"TriggerMethod\"\n",
                    kSpeed,
                    {"failed", "not run"},
                    "StartMethod",
                    "FailedMessage: '"},
        // One failed status read latches the GC's error until it is initialised again.
        GcFaultCase{"StatusDetailFailsMidRun",
                    "\"FailOperation\"=\"GetStatusDetail\"\n\"FailFromMinute\"=\"1\"\n"
                    "\"FailCount\"=dword:00000001\n",
                    kSpeed,
                    {"failed", "not run"},
                    "GetStatusDetail()",
                    "GetStatusDetail()"}),
    [](const ::testing::TestParamInfo<GcFaultCase>& info) { return info.param.name; });

// Triggered by wire, the detectors start with the autosampler's injection: the peaks fall where
// the model puts them.
TEST_F(InletRun, ChromatogramsFollowTheModel) {
  dir_.Write("wire.reg", ExampleWorkstationCopy() +
                             "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisolant\\Inlets\\InletKernel\\"
                             "Settings]\n\"DetectorTriggeredByContactClosure\"=dword:00000001\n");
  const Outcome outcome =
      Run({"--workstation", dir_.Path("wire.reg"), "--out", out_.string(), "--speed", kDataSpeed});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  ExpectChromatograms(ExampleSamples(out_), Summary());
}

// At the highest speed the instruments' behaviour runs fast, but the waits on real work (the
// raw-data thread, the files) still get the real time they need.
TEST_F(InletRun, TheHighestSpeedStillWritesCompleteRawFiles) {
#ifdef INLET_SANITIZED_BUILD
  // A status poll there takes long enough for a whole run to pass between two polls at this
  // speed, which the driver rightly reports as a run it never saw.
  GTEST_SKIP() << "too slow a build for the highest clock speed";
#endif
  const Outcome outcome = Run({"--out", out_.string(), "--speed", "20000", "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const Json summary = Summary();
  EXPECT_EQ(summary["ok"], true);
  ExpectCompleteRawFiles(ExampleSamples(out_), summary);
}

TEST_F(InletRun, TheClockSpeedCanComeFromTheEnvironment) {
  const Outcome outcome = Run({"--out", out_.string(), "--quiet"}, {"INLET_CLOCK_SPEED=1500"});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  EXPECT_EQ(Summary()["speed"], 1500);
  EXPECT_EQ(outcome.out.find("Sample 1/3"), std::string::npos) << "--quiet: " << outcome.out;
}

TEST_F(InletRun, AFaultStopsTheListUnlessTheUserChoosesToGoOn) {
  // The simulated pump reports a fatal error a minute into every run.
  Workstation("\"ErrorAtMinute\"=dword:00000001\n\"ErrorText\"=\"Leak \\\"A\\\" detected\"\n");
  Outcome outcome =
      Run({"--workstation", dir_.Path("ws.reg"), "--out", out_.string(), "--speed", kSpeed});
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find("inlet-run: sample 1 (Run001): "), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("Leak \"A\" detected"), std::string::npos) << outcome.err;

  Json summary = Summary();
  EXPECT_EQ(summary["ok"], false);
  EXPECT_EQ(summary["samples"][0]["status"], "failed");
  EXPECT_NE(summary["samples"][0]["error"].get<std::string>().find("Leak \"A\" detected"),
            std::string::npos);
  EXPECT_EQ(summary["samples"][1]["status"], "not run");
  EXPECT_EQ(summary["samples"][2]["status"], "not run");
  EXPECT_TRUE(fs::exists(out_ / "Run001.exp.txt"));
  EXPECT_FALSE(fs::exists(out_ / "raw" / "Run002.sqlite"));

  outcome = Run({"--workstation", dir_.Path("ws.reg"), "--out", out_.string(), "--speed", kSpeed,
                 "--continue-on-error"});
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  summary = Summary();
  // The wash lasts two minutes, so it too sees the error.
  for (const Json& sample : summary["samples"]) EXPECT_EQ(sample["status"], "failed") << sample;
}

TEST_F(InletRun, ACallThatNeverReturnsEndsTheRunWithItsSummary) {
  // Stuck busy, the pump never reaches method conditions, and LoadMethod has no limit of its own.
  Workstation("\"StuckInState\"=dword:00000004\n");
  const Outcome outcome =
      Run({"--workstation", dir_.Path("ws.reg"), "--out", out_.string(), "--speed", "6000"});
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find("sample 1 (Run001): LCPump LoadMethod did not return within 30 min"),
            std::string::npos)
      << outcome.err;
  const Json summary = Summary();
  EXPECT_EQ(summary["samples"][0]["status"], "failed");
  EXPECT_NE(DeviceEntry(summary["samples"][0], "Pump1")["error"].get<std::string>().find(
                "LoadMethod did not return"),
            std::string::npos);
}

struct FaultCase {
  const char* name;
  std::string simulator;  // values for the simulated pump's settings key
  std::string samples;    // a sample list of its own; empty: the example list
  int status;
  std::vector<std::string> statuses;  // of the samples in order
  std::string error;                  // part of the first sample's error; empty: none
  std::string onStderr;               // part of what the run prints on stderr
  std::string key = "";               // the simulator's settings key; empty: the pump's

  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class InletRunFault : public InletRun, public ::testing::WithParamInterface<FaultCase> {};

// Each simulator fault ends in the exit status and summary a user can rely on: a sample is
// "ok" only when its devices ran without error and its channels hold their points.
TEST_P(InletRunFault, EndsWithAnHonestSummary) {
  const FaultCase& c = GetParam();
  std::vector<std::string> args = {
      "--workstation", Workstation(c.simulator, c.key), "--out", out_.string(), "--speed", kSpeed};
  if (!c.samples.empty()) {
    fs::copy(kSourceDir / "examples" / "methods", dir_.path() / "methods",
             fs::copy_options::recursive);
    fs::copy(kSourceDir / "examples" / "hplc", dir_.path() / "hplc", fs::copy_options::recursive);
    args.insert(args.end(), {"--samples", dir_.Write("list.csv", c.samples)});
  }
  const Outcome outcome = Run(args);
  EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
  const Json summary = Summary();
  EXPECT_EQ(summary["ok"], c.status == 0);
  // The last status given holds for the samples after it.
  ASSERT_GE(summary["samples"].size(), c.statuses.size()) << summary.dump(1);
  for (std::size_t i = 0; i < summary["samples"].size(); ++i)
    EXPECT_EQ(summary["samples"][i]["status"], c.statuses[std::min(i, c.statuses.size() - 1)])
        << i << summary.dump(1);
  const Json& error = summary["samples"][0]["error"];
  if (c.error.empty()) {
    EXPECT_TRUE(error.is_null()) << error;
  } else {
    ASSERT_TRUE(error.is_string()) << summary.dump(1);
    EXPECT_NE(error.get<std::string>().find(c.error), std::string::npos) << error;
  }
  EXPECT_NE(outcome.err.find(c.onStderr), std::string::npos) << outcome.err;
  // Whatever happened, the event log says it.
  const std::string log = EventLog();
  if (!c.error.empty()) {
    EXPECT_NE(log.find("\tError\tRelease\tinlet-run\tsample 1 (Run001"), std::string::npos);
  }
}

const std::string kUvKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Simulators\\UV\\" +
                           platform::FormatGuid(inlet_sim::CLSID_SimulatedUvDetector) + "]\n";
const std::string kPdaKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Simulators\\PDA\\" +
                            platform::FormatGuid(inlet_sim::CLSID_SimulatedPdaDetector) + "]\n";

const std::string kOneSample =
    "RawFile,Vial,InjectionVolume,Method,HplcMethod\nRun001,1,10,methods/Gradient,\n";

INSTANTIATE_TEST_SUITE_P(
    Simulator, InletRunFault,
    ::testing::Values(
        // Every read fails, the run's last too: the pump's values are lost.
        FaultCase{"DataNeverArrive",
                  "\"FailOperation\"=\"GetData\"\n",
                  "",
                  1,
                  {"failed", "not run"},
                  "The last readback values of channel 1 could not be read",
                  "could not be read from the instrument"},
        // One failed status read while a run goes (the first, from minute 0, so that a slow build's
        // few polls of the run cannot miss it) shows as "not running"; the run has not ended, and
        // the error the control latched belongs to this sample.
        FaultCase{"StatusReadFailsMidRun",
                  "\"FailOperation\"=\"GetStatusDetail\"\n\"FailFromMinute\"=\"0\"\n"
                  "\"FailCount\"=dword:00000001\n",
                  "",
                  1,
                  {"failed", "not run"},
                  "GetStatusDetail",
                  "GetStatusDetail"},
        // From minute 0: the first status read while the run goes, however few polls a slow
        // build makes of a run that lasts a quarter of a second.
        FaultCase{"StatusReadFailsInTheLastSample",
                  "\"FailOperation\"=\"GetStatusDetail\"\n\"FailFromMinute\"=\"0\"\n"
                  "\"FailCount\"=dword:00000001\n",
                  kOneSample,
                  1,
                  {"failed"},
                  "GetStatusDetail",
                  "GetStatusDetail"},
        FaultCase{"TriggerRefused",
                  "\"FailOperation\"=\"TriggerMethod\"\n",
                  "",
                  1,
                  {"failed", "not run"},
                  "LCPump StartMethod",
                  "StartMethod"},
        FaultCase{"SetupRefused",
                  "\"FailOperation\"=\"SetupMethod\"\n\"FailResult\"=\"0x80070057\"\n",
                  "",
                  1,
                  {"failed", "not run"},
                  "examples/methods/Gradient.met",
                  "80070057"},
        FaultCase{"WarningShownNotFatal",
                  "\"ErrorAtMinute\"=\"0.5\"\n\"ErrorLevel\"=dword:00000002\n"
                  "\"ErrorText\"=\"Seal wash low\"\n",
                  "",
                  0,
                  {"ok"},
                  "",
                  "LCPump warning: Seal wash low"},
        FaultCase{"DetectorHeaderCutShort",
                  "\"BadHeader\"=dword:00000001\n",
                  "",
                  1,
                  {"failed", "not run"},
                  "PDADetector: ",
                  "PDADetector: ",
                  kPdaKey},
        // Every read fails, the last pass's too: what the detector holds is lost.
        FaultCase{"DetectorDataNeverArrive",
                  "\"FailOperation\"=\"GetData\"\n",
                  "",
                  1,
                  {"failed", "not run"},
                  "The last data of channel 1 could not be read from the detector",
                  "could not be read from the detector",
                  kUvKey},
        FaultCase{"DetectorFatalError",
                  "\"ErrorAtMinute\"=dword:00000001\n",
                  "",
                  1,
                  {"failed", "not run"},
                  "Simulated UV detector error",
                  "Simulated UV detector error",
                  kUvKey},
        FaultCase{"DetectorPartialScanDropped",
                  "\"CutPacket\"=\"Once\"\n",
                  "",
                  0,
                  {"ok"},
                  "",
                  "",
                  kPdaKey},
        FaultCase{"DetectorNeverEnds",
                  "\"StuckInState\"=dword:00000005\n",
                  kOneSample,
                  1,
                  {"failed"},
                  "PDADetector: the run did not end",
                  "did not end",
                  kPdaKey}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InletRun, WarningsReachTheSummaryAndTheEventLog) {
  Workstation(
      "\"ErrorAtMinute\"=\"0.5\"\n\"ErrorLevel\"=dword:00000002\n\"ErrorText\"=\"Seal wash "
      "low\"\n");
  // Slow enough that a loaded or instrumented build's polls stay a small part of a minute.
  const Outcome outcome =
      Run({"--workstation", dir_.Path("ws.reg"), "--out", out_.string(), "--speed", kDataSpeed});
  ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const Json summary = Summary();
  for (const Json& sample : summary["samples"]) {
    const Json& warnings = DeviceEntry(sample, "Pump1")["warnings"];
    ASSERT_EQ(warnings.size(), 1u) << sample;
    EXPECT_EQ(warnings[0]["level"], "Warning");
    EXPECT_EQ(warnings[0]["text"], "Seal wash low");
    // The run time of the poll that read it: around the half minute at which it was raised,
    // earlier by what the poll's status read took before the error list was read.
    EXPECT_GT(warnings[0]["run_time_min"].get<double>(), 0.25);
    EXPECT_LT(warnings[0]["run_time_min"].get<double>(), 1.0);
  }
  EXPECT_EQ(Count(EventLog(),
                  "\tWarning\tRelease\tinlet-run\tLCPump (instrument Pump1) reports a warning: "
                  "Seal wash low"),
            7u);
}

TEST_F(InletRun, AnUnknownComponentIsNamedWithItsInstrument) {
  std::string workstation = ExampleWorkstationCopy();
  const std::string clsid = platform::FormatGuid(inlet_sim::CLSID_SimulatedPump);
  workstation.replace(workstation.find(clsid), clsid.size(),
                      "{00000000-1111-2222-3333-444444444444}");
  const Outcome outcome = Run({"--workstation", dir_.Write("ws.reg", workstation), "--out",
                               out_.string(), "--speed", kSpeed});
  EXPECT_EQ(outcome.status, 1) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find("LCPump (instrument Pump1, {00000000-1111-2222-3333-444444444444} "
                             "(not registered)) start-up: "),
            std::string::npos)
      << outcome.err;
}

struct StopCase {
  const char* name;
  int signal;
  int status;

  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class InletRunStop : public InletRun, public ::testing::WithParamInterface<StopCase> {};

// A signal stops the run as the host stops one at an abort: the instrument is stopped and
// released, the raw file is complete, the summary says what happened.
TEST_P(InletRunStop, StopsReleasesAndWritesTheSummary) {
  // At this speed a run lasts seconds, time enough to interrupt it.
  const pid_t pid = Start({"--out", out_.string(), "--speed", "30", "--verbose"}, "run", {}, true);
  // A minute into the run, so that readback points have reached the file.
  ASSERT_TRUE(WaitForOutput(pid, "LCPump: Running  run 1.0")) << seen_[pid];
  ASSERT_EQ(kill(pid, GetParam().signal), 0);
  const Outcome outcome = Wait(pid);
  EXPECT_EQ(outcome.status, GetParam().status) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find("inlet-run: interrupted"), std::string::npos) << outcome.err;

  const Json summary = Summary();
  EXPECT_EQ(summary["ok"], false);
  EXPECT_EQ(summary["interrupted_by"], GetParam().signal == SIGINT ? "SIGINT" : "SIGTERM");
  EXPECT_EQ(summary["samples"][0]["status"], "interrupted");
  EXPECT_EQ(summary["samples"][1]["status"], "not run");

  const std::string log = EventLog();
  const auto stop = log.find("\tCCorvanGenPumpPlugInCtrl\tStopMethod() invoked");
  const auto release = log.find("\tCCorvanGenPumpPlugInCtrl\tReleaseExclusive() HVR method called");
  EXPECT_NE(stop, std::string::npos);
  EXPECT_NE(release, std::string::npos);

  const fs::path raw = out_ / "raw" / "Run001.sqlite";
  EXPECT_FALSE(fs::exists(raw.string() + "-wal"));
  EXPECT_FALSE(fs::exists(raw.string() + "-shm"));
  EXPECT_EQ(Query(raw, "SELECT count(*) FROM channel_group WHERE closed_at IS NULL"),
            std::vector<std::string>{"0"});
  EXPECT_GT(ReadbackPoints(raw)["Pressure"], 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, InletRunStop,
                         ::testing::Values(StopCase{"Interrupt", SIGINT, 130},
                                           StopCase{"Terminate", SIGTERM, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InletRun, OneRunPerOutputFolder) {
  const pid_t first = Start({"--out", out_.string(), "--speed", "30"}, "first", {}, true);
  ASSERT_TRUE(WaitForOutput(first, "LCPump: Running")) << seen_[first];
  const Outcome second = Run({"--out", out_.string(), "--speed", kSpeed});
  EXPECT_EQ(second.status, 1) << second.out << second.err;
  EXPECT_NE(second.err.find(out_.string() + " is in use by another inlet-run (process " +
                            std::to_string(first) + ")"),
            std::string::npos)
      << second.err;
  kill(first, SIGTERM);
  EXPECT_EQ(Wait(first, "first").status, 143);
  // The first run's files are its own: the autosampler's and the pump's readback groups and one
  // spectral function, not twice as many.
  EXPECT_EQ(Query(out_ / "raw" / "Run001.sqlite",
                  "SELECT count(*) FROM channel_group WHERE opened_by = 'readback'"),
            std::vector<std::string>{"2"});
  EXPECT_EQ(Query(out_ / "raw" / "Run001.sqlite", "SELECT count(*) FROM spectral_function"),
            std::vector<std::string>{"1"});
}

TEST_F(InletRun, ListAndCheckRunNothing) {
  Outcome outcome = Run({"--list"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("Pump1"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("(simulated LC pump)"), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find("yes"), std::string::npos) << outcome.out;

  outcome = Run({"--check", "--out", out_.string()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("checks passed: 7 samples on 4 devices"), std::string::npos)
      << outcome.out;
  EXPECT_FALSE(fs::exists(out_)) << "a check writes nothing";
}

TEST_F(InletRun, ListAsJsonNamesEveryInstrument) {
  const Outcome outcome = Run({"--list", "--json"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const Json list = Json::parse(outcome.out);
  ASSERT_EQ(list.size(), 4u) << outcome.out;
  EXPECT_EQ(list[0]["key"], "AS1");
  for (const Json& instrument : list) {
    EXPECT_TRUE(instrument["driven"].get<bool>()) << instrument;
    EXPECT_TRUE(instrument["reason"].is_null()) << instrument;
    for (const char* field : {"kind", "label", "component"})
      EXPECT_FALSE(instrument[field].get<std::string>().empty()) << field << " " << instrument;
  }
  // --json says how --list prints; alone it is a mistake.
  EXPECT_EQ(Run({"--json"}).status, 2);
}

struct BadInput {
  const char* name;
  std::vector<std::string> args;
  std::string workstation;  // written to dir/ws.reg when not empty
  std::string samples;      // written to dir/samples.csv when not empty
  int status;
  std::string message;  // expected on stderr; "{dir}" stands for the test's folder

  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }
};

class InletRunInput : public InletRun, public ::testing::WithParamInterface<BadInput> {};

TEST_P(InletRunInput, IsRefusedBeforeAnythingRuns) {
  const BadInput& c = GetParam();
  std::vector<std::string> args = c.args;
  if (!c.workstation.empty()) {
    dir_.Write("ws.reg", c.workstation);
    args.insert(args.end(), {"--workstation", dir_.Path("ws.reg")});
  }
  if (!c.samples.empty()) {
    dir_.Write("samples.csv", c.samples);
    // The autosampler's methods are checked first.
    dir_.Write("methods/Broken.asm", "Autosampler method, not XML\n");
    dir_.Write("methods/Cut.asm", "<Autosampler>\n  <RunTime>5</RunTime>\n");
    args.insert(args.end(), {"--samples", dir_.Path("samples.csv")});
  }
  args.insert(args.end(), {"--out", out_.string()});
  const Outcome outcome = Run(args);
  EXPECT_EQ(outcome.status, c.status) << outcome.out << outcome.err;
  std::string message = c.message;
  for (auto at = message.find("{dir}"); at != std::string::npos; at = message.find("{dir}"))
    message.replace(at, 5, dir_.path().string());
  EXPECT_NE(outcome.err.find(message), std::string::npos) << outcome.err;
  EXPECT_FALSE(fs::exists(out_ / "summary.json"));
}

const std::string kHeader = "RawFile,Vial,InjectionVolume,Method,HplcMethod\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, InletRunInput,
    ::testing::Values(
        BadInput{"ZeroSpeed", {"--speed", "0"}, "", "", 2, "--help for the options"},
        BadInput{"UnknownOption", {"--fast"}, "", "", 2, "--fast"},
        BadInput{"MalformedWorkstation",
                 {},
                 "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n"
                 "\"Label\"=\"unterminated\n",
                 "",
                 1,
                 "{dir}/ws.reg:4: "},
        BadInput{"MissingWorkstation",
                 {"--workstation", "no-such.reg"},
                 "",
                 "",
                 1,
                 "{dir}/no-such.reg: cannot open"},
        // A relative name is the working folder's, never the source tree's.
        BadInput{"RelativeNameOfTheSourceTree",
                 {"--workstation", "README.md"},
                 "",
                 "",
                 1,
                 "{dir}/README.md: cannot open"},
        BadInput{"NothingDriven",
                 {},
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvan\\Instruments\\Oven1]\n"
                 "\"InstrumentType\"=\"OVEN\"\n",
                 "",
                 1,
                 "no instrument that inlet-run drives"},
        BadInput{"BadRow",
                 {},
                 "",
                 kHeader + "R1,1,10,x,\nR2,1,lots,x,\n",
                 1,
                 "{dir}/samples.csv:3: InjectionVolume \"lots\""},
        BadInput{"MissingMethod",
                 {},
                 "",
                 kHeader + "R1,1,10,methods/None,\n",
                 1,
                 "{dir}/samples.csv:2: Autosampler: no method file {dir}/methods/None.asm"},
        BadInput{"MethodNotXml",
                 {},
                 "",
                 kHeader + "R1,1,10,methods/Broken,\n",
                 1,
                 "{dir}/samples.csv:2: {dir}/methods/Broken.asm:2:1: not a method document"},
        BadInput{"MethodCutShort",
                 {},
                 "",
                 kHeader + "R1,1,10,methods/Cut,\n",
                 1,
                 "{dir}/methods/Cut.asm:2:23: not a method document: Start-end tags mismatch"},
        BadInput{"EmptySampleListName", {"--samples", ""}, "", "", 2, "--samples needs a file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inlet_run
