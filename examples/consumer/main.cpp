// A host in one file: a workstation with one simulated LC pump, configured in code, runs a
// one-minute method at high clock speed and leaves its readback channels in a raw data file.
//
//   inlet_consumer [folder]
//
// The method, the event log and the raw data go into `folder` (default: a fresh temporary folder,
// removed at the end). Exits 0 only when the whole run succeeded.

#include <inlet/core/InletSystemStatus.h>
#include <inlet/platform/Version.h>
#include <inlet/platform/clock/Clock.h>
#include <inlet/platform/com/Com.h>
#include <inlet/platform/com/ComponentRegistry.h>
#include <inlet/platform/host/RunData.h>
#include <inlet/platform/registry/Registry.h>
#include <inlet/pump/CorvanGenPumpPlugInCtrl.h>
#include <inlet/rawdata/InletRawDataManager.h>
#include <inlet/rawdata/RawFilePath.h>
#include <inlet/sim/Simulators.h>
#include <inlet/startup/BuiltInComponents.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr char kInstrumentKey[] = "Pump1";
constexpr char kInstrumentPath[] = "SOFTWARE\\Corvan\\Instruments\\Pump1";
constexpr char kSettingsPath[] = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings";
constexpr char kLoggingPath[] = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging";
constexpr char kMethodName[] = "Ramp";
constexpr char kRawFile[] = "Ramp001";
// The clock runs this many times faster than real time: the minute's run takes a tenth of a second.
constexpr double kClockSpeed = 600.0;
constexpr DWORD kPollIntervalMs = 500;  // clock time
constexpr std::int64_t kRunAllowanceMs = 3 * 60 * 1000;
constexpr DWORD kFlushAllowanceMs = 60 * 1000;

// The pump's method document is named like the instrument's label.
constexpr char kMethodText[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<LCPump>
  <RunTime>1.000</RunTime>
  <GradientTable>
    <GradientRow><Time>Initial</Time><Flow>1.0</Flow><CompositionB>10.0</CompositionB></GradientRow>
    <GradientRow><Time>1.000</Time><Flow>1.0</Flow><CompositionB>90.0</CompositionB></GradientRow>
  </GradientTable>
</LCPump>
)";

void Require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

void SetText(const std::string& key, const std::string& name, const std::string& value) {
  Require(platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, name, value),
          "cannot set " + key + "\\" + name);
}

void SetNumber(const std::string& key, const std::string& name, DWORD value) {
  Require(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, key, name, value),
          "cannot set " + key + "\\" + name);
}

// The workstation: one pump whose control component is the simulated pump, and the host's
// folders (docs/instruments.md, docs/simulators.md).
void ConfigureWorkstation(const fs::path& folder) {
  SetText(kInstrumentPath, "ProxyCLSID", platform::FormatGuid(inlet_sim::CLSID_SimulatedPump));
  SetText(kInstrumentPath, "InstrumentType", "PUMP");
  SetText(kInstrumentPath, "InterfaceType", "Ethernet");
  SetNumber(kInstrumentPath, "SolventCount", 2);
  SetText(kInstrumentPath, "Label", "LCPump");
  HKEY configuration = nullptr;
  Require(RegCreateKeyEx(HKEY_LOCAL_MACHINE,
                         (std::string(kInstrumentPath) + "\\Configurations\\Default").c_str(), 0,
                         KEY_ALL_ACCESS, &configuration, nullptr) == ERROR_SUCCESS,
          "cannot create the pump's configuration");
  RegCloseKey(configuration);

  const std::string simulator =
      "SOFTWARE\\Corvan\\Simulators\\Pump\\" + platform::FormatGuid(inlet_sim::CLSID_SimulatedPump);
  SetNumber(simulator, "EquilibrationSeconds", 3);
  SetNumber(simulator, "SamplingRate", 2);

  SetText(kSettingsPath, "MethodFolder", folder.string());
  SetText(kSettingsPath, "RawDataRoot", (folder / "raw").string());
  SetText(kLoggingPath, "LogFile", (folder / "events.log").string());
}

void WriteMethod(const fs::path& path) {
  std::ofstream file(path, std::ios::binary);
  file << kMethodText;
  file.close();
  Require(static_cast<bool>(file), "cannot write " + path.string());
}

// A control call's result (1 for success); a failure is reported with the text the control
// latched as its error.
void Check(int result, const char* call, CCorvanGenPumpPlugInCtrl& pump) {
  if (result == 1) return;
  CInletSystemStatus status;
  pump.ReadStatus(status);
  throw std::runtime_error(std::string(call) + " failed: " +
                           (status.GetError() != 0 ? status.GetErrorInfo() : "no error text"));
}

