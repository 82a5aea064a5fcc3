// The autosampler control's status processing, the elevator's texts included, fed by a fake
// component whose status detail, states and error list come from the input
// (fuzz/support/StatusFuzz.h). After each poll the invalid-plate list is one the host's reader
// takes: empty, "0,0;", or "0,0;0,<n>;" with n a plate index of 1 or more.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "core/ConnectionProfile.h"
#include "fuzz/support/StatusFuzz.h"
#include "platform/registry/Registry.h"

namespace {

constexpr CLSID kSamplerClass = platform::GuidLiteral("{2D7C41A9-6E05-4B83-9F12-C8A4E0B35D71}");
const std::string kInstrumentPath = "SOFTWARE\\Corvan\\Instruments\\AS1";
const std::string kInvalidPlatesKey =
    "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Zephane\\AutoSampler";

// Built once, by the static in the entry point, and shared by all inputs of the process. One
// script stands behind both the class named in ProxyCLSID and the autosampler system proxy, so a
// reset or a queued answer applies to whichever of the two the control talks to.
struct Setup {
  std::shared_ptr<inlet_test::FakeInstrumentScript> script =
      std::make_shared<inlet_test::FakeInstrumentScript>();
  platform::ComponentRegistration registration;
  platform::ComponentRegistration proxyRegistration;

  Setup() {
    inlet_fuzz::SetUpEnvironment({"CCorvanGenAutoSamplerPlugInCtrl"});
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "ProxyCLSID",
                                platform::FormatGuid(kSamplerClass));
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "InstrumentType", "AS");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "InterfaceType", "Serial");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "Label", "S");
    const std::string settings = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings";
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, settings, "HostRoot",
                                inlet_fuzz::ScratchFolder() + "/host");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, settings, "MethodFolder",
                                inlet_fuzz::ScratchFolder());
    registration = inlet_test::RegisterFakeInstrument(kSamplerClass, script);
    proxyRegistration = inlet_test::RegisterFakeInstrument(CLSID_AutosamplerSystemProxy, script);
  }
};

// Takes the three forms the host's reader accepts and nothing else. For "0,0;0,12;" the size is 9
// and the prefix 6, so the number is the 9 - 6 - 1 = 2 characters "12".
bool IsPlateList(const std::string& plates) {
  if (plates.empty() || plates == "0,0;") return true;
  constexpr std::string_view kStart = "0,0;0,";
  if (!plates.starts_with(kStart) || !plates.ends_with(';')) return false;
  // The subtraction cannot wrap: the prefix ends in a comma, so text that also ends in a semicolon
  // is at least one character longer.
  const std::string_view number =
      std::string_view(plates).substr(kStart.size(), plates.size() - kStart.size() - 1);
  // Refuses "0,0;0,;" as well as index 0 and padded numbers such as "07".
  if (number.empty() || number.front() == '0') return false;
  // Digits alone also rule out a further pair: "0,0;0,3;0,4;" leaves "3;0,4" here and fails at the
  // semicolon.
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup setup;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The script outlives each input, so it is reset before Initialise, which must succeed whatever
  // the previous input queued.
  inlet_fuzz::ResetScript(*setup.script);
  CCorvanGenAutosamplerPlugInCtrl sampler("AS1");
  inlet_fuzz::Check(sampler.Initialise() == 1, "the sampler does not initialise against the fake");
  // Reset again so that the polls start from this input's answers, not from what Initialise left
  // behind.
  inlet_fuzz::ResetScript(*setup.script);
  const std::size_t polls = inlet_fuzz::QueuePolls(input, *setup.script);
  inlet_fuzz::PollControl(sampler, polls, [](const CInletSystemStatus&) {
    std::string plates;
    // A value that cannot be read passes; only a list actually present is checked.
    if (platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInvalidPlatesKey, "InvalidPlates",
                                    &plates)) {
      inlet_fuzz::Check(IsPlateList(plates), "the invalid-plate list reads \"" + plates + "\"");
    }
  });
  sampler.Injecting();
  return 0;
}
