#include "tools/host/Driver.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ConnectionProfile.h"
#include "logging/InletEventLogger.h"
#include "logging/InletEventLoggingThread.h"
#include "logging/LogTypes.h"
#include "platform/Version.h"
#include "platform/clock/Clock.h"
#include "platform/com/Com.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/host/FileException.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/HplcFile.h"
#include "platform/host/InstrumentMessages.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "platform/host/SystemInfo.h"
#include "platform/host/UserInterface.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFile.h"
#include "platform/text/Text.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawDataOpener.h"
#include "rawdata/SqliteRawDataStore.h"
#include "sim/Simulators.h"
#include "startup/BuiltInComponents.h"
#include "tools/host/Device.h"
#include "tools/host/Engine.h"
#include "tools/host/InletEditor.h"
#include "tools/host/Interrupt.h"
#include "tools/host/Options.h"
#include "tools/host/OutputLock.h"
#include "tools/host/Progress.h"
#include "tools/host/RawChannels.h"
#include "tools/host/RawTap.h"
#include "tools/host/RunEvents.h"
#include "tools/host/SampleList.h"
#include "tools/host/Summary.h"
#include "tools/host/Watchdog.h"
#include "tools/host/Workstation.h"
#include "tools/raw/Export.h"
#include "tools/raw/Output.h"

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
constexpr char kLoggerName[] = "inlet-run";

// Shared status numbers the requestor record takes its sample-set and project names from.
constexpr int kSampleListStatus = 37;
constexpr int kProjectStatus = 57;
// The host's inlet status, which a detector's software trigger waits on: 2 while the inlet
// prepares the injection, 1 once it has injected (the detector triggers), 0 when the run is
// called off (the detector stops).
constexpr int kInletStatus = 28;
constexpr int kInletPreparing = 2;
constexpr int kInletInjected = 1;
constexpr int kInletIdle = 0;

// Clock time the host allows a call: what the instrument does runs on the clock.
constexpr std::uint32_t kPollIntervalMs = 500;
constexpr std::uint32_t kConnectAllowanceMs = 5 * 60 * 1000;
constexpr std::uint32_t kCallAllowanceMs = 2 * 60 * 1000;
// Loading waits until the instrument is at method conditions, which may take a while.
constexpr std::uint32_t kLoadAllowanceMs = 30 * 60 * 1000;
// A GC reaching its method's initial conditions (its oven cooling down after a run).
constexpr std::int64_t kReadyAllowanceMs = 30 * 60 * 1000;
// Drawing a sample until its injection begins.
constexpr std::int64_t kInjectionAllowanceMs = 10 * 60 * 1000;
// Real time every call may take whatever the clock's speed: the real work inside it (threads,
// files, the component's own code) does not run faster with the clock.
constexpr std::uint32_t kCallRealMs = 5 * 1000;
constexpr std::uint32_t kConnectRealMs = 30 * 1000;
// Writing the raw data is real work only.
constexpr std::uint32_t kFlushRealMs = 5 * 60 * 1000;
// A run may overrun its method by half its length, and at least by this much.
constexpr double kMinimumOverrunMin = 2.0;
constexpr double kUnknownLengthLimitMin = 60.0;
// A device that says it is not running this many polls in a row has ended its run; one such
// poll may be a status read that failed.
constexpr int kEndingPolls = 2;
// How much earlier than its method length a run may end and still count as complete.
constexpr double kEndToleranceFraction = 0.02;

// A default input comes from the source tree the program was built from; an input given on the
// command line is taken as it is, relative to the working folder.
fs::path InputPath(const std::string& given, const char* fallback) {
  std::error_code ec;
  const fs::path path = given.empty() ? fs::path(INLET_SOURCE_DIR) / fallback : fs::path(given);
  return fs::absolute(path, ec).lexically_normal();
}

bool ReadTextFile(const fs::path& path, std::string* text, std::string* error) {
  bool missing = false;
  std::string problem;
  if (platform::registry::ReadWholeFile(path.string(), text, &missing, &problem)) return true;
  *error = path.string() + ": " + problem;
  return false;
}

std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

const char* AlarmLevelName(int level) {
  static constexpr const char* kNames[] = {"note", "info", "warning", "fatal"};
  return level >= 0 && level <= 3 ? kNames[level] : "unknown";
}

// The error reports the controls show while the driver runs: printed, and kept until the sample
// they belong to takes them for the summary. Reports are numbered in the order they came.
class ErrorReports {
 public:
  explicit ErrorReports(Progress& progress) : progress_(progress) {
    platform::host::SetErrorReportSink([this](const std::string& text) { Add(text); });
  }
  ~ErrorReports() { platform::host::SetErrorReportSink({}); }
  ErrorReports(const ErrorReports&) = delete;
  ErrorReports& operator=(const ErrorReports&) = delete;

  // The number the next report gets.
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return taken_ + reports_.size();
  }
  // The reports that came since the last call, for the run's observers on the host thread.
  std::vector<std::string> TakeNew() {
    std::lock_guard lock(mutex_);
    return std::exchange(fresh_, {});
  }
  // The reports from number `first` on that are still kept.
  std::vector<std::string> Since(std::size_t first) const {
    std::lock_guard lock(mutex_);
    return {reports_.begin() + static_cast<std::ptrdiff_t>(Index(first)), reports_.end()};
  }
  // The same, and every report kept so far is let go: a long run does not hold them all.
  std::vector<std::string> Take(std::size_t first) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> taken(
        std::make_move_iterator(reports_.begin() + static_cast<std::ptrdiff_t>(Index(first))),
        std::make_move_iterator(reports_.end()));
    taken_ += reports_.size();
    reports_.clear();
    return taken;
  }

 private:
  void Add(const std::string& text) {
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(text);
      // Bounded: observers of a run flooded with reports get the latest ones.
      if (fresh_.size() >= kFreshLimit) fresh_.erase(fresh_.begin());
      fresh_.push_back(text);
    }
    progress_.Note(stderr, "inlet-run: error report: " + text);
  }
  std::size_t Index(std::size_t first) const {
    return std::min(first - std::min(first, taken_), reports_.size());
  }

  static constexpr std::size_t kFreshLimit = 1000;

  Progress& progress_;
  mutable std::mutex mutex_;
  std::size_t taken_ = 0;             // guarded by mutex_: reports let go
  std::vector<std::string> fresh_;    // guarded by mutex_: not yet given to the observers
  std::vector<std::string> reports_;  // guarded by mutex_: numbers taken_.. on
};

// The entries of the instruments' error lists as the controls read them, kept until the host
// thread takes them after its call.
class InstrumentMessages {
 public:
  InstrumentMessages() {
    platform::host::SetInstrumentMessageSink(
        [this](const platform::host::InstrumentMessage& message) {
          std::lock_guard lock(mutex_);
          pending_.push_back(message);
        });
  }
  ~InstrumentMessages() { platform::host::SetInstrumentMessageSink({}); }
  InstrumentMessages(const InstrumentMessages&) = delete;
  InstrumentMessages& operator=(const InstrumentMessages&) = delete;

  std::vector<platform::host::InstrumentMessage> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<platform::host::InstrumentMessage> pending_;  // guarded by mutex_
};

// The observers of a run, called in the order they were added.
class Observers final : public RunObserver {
 public:
  void Add(RunObserver* observer) {
    if (observer) observers_.push_back(observer);
  }
  bool empty() const { return observers_.empty(); }
  void OnListStarted(const ListStartedEvent& event) override {
    for (RunObserver* observer : observers_) observer->OnListStarted(event);
  }
  void OnSample(const SampleEvent& event) override {
    for (RunObserver* observer : observers_) observer->OnSample(event);
  }
  void OnDevice(const DeviceEvent& event) override {
    for (RunObserver* observer : observers_) observer->OnDevice(event);
  }
  void OnData(const DataEvent& event) override {
    for (RunObserver* observer : observers_) observer->OnData(event);
  }
  void OnMessage(const MessageEvent& event) override {
    for (RunObserver* observer : observers_) observer->OnMessage(event);
  }
  void OnListEnded(const RunSummary& summary, int exitStatus) override {
    for (RunObserver* observer : observers_) observer->OnListEnded(summary, exitStatus);
  }

 private:
  std::vector<RunObserver*> observers_;
};

class HostRun {
 public:
  HostRun(const Options& options, double speed, Interrupt& interrupt, bool console,
          Observers& events)
      : options_(options),
        speed_(speed),
        interrupt_(interrupt),
        console_(console),
        events_(events),
        progress_(console ? stdout : nullptr, console && Progress::IsTerminal(stdout),
                  options.verbosity),
        reports_(progress_) {}

  const RunSummary& summary() const { return summary_; }
  const std::string& errorText() const { return errorText_; }
  const std::vector<InstrumentInfo>& instruments() const { return listed_; }

