// The components the library itself provides, registered when the component registry is first
// used.

#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"

namespace platform {

void RegisterBuiltInComponents(ComponentRegistry& registry) {
  RegisterEventLogServer(registry);
}

}  // namespace platform
