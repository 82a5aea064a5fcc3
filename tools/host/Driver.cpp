#include "tools/host/Driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/host/FileException.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/HplcFile.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "platform/host/UserInterface.h"
#include "platform/rawdata/InletRawDataManager.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFile.h"
#include "platform/text/Text.h"
#include "sim/Simulators.h"
#include "tools/host/Device.h"
#include "tools/host/Options.h"
#include "tools/host/Progress.h"
#include "tools/host/RawChannels.h"
#include "tools/host/SampleList.h"
#include "tools/host/Summary.h"
#include "tools/host/Watchdog.h"
#include "tools/host/Workstation.h"

#ifndef INLET_SOURCE_DIR
#define INLET_SOURCE_DIR "."
#endif

namespace inlet_run {
namespace fs = std::filesystem;

namespace {

constexpr char kDefaultWorkstation[] = "examples/workstation.reg";
constexpr char kDefaultSamples[] = "examples/samples.csv";
constexpr char kRawFolder[] = "raw";
constexpr char kEventLogName[] = "events.log";
constexpr char kSummaryName[] = "summary.json";
constexpr char kRecordSuffix[] = ".exp.txt";

// Shared status numbers the requestor record takes its sample-set and project names from.
constexpr int kSampleListStatus = 37;
constexpr int kProjectStatus = 57;

// Clock time the host allows.
constexpr std::uint32_t kPollIntervalMs = 500;
constexpr std::uint32_t kConnectAllowanceMs = 5 * 60 * 1000;
constexpr std::uint32_t kCallAllowanceMs = 2 * 60 * 1000;
// Loading waits until the instrument is at method conditions, which may take a while.
constexpr std::uint32_t kLoadAllowanceMs = 30 * 60 * 1000;
constexpr std::uint32_t kFlushAllowanceMs = 5 * 60 * 1000;
// A run may overrun its method by half its length, and at least by this much.
constexpr double kMinimumOverrunMin = 2.0;
constexpr double kUnknownLengthLimitMin = 60.0;

// A default input from the repository; an input given on the command line relative to the
// working folder, else to the repository.
fs::path FindInput(const std::string& given, const char* fallback) {
  const fs::path source(INLET_SOURCE_DIR);
  std::error_code ec;
  if (given.empty()) return fs::absolute(source / fallback, ec).lexically_normal();
  const fs::path path(given);
  if (!path.is_absolute() && !fs::exists(path, ec) && fs::exists(source / path, ec))
    return fs::absolute(source / path, ec).lexically_normal();
  return fs::absolute(path, ec).lexically_normal();
}

bool ReadTextFile(const fs::path& path, std::string* text, std::string* error) {
  bool missing = false;
  std::string problem;
  if (platform::registry::ReadWholeFile(path.string(), text, &missing, &problem)) return true;
  *error = path.string() + ": " + problem;
  return false;
}

// The error reports the controls show while the driver runs: printed, and kept for the summary.
class ErrorReports {
 public:
  explicit ErrorReports(Progress& progress) : progress_(progress) {
    platform::host::SetErrorReportSink([this](const std::string& text) { Add(text); });
  }
  ~ErrorReports() { platform::host::SetErrorReportSink({}); }
  ErrorReports(const ErrorReports&) = delete;
  ErrorReports& operator=(const ErrorReports&) = delete;

  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return reports_.size();
  }
  std::vector<std::string> Since(std::size_t first) const {
    std::lock_guard lock(mutex_);
    return {reports_.begin() + static_cast<std::ptrdiff_t>(std::min(first, reports_.size())),
            reports_.end()};
  }

 private:
  void Add(const std::string& text) {
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(text);
    }
    progress_.Note(stderr, "inlet-run: error report: " + text);
  }

  Progress& progress_;
  mutable std::mutex mutex_;
  std::vector<std::string> reports_;  // guarded by mutex_
};

class HostRun {
 public:
  explicit HostRun(const Options& options)
      : options_(options), progress_(stdout, Progress::IsTerminal(stdout)), reports_(progress_) {}

  int Execute() {
    platform::Clock::SetSpeed(options_.speed);
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int status = ExecuteInApartment();
    CoUninitialize();
    return status;
  }

