// The detector control's status processing, fed by a fake component whose status detail, states
// and error list come from the input (fuzz/support/StatusFuzz.h).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/ConnectionProfile.h"
#include "detector/CorvanGenDetectorPlugInCtrl.h"
#include "fuzz/support/StatusFuzz.h"
#include "platform/registry/Registry.h"

namespace {

constexpr CLSID kDetectorClass = platform::GuidLiteral("{2D7A9C14-5E83-4B06-9F1D-8C3E60B2A471}");
// Its last key, Det1, is also the name the detector is constructed with below; change the two
// together.
const std::string kInstrumentPath = "SOFTWARE\\Corvan\\Instruments\\Det1";

struct Setup {
  std::shared_ptr<inlet_test::FakeInstrumentScript> script =
      std::make_shared<inlet_test::FakeInstrumentScript>();
  platform::ComponentRegistration registration;
  platform::ComponentRegistration proxyRegistration;

  Setup() {
    // Has to come first, since it puts in place the memory-only registry that the writes below go
    // to.
    inlet_fuzz::SetUpEnvironment({"CCorvanGenDetectorPlugInCtrl"});
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "ProxyCLSID",
                                platform::FormatGuid(kDetectorClass));
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "InstrumentType", "UV");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "InterfaceType", "Serial");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "Label", "UV1");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE,
                                "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings", "HostRoot",
                                inlet_fuzz::ScratchFolder());
    script->GetStatus.SetDefault(inlet_test::StatusResult(S_OK, kStateReadyToTrigger));
    registration = inlet_test::RegisterFakeInstrument(kDetectorClass, script);
    // Registered under a second class id with the same script, so the answers queued for a run are
    // given whichever of the two ids the component is created by.
    proxyRegistration = inlet_test::RegisterFakeInstrument(CLSID_DetectorSystemProxy, script);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept for later ones, so what one input leaves in the script has
  // to be reset before the next.
  static Setup setup;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  inlet_fuzz::ResetScript(*setup.script);
  CCorvanGenDetectorPlugInCtrl detector(1, 2, "Det1");
  inlet_fuzz::Check(detector.Initialise() == 1,
                    "the detector does not initialise against the fake");
  // Initialise has already used the script, so it is reset again before this input's answers are
  // queued. PollControl is then given the count QueuePolls returns.
  inlet_fuzz::ResetScript(*setup.script);
  const std::size_t polls = inlet_fuzz::QueuePolls(input, *setup.script);
  inlet_fuzz::PollControl(detector, polls, [](const CInletSystemStatus&) {});
  // The whole input, poll separators included, also serves as the text the lamp state is asked
  // for; a result other than 0 or 1 aborts.
  const int lamp = detector.GetLampState(std::string(input));
  inlet_fuzz::Check(lamp == 0 || lamp == 1, "the lamp state is " + std::to_string(lamp));
  return 0;
}