  int Execute() {
    platform::Clock::SetSpeed(speed_);
    // Only the instruments run on the fast clock; threads and files take their real time.
    platform::Clock::SetRealWorkFloor(true);
    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int status = ExecuteInApartment();
    log_.reset();
    CoUninitialize();
    if (listStarted_) events_.OnListEnded(summary_, status);
    return status;
  }

 private:
  struct Poll {
    DeviceReading reading;
    bool polled = false;
    bool seenRunning = false;
    int stoppedPolls = 0;  // polls in a row not running, after it was seen running
    bool finished = false;
    std::string warning;
  };

  int ExecuteInApartment() {
    std::string error;
    // A stop asked for before the run is honoured at the end of each stage (and while the
    // workstation loads), with the signal's exit status.
    const auto stopped = [&](const char* stage) {
      errorText_ = std::string("stopped while ") + stage + "; nothing was run";
      Note(stderr, 0, "", MessageLevel::kWarning, "inlet-run: " + errorText_);
      return Interrupt::ExitStatus(interrupt_.Signal());
    };
    if (!LoadInputs(&error)) {
      if (Stopping()) return stopped("loading the workstation");
      return Report(error);
    }
    if (Stopping()) return stopped("loading the workstation");
    if (options_.list) {
      PrintList();
      return 0;
    }
    if (!PrepareSamples(&error)) {
      if (Stopping()) return stopped("checking the sample list");
      return Report(error);
    }
    if (Stopping()) return stopped("checking the sample list");
    if (options_.check) {
      if (!ValidateWithInstruments(&error)) {
        if (Stopping()) return stopped("checking the samples with the instruments");
        return Report(error);
      }
      Note(stdout, 0, "", MessageLevel::kInformation,
           platform::StrFormat("inlet-run: checks passed: %zu samples on %zu devices; "
                               "nothing was run",
                               samples_.size(), devices_.size()));
      return 0;
    }
    if (!PrepareOutput(&error)) {
      return Report(error);
    }
    summary_.startedAt = UtcTimestamp();
    {
      ListStartedEvent event;
      event.workstation = summary_.workstation;
      event.sampleList = summary_.sampleList;
      event.outDir = summary_.outDir;
      event.speed = speed_;
      event.samples = samples_;
      for (const auto& device : devices_) event.instruments.push_back(device->instrument());
      listStarted_ = true;
      events_.OnListStarted(event);
    }
    Log(LogType::Information,
        platform::StrFormat("inlet-run %s: %zu samples of %s on %zu devices, clock speed %g",
                            platform::InletVersion(), samples_.size(), summary_.sampleList.c_str(),
                            devices_.size(), speed_));
    RunAll();
    summary_.endedAt = UtcTimestamp();
    summary_.signal = interrupt_.Signal();
    CloseEventLog();
    if (!WriteSummary(&error)) {
      summary_.unwritten.summary = true;
      if (!summary_.firstError.empty())
        Note(stderr, 0, "", MessageLevel::kError, "inlet-run: " + error);
      Fail(error);
    }
    PrintClosing();
    if (summary_.signal != 0) {
      errorText_ = InterruptedText(summary_.signal);
      return Interrupt::ExitStatus(summary_.signal);
    }
    if (!summary_.firstError.empty()) {
      errorText_ = summary_.firstError;
      if (console_) std::fprintf(stderr, "inlet-run: %s\n", summary_.firstError.c_str());
      return 1;
    }
    return 0;
  }

  // An error that ends the program before or instead of a run.
  int Report(const std::string& error) {
    errorText_ = error;
    if (console_) std::fprintf(stderr, "inlet-run: %s\n", error.c_str());
    Message(0, "", MessageLevel::kError, "inlet-run: " + error);
    return 1;
  }

  // A line for the user: printed as inlet-run prints it, and told to the observers.
  void Note(std::FILE* stream, int number, const std::string& device, MessageLevel level,
            const std::string& text) {
    progress_.Note(stream, text);
    Message(number, device, level, text);
  }

  void Message(int number, const std::string& device, MessageLevel level, const std::string& text) {
    MessageEvent event;
    event.number = number;
    event.device = device;
    event.level = level;
    event.text = text;
    events_.OnMessage(event);
  }

  int CurrentNumber() const { return current_ ? current_->number : 0; }

  // The workstation and the devices it defines.
  bool LoadInputs(std::string* error) {
    const fs::path workstation = InputPath(options_.workstation, kDefaultWorkstation);
    summary_.workstation = workstation.string();
    summary_.speed = speed_;
    std::shared_ptr<platform::RegistryHive> hive;
    if (!LoadWorkstation(workstation.string(), &hive, error, [this] { return Stopping(); }))
      return false;
    platform::InstallRegistry(hive);
    if (!ResolveWorkstationPaths(workstation.parent_path(), error)) return false;
    inlet_sim::RegisterSimulators(platform::ComponentRegistry::Instance());
    MakeDevices();
    return true;
  }

  bool PrepareSamples(std::string* error) {
    const fs::path samples = InputPath(options_.samples, kDefaultSamples);
    std::error_code ec;
    outDir_ = fs::absolute(options_.outDir, ec).lexically_normal();
    summary_.sampleList = samples.string();
    summary_.outDir = outDir_.string();
    if (devices_.empty()) {
      *error = summary_.workstation + ": no instrument that inlet-run drives";
      return false;
    }
    if (!CheckInstruments(error)) return false;
    std::string text;
    if (!ReadTextFile(samples, &text, error)) return false;
    if (!ParseSampleList(text, samples.string(), &samples_, error)) return false;
    if (!ResolveSamples(&samples_, samples.string(), samples.parent_path(),
                        (outDir_ / kRawFolder).string(), error))
      return false;
    // Method names resolve below the method folder, so it is set before the checks. A check
    // writes nothing, so what the controls log then goes nowhere.
    if (!ApplyHostSettings(
            {options_.check ? std::string("/dev/null") : (outDir_ / kEventLogName).string(),
             (outDir_ / kRawFolder).string(), samples.parent_path().string(),
             options_.verbosity == Verbosity::kVerbose},
            error))
      return false;
    std::vector<Instrument> instruments;
    for (const auto& device : devices_) instruments.push_back(device->instrument());
    if (!AssignMethods(&samples_, instruments, samples.string(), error)) return false;
    return CheckSamples(samples.string(), error);
  }

  bool PrepareOutput(std::string* error) {
    const fs::path rawRoot = outDir_ / kRawFolder;
    std::error_code ec;
    fs::create_directories(rawRoot, ec);
    if (ec) {
      *error = rawRoot.string() + ": " + ec.message();
      return false;
    }
    if (!lock_.Acquire(outDir_.string(), error)) return false;
    RemovePreviousOutputs();

    std::vector<platform::host::InletRunData> runData;
    for (const Sample& sample : samples_) runData.push_back(sample.data);
    platform::host::SetHostSampleList(std::move(runData));
    platform::QLStatusSetString(kSampleListStatus, summary_.sampleList);
    platform::QLStatusSetString(kProjectStatus, outDir_.string());
    // After the host settings: the event log goes into the output folder.
    log_ = std::make_unique<CInletEventLogger>(kLoggerName);
    return true;
  }

  void Log(int type, const std::string& text) {
    if (log_) log_->Log(type, LogLevel::Release, text);
  }

  // Once the run is over: the instruments' controls and the run's logger let go of the logging
  // thread, which delivers what is queued and ends; what the event log lost is then known.
  void CloseEventLog() {
    devices_.clear();
    log_.reset();
    const std::uint64_t lost = CInletEventLoggingThread::LostEntries();
    if (lost == 0) return;
    summary_.unwritten.eventLogEntries = lost;
    Fail(platform::StrFormat("%s: %llu entries could not be written",
                             (outDir_ / kEventLogName).string().c_str(),
                             static_cast<unsigned long long>(lost)));
  }

  // The devices of the instruments the run drives. An instrument the user asked to leave out
  // is skipped; one inlet-run cannot drive is kept aside for CheckInstruments, which refuses the
  // run unless it was left out too.
  void MakeDevices() {
    std::map<DeviceKind, int> counts;
    for (const Instrument& instrument : ListInstruments()) {
      const int number = ++counts[instrument.kind];
      const bool leftOut = SkipAsked(instrument.key);
      std::unique_ptr<Device> device = leftOut ? nullptr : MakeDevice(instrument, number);
      if (device) {
        devices_.push_back(std::move(device));
        continue;
      }
      std::string reason = leftOut && instrument.kind != DeviceKind::kUnknown
                               ? std::string("left out with --skip-instrument")
                               : SkipReason(instrument);
      if (leftOut && instrument.kind == DeviceKind::kUnknown)
        reason += " (left out with --skip-instrument)";
      if (!leftOut) undriven_.push_back(summary_.skipped.size());
      summary_.skipped.push_back({instrument.key, DeviceKindName(instrument.kind), reason});
    }
    if (options_.list) return;
    for (std::size_t i = 0; i < summary_.skipped.size(); ++i) {
      if (std::find(undriven_.begin(), undriven_.end(), i) != undriven_.end()) continue;
      const SkippedInstrument& skipped = summary_.skipped[i];
      const std::string text = "inlet-run: skipping instrument " + skipped.key + " (" +
                               skipped.kind + "): " + skipped.reason;
      progress_.Info(text);
      Message(0, skipped.key, MessageLevel::kInformation, text);
    }
  }

