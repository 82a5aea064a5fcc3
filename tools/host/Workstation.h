#pragma once
// The workstation inlet-run drives: a registry-export file naming the instruments under
// HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Instruments\<key> (docs/instruments.md), their simulator
// settings and any other host settings, loaded into a memory-only registry so that a run never
// changes the file.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

namespace inlet_run {

enum class DeviceKind { kPump, kDetector, kAutosampler, kGcSystem, kUnknown };

// "pump", "detector", "autosampler", "GC system" or "unknown".
const char* DeviceKindName(DeviceKind kind);

// The device kind an instrument is driven as: its value "DeviceKind" (Pump, Detector,
// Autosampler or GC) when present, else its InstrumentType (PUMP, LCPUMP; UV, PDA, DETECTOR;
// AUTOSAMPLER; GCSYSTEM, GC). "SYSTEM" instruments, reached through a system proxy, need
// DeviceKind to say what they are.
DeviceKind DeviceKindFrom(const std::string& deviceKindValue, const std::string& instrumentType);

struct Instrument {
  std::string key;  // the registry name the control is constructed with
  std::string clsid;
  std::string type;        // InstrumentType
  std::string deviceKind;  // DeviceKind, empty when not given
  std::string interfaceType;
  std::string label;  // the key when there is no label
  int solventCount = 0;
  DeviceKind kind = DeviceKind::kUnknown;
};

// Reads the file into a fresh memory-only hive. False with the reason: the file cannot be read,
// or its registry-file error (file and line), or `stopRequested` (asked every few thousand
// lines) answered true while it was read.
[[nodiscard]] bool LoadWorkstation(const std::string& path,
                                   std::shared_ptr<platform::RegistryHive>* hive,
                                   std::string* error,
                                   const std::function<bool()>& stopRequested = {});

// Makes the file paths of the workstation (the LC and GC simulators' SampleTable, the host's
// BedLayoutFile) absolute: a relative one is taken from `folder`, the workstation file's.
[[nodiscard]] bool ResolveWorkstationPaths(const std::filesystem::path& folder, std::string* error);

// The host settings a run sets in the current registry.
struct HostSettings {
  std::string eventLogFile;  // InletEventLogging\LogFile
  std::string rawDataRoot;   // InletKernel\Settings\RawDataRoot
  std::string methodFolder;  // InletKernel\Settings\MethodFolder
  bool trace = false;        // --verbose: Trace entries are asked for
};

// Writes the settings, and logging thresholds unless the workstation sets its own
// (DefaultLogType, DefaultLogLevel under InletEventLogging): Information entries from the
// Release level up, so that the log of a long run keeps all of it, or from Trace up when
// `trace` asks for them.
[[nodiscard]] bool ApplyHostSettings(const HostSettings& settings, std::string* error);

// The instruments of the current registry, in the order their keys were created.
std::vector<Instrument> ListInstruments();

}  // namespace inlet_run
