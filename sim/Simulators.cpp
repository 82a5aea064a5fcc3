#include "sim/Simulators.h"

#include "core/ConnectionProfile.h"
#include "sim/SimulatedAutosampler.h"
#include "sim/SimulatedPdaDetector.h"
#include "sim/SimulatedPump.h"
#include "sim/SimulatedSystemProxy.h"
#include "sim/SimulatedUvDetector.h"

namespace inlet_sim {

void RegisterSimulators(platform::ComponentRegistry& registry) {
  registry.RegisterPermanent(CLSID_SimulatedPump, SimulatedPumpFactory(CLSID_SimulatedPump));
  registry.RegisterPermanent(CLSID_SimulatedUvDetector,
                             SimulatedUvDetectorFactory(CLSID_SimulatedUvDetector));
  registry.RegisterPermanent(CLSID_SimulatedPdaDetector,
                             SimulatedPdaDetectorFactory(CLSID_SimulatedPdaDetector));
  registry.RegisterPermanent(CLSID_SimulatedAutosampler,
                             SimulatedAutosamplerFactory(CLSID_SimulatedAutosampler));
  registry.RegisterPermanent(CLSID_PumpSystemProxy, SimulatedSystemProxyFactory());
}

}  // namespace inlet_sim