  bool SkipAsked(const std::string& key) const {
    return std::any_of(
        options_.skipInstruments.begin(), options_.skipInstruments.end(),
        [&](const std::string& asked) { return platform::EqualsNoCase(asked, key); });
  }

  // A configured instrument never drops out of a run unnoticed: one inlet-run cannot drive is an
  // error unless --skip-instrument names it, and every key --skip-instrument names must be one
  // of the workstation's.
  bool CheckInstruments(std::string* error) const {
    const std::vector<Instrument> instruments = ListInstruments();
    for (const std::string& asked : options_.skipInstruments) {
      if (std::none_of(instruments.begin(), instruments.end(), [&](const Instrument& instrument) {
            return platform::EqualsNoCase(instrument.key, asked);
          })) {
        *error = summary_.workstation + ": --skip-instrument " + asked +
                 ": the workstation has no instrument with that key";
        return false;
      }
    }
    if (undriven_.empty()) return true;
    std::string text;
    for (const std::size_t i : undriven_) {
      const SkippedInstrument& instrument = summary_.skipped[i];
      text += (text.empty() ? "" : "; ") + std::string("instrument ") + instrument.key +
              " cannot be driven: " + instrument.reason;
    }
    std::string keys;
    for (const std::size_t i : undriven_) keys += " --skip-instrument " + summary_.skipped[i].key;
    *error = summary_.workstation + ": " + text + "; to run without " +
             (undriven_.size() == 1 ? "it" : "them") + ", give" + keys;
    return false;
  }

  static std::string SkipReason(const Instrument& instrument) {
    std::string reason = instrument.deviceKind.empty()
                             ? "InstrumentType \"" + instrument.type +
                                   "\" does not tell the device kind; set DeviceKind to"
                             : "DeviceKind \"" + instrument.deviceKind + "\" is not";
    return reason + " Pump, Detector, Autosampler or GC";
  }

  // How the instrument's component is found: for --list and for error texts.
  static std::string ComponentText(const std::string& clsidText) {
    if (clsidText.empty()) return "no ProxyCLSID";
    CLSID clsid{};
    if (FAILED(CLSIDFromString(platform::ToUtf16(clsidText), &clsid)))
      return "ProxyCLSID \"" + clsidText + "\" is not a class identifier";
    if (clsid == inlet_sim::CLSID_SimulatedPump) return clsidText + " (simulated LC pump)";
    if (clsid == CLSID_PumpSystemProxy) return clsidText + " (simulated system proxy)";
    if (platform::ComponentRegistry::Instance().IsRegistered(clsid))
      return clsidText + " (built in)";
    std::string library;
    if (platform::RegistryGetString(HKEY_CLASSES_ROOT,
                                    "CLSID\\" + platform::FormatGuid(clsid) + "\\InprocServer32",
                                    "", &library))
      return clsidText + " (" + (library.empty() ? "no library named" : library) + ")";
    return clsidText + " (not registered)";
  }

