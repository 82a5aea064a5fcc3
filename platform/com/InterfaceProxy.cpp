// The process-wide table of proxy factories, by interface identifier.

#include "platform/com/InterfaceProxy.h"

#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

struct ProxyFactories {
  std::mutex mutex;
  std::map<IID, InterfaceProxyFactory> byInterface;  // guarded by mutex
};

// The table is built on the first call, so registration during static initialisation works in
// whatever order the source files are initialised.
ProxyFactories& Factories() {
  static ProxyFactories factories;
  return factories;
}

}  // namespace

void RegisterInterfaceProxy(REFIID iid, InterfaceProxyFactory factory) {
  ProxyFactories& factories = Factories();
  InterfaceProxyFactory replaced;  // destroyed after the lock is dropped
  const std::lock_guard lock(factories.mutex);
  // An empty factory means removal; removing an identifier that has no entry does nothing.
  if (!factory) {
    const auto found = factories.byInterface.find(iid);
    if (found == factories.byInterface.end()) return;
    replaced = std::move(found->second);
    factories.byInterface.erase(found);
    return;
  }
  // Creates an empty slot for a new identifier, in which case `replaced` ends up empty too.
  InterfaceProxyFactory& slot = factories.byInterface[iid];
  replaced = std::exchange(slot, std::move(factory));
}

// Returns a copy, so the caller runs the factory without holding the mutex, even if the entry is
// replaced meanwhile.
InterfaceProxyFactory FindInterfaceProxy(REFIID iid) {
  ProxyFactories& factories = Factories();
  const std::lock_guard lock(factories.mutex);
  const auto found = factories.byInterface.find(iid);
  return found == factories.byInterface.end() ? InterfaceProxyFactory() : found->second;
}

}  // namespace platform
