#pragma once
// Proxies for the instrument interfaces, so that worker threads can be handed them
// (platform/com/Marshal.h).

namespace platform {

// Registers the proxies of IInstrument, IDetector, IAutosampler and ISystemInstrumentProxy;
// done once with the built-in components.
void RegisterInstrumentProxies();

}  // namespace platform
