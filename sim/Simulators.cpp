/*
 * Fills the component registry with a factory for each simulated instrument and for the system
 * proxies they are reached through. An instrument factory is given the same class identifier it is
 * registered under, so the two arguments must be changed together; the proxy factory takes none
 * and serves three classes. The pump proxy is registered without a check, the other two only where
 * the class is still free.
 */
#include "sim/Simulators.h"

#include "core/ConnectionProfile.h"
#include "sim/SimulatedAutosampler.h"
#include "sim/SimulatedFidDetector.h"
#include "sim/SimulatedGC.h"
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
  registry.RegisterPermanent(CLSID_SimulatedGC, SimulatedGCFactory(CLSID_SimulatedGC));
  registry.RegisterPermanent(CLSID_SimulatedFidDetector,
                             SimulatedFidDetectorFactory(CLSID_SimulatedFidDetector));
  registry.RegisterPermanent(CLSID_PumpSystemProxy, SimulatedSystemProxyFactory());
  // A GC system's instruments are reached through the proxy; a proxy already installed stays.
  for (const CLSID& proxy : {CLSID_GCSystemProxy, CLSID_DetectorSystemProxy})
    if (!registry.IsRegistered(proxy))
      registry.RegisterPermanent(proxy, SimulatedSystemProxyFactory());
}

}  // namespace inlet_sim