 private:
  int ExecuteInApartment() {
    std::string error;
    if (!Prepare(&error)) {
      std::fprintf(stderr, "inlet-run: %s\n", error.c_str());
      return 1;
    }
    RunAll();
    CollectRawData();
    if (!WriteSummary(&error) && summary_.firstError.empty()) summary_.firstError = error;
    PrintClosing();
    if (!summary_.firstError.empty()) {
      std::fprintf(stderr, "inlet-run: %s\n", summary_.firstError.c_str());
      return 1;
    }
    return 0;
  }

  struct Poll {
    DeviceReading reading;
    bool polled = false;
    bool seenRunning = false;
    bool finished = false;
  };

  bool Prepare(std::string* error) {
    const fs::path workstation = FindInput(options_.workstation, kDefaultWorkstation);
    const fs::path samples = FindInput(options_.samples, kDefaultSamples);
    std::error_code ec;
    outDir_ = fs::absolute(options_.outDir, ec).lexically_normal();
    summary_.workstation = workstation.string();
    summary_.sampleList = samples.string();
    summary_.outDir = outDir_.string();
    summary_.speed = options_.speed;

    std::shared_ptr<platform::RegistryHive> hive;
    if (!LoadWorkstation(workstation.string(), &hive, error)) return false;
    platform::InstallRegistry(hive);

    std::string text;
    if (!ReadTextFile(samples, &text, error)) return false;
    if (!ParseSampleList(text, samples.string(), &samples_, error)) return false;
    const fs::path rawRoot = outDir_ / kRawFolder;
    if (!ResolveSamples(&samples_, samples.string(), samples.parent_path(), rawRoot.string(),
                        error))
      return false;

    fs::create_directories(rawRoot, ec);
    if (ec) {
      *error = rawRoot.string() + ": " + ec.message();
      return false;
    }
    if (!ApplyHostSettings(
            {(outDir_ / kEventLogName).string(), rawRoot.string(), samples.parent_path().string()},
            error))
      return false;

    MakeDevices();
    if (devices_.empty()) {
      *error = workstation.string() + ": no instrument that inlet-run drives";
      return false;
    }
    if (!CheckSamples(samples.string(), error)) return false;
    RemovePreviousOutputs();

    std::vector<platform::host::InletRunData> runData;
    for (const Sample& sample : samples_) runData.push_back(sample.data);
    platform::host::SetHostSampleList(std::move(runData));
    platform::QLStatusSetString(kSampleListStatus, samples.string());
    platform::QLStatusSetString(kProjectStatus, outDir_.string());
    inlet_sim::RegisterSimulators(platform::ComponentRegistry::Instance());
    return true;
  }

  void MakeDevices() {
    int pumps = 0;
    for (const Instrument& instrument : ListInstruments()) {
      const int number = instrument.kind == DeviceKind::kPump ? ++pumps : 1;
      if (auto device = MakeDevice(instrument, number)) {
        devices_.push_back(std::move(device));
        continue;
      }
      std::string reason = "only pumps are driven so far";
      if (instrument.kind == DeviceKind::kUnknown) {
        reason = instrument.deviceKind.empty()
                     ? "InstrumentType \"" + instrument.type +
                           "\" does not tell the device kind; set DeviceKind to"
                     : "DeviceKind \"" + instrument.deviceKind + "\" is not";
        reason += " Pump, Detector, Autosampler or GC";
      }
      summary_.skipped.push_back({instrument.key, DeviceKindName(instrument.kind), reason});
      progress_.Note(stdout, "inlet-run: skipping instrument " + instrument.key + " (" +
                                 DeviceKindName(instrument.kind) + "): " + reason);
    }
  }

  // Every file a sample names is checked before the first one runs.
  bool CheckSamples(const std::string& source, std::string* error) {
    for (const Sample& sample : samples_) {
      const std::string where = source + ":" + std::to_string(sample.line) + ": ";
      if (!sample.data.hplcMethod.empty()) {
        try {
          CHPLCFile hplc;
          hplc.Read(sample.data.hplcMethod);
        } catch (const platform::FileException& e) {
          *error = where + e.what();
          return false;
        }
      }
      for (const auto& device : devices_) {
        std::string problem;
        if (!device->CheckSample(sample, &problem)) {
          *error = where + problem;
          return false;
        }
      }
    }
    return true;
  }

