// The pump control's status processing, fed by a fake component whose status detail, states and
// error list come from the input (fuzz/support/StatusFuzz.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/support/StatusFuzz.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "pump/CorvanGenPumpPlugInCtrl.h"

namespace {

constexpr CLSID kPumpClass = platform::GuidLiteral("{6B1E0C52-7A3D-4E19-B8C4-2F90D1A6E375}");
// Ends in Pump1, the name given to the control below, so the values Setup writes are filed under
// that instrument.
const std::string kInstrumentPath = "SOFTWARE\\Corvan\\Instruments\\Pump1";

struct Setup {
  std::shared_ptr<inlet_test::FakeInstrumentScript> script =
      std::make_shared<inlet_test::FakeInstrumentScript>();
  platform::ComponentRegistration registration;

  Setup() {
    // The logger name counts only if this is the first call in the process; later calls do not add
    // their names.
    inlet_fuzz::SetUpEnvironment({"CCorvanGenPumpPlugInCtrl"});
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "ProxyCLSID",
                                platform::FormatGuid(kPumpClass));
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "InstrumentType", "LC");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "InterfaceType", "Serial");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "Label", "L");
    // A number, unlike the text values above, and so written as a DWORD; the fake pump is
    // described with two solvents.
    platform::RegistrySetDword(HKEY_LOCAL_MACHINE, kInstrumentPath, "SolventCount", 2);
    script->GetStatus.SetDefault(inlet_test::StatusResult(S_OK, kStateReadyToTrigger));
    registration = inlet_test::RegisterFakeInstrument(kPumpClass, script);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The script is shared by all inputs, so what the previous one left is cleared before the new
  // control initialises.
  inlet_fuzz::ResetScript(*setup.script);
  CCorvanGenPumpPlugInCtrl pump(1, "Pump1");
  inlet_fuzz::Check(pump.Initialise() == 1, "the pump does not initialise against the fake");
  inlet_fuzz::ResetScript(*setup.script);
  // Queueing follows the second reset, since a reset after it would drop the answers just queued.
  const std::size_t polls = inlet_fuzz::QueuePolls(input, *setup.script);
  inlet_fuzz::PollControl(pump, polls, [](const CInletSystemStatus&) {});
  // The detail processing on its own, as the solvent monitor's answer is handled.
  const int processed = pump.ProcessStatusDetail(
      platform::ToUtf16(input.substr(0, input.find(inlet_fuzz::kPollSeparator))));
  // Checks the range of the answer and not which value it is, as the input may or may not be a
  // usable detail.
  inlet_fuzz::Check(processed == 0 || processed == 1,
                    "ProcessStatusDetail answered " + std::to_string(processed));
  return 0;
}