class ComApartment {
 public:
  ComApartment() {
    Require(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)), "CoInitializeEx");
  }
  ~ComApartment() { CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};

// The folder the run writes into: the one given, or a fresh temporary one that is removed again.
class RunFolder {
 public:
  explicit RunFolder(const char* given) : owned_(given == nullptr) {
    if (given) {
      path_ = fs::absolute(given);
      fs::create_directories(path_);
      return;
    }
    std::string pattern = (fs::temp_directory_path() / "inlet-consumer-XXXXXX").string();
    Require(::mkdtemp(pattern.data()) != nullptr, "cannot create a temporary folder");
    path_ = pattern;
  }
  ~RunFolder() {
    std::error_code ignored;
    if (owned_) fs::remove_all(path_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  const fs::path& path() const { return path_; }
  bool temporary() const { return owned_; }

 private:
  fs::path path_;
  bool owned_;
};

// A raw file from an earlier run into the same folder would collect the channels of both runs.
void RemovePreviousRawFile(const fs::path& rawRoot) {
  std::string path;
  std::string error;
  Require(platform::MapRawFilePath(rawRoot.string(), kRawFile, &path, &error), error);
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, ignored);
}

int Run(const char* folderArgument) {
  RunFolder folder(folderArgument);
  platform::ScopedRegistry registry;  // in memory: nothing of the user's registry file changes
  ConfigureWorkstation(folder.path());
  RemovePreviousRawFile(folder.path() / "raw");
  WriteMethod(folder.path() / (std::string(kMethodName) + ".met"));
  platform::Clock::SetSpeed(kClockSpeed);
  const ComApartment apartment;
  inlet::RegisterBuiltInComponents();
  inlet_sim::RegisterSimulators(platform::ComponentRegistry::Instance());

  // The run's one sample names the raw data file the readback channels go into.
  platform::host::InletRunData sample;
  sample.rawFile = kRawFile;
  sample.methodName = kMethodName;
  platform::host::SetHostSampleList({sample});
  platform::host::SetAcquisitionSampleNumber(1);

  CInletRawDataManager rawData;  // outlives the control, which writes through it
  float runTime = 0;
  float flow = 0;
  float percentB = 0;
  {
    CCorvanGenPumpPlugInCtrl pump(1, kInstrumentKey);
    Check(pump.InitialiseComms(), "InitialiseComms", pump);
    Check(pump.Initialise(), "Initialise", pump);
    pump.InitialiseRawDataManager(&rawData);
    Check(pump.LoadMethod(kMethodName), "LoadMethod", pump);
    Check(pump.StartMethod(), "StartMethod", pump);

    bool seenRunning = false;
    const std::int64_t start = platform::Clock::MonotonicMs();
    for (;;) {
      CInletSystemStatus status;
      Require(pump.ReadStatus(status) == 1, "ReadStatus failed");
      if (status.GetError() != 0)
        throw std::runtime_error("the pump reports an error: " + status.GetErrorInfo());
      if (status.GetRunning() != 0) {
        seenRunning = true;
        runTime = status.GetTime();
        flow = status.GetFlow();
        percentB = status.GetPercentB();
      } else if (seenRunning) {
        break;
      }
      Require(platform::Clock::MonotonicMs() - start < kRunAllowanceMs,
              seenRunning ? "the run did not end" : "the run did not start");
      platform::Clock::SleepMs(kPollIntervalMs);
    }
    Check(pump.StopMethod(), "StopMethod", pump);
    Check(pump.CloseDownComms(), "CloseDownComms", pump);
  }
  platform::host::SetAcquisitionSampleNumber(0);
  Require(rawData.WaitForFlush(kFlushAllowanceMs) == 1, "the raw data were not written in time");
  if (rawData.ErrorCount() != 0) throw std::runtime_error("raw data: " + rawData.LastError());

  const std::string where = folder.temporary() ? "written, and removed with the temporary folder"
                                               : "below " + (folder.path() / "raw").string();
  std::printf(
      "inlet %s: ran %s on the simulated pump to %.2f min (last reading %.2f mL/min, "
      "%.1f %%B); raw data %s\n",
      platform::InletVersion(), kMethodName, runTime, flow, percentB, where.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: inlet_consumer [folder]\n");
    return 2;
  }
  try {
    return Run(argc == 2 ? argv[1] : nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "inlet_consumer: %s\n", e.what());
    return 1;
  }
}
