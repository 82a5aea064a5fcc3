// The GC control's status processing, fed by a fake component whose status detail, states and
// error list come from the input (fuzz/support/StatusFuzz.h). Every additional-status record the
// inlet editor receives must be one the host's receiver reads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/ConnectionProfile.h"
#include "core/GCSystemAddtionalStatus.h"
#include "fuzz/support/StatusFuzz.h"
#include "gc/CorvanGenGCPlugInCtrl.h"
#include "platform/host/InletMessages.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/Windows.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

namespace {

// Used twice in Setup, as the ProxyCLSID text and as the id the fake is registered under, so the
// two cannot drift apart.
constexpr CLSID kGCClass = platform::GuidLiteral("{6B3E91D2-0C47-4A85-B1F9-3D72E5A08C14}");
const std::string kInstrumentPath = "SOFTWARE\\Corvan\\Instruments\\GC1";

struct Setup {
  std::shared_ptr<inlet_test::FakeInstrumentScript> script =
      std::make_shared<inlet_test::FakeInstrumentScript>();
  platform::ComponentRegistration registration;
  platform::ComponentRegistration proxyRegistration;
  // Declared last, so it is destroyed first, before the registrations and the script.
  std::unique_ptr<platform::host::TopLevelWindow> editor;

  Setup() {
    inlet_fuzz::SetUpEnvironment({"CCorvanGenGCPlugInCtrl"});
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "ProxyCLSID",
                                platform::FormatGuid(kGCClass));
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "InstrumentType", "GC");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "InterfaceType", "Serial");
    platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentPath, "Label", "G");
    registration = inlet_test::RegisterFakeInstrument(kGCClass, script);
    proxyRegistration = inlet_test::RegisterFakeInstrument(CLSID_GCSystemProxy, script);
    // Takes the editor's window class, so that messages meant for the inlet editor can reach this
    // handler. An additional-status message is parsed from its raw bytes and length, and one that
    // does not parse aborts the run.
    editor = std::make_unique<platform::host::TopLevelWindow>(
        platform::host::GetInletEditorClass(), "Inlet Editor",
        [](UINT message, WPARAM, const std::byte* bytes, std::size_t length) {
          if (message == WM_GCSYSTEM_ADDITIONALSTATUS) {
            CGCSystemAddtionalStatus status;
            inlet_fuzz::Check(ParseAdditionalStatus(bytes, length, &status),
                              "the editor cannot read the additional status of " +
                                  std::to_string(length) + " bytes");
          }
          // Every message gets the answer 1, including those the handler does not look at.
          return LRESULT{1};
        });
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Setup, window included, is made once per process, while the control is new for each input.
  static Setup setup;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  inlet_fuzz::ResetScript(*setup.script);
  CCorvanGenGCPlugInCtrl gc(1, "GC1");
  inlet_fuzz::Check(gc.Initialise() == 1, "the GC does not initialise against the fake");
  inlet_fuzz::ResetScript(*setup.script);
  const std::size_t polls = inlet_fuzz::QueuePolls(input, *setup.script);
  inlet_fuzz::PollControl(gc, polls, [](const CInletSystemStatus&) {});
  // After the polls, the detail text is processed once more by a direct call. It is the input up
  // to the first separator; without one, find returns npos and substr takes the whole input, and a
  // separator at the very start gives an empty text.
  const int processed = gc.ProcessStatusDetail(
      platform::ToUtf16(input.substr(0, input.find(inlet_fuzz::kPollSeparator))));
  inlet_fuzz::Check(processed == 0 || processed == 1,
                    "ProcessStatusDetail answered " + std::to_string(processed));
  return 0;
}