  void PrintList() {
    struct Row {
      std::string key, kind, label, component, driven;
    };
    std::vector<Row> rows = {{"key", "kind", "label", "component", "driven"}};
    // Looked up by key: a workstation may hold many thousands of instruments.
    std::unordered_map<std::string, const std::string*> skippedReasons;
    for (const SkippedInstrument& skipped : summary_.skipped)
      skippedReasons[skipped.key] = &skipped.reason;
    for (const Instrument& instrument : ListInstruments()) {
      std::string driven = "yes";
      if (const auto found = skippedReasons.find(instrument.key); found != skippedReasons.end())
        driven = "no: " + *found->second;
      rows.push_back({instrument.key, DeviceKindName(instrument.kind), instrument.label,
                      ComponentText(instrument.clsid), driven});
    }
    for (std::size_t i = 1; i < rows.size(); ++i) {
      const Row& row = rows[i];
      const bool driven = row.driven == "yes";
      listed_.push_back({row.key, row.kind, row.label, row.component, driven,
                         driven ? "" : row.driven.substr(4)});
    }
    if (!console_) return;
    if (options_.json) {
      nlohmann::json list = nlohmann::json::array();
      for (std::size_t i = 1; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const bool driven = row.driven == "yes";
        list.push_back(
            {{"key", row.key},
             {"kind", row.kind},
             {"label", row.label},
             {"component", row.component},
             {"driven", driven},
             {"reason", driven ? nlohmann::json(nullptr) : nlohmann::json(row.driven.substr(4))}});
      }
      // Labels are the registry's bytes: what is not UTF-8 becomes U+FFFD.
      std::printf("%s\n",
                  list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
      return;
    }
    std::size_t widths[4] = {};
    for (const Row& row : rows) {
      widths[0] = std::max(widths[0], row.key.size());
      widths[1] = std::max(widths[1], row.kind.size());
      widths[2] = std::max(widths[2], row.label.size());
      widths[3] = std::max(widths[3], row.component.size());
    }
    std::printf("Instruments of %s:\n", summary_.workstation.c_str());
    for (const Row& row : rows)
      std::printf("  %-*s  %-*s  %-*s  %-*s  %s\n", static_cast<int>(widths[0]), row.key.c_str(),
                  static_cast<int>(widths[1]), row.kind.c_str(), static_cast<int>(widths[2]),
                  row.label.c_str(), static_cast<int>(widths[3]), row.component.c_str(),
                  row.driven.c_str());
    if (rows.size() == 1) std::printf("  (none)\n");
  }

  // Every file a sample names is checked before the first one runs.
  bool CheckSamples(const std::string& source, std::string* error) {
    for (const Sample& sample : samples_) {
      if (Stopping()) return false;  // the caller says why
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
  // file would otherwise collect the channels of both runs. What an earlier run was killed
  // while writing goes too: its temporary files and its unfinished export sets.
  void RemovePreviousOutputs() {
    std::error_code ec;
    fs::remove(outDir_ / kSummaryName, ec);
    for (fs::directory_iterator it(outDir_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (IsTemporaryOf(name, kSummaryName) || IsTemporaryOf(name, kRecordSuffix))
        fs::remove(it->path(), ec);
    }
    (void)inlet_raw::RemoveUnfinishedExports((outDir_ / kRawFolder).string());
    for (const fs::path& entry : {outDir_ / kEventLogName}) {
      fs::remove(entry, ec);
      // Rotated event logs of the earlier run.
      for (int n = 1; n < 100; ++n) fs::remove(entry.string() + "." + std::to_string(n), ec);
    }
    for (const Sample& sample : samples_) {
      for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(sample.rawPath + suffix, ec);
      fs::remove(outDir_ / (sample.name + kRecordSuffix), ec);
      // The exports of the raw file it replaces.
      inlet_raw::RemoveExportSet(inlet_raw::ExportManifestPath(sample.rawPath));
    }
  }

  // "<...><ending>.tmp.<digits>": the temporary name the summary or a record is written under.
  static bool IsTemporaryOf(const std::string& name, const std::string& ending) {
    const std::size_t at = name.rfind(".tmp.");
    if (at == std::string::npos || at < ending.size() || name.size() == at + 5 ||
        name.compare(at - ending.size(), ending.size(), ending) != 0)
      return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at + 5), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
  }

  // What names an instrument in an error: its label, key and component.
  std::string DeviceContext(const Device& device) const {
    const Instrument& instrument = device.instrument();
    return instrument.label + " (instrument " + instrument.key + ", " +
           ComponentText(instrument.clsid) + ")";
  }

  static std::string StuckText(const std::string& what, std::uint32_t clockMs,
                               std::uint32_t realMs) {
    return platform::StrFormat("%s did not return within %.0f min (and %.0f s of real time)",
                               what.c_str(), clockMs / 60000.0, realMs / 1000.0);
  }

  template <typename Call>
  auto Watched(const Device& device, const char* call, std::uint32_t clockMs, std::uint32_t realMs,
               Call&& body) {
    for (std::size_t d = 0; d < devices_.size(); ++d)
      if (devices_[d].get() == &device) currentDevice_ = d;
    progress_.Detail("inlet-run: " + device.instrument().label + " " + call);
    // Which host call was in progress tells what a component's failing call interrupted.
    if (log_)
      log_->Log(LogType::Information, LogLevel::Trace,
                "host call: " + device.instrument().label + " " + call);
    const auto guard = watchdog_.Watch(
        StuckText(device.instrument().label + " " + call, clockMs, realMs), clockMs, realMs);
    // What the control opens in the raw files now is the instrument's.
    const platform::ScopedRawDataOpener opener(device.instrument().key);
    return body();
  }

  // On the watchdog's thread, while the host thread is stuck in a call: nothing else changes the
  // run's state now, and the watch's start ordered every earlier change before this.
  [[noreturn]] void OnStuck(const std::string& text) {
    if (current_) {
      current_->status = SampleStatus::kFailed;
      if (current_->error.empty()) current_->error = text;
      if (currentDevice_ < current_->devices.size()) current_->devices[currentDevice_].error = text;
      Fail("sample " + std::to_string(current_->number) + " (" + current_->sample.rawText +
           "): " + text);
    } else {
      Fail(text);
    }
    summary_.signal = interrupt_.Signal();
    summary_.endedAt = UtcTimestamp();
    std::string unwritten;
    if (!WriteSummary(&unwritten)) progress_.Note(stderr, "inlet-run: " + unwritten);
    // Nothing is told to the observers: the host thread may be inside one of their calls.
    progress_.Note(stderr, "inlet-run: " + summary_.firstError + "; giving up");
    std::_Exit(summary_.signal != 0 ? Interrupt::ExitStatus(summary_.signal) : 1);
  }

  bool Stopping() const { return interrupt_.Requested(); }

  // --check: the devices whose instruments check a sample themselves are brought up, asked about
  // every sample, and released; nothing is loaded, injected or run, and no raw file opened.
  bool ValidateWithInstruments(std::string* error) {
    CInletRawDataManager manager(nullptr);
    bool ok = true;
    for (const auto& device : devices_) {
      if (!device->ValidatesSamples() || !ok || Stopping()) continue;
      const std::size_t reportsBefore = reports_.Count();
      const bool connected = Watched(*device, "start-up", kConnectAllowanceMs, kConnectRealMs,
                                     [&] { return device->Connect(manager); });
      if (!connected) {
        *error = Explain(*device, "start-up", reportsBefore, DeviceContext(*device));
        ok = false;
      }
      for (std::size_t i = 0; ok && i < samples_.size() && !Stopping(); ++i) {
        std::string problem;
        if (!Watched(*device, "ValidateSampleParameters", kCallAllowanceMs, kCallRealMs,
                     [&] { return device->ValidateSample(samples_[i], &problem); })) {
          *error = summary_.sampleList + ":" + std::to_string(samples_[i].line) + ": " + problem;
          ok = false;
        }
      }
      Watched(*device, "shutdown", kCallAllowanceMs, kCallRealMs, [&] { device->Disconnect(); });
    }
    // The entries of the error lists read meanwhile are in the problem already.
    (void)messages_.Take();
    return ok && !Stopping();
  }

  void RunAll() {
    // The results take the samples over: a long list is held once.
    summary_.samples.reserve(samples_.size());
    for (std::size_t i = 0; i < samples_.size(); ++i) {
      SampleResult result;
      result.number = static_cast<int>(i + 1);
      result.sample = std::move(samples_[i]);
      for (const auto& device : devices_) {
        DeviceResult& entry = result.devices.emplace_back();
        entry.key = device->instrument().key;
        entry.label = device->instrument().label;
        entry.kind = DeviceKindName(device->instrument().kind);
      }
      summary_.samples.push_back(std::move(result));
    }
    samples_ = {};
    list_ = ListTracker(static_cast<int>(summary_.samples.size()));
    {
      auto tap = std::make_shared<RawTap>(std::make_shared<platform::SqliteRawDataStore>(),
                                          events_.empty() ? nullptr : &events_);
      CInletRawDataManager manager(tap);
      manager_ = &manager;
      // The window the GCs' additional status reaches, as the host's editor is.
      InletEditor editor;
      for (const auto& device : devices_) {
        device->SetRawTap(tap.get());
        device->SetInletEditor(&editor);
      }
      if (ConnectAll(manager)) {
        EstimateLengths();
        for (SampleResult& result : summary_.samples) {
          if (Stopping()) break;
          RunSample(result);
          if (result.status == SampleStatus::kInterrupted) break;
          // A device that could not be brought back would fail every sample after this one.
          if (deviceLost_) break;
          // The devices' state is unknown after a failure; going on is the user's choice.
          if (result.status == SampleStatus::kFailed && !options_.continueOnError) break;
        }
      }
      if (Stopping()) {
        Note(stderr, 0, "", MessageLevel::kWarning,
             "inlet-run: releasing the instruments and closing the raw files");
        Log(LogType::Warning,
            "Run interrupted; releasing the instruments and closing the raw "
            "files");
      }
      for (const auto& device : devices_)
        Watched(*device, "shutdown", kCallAllowanceMs, kCallRealMs, [&] { device->Disconnect(); });
      TakeInstrumentMessages(nullptr);
      const auto guard = watchdog_.Watch(StuckText("the raw-data manager's flush", 0, kFlushRealMs),
                                         0, kFlushRealMs);
      if (!manager.WaitForFlush(INFINITE)) {
        ++summary_.unwritten.rawData;
        Fail("the raw data were not written");
      }
      // What failed after the last sample's check: closing its file, say.
      if (manager.ErrorCount() > rawErrorsSeen_) ++summary_.unwritten.rawData;
      if (manager.ErrorCount() > 0) Fail("raw data: " + manager.LastError());
      manager_ = nullptr;
      for (const auto& device : devices_) {
        device->SetRawTap(nullptr);
        device->SetInletEditor(nullptr);
      }
    }  // the manager closes the raw files here
  }

  void Fail(const std::string& text) {
    if (summary_.firstError.empty()) summary_.firstError = text;
    Log(LogType::Error, text);
  }

  bool ConnectAll(CInletRawDataManager& manager) {
    for (const auto& device : devices_) {
      if (Stopping()) return false;
      const std::size_t reportsBefore = reports_.Count();
      const bool connected = Watched(*device, "start-up", kConnectAllowanceMs, kConnectRealMs,
                                     [&] { return device->Connect(manager); });
      TakeInstrumentMessages(nullptr);
      if (!connected) {
        Fail(Explain(*device, "start-up", reportsBefore, DeviceContext(*device)));
        return false;
      }
    }
    return true;
  }

  // The method lengths of the whole list, for the estimated finish.
  void EstimateLengths() {
    std::vector<double> seconds;
    seconds.reserve(summary_.samples.size());
    for (const SampleResult& result : summary_.samples) {
      float length = 0;
      for (const auto& device : devices_)
        length = std::max(length, device->MethodLength(result.sample));
      seconds.push_back(length * 60.0 / speed_);
    }
    list_.SetExpected(seconds);
  }

  ListStatus List() const {
    return list_.Status(std::chrono::steady_clock::now(), std::chrono::system_clock::now());
  }

  // Why a call failed: the control's latched error, else a report it showed; with the context
  // that tells the user which instrument and file it was.
  std::string Explain(const Device& device, const char* call, std::size_t reportsBefore,
                      const std::string& context) const {
    const std::string what = context + " " + call;
    if (!device.ErrorText().empty()) return what + ": " + TrimEnd(device.ErrorText());
    const std::vector<std::string> reports = reports_.Since(reportsBefore);
    if (!reports.empty()) return what + ": " + TrimEnd(reports.back());
    return what + " failed";
  }

  void SampleError(SampleResult& result, std::size_t device, std::string text) {
    text = TrimEnd(std::move(text));
    if (result.status == SampleStatus::kOk || result.status == SampleStatus::kNotRun)
      result.status = SampleStatus::kFailed;
    if (result.error.empty()) result.error = text;
    if (device < result.devices.size() && result.devices[device].error.empty())
      result.devices[device].error = text;
    const std::string full =
        "sample " + std::to_string(result.number) + " (" + result.sample.rawText + "): " + text;
    Fail(full);
    // As inlet-run prints the run's first error at its end.
    Message(result.number, device < devices_.size() ? devices_[device]->instrument().label : "",
            MessageLevel::kError, "inlet-run: " + full);
  }

  // Hands the error-list entries the controls read to the sample and the user. Fatal entries are
  // the control's error already and come with its next poll.
  void TakeInstrumentMessages(SampleResult* result) {
    for (const std::string& report : reports_.TakeNew())
      Message(CurrentNumber(), "", MessageLevel::kError, "inlet-run: error report: " + report);
    for (const platform::host::InstrumentMessage& message : messages_.Take()) {
      if (message.level == 3) continue;
      std::size_t d = 0;
      while (d < devices_.size() && devices_[d]->instrument().key != message.instrumentKey) ++d;
      const std::string label =
          d < devices_.size() ? devices_[d]->instrument().label : message.instrumentKey;
      const std::string text = TrimEnd(message.text);
      Note(stderr, CurrentNumber(), label,
           message.level >= 2 ? MessageLevel::kWarning : MessageLevel::kInformation,
           platform::StrFormat("inlet-run: %s %s: %s", label.c_str(), AlarmLevelName(message.level),
                               text.c_str()));
      Log(message.level >= 2 ? LogType::Warning : LogType::Information,
          platform::StrFormat("%s (instrument %s) reports a %s: %s", label.c_str(),
                              message.instrumentKey.c_str(), AlarmLevelName(message.level),
                              text.c_str()));
      if (d >= devices_.size()) continue;
      if (d < polls_.size()) polls_[d].warning = text;
      if (result) {
        const float runTime = d < polls_.size() ? polls_[d].reading.runTime : 0.0f;
        result->devices[d].warnings.push_back({message.level, text, runTime});
      }
    }
  }

  std::vector<ProgressLine> Lines(const SampleResult& result) const {
    std::vector<ProgressLine> lines;
    for (std::size_t d = 0; d < devices_.size(); ++d)
      lines.push_back({devices_[d]->instrument().label, polls_[d].reading,
                       result.devices[d].methodLength, polls_[d].polled, polls_[d].warning});
    return lines;
  }

  void RunSample(SampleResult& result) {
    const Sample& sample = result.sample;
    const int total = static_cast<int>(summary_.samples.size());
    const std::size_t reportsBefore = reports_.Count();
    current_ = &result;
    list_.BeginSample(std::chrono::steady_clock::now());
    result.startedAt = UtcTimestamp();
    platform::host::SetAcquisitionSampleNumber(result.number);
    progress_.BeginSample(result.number, total, sample);
    Log(LogType::Information,
        platform::StrFormat("Sample %d of %d (%s) starts: vial %s, %.3g uL, method %s",
                            result.number, total, sample.rawText.c_str(), sample.data.vial.c_str(),
                            sample.data.injectionVolume, sample.data.methodName.c_str()));
    result.status = SampleStatus::kOk;

    polls_.assign(devices_.size(), Poll{});
    for (Poll& poll : polls_) poll.reading.state = "Loading the method";
    progress_.Update(Lines(result), List());
    Stage(result, SampleStage::kInjecting);

    // What an earlier sample left latched must not end this one after its injection.
    if (!BringBackDevices(result)) {
      EndUnrunSample(result, reportsBefore);
      return;
    }
    float length = 0;
    bool ready = true;
    for (std::size_t d = 0; d < devices_.size() && ready && !Stopping(); ++d) {
      Device& device = *devices_[d];
      const std::size_t before = reports_.Count();
      const bool loaded = Watched(device, "LoadMethod", kLoadAllowanceMs, kCallRealMs,
                                  [&] { return device.Load(sample); });
      TakeInstrumentMessages(&result);
      if (!loaded) {
        const std::string file = device.MethodFile(sample);
        SampleError(
            result, d,
            Explain(device, "LoadMethod", before,
                    device.instrument().label + (file.empty() ? "" : " (method " + file + ")")));
        ready = false;
        break;
      }
      result.devices[d].methodLength = device.MethodLength(sample);
      length = std::max(length, result.devices[d].methodLength);
    }
    // A GC reaches its method's initial conditions before anything is armed or injected.
    if (ready && !Stopping()) ready = WaitUntilReady(result);
    // Detectors set up their acquisition and wait for the injection.
    platform::QLStatusSetInt(kInletStatus, kInletPreparing);
    for (std::size_t d = 0; d < devices_.size() && ready && !Stopping(); ++d) {
      Device& device = *devices_[d];
      const std::size_t before = reports_.Count();
      if (!Watched(device, "PreStartDataAcquisition", kConnectAllowanceMs, kCallRealMs,
                   [&] { return device.Arm(sample); })) {
        SampleError(result, d,
                    Explain(device, "PreStartDataAcquisition", before, device.instrument().label));
        ready = false;
      }
      TakeInstrumentMessages(&result);
    }
    if (ready && !Stopping()) RecordSample(result);
    // No vial is used up for a run that a device cannot record.
    if (ready && !Stopping()) ready = ReadyForInjection(result);
    // The injection comes first; the others start once the sample is on the column.
    for (const bool injectors : {true, false}) {
      for (std::size_t d = 0; d < devices_.size() && ready && !Stopping(); ++d) {
        Device& device = *devices_[d];
        if (device.InjectsSample() != injectors) continue;
        const std::size_t before = reports_.Count();
        if (!Watched(device, "StartMethod", kCallAllowanceMs, kCallRealMs,
                     [&] { return device.Start(); })) {
          SampleError(result, d, Explain(device, "StartMethod", before, device.instrument().label));
          ready = false;
        }
        TakeInstrumentMessages(&result);
      }
      if (injectors && ready && !Stopping() && HasInjector()) {
        ready = WaitForInjection(result);
        if (ready && sample.data.injectionVolume > 0) {
          result.injectedAt = UtcTimestamp();
          if (manager_)
            (void)manager_->AddSampleDetailsCommand(sample.data.rawFile,
                                                    {{"injected_at", result.injectedAt}});
        }
      }
    }
    bool completed = false;
    if (ready && !Stopping()) {
      platform::QLStatusSetInt(kInletStatus, kInletInjected);
      Stage(result, SampleStage::kRunning);
      completed = PollUntilEnd(result, length);
    }
    platform::QLStatusSetInt(kInletStatus, kInletIdle);

    // As the host does at the end of a run and at an abort.
    for (std::size_t d = 0; d < devices_.size(); ++d) {
      Device& device = *devices_[d];
      const std::size_t before = reports_.Count();
      if (!Watched(device, "StopMethod", kCallAllowanceMs, kCallRealMs,
                   [&] { return device.Stop(completed); }))
        SampleError(result, d, Explain(device, "StopMethod", before, device.instrument().label));
      TakeInstrumentMessages(&result);
    }
    // The state after the stop. An error the device latched during or at the end of the run
    // shows here, and belongs to this sample.
    for (std::size_t d = 0; d < devices_.size(); ++d) {
      PollDevice(result, d);
      result.devices[d].finalState = polls_[d].reading.state;
      // An instrument reports no run time once it has stopped: show how far the run got.
      polls_[d].reading.runTime = result.devices[d].runTime;
    }
    if (Stopping()) {
      const int signal = interrupt_.Signal();
      result.status = SampleStatus::kInterrupted;
      const std::string text = InterruptedText(signal);
      if (result.error.empty()) result.error = text;
      Log(LogType::Warning,
          "sample " + std::to_string(result.number) + " (" + sample.rawText + "): " + text);
    }
    WriteRecord(result);
    CheckRawData(result);
    std::string exportError;
    if (!options_.exports.empty() && !result.rawFile.empty() &&
        !inlet_raw::ExportForRun(result.sample.rawPath, options_.exports,
                                 result.sample.data.sampleName, outDir_.string(), &result.exports,
                                 &exportError)) {
      ++summary_.unwritten.exports;
      SampleError(result, devices_.size(), "raw data: " + exportError);
    }
    result.errorReports = reports_.Take(reportsBefore);
    result.endedAt = UtcTimestamp();
    list_.EndSample(result.status == SampleStatus::kOk            ? SampleEnd::kOk
                    : result.status == SampleStatus::kInterrupted ? SampleEnd::kInterrupted
                                                                  : SampleEnd::kFailed,
                    std::chrono::steady_clock::now());
    current_ = nullptr;
    progress_.EndSample(Lines(result), List());
    EndStage(result);
    Log(result.status == SampleStatus::kOk ? LogType::Information : LogType::Warning,
        platform::StrFormat("Sample %d (%s) ended: %s", result.number, sample.rawText.c_str(),
                            SampleStatusName(result.status)));
    platform::host::SetAcquisitionSampleNumber(0);
  }

  // Before a sample loads: a fresh poll of every device, and a device that still holds an error
  // (a failed status read latches one until the control is initialised again) is closed down
  // and started up again as at the start of the run. False, with the sample's error, when a
  // device cannot be started up again or still holds an error then; the list ends there.
  bool BringBackDevices(SampleResult& result) {
    for (std::size_t d = 0; d < devices_.size() && !Stopping(); ++d) {
      Device& device = *devices_[d];
      const DeviceReading before = Watched(device, "ReadStatus before loading", kCallAllowanceMs,
                                           kCallRealMs, [&] { return device.Poll(); });
      TakeInstrumentMessages(&result);
      if (!before.error) continue;
      const std::string held = ErrorOf(before);
      const std::string label = device.instrument().label;
      Note(stderr, result.number, label, MessageLevel::kWarning,
           "inlet-run: " + label + " still holds an error (" + held +
               "); closing it down and initialising it again");
      Log(LogType::Warning, DeviceContext(device) + " still holds an error before sample " +
                                std::to_string(result.number) + " (" + result.sample.rawText +
                                "): " + held + "; closing it down and initialising it again");
      Watched(device, "shutdown before initialising again", kCallAllowanceMs, kCallRealMs,
              [&] { device.Disconnect(); });
      TakeInstrumentMessages(&result);
      const std::size_t reportsBefore = reports_.Count();
      const bool connected =
          manager_ && Watched(device, "start-up again", kConnectAllowanceMs, kConnectRealMs,
                              [&] { return device.Connect(*manager_); });
      TakeInstrumentMessages(&result);
      if (!connected) {
        SampleError(result, d,
                    Explain(device, "start-up again", reportsBefore, DeviceContext(device)) +
                        " (it had failed with: " + held + "); nothing was injected");
        deviceLost_ = true;
        return false;
      }
      const DeviceReading after =
          Watched(device, "ReadStatus after initialising again", kCallAllowanceMs, kCallRealMs,
                  [&] { return device.Poll(); });
      TakeInstrumentMessages(&result);
      if (after.error) {
        SampleError(result, d,
                    label + ": still holds an error after being initialised again: " +
                        ErrorOf(after) + "; nothing was injected");
        deviceLost_ = true;
        return false;
      }
      const std::string text = "initialised again before this sample; it held the error: " + held;
      result.devices[d].warnings.push_back({2, text, 0.0f});
      Log(LogType::Information, DeviceContext(device) + " initialised again; it holds no error");
    }
    return true;
  }

  static std::string InterruptedText(int signal) {
    return std::string("interrupted by ") + (signal == SIGTERM  ? "SIGTERM"
                                             : signal == SIGINT ? "SIGINT"
                                                                : "a signal");
  }

  static std::string ErrorOf(const DeviceReading& reading) {
    return reading.errorText.empty() ? std::string("error") : TrimEnd(reading.errorText);
  }

  // Right before the injection: every device of the sample, in a fresh poll, without an error
  // and (a device that tells) ready. False with the sample's error; nothing is injected then.
  bool ReadyForInjection(SampleResult& result) {
    for (std::size_t d = 0; d < devices_.size() && !Stopping(); ++d) {
      PollDevice(result, d);
      const DeviceReading& reading = polls_[d].reading;
      if (!reading.error && !reading.ready)
        SampleError(result, d,
                    devices_[d]->instrument().label + ": not ready for the injection (" +
                        reading.state + "); nothing was injected");
    }
    return result.status != SampleStatus::kFailed && !Stopping();
  }

  // A sample that ends before anything was loaded: its bookkeeping, without device calls.
  void EndUnrunSample(SampleResult& result, std::size_t reportsBefore) {
    result.errorReports = reports_.Take(reportsBefore);
    result.endedAt = UtcTimestamp();
    list_.EndSample(false, std::chrono::steady_clock::now());
    current_ = nullptr;
    progress_.EndSample(Lines(result), List());
    EndStage(result);
    Log(LogType::Warning,
        platform::StrFormat("Sample %d (%s) ended: %s", result.number,
                            result.sample.rawText.c_str(), SampleStatusName(result.status)));
    platform::host::SetAcquisitionSampleNumber(0);
  }

  bool HasInjector() const {
    return std::any_of(devices_.begin(), devices_.end(),
                       [](const auto& device) { return device->InjectsSample(); });
  }

  // Polls the devices that must be ready before a run until each reports itself ready.
  bool WaitUntilReady(SampleResult& result) {
    if (std::none_of(devices_.begin(), devices_.end(),
                     [](const auto& device) { return device->WaitsUntilReady(); }))
      return true;
    for (std::size_t d = 0; d < devices_.size(); ++d)
      if (devices_[d]->WaitsUntilReady()) polls_[d].reading.state = "Waiting until ready";
    const std::int64_t start = platform::Clock::MonotonicMs();
    const auto realStart = std::chrono::steady_clock::now();
    for (std::int64_t next = start;; next += kPollIntervalMs) {
      bool all = true;
      for (std::size_t d = 0; d < devices_.size(); ++d) {
        if (!devices_[d]->WaitsUntilReady()) continue;
        PollDevice(result, d);
        all = all && polls_[d].reading.ready;
      }
      if (result.status == SampleStatus::kFailed || Stopping()) return false;
      if (all) return true;
      progress_.Update(Lines(result), List());
      const std::int64_t now = platform::Clock::MonotonicMs();
      if (now - start > kReadyAllowanceMs &&
          std::chrono::steady_clock::now() - realStart > std::chrono::milliseconds(kCallRealMs)) {
        for (std::size_t d = 0; d < devices_.size(); ++d)
          if (devices_[d]->WaitsUntilReady() && !polls_[d].reading.ready)
            SampleError(
                result, d,
                platform::StrFormat("%s: not ready within %.0f min (%s)",
                                    devices_[d]->instrument().label.c_str(),
                                    kReadyAllowanceMs / 60000.0, polls_[d].reading.state.c_str()));
        return false;
      }
      if (next + kPollIntervalMs > now &&
          !interrupt_.SleepClockMs(static_cast<std::uint32_t>(next + kPollIntervalMs - now)))
        return false;
    }
  }

  // Polls the devices that inject until each has drawn the sample and is injecting it (its run
  // has begun), so that the others start with the injection.
  bool WaitForInjection(SampleResult& result) {
    const std::int64_t start = platform::Clock::MonotonicMs();
    const auto realStart = std::chrono::steady_clock::now();
    for (std::int64_t next = start;; next += kPollIntervalMs) {
      bool all = true;
      for (std::size_t d = 0; d < devices_.size(); ++d) {
        if (!devices_[d]->InjectsSample()) continue;
        PollDevice(result, d);
        Poll& poll = polls_[d];
        if (poll.reading.running) poll.seenRunning = true;
        all = all && (poll.seenRunning || poll.reading.hasRun);
      }
      if (result.status == SampleStatus::kFailed || Stopping()) return false;
      if (all) return true;
      progress_.Update(Lines(result), List());
      const std::int64_t now = platform::Clock::MonotonicMs();
      if (now - start > kInjectionAllowanceMs &&
          std::chrono::steady_clock::now() - realStart > std::chrono::milliseconds(kCallRealMs)) {
        for (std::size_t d = 0; d < devices_.size(); ++d)
          if (devices_[d]->InjectsSample() && !polls_[d].seenRunning)
            SampleError(result, d,
                        platform::StrFormat("%s: the injection did not begin within %.0f min",
                                            devices_[d]->instrument().label.c_str(),
                                            kInjectionAllowanceMs / 60000.0));
        return false;
      }
      if (next + kPollIntervalMs > now &&
          !interrupt_.SleepClockMs(static_cast<std::uint32_t>(next + kPollIntervalMs - now)))
        return false;
    }
  }

  void Stage(const SampleResult& result, SampleStage stage, const SampleResult* ended = nullptr) {
    SampleEvent event;
    event.number = result.number;
    event.stage = stage;
    event.list = List();
    event.result = ended;
    events_.OnSample(event);
  }

  void EndStage(const SampleResult& result) {
    Stage(result,
          result.status == SampleStatus::kOk            ? SampleStage::kOk
          : result.status == SampleStatus::kInterrupted ? SampleStage::kInterrupted
                                                        : SampleStage::kFailed,
          &result);
  }

  // One status poll of a device: its reading, how far its run got, and its error.
  void PollDevice(SampleResult& result, std::size_t d) {
    Device& device = *devices_[d];
    Poll& poll = polls_[d];
    poll.reading =
        Watched(device, "ReadStatus", kCallAllowanceMs, kCallRealMs, [&] { return device.Poll(); });
    poll.polled = true;
    TakeInstrumentMessages(&result);
    DeviceResult& entry = result.devices[d];
    entry.runTime = std::max(entry.runTime, poll.reading.runTime);
    if (const std::optional<GcStatusReading>& gc = poll.reading.gc) {
      GcStatusSummary& status = entry.gcStatus ? *entry.gcStatus : entry.gcStatus.emplace();
      status.highestOvenTemperature =
          status.records == 0 ? gc->ovenTemperature
                              : std::max(status.highestOvenTemperature, gc->ovenTemperature);
      ++status.records;
      if (poll.reading.running) status.endOfRun = *gc;
      status.final = *gc;
    }
    if (!events_.empty()) {
      DeviceEvent event;
      event.number = result.number;
      event.key = device.instrument().key;
      event.label = device.instrument().label;
      event.kind = DeviceKindName(device.instrument().kind);
      event.reading = poll.reading;
      event.methodLength = entry.methodLength;
      event.warning = poll.warning;
      events_.OnDevice(event);
    }
    if (poll.reading.error)
      SampleError(result, d,
                  device.instrument().label + ": " +
                      (poll.reading.errorText.empty() ? std::string("error")
                                                      : TrimEnd(poll.reading.errorText)));
  }

  // Polls until every device has ended its run: seen running, then not running for more than
  // one poll, and not before its method length unless the length is unknown.
  // True when every device ended its run; false after an error, a stop or the time limit.
  // Minutes a sample's run may last: its method length and half of it (at least
  // kMinimumOverrunMin more).
  static double RunLimitMin(float lengthMin) {
    return lengthMin > 0 ? lengthMin + std::max(kMinimumOverrunMin, lengthMin / 2.0)
                         : kUnknownLengthLimitMin;
  }

  bool PollUntilEnd(SampleResult& result, float lengthMin) {
    const double limitMin = RunLimitMin(lengthMin);
    const std::int64_t start = platform::Clock::MonotonicMs();
    const auto realStart = std::chrono::steady_clock::now();
    const auto limitMs = static_cast<std::int64_t>(limitMin * 60000.0);
    for (std::int64_t next = start;; next += kPollIntervalMs) {
      const double elapsedMin = (platform::Clock::MonotonicMs() - start) / 60000.0;
      bool allFinished = true;
      for (std::size_t d = 0; d < devices_.size(); ++d) {
        PollDevice(result, d);
        Poll& poll = polls_[d];
        const DeviceResult& entry = result.devices[d];
        if (poll.reading.running) {
          poll.seenRunning = true;
          poll.stoppedPolls = 0;
        } else if (poll.seenRunning || poll.reading.hasRun) {
          poll.seenRunning = true;
          ++poll.stoppedPolls;
        }
        const float deviceLength = entry.methodLength;
        const bool lengthReached =
            deviceLength <= 0 || elapsedMin >= deviceLength * (1.0 - kEndToleranceFraction);
        if (!poll.finished && poll.stoppedPolls >= kEndingPolls && lengthReached)
          poll.finished = true;
        allFinished = allFinished && poll.finished;
        // Running in a poll begun after the limit: the run has not ended within it, whatever
        // real time the polls took. Only a device whose own run time is still short of its
        // method was started late (a software trigger takes real time, much clock time at a
        // high speed) and is given the same real time as the others.
        const bool startedLate =
            poll.reading.runTime > 0 && deviceLength > 0 && poll.reading.runTime < deviceLength;
        if (poll.reading.running && elapsedMin > limitMin && !startedLate)
          SampleError(result, d,
                      platform::StrFormat("%s: the run did not end; waited %.1f min (method "
                                          "length %.2f min), and it was still running after "
                                          "%.2f min",
                                          devices_[d]->instrument().label.c_str(), limitMin,
                                          lengthMin, elapsedMin));
        // A run that ended between two polls far apart tells its length by its own run time.
        else if (poll.finished && entry.runTime > limitMin)
          SampleError(result, d,
                      platform::StrFormat("%s: the run did not end within %.1f min (method length "
                                          "%.2f min): it ran %.2f min",
                                          devices_[d]->instrument().label.c_str(), limitMin,
                                          lengthMin, entry.runTime));
      }
      // The last poll's state is shown with the sample's end.
      if (result.status == SampleStatus::kFailed || Stopping()) return false;
      if (allFinished) return true;
      progress_.Update(Lines(result), List());
      const std::int64_t now = platform::Clock::MonotonicMs();
      // Polls cost real time, which at a high speed is much clock time: the limit is never
      // reached before a few real polls could be made.
      if (now - start > limitMs &&
          std::chrono::steady_clock::now() - realStart > std::chrono::milliseconds(kCallRealMs)) {
        for (std::size_t d = 0; d < devices_.size(); ++d) {
          const Poll& poll = polls_[d];
          if (poll.finished) continue;
          const float deviceLength = result.devices[d].methodLength;
          std::string what;
          if (!poll.seenRunning)
            what = "did not start";
          else if (poll.stoppedPolls >= kEndingPolls)
            what = platform::StrFormat(
                "ended early, after %.2f of %.2f min (its data are "
                "incomplete)",
                result.devices[d].runTime, deviceLength);
          else
            what = "did not end";
          SampleError(result, d,
                      platform::StrFormat("%s: the run %s; waited %.1f min (method length %.2f "
                                          "min)",
                                          devices_[d]->instrument().label.c_str(), what.c_str(),
                                          limitMin, lengthMin));
        }
        return false;
      }
      if (next + kPollIntervalMs > now &&
          !interrupt_.SleepClockMs(static_cast<std::uint32_t>(next + kPollIntervalMs - now)))
        return false;
    }
  }

  // The sample as the raw file keeps it (docs/raw-data.md), for whoever reads or exports it.
  void RecordSample(const SampleResult& result) {
    if (!manager_) return;
    const Sample& sample = result.sample;
    std::vector<std::pair<std::string, std::string>> details;
    const auto add = [&](std::string key, std::string value) {
      if (!value.empty()) details.emplace_back(std::move(key), std::move(value));
    };
    add("name", sample.data.sampleName);
    add("sample_id", sample.data.sampleId);
    add("number", std::to_string(result.number));
    add("vial", sample.data.vial);
    add("injection_volume_ul", platform::StrFormat("%g", sample.data.injectionVolume));
    add("description", sample.data.description);
    for (const auto& device : devices_) {
      const Instrument& instrument = device->instrument();
      add("instrument:" + instrument.key,
          instrument.label + " (" + DeviceKindName(instrument.kind) + ")");
      add("method:" + instrument.key, device->MethodFile(sample));
    }
    add("hplc_method", sample.data.hplcMethod);
    std::string user;
    if (platform::GetUserNameText(&user)) add("operator", user);
    add("sample_list", summary_.sampleList + ":" + std::to_string(sample.line));
    add("started_at", result.startedAt);
    (void)manager_->AddSampleDetailsCommand(sample.data.rawFile, std::move(details));
  }

  // The sample as the record's reader needs it, then what each device printed.
  std::string RecordHeader(const SampleResult& result) const {
    const Sample& sample = result.sample;
    std::string text;
    const auto line = [&](const char* name, const std::string& value) {
      text += std::string(name) + ": " + value + "\n";
    };
    line("Sample", sample.data.sampleName.empty() ? "-" : sample.data.sampleName);
    if (!sample.data.sampleId.empty()) line("Sample ID", sample.data.sampleId);
    line("Sample number",
         std::to_string(result.number) + " of " + std::to_string(summary_.samples.size()));
    line("Raw file", sample.data.rawFile);
    line("Vial", sample.data.vial);
    line("Injection volume", platform::StrFormat("%g uL", sample.data.injectionVolume));
    for (const auto& device : devices_) {
      const std::string file = device->MethodFile(sample);
      if (!file.empty())
        line("Method", MethodTextFor(device->instrument(), sample) + " (" + file + ")");
    }
    line("HPLC method",
         sample.hplcText.empty() ? "-" : sample.hplcText + " (" + sample.data.hplcMethod + ")");
    if (!sample.data.description.empty()) line("Description", sample.data.description);
    line("Started", result.startedAt + " (UTC)");
    line("Clock speed", platform::StrFormat("%g", speed_));
    return text + "\n";
  }

  void WriteRecord(SampleResult& result) {
    CGenericExpRecord record;
    for (std::size_t d = 0; d < devices_.size(); ++d) {
      Device& device = *devices_[d];
      Watched(device, "WriteExpRecord", kCallAllowanceMs, kCallRealMs,
              [&] { device.WriteExpRecord(record, result.sample); });
    }
    const std::string name = result.sample.name + kRecordSuffix;
    std::string error;
    if (platform::registry::WriteFileAtomically((outDir_ / name).string(),
                                                RecordHeader(result) + record.Text(), &error)) {
      result.experimentRecord = name;
    } else {
      ++summary_.unwritten.records;
      SampleError(result, devices_.size(), (outDir_ / name).string() + ": " + error);
    }
  }

  // Once the sample's raw data are written: what its file holds. A sample whose device opened a
  // channel that holds no points, or whose file is not complete, did not run without error.
  void CheckRawData(SampleResult& result) {
    if (manager_) {
      const auto guard = watchdog_.Watch(StuckText("the raw-data manager's flush", 0, kFlushRealMs),
                                         0, kFlushRealMs);
      if (!manager_->WaitForFlush(INFINITE)) {
        ++summary_.unwritten.rawData;
        SampleError(result, devices_.size(), "the raw data were not written");
        return;
      }
      // A write, commit or open that failed since the last sample's check was this sample's.
      if (const int errors = manager_->ErrorCount(); errors > rawErrorsSeen_) {
        rawErrorsSeen_ = errors;
        ++summary_.unwritten.rawData;
        SampleError(result, devices_.size(), "raw data: " + manager_->LastError());
      }
    }
    std::vector<RawChannel> channels;
    std::string error;
    if (!ReadRawChannels(result.sample.rawPath, &channels, &error)) {
      std::error_code ec;
      if (fs::exists(result.sample.rawPath, ec))
        SampleError(result, devices_.size(), "raw data: " + error);
      return;
    }
    result.rawFile = fs::path(result.sample.rawPath).lexically_relative(outDir_).string();
    float lengthMin = 0;
    for (const DeviceResult& entry : result.devices)
      lengthMin = std::max(lengthMin, entry.methodLength);
    // Readback groups carry nothing of their control: they are the readback devices', one group
    // each, in the order the devices loaded their methods (which is when they open them).
    std::vector<std::size_t> readbackDevices;
    for (std::size_t d = 0; d < devices_.size(); ++d)
      if (devices_[d]->OpensReadback(result.sample)) readbackDevices.push_back(d);
    std::vector<long long> readbackGroups;
    for (const RawChannel& channel : channels)
      if (channel.openedBy == "readback" && std::find(readbackGroups.begin(), readbackGroups.end(),
                                                      channel.groupId) == readbackGroups.end())
        readbackGroups.push_back(channel.groupId);
    std::sort(readbackGroups.begin(), readbackGroups.end());
    const auto owner = [&](const RawChannel& channel) -> std::size_t {
      // The file says which instrument opened the channel, when it was written by this host.
      if (!channel.openedFor.empty()) {
        for (std::size_t d = 0; d < devices_.size(); ++d)
          if (devices_[d]->instrument().key == channel.openedFor) return d;
      }
      if (channel.openedBy != "readback") {
        for (std::size_t d = 0; d < devices_.size(); ++d)
          if (devices_[d]->OwnsChannel(channel)) return d;
        return devices_.size();
      }
      if (readbackDevices.empty()) return devices_.size();
      const auto index = static_cast<std::size_t>(
          std::find(readbackGroups.begin(), readbackGroups.end(), channel.groupId) -
          readbackGroups.begin());
      return readbackDevices[std::min(index, readbackDevices.size() - 1)];
    };
    for (std::size_t d = 0; d < devices_.size(); ++d) {
      for (const RawChannel& channel : channels) {
        if (owner(channel) != d) continue;
        result.devices[d].channels.push_back(channel);
        const std::string& label = devices_[d]->instrument().label;
        if (!channel.closed)
          SampleError(result, d,
                      label + ": the raw file is not complete: channel " + channel.name +
                          " was not closed");
        else if (channel.points == 0 && result.status != SampleStatus::kInterrupted)
          SampleError(result, d, label + ": channel " + channel.name + " holds no points");
        // Data beyond the limit: the run outlasted it between two polls, or while its data were
        // still on their way at a high speed.
        else if (channel.lastTime > RunLimitMin(lengthMin))
          SampleError(result, d,
                      platform::StrFormat("%s: the run did not end within %.1f min (method "
                                          "length %.2f min): channel %s holds data up to %.2f min",
                                          label.c_str(), RunLimitMin(lengthMin), lengthMin,
                                          channel.name.c_str(), channel.lastTime));
      }
    }
  }

  bool WriteSummary(std::string* error) {
    const fs::path path = outDir_ / kSummaryName;
    std::string problem;
    if (WriteSummaryFile(path.string(), summary_, &problem)) return true;
    *error = path.string() + ": " + problem;
    return false;
  }

  void PrintClosing() {
    Note(stdout, 0, "",
         summary_.firstError.empty() && summary_.signal == 0 ? MessageLevel::kInformation
                                                             : MessageLevel::kWarning,
         ClosingLine(summary_, (outDir_ / kSummaryName).string()));
  }

  const Options options_;
  const double speed_;
  Interrupt& interrupt_;
  const bool console_;
  Observers& events_;
  bool listStarted_ = false;
  std::string errorText_;
  std::vector<InstrumentInfo> listed_;
  Progress progress_;
  ErrorReports reports_;
  InstrumentMessages messages_;
  OutputLock lock_;
  CInletRawDataManager* manager_ = nullptr;  // while the devices are connected
  int rawErrorsSeen_ = 0;                    // the manager's errors that samples were failed for
  std::unique_ptr<CInletEventLogger> log_;
  fs::path outDir_;
  std::vector<Sample> samples_;
  std::vector<std::unique_ptr<Device>> devices_;
  // The entries of summary_.skipped that no --skip-instrument asked for: the run is refused.
  std::vector<std::size_t> undriven_;
  RunSummary summary_;
  std::vector<Poll> polls_;  // the current sample's, one per device
  ListTracker list_;
  // The sample being run, for the watchdog's report (written before each watch starts).
  SampleResult* current_ = nullptr;
  // A device could not be brought back after a failure: no sample after it can run.
  bool deviceLost_ = false;
  std::size_t currentDevice_ = 0;  // the device of the latest watched call
  // Last: its thread may read everything above while a watched call is stuck.
  Watchdog watchdog_{[this](const std::string& what) { OnStuck(what); }};
};

}  // namespace

struct Engine::Impl {
  Impl(const Options& options, double speed, Interrupt* external, bool console)
      : options(options), speed(speed), external(external), console(console) {}

  const Options options;
  const double speed;
  Interrupt* const external;
  const bool console;
  Interrupt own;  // never installed: without an external one, Stop() asks it
  Observers events;
  bool ran = false;
  RunSummary summary;
  std::string error;
  std::vector<InstrumentInfo> instruments;
};

namespace {

// One engine runs at a time in a process: the controls share the clock, registry and host state.
std::mutex& EngineMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Engine::Engine(const Options& options, double speed, bool console)
    : impl_(std::make_unique<Impl>(options, speed, nullptr, console)) {}

Engine::Engine(const Options& options, double speed, Interrupt& interrupt, bool console)
    : impl_(std::make_unique<Impl>(options, speed, &interrupt, console)) {}

Engine::~Engine() = default;

void Engine::AddObserver(RunObserver* observer) {
  impl_->events.Add(observer);
}

int Engine::Run() {
  if (impl_->ran) {
    impl_->error = "this engine has run already; make a new one for another run";
    return kExitFailed;
  }
  impl_->ran = true;
  std::unique_lock lock(EngineMutex(), std::try_to_lock);
  if (!lock.owns_lock()) {
    impl_->error = "another run is in progress in this process";
    return kExitFailed;
  }
  Interrupt& interrupt = impl_->external ? *impl_->external : impl_->own;
  int status = kExitFailed;
  try {
    inlet::RegisterBuiltInComponents();  // before the first logger or control
    HostRun run(impl_->options, impl_->speed, interrupt, impl_->console, impl_->events);
    status = run.Execute();
    impl_->summary = run.summary();
    impl_->error = run.errorText();
    impl_->instruments = run.instruments();
  } catch (const std::exception& e) {
    // Nothing escapes to the caller; the run ended with the error.
    impl_->error = e.what();
    status = kExitFailed;
  }
  return status;
}

void Engine::Stop(int signal) {
  (impl_->external ? *impl_->external : impl_->own).Request(signal);
}

bool Engine::StopRequested() const {
  return (impl_->external ? *impl_->external : impl_->own).Requested();
}

const RunSummary& Engine::Summary() const {
  return impl_->summary;
}

const std::string& Engine::ErrorText() const {
  return impl_->error;
}

const std::vector<InstrumentInfo>& Engine::Instruments() const {
  return impl_->instruments;
}

int Main(int argc, char** argv, RunAddOnMaker makeAddOn) {
  // Before any thread starts, so that every thread leaves the stop signals to the watcher.
  Interrupt interrupt;
  if (!interrupt.Install())
    std::fprintf(stderr, "inlet-run: cannot watch for Ctrl-C; it will end the run at once\n");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Options options;
  std::string output;
  std::string error;
  switch (ParseOptions(args, &options, &output, &error)) {
    case ParseResult::kDone:
      std::fputs(output.c_str(), stdout);
      return 0;
    case ParseResult::kBad:
      std::fprintf(stderr, "inlet-run: %s\n%s", error.c_str(), output.c_str());
      return 2;
    case ParseResult::kRun:
      break;
  }
  double speed = kDefaultSpeed;
  if (!RunSpeed(options, std::getenv("INLET_CLOCK_SPEED"), &speed, &error)) {
    std::fprintf(stderr, "inlet-run: %s\n", error.c_str());
    return 2;
  }
  std::unique_ptr<RunAddOn> addOn;
  if (makeAddOn && !makeAddOn(options, interrupt, &addOn, &error)) {
    std::fprintf(stderr, "inlet-run: %s\n", error.c_str());
    return 1;
  }
  Engine engine(options, speed, interrupt);
  if (addOn) engine.AddObserver(addOn->observer());
  const int status = engine.Run();
  if (addOn) addOn->Finish();
  return status;
}

}  // namespace inlet_run
