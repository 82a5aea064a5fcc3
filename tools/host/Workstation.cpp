/*
 * Turns a registry export into a hive, completes the settings a run needs and lists the
 * instruments found there. LoadWorkstation fills a new hive and hands it to the caller without
 * making it the current registry. The remaining registry functions read and write
 * HKEY_LOCAL_MACHINE of whichever registry is current, so they see the loaded file once the caller
 * has put its hive in place. The writing functions stop at the first value that cannot be set,
 * name it in `error` and leave earlier writes standing.
 */
#include "tools/host/Workstation.h"

#include "core/InstrumentConfiguration.h"
#include "platform/host/InletUtilities.h"
#include "platform/registry/RegistryFile.h"
#include "platform/text/Text.h"
#include "rawdata/RawFilePath.h"

namespace inlet_run {
namespace {

constexpr char kEventLoggingKey[] = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging";
constexpr char kLcSimulatorKey[] = "SOFTWARE\\Corvan\\Simulators\\LC";
constexpr char kGcSimulatorKey[] = "SOFTWARE\\Corvan\\Simulators\\GC";

// `error` is written on failure alone, so a caller may chain calls and read the reason of the one
// that failed.
bool SetText(const char* key, const char* name, const std::string& value, std::string* error) {
  if (platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, name, value)) return true;
  *error = std::string("cannot set ") + key + "\\" + name + " in the registry";
  return false;
}

// Sets the value only when the workstation left it out.
bool SetTextIfMissing(const char* key, const char* name, const std::string& value,
                      std::string* error) {
  std::string existing;
  // A value that is found stays whatever its text says. A lookup that fails for any reason leads
  // to the write.
  if (platform::RegistryGetString(HKEY_LOCAL_MACHINE, key, name, &existing)) return true;
  return SetText(key, name, value, error);
}

// The read status is dropped on purpose: a missing value comes back as whatever the read left in
// `value`, which starts out empty.
std::string InstrumentValue(const std::string& key, const char* name) {
  std::string value;
  (void)ReadInstrumentValue(name, value, kInstrumentsRoot + key);
  return value;
}

}  // namespace

const char* DeviceKindName(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::kPump:
      return "pump";
    case DeviceKind::kDetector:
      return "detector";
    case DeviceKind::kAutosampler:
      return "autosampler";
    case DeviceKind::kGcSystem:
      return "GC system";
    case DeviceKind::kUnknown:
      break;
  }
  return "unknown";
}

// A DeviceKind text that is given but not in the table ends as kUnknown and does not fall back to
// the type. So "pump" with type "UV" is a pump, "Foo" with "UV" is unknown, and "" with "uv" is a
// detector.
DeviceKind DeviceKindFrom(const std::string& deviceKindValue, const std::string& instrumentType) {
  struct Name {
    const char* text;
    DeviceKind kind;
  };
  static constexpr Name kKinds[] = {{"Pump", DeviceKind::kPump},
                                    {"Detector", DeviceKind::kDetector},
                                    {"Autosampler", DeviceKind::kAutosampler},
                                    {"GC", DeviceKind::kGcSystem}};
  static constexpr Name kTypes[] = {
      {"PUMP", DeviceKind::kPump},         {"LCPUMP", DeviceKind::kPump},
      {"UV", DeviceKind::kDetector},       {"PDA", DeviceKind::kDetector},
      {"DETECTOR", DeviceKind::kDetector}, {"AUTOSAMPLER", DeviceKind::kAutosampler},
      {"GCSYSTEM", DeviceKind::kGcSystem}, {"GC", DeviceKind::kGcSystem}};
  const auto find = [](const auto& names, const std::string& text) {
    for (const Name& name : names)
      if (platform::EqualsNoCase(text, name.text)) return name.kind;
    return DeviceKind::kUnknown;
  };
  if (!deviceKindValue.empty()) return find(kKinds, deviceKindValue);
  return find(kTypes, instrumentType);
}

