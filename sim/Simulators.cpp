#include "sim/Simulators.h"

#include "core/ConnectionProfile.h"
#include "sim/SimulatedPump.h"
#include "sim/SimulatedSystemProxy.h"

namespace inlet_sim {

void RegisterSimulators(platform::ComponentRegistry& registry) {
  registry.RegisterPermanent(CLSID_SimulatedPump, SimulatedPumpFactory(CLSID_SimulatedPump));
  registry.RegisterPermanent(CLSID_PumpSystemProxy, SimulatedSystemProxyFactory());
}

}  // namespace inlet_sim
