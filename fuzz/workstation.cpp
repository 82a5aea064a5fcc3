// inlet-run's workstation reader: any file either loads or is refused with a reason, and a loaded
// one yields its instruments and paths without fault.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "platform/registry/Registry.h"
#include "tools/host/Workstation.h"

// Writes the input to a scratch file and takes it through loading, path resolution, instrument
// listing and host settings. Only a refused load ends the run early. Refused paths or settings
// must give a reason, but the steps after them still run on what was loaded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  inlet_fuzz::SetUpEnvironment();
  const std::string path = inlet_fuzz::WriteScratchFile(
      "workstation.reg", std::string_view(reinterpret_cast<const char*>(data), size));
  std::shared_ptr<platform::RegistryHive> hive;
  std::string error;
  if (!inlet_run::LoadWorkstation(path, &hive, &error)) {
    inlet_fuzz::Check(!error.empty(), "a refused workstation without a reason");
    return 0;
  }
  inlet_fuzz::Check(hive != nullptr, "a loaded workstation without a hive");
  // Declared at function scope so that it outlives the calls below, which take no hive argument.
  platform::ScopedRegistry registry(hive);
  if (!inlet_run::ResolveWorkstationPaths(inlet_fuzz::ScratchFolder(), &error)) {
    inlet_fuzz::Check(!error.empty(), "refused workstation paths without a reason");
  }
  for (const inlet_run::Instrument& instrument : inlet_run::ListInstruments()) {
    inlet_fuzz::Check(!instrument.key.empty(), "an instrument without a key");
    inlet_fuzz::Check(!instrument.label.empty(), "an instrument without a label");
    // The kind is worked out again from the listed raw values, so the listing and DeviceKindFrom
    // cannot drift apart unnoticed.
    inlet_fuzz::Check(
        inlet_run::DeviceKindFrom(instrument.deviceKind, instrument.type) == instrument.kind,
        "an instrument's kind does not follow from its values");
    inlet_fuzz::Check(std::string_view(inlet_run::DeviceKindName(instrument.kind)).size() > 0,
                      "a kind without a name");
  }
  // The log, raw data and method folders all lie in the scratch folder, whatever the input holds.
  inlet_run::HostSettings settings;
  settings.eventLogFile = inlet_fuzz::ScratchFolder() + "/events.log";
  settings.rawDataRoot = inlet_fuzz::ScratchFolder() + "/raw";
  settings.methodFolder = inlet_fuzz::ScratchFolder();
  if (!inlet_run::ApplyHostSettings(settings, &error)) {
    inlet_fuzz::Check(!error.empty(), "refused host settings without a reason");
  }
  return 0;
}
