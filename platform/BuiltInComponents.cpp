// The components the library itself provides, registered when the component registry is first
// used.

#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"
#include "platform/instrument/InstrumentProxies.h"

namespace platform {

void RegisterBuiltInComponents(ComponentRegistry& registry) {
  RegisterEventLogServer(registry);
  RegisterInstrumentProxies();
}

}  // namespace platform