bool LoadWorkstation(const std::string& path, std::shared_ptr<platform::RegistryHive>* hive,
                     std::string* error, const std::function<bool()>& stopRequested) {
  std::string text;
  bool missing = false;
  std::string problem;
  if (!platform::registry::ReadWholeFile(path, &text, &missing, &problem)) {
    *error = path + ": " + problem;
    return false;
  }
  // Filled on the side and moved to `*hive` after a full import, so a failed load leaves the
  // caller's hive as it was.
  auto loaded = std::make_shared<platform::RegistryHive>();
  try {
    loaded->Import(text, path, stopRequested);
  } catch (const std::runtime_error& e) {
    // A malformed file (with its line), or a stop asked for while it was read.
    *error = e.what();
    return false;
  }
  *hive = std::move(loaded);
  return true;
}

bool ResolveWorkstationPaths(const std::filesystem::path& folder, std::string* error) {
  struct PathValue {
    const char* key;
    const char* name;
  };
  for (const PathValue& value :
       {PathValue{kLcSimulatorKey, "SampleTable"}, PathValue{kGcSimulatorKey, "SampleTable"},
        PathValue{platform::host::kInletKernelSettingsKey, "BedLayoutFile"}}) {
    std::string text;
    // A missing or empty path is not an error: it is skipped, so no value is created that would
    // point at the folder itself.
    if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE, value.key, value.name, &text) ||
        text.empty())
      continue;
    const std::filesystem::path path(text);
    if (path.is_absolute()) continue;
    // For folder "/data/ws", "../beds.txt" becomes "/data/beds.txt". The path is tidied as text
    // without looking at the disk, so the file need not exist, and the result is absolute only
    // when `folder` is.
    if (!SetText(value.key, value.name, (folder / path).lexically_normal().string(), error))
      return false;
  }
  return true;
}

bool ApplyHostSettings(const HostSettings& settings, std::string* error) {
  // The first three values replace what the workstation file says, while the two logging defaults
  // give way to it. With its own DefaultLogLevel in the file, `trace` therefore changes nothing.
  return SetText(kEventLoggingKey, "LogFile", settings.eventLogFile, error) &&
         SetText(platform::kRawDataSettingsKey, platform::kRawDataRootValue, settings.rawDataRoot,
                 error) &&
         SetText(platform::host::kInletKernelSettingsKey, "MethodFolder", settings.methodFolder,
                 error) &&
         SetTextIfMissing(kEventLoggingKey, "DefaultLogType", "Information", error) &&
         SetTextIfMissing(kEventLoggingKey, "DefaultLogLevel", settings.trace ? "Trace" : "Release",
                          error);
}

std::vector<Instrument> ListInstruments() {
  std::vector<Instrument> instruments;
  HKEY root = nullptr;
  // A root key that cannot be opened gives an empty list, the same answer as a workstation without
  // instruments.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kInstrumentsRoot, 0, KEY_READ, &root) != ERROR_SUCCESS)
    return instruments;
  for (DWORD index = 0;; ++index) {
    char name[256];
    // Set anew for each key, because the call takes the buffer size in and gives the name's length
    // back through it.
    DWORD size = sizeof name;
    const LONG result = RegEnumKeyEx(root, index, name, &size);
    if (result == ERROR_MORE_DATA) continue;  // no instrument key is that long
    // The end of the keys and a real failure both stop the loop, and the instruments read so far
    // are still returned.
    if (result != ERROR_SUCCESS) break;
    Instrument instrument;
    instrument.key = name;
    instrument.clsid = InstrumentValue(instrument.key, "ProxyCLSID");
    instrument.type = InstrumentValue(instrument.key, "InstrumentType");
    instrument.interfaceType = InstrumentValue(instrument.key, "InterfaceType");
    (void)GetSolventCount(instrument.key, instrument.solventCount);
    // Preset to the key, so that a label lookup that finds nothing leaves a usable name.
    instrument.label = instrument.key;
    (void)platform::host::RegGetInstrumentLabel(instrument.key, instrument.label);
    instrument.deviceKind = InstrumentValue(instrument.key, "DeviceKind");
    // Needs both texts read above: the type counts when DeviceKind is empty.
    instrument.kind = DeviceKindFrom(instrument.deviceKind, instrument.type);
    instruments.push_back(std::move(instrument));
  }
  RegCloseKey(root);
  return instruments;
}

}  // namespace inlet_run