  // A run replaces what an earlier run into the same folder left under the same names; a raw
  // file would otherwise collect the channels of both runs.
  void RemovePreviousOutputs() {
    std::error_code ec;
    fs::remove(outDir_ / kEventLogName, ec);
    fs::remove(outDir_ / kSummaryName, ec);
    for (const Sample& sample : samples_) {
      for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(sample.rawPath + suffix, ec);
      fs::remove(outDir_ / (sample.name + kRecordSuffix), ec);
    }
  }

  static std::string StuckText(const std::string& what, std::uint32_t allowanceMs) {
    return platform::StrFormat("%s did not return within %.0f min", what.c_str(),
                               allowanceMs / 60000.0);
  }

  template <typename Call>
  auto Watched(const Device& device, const char* call, std::uint32_t allowanceMs, Call&& body) {
    for (std::size_t d = 0; d < devices_.size(); ++d)
      if (devices_[d].get() == &device) currentDevice_ = d;
    const auto guard = watchdog_.Watch(
        StuckText(device.instrument().label + " " + call, allowanceMs), allowanceMs);
    return body();
  }

  // On the watchdog's thread, while the host thread is stuck in a call: nothing else changes the
  // run's state now, and the watch's start ordered every earlier change before this.
  [[noreturn]] void OnStuck(const std::string& text) {
    if (current_) {
      current_->status = SampleStatus::kFailed;
      if (current_->error.empty()) current_->error = text;
      if (currentDevice_ < current_->devices.size()) current_->devices[currentDevice_].error = text;
      Fail("sample " + std::to_string(current_->number) + " (" + current_->sample.data.rawFile +
           "): " + text);
    } else {
      Fail(text);
    }
    std::string ignored;
    (void)WriteSummary(&ignored);
    progress_.Note(stderr, "inlet-run: " + summary_.firstError + "; giving up");
    std::_Exit(1);
  }

