#pragma once
// The simulated instrument components and their class identifiers. The host driver registers them
// before it builds the controls, so a workstation can name them like any installed component.

#include "platform/com/Com.h"
#include "platform/com/ComponentRegistry.h"

namespace inlet_sim {

inline constexpr CLSID CLSID_SimulatedPump =
    platform::GuidLiteral("{5E1A9C3D-7B24-4F06-8D91-C2A6E4B07F15}");
inline constexpr CLSID CLSID_SimulatedUvDetector =
    platform::GuidLiteral("{B3E8D2F1-64A7-4C19-9E5B-0D7A2C91F846}");
inline constexpr CLSID CLSID_SimulatedPdaDetector =
    platform::GuidLiteral("{7C0F4A95-D2B8-4E63-A1F7-58E3B6D29C04}");
inline constexpr CLSID CLSID_SimulatedAutosampler =
    platform::GuidLiteral("{2D6F81B4-C953-4A7E-B05D-9E4C17A3F268}");
inline constexpr CLSID CLSID_SimulatedGC =
    platform::GuidLiteral("{3F9B6D27-8C41-4E5A-B7D0-6A2E19C4F583}");
inline constexpr CLSID CLSID_SimulatedFidDetector =
    platform::GuidLiteral("{D86E0A4C-2F71-4B9E-A3C5-90B7E1F6D248}");

// Registers, for the life of the process, the simulated pump under CLSID_SimulatedPump, the
// simulated UV and PDA detectors under CLSID_SimulatedUvDetector and CLSID_SimulatedPdaDetector,
// the simulated autosampler under CLSID_SimulatedAutosampler, the simulated GC and FID under
// CLSID_SimulatedGC and CLSID_SimulatedFidDetector, and the simulated system proxy under
// CLSID_PumpSystemProxy, and under CLSID_GCSystemProxy and CLSID_DetectorSystemProxy unless
// something else is registered there (core/ConnectionProfile.h).
void RegisterSimulators(platform::ComponentRegistry& registry);

}  // namespace inlet_sim
