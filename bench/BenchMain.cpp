// The benchmark program's entry. Log entries go to a server that drops them, and the registry
// lives in memory, so a run neither measures file writes it did not ask for nor leaves an event
// log (or a registry file) in the working folder or the user's home.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"
#include "platform/registry/Registry.h"

namespace {

class DiscardingServer final : public platform::ComObject<platform::NoAutomation<IEventLogServer>> {
 public:
  HRESULT WriteEntry(LONG, LONG, const std::u16string&, LONG, const std::u16string&) override {
    return S_OK;
  }
};

}  // namespace

int main(int argc, char** argv) {
  try {
    platform::InstallRegistry(std::make_shared<platform::RegistryHive>());
    const platform::ComponentRegistration eventLog =
        platform::ComponentRegistry::Instance().Register(
            CLSID_EventLogServer, [](REFIID iid, void** out) {
              return platform::CreateComObject<DiscardingServer>(iid, out);
            });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "inlet_bench: %s\n", e.what());
    return 1;
  }
}