  void RunAll() {
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      SampleResult result;
      result.number = static_cast<int>(i + 1);
      result.sample = samples_[i];
      for (const auto& device : devices_) {
        DeviceResult& entry = result.devices.emplace_back();
        entry.key = device->instrument().key;
        entry.label = device->instrument().label;
        entry.kind = DeviceKindName(device->instrument().kind);
      }
      summary_.samples.push_back(std::move(result));
    }
    {
      CInletRawDataManager manager;
      if (ConnectAll(manager)) {
        for (SampleResult& result : summary_.samples) {
          RunSample(result);
          if (result.status == SampleStatus::kFailed) break;  // the devices' state is unknown now
        }
      }
      for (const auto& device : devices_)
        Watched(*device, "shutdown", kCallAllowanceMs, [&] { device->Disconnect(); });
      const auto guard = watchdog_.Watch(
          StuckText("the raw-data manager's flush", kFlushAllowanceMs), kFlushAllowanceMs);
      if (!manager.WaitForFlush(INFINITE)) Fail("the raw data were not written");
      if (manager.ErrorCount() > 0) Fail("raw data: " + manager.LastError());
    }  // the manager closes the raw files here
  }

  void Fail(const std::string& text) {
    if (summary_.firstError.empty()) summary_.firstError = text;
  }

  bool ConnectAll(CInletRawDataManager& manager) {
    for (const auto& device : devices_) {
      const std::size_t reportsBefore = reports_.Count();
      const bool connected = Watched(*device, "start-up", kConnectAllowanceMs,
                                     [&] { return device->Connect(manager); });
      if (!connected) {
        Fail(Explain(*device, "start-up", reportsBefore));
        return false;
      }
    }
    return true;
  }

  // Why a call failed: the control's latched error, else a report it showed.
  std::string Explain(const Device& device, const char* call, std::size_t reportsBefore) const {
    const std::string what = device.instrument().label + " " + call;
    if (!device.ErrorText().empty()) return what + ": " + device.ErrorText();
    const std::vector<std::string> reports = reports_.Since(reportsBefore);
    if (!reports.empty()) return what + ": " + reports.back();
    return what + " failed";
  }

  void SampleError(SampleResult& result, std::size_t device, std::string text) {
    // Error lists end their lines with a line break.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
    result.status = SampleStatus::kFailed;
    if (result.error.empty()) result.error = text;
    if (result.devices[device].error.empty()) result.devices[device].error = text;
    Fail("sample " + std::to_string(result.number) + " (" + result.sample.data.rawFile +
         "): " + text);
  }

  std::vector<ProgressLine> Lines(const std::vector<Poll>& polls,
                                  const SampleResult& result) const {
    std::vector<ProgressLine> lines;
    for (std::size_t d = 0; d < devices_.size(); ++d)
      lines.push_back({devices_[d]->instrument().label, polls[d].reading,
                       result.devices[d].methodLength, polls[d].polled});
    return lines;
  }

  void RunSample(SampleResult& result) {
    const Sample& sample = result.sample;
    const int total = static_cast<int>(summary_.samples.size());
    const std::size_t reportsBefore = reports_.Count();
    current_ = &result;
    platform::host::SetAcquisitionSampleNumber(result.number);
    progress_.BeginSample(result.number, total, sample);
    result.status = SampleStatus::kOk;

    std::vector<Poll> polls(devices_.size());
    for (Poll& poll : polls) poll.reading.state = "Loading the method";
    progress_.Update(Lines(polls, result));

    float length = 0;
    bool ready = true;
    for (std::size_t d = 0; d < devices_.size() && ready; ++d) {
      Device& device = *devices_[d];
      const std::size_t before = reports_.Count();
      if (!Watched(device, "LoadMethod", kLoadAllowanceMs, [&] { return device.Load(sample); })) {
        SampleError(result, d, Explain(device, "LoadMethod", before));
        ready = false;
        break;
      }
      result.devices[d].methodLength = device.MethodLength(sample);
      length = std::max(length, result.devices[d].methodLength);
    }
    for (std::size_t d = 0; d < devices_.size() && ready; ++d) {
      Device& device = *devices_[d];
      const std::size_t before = reports_.Count();
      if (!Watched(device, "StartMethod", kCallAllowanceMs, [&] { return device.Start(); })) {
        SampleError(result, d, Explain(device, "StartMethod", before));
        ready = false;
      }
    }
    if (ready) PollUntilEnd(result, length, polls);

    for (std::size_t d = 0; d < devices_.size(); ++d) {
      Device& device = *devices_[d];
      const std::size_t before = reports_.Count();
      if (!Watched(device, "StopMethod", kCallAllowanceMs, [&] { return device.Stop(); }))
        SampleError(result, d, Explain(device, "StopMethod", before));
    }
    // The final state after the stop.
    for (std::size_t d = 0; d < devices_.size(); ++d) {
      Device& device = *devices_[d];
      polls[d].reading =
          Watched(device, "ReadStatus", kCallAllowanceMs, [&] { return device.Poll(); });
      polls[d].polled = true;
      result.devices[d].finalState = polls[d].reading.state;
      // An instrument reports no run time once it has stopped: show how far the run got.
      result.devices[d].runTime = std::max(result.devices[d].runTime, polls[d].reading.runTime);
      polls[d].reading.runTime = result.devices[d].runTime;
    }
    progress_.EndSample(Lines(polls, result));
    WriteRecord(result);
    result.errorReports = reports_.Since(reportsBefore);
    platform::host::SetAcquisitionSampleNumber(0);
    current_ = nullptr;
  }

  void PollUntilEnd(SampleResult& result, float lengthMin, std::vector<Poll>& polls) {
    const double limitMin = lengthMin > 0
                                ? lengthMin + std::max(kMinimumOverrunMin, lengthMin / 2.0)
                                : kUnknownLengthLimitMin;
    const std::int64_t start = platform::Clock::MonotonicMs();
    const auto limitMs = static_cast<std::int64_t>(limitMin * 60000.0);
    for (std::int64_t next = start;; next += kPollIntervalMs) {
      bool allFinished = true;
      for (std::size_t d = 0; d < devices_.size(); ++d) {
        Device& device = *devices_[d];
        Poll& poll = polls[d];
        poll.reading =
            Watched(device, "ReadStatus", kCallAllowanceMs, [&] { return device.Poll(); });
        poll.polled = true;
        result.devices[d].runTime = std::max(result.devices[d].runTime, poll.reading.runTime);
        if (poll.reading.error) {
          SampleError(result, d,
                      device.instrument().label + ": " +
                          (poll.reading.errorText.empty() ? "error" : poll.reading.errorText));
        }
        if (poll.reading.running)
          poll.seenRunning = true;
        else if (poll.seenRunning)
          poll.finished = true;
        allFinished = allFinished && poll.finished;
      }
      // The last poll's state is shown with the sample's end.
      if (result.status == SampleStatus::kFailed || allFinished) return;
      progress_.Update(Lines(polls, result));
      const std::int64_t now = platform::Clock::MonotonicMs();
      if (now - start > limitMs) {
        for (std::size_t d = 0; d < devices_.size(); ++d) {
          if (polls[d].finished) continue;
          const char* what = polls[d].seenRunning ? "did not end" : "did not start";
          SampleError(result, d,
                      platform::StrFormat("%s: the run %s within %.1f min (method length %.2f "
                                          "min)",
                                          devices_[d]->instrument().label.c_str(), what, limitMin,
                                          lengthMin));
        }
        return;
      }
      if (next + kPollIntervalMs > now)
        platform::Clock::SleepMs(static_cast<DWORD>(next + kPollIntervalMs - now));
    }
  }

  void WriteRecord(SampleResult& result) {
    CGenericExpRecord record;
    for (std::size_t d = 0; d < devices_.size(); ++d) {
      Device& device = *devices_[d];
      Watched(device, "WriteExpRecord", kCallAllowanceMs,
              [&] { device.WriteExpRecord(record, result.sample); });
    }
    const std::string name = result.sample.name + kRecordSuffix;
    std::string error;
    if (platform::registry::WriteFileAtomically((outDir_ / name).string(), record.Text(), &error)) {
      result.experimentRecord = name;
    } else {
      Fail((outDir_ / name).string() + ": " + error);
    }
  }

  void CollectRawData() {
    for (SampleResult& result : summary_.samples) {
      if (result.status == SampleStatus::kNotRun) continue;
      std::vector<RawChannel> channels;
      std::string error;
      if (!ReadRawChannels(result.sample.rawPath, &channels, &error)) continue;
      result.rawFile = fs::path(result.sample.rawPath).lexically_relative(outDir_).string();
      for (std::size_t d = 0; d < devices_.size(); ++d)
        for (const RawChannel& channel : channels)
          if (devices_[d]->OwnsChannel(channel)) result.devices[d].channels.push_back(channel);
    }
  }

  bool WriteSummary(std::string* error) {
    const fs::path path = outDir_ / kSummaryName;
    std::string problem;
    if (platform::registry::WriteFileAtomically(path.string(), FormatSummary(summary_), &problem))
      return true;
    *error = path.string() + ": " + problem;
    return false;
  }

  void PrintClosing() {
    int ok = 0;
    for (const SampleResult& result : summary_.samples) ok += result.status == SampleStatus::kOk;
    progress_.Note(stdout,
                   platform::StrFormat("%d of %zu samples ran without error; see %s", ok,
                                       summary_.samples.size(), (outDir_ / kSummaryName).c_str()));
  }

  const Options options_;
  Progress progress_;
  ErrorReports reports_;
  fs::path outDir_;
  std::vector<Sample> samples_;
  std::vector<std::unique_ptr<Device>> devices_;
  RunSummary summary_;
  // The sample being run, for the watchdog's report (written before each watch starts).
  SampleResult* current_ = nullptr;
  std::size_t currentDevice_ = 0;  // the device of the latest watched call
  // Last: its thread may read everything above while a watched call is stuck.
  Watchdog watchdog_{[this](const std::string& what) { OnStuck(what); }};
};

}  // namespace

int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Options options;
  std::string error;
  if (!ParseOptions(args, &options, &error)) {
    std::fprintf(stderr, "inlet-run: %s\n%s", error.c_str(), UsageText().c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  HostRun run(options);
  return run.Execute();
}

}  // namespace inlet_run
