// A host in one file: a workstation with one simulated LC pump, written by the program, runs a
// one-minute method at high clock speed through inlet's host engine, which leaves the pump's
// readback channels in a raw data file.
//
//   inlet_consumer [folder]
//
// The workstation, the method, the sample list and the run's outputs (raw data, event log,
// summary.json) go into `folder` (default: a fresh temporary folder, removed at the end). Exits 0
// only when the whole run succeeded.

#include <inlet/platform/Version.h>
#include <inlet/tools/host/Engine.h>
#include <inlet/tools/host/RunEvents.h>

#include <stdlib.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// The clock runs this many times faster than real time: the minute's run takes a tenth of a second.
constexpr double kClockSpeed = 600.0;

// One simulated pump (docs/instruments.md, docs/simulators.md). Its methods hold their gradient
// table under an element named like its label.
constexpr char kWorkstation[] = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Instruments\Pump1]
"ProxyCLSID"="{5E1A9C3D-7B24-4F06-8D91-C2A6E4B07F15}"
"InstrumentType"="PUMP"
"InterfaceType"="Ethernet"
"SolventCount"=dword:00000002
"Label"="LCPump"
"MethodExtension"="met"

[HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Instruments\Pump1\Configurations\Default]

[HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Simulators\Pump\{5E1A9C3D-7B24-4F06-8D91-C2A6E4B07F15}]
"EquilibrationSeconds"=dword:00000003
"SamplingRate"=dword:00000002
)";

constexpr char kMethodText[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<LCPump>
  <RunTime>1.000</RunTime>
  <GradientTable>
    <GradientRow><Time>Initial</Time><Flow>1.0</Flow><CompositionB>10.0</CompositionB></GradientRow>
    <GradientRow><Time>1.000</Time><Flow>1.0</Flow><CompositionB>90.0</CompositionB></GradientRow>
  </GradientTable>
</LCPump>
)";

constexpr char kSamples[] =
    "RawFile,Vial,InjectionVolume,Method,HplcMethod,SampleName,Description\n"
    "Ramp001,1,0,Ramp,,Ramp,One minute from 10 to 90 %B\n";

void Require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

void WriteFile(const fs::path& path, const char* text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  file.close();
  Require(static_cast<bool>(file), "cannot write " + path.string());
}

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

// Watches the run: each sample's end and the pump's latest reading.
class Watch final : public inlet_run::RunObserver {
 public:
  void OnSample(const inlet_run::SampleEvent& event) override {
    if (event.result)
      std::printf("sample %d: %s\n", event.number, inlet_run::SampleStageName(event.stage));
  }
  void OnDevice(const inlet_run::DeviceEvent& event) override {
    if (!event.reading.running) return;
    runTime = event.reading.runTime;
    fields.clear();
    for (const inlet_run::ReadingField& field : event.reading.fields)
      fields += (fields.empty() ? "" : ", ") + field.value;
  }
  void OnMessage(const inlet_run::MessageEvent& event) override {
    if (event.level != inlet_run::MessageLevel::kInformation)
      std::fprintf(stderr, "%s\n", event.text.c_str());
  }

  float runTime = 0;
  std::string fields;
};

int Run(const char* folderArgument) {
  RunFolder folder(folderArgument);
  const fs::path workstation = folder.path() / "workstation.reg";
  const fs::path samples = folder.path() / "samples.csv";
  WriteFile(workstation, kWorkstation);
  WriteFile(folder.path() / "Ramp.met", kMethodText);
  WriteFile(samples, kSamples);

  inlet_run::Options options;
  options.workstation = workstation.string();
  options.samples = samples.string();
  options.outDir = folder.path().string();
  inlet_run::Engine engine(options, kClockSpeed, /*console=*/false);
  Watch watch;
  engine.AddObserver(&watch);
  const int status = engine.Run();
  if (status != 0) throw std::runtime_error(engine.ErrorText());

  const std::string where = folder.temporary() ? "written, and removed with the temporary folder"
                                               : "below " + (folder.path() / "raw").string();
  std::printf("inlet %s: ran Ramp on the simulated pump to %.2f min (last reading %s); raw data %s\n",
              platform::InletVersion(), watch.runTime, watch.fields.c_str(), where.c_str());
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
