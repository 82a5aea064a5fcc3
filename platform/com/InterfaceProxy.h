#pragma once
// Proxies for marshalled interfaces (platform/com/Marshal.h). A thread that receives a marshalled
// interface gets a proxy: one object with its own identity that offers a proxy for each
// interface with a registered proxy factory, and serialises every call into the component with
// the one lock all proxies of that component object share.
//
// A proxy for an interface derives from InterfaceProxy<I>, forwards each operation with Forward,
// and is registered once with RegisterInterfaceProxy<Proxy>().

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/com/Com.h"

namespace platform {

// Serialises calls into one component object. A call that comes back into the object on the
// thread already inside it is let through, as it would be on the object's own thread.
using ComponentCallLock = std::recursive_mutex;

// What an interface proxy shares with the proxy object it is part of.
struct ProxyContext {
  // The proxy's identity: QueryInterface, AddRef and Release of every interface go here.
  IUnknown* owner = nullptr;
  std::shared_ptr<ComponentCallLock> lock;
};

// One interface of a proxy object, owned and destroyed by it.
class InterfaceProxyBase {
 public:
  InterfaceProxyBase(const InterfaceProxyBase&) = delete;
  InterfaceProxyBase& operator=(const InterfaceProxyBase&) = delete;
  virtual ~InterfaceProxyBase() = default;
  // The proxy as the interface it stands for, as QueryInterface hands it out.
  virtual void* Interface() = 0;

 protected:
  InterfaceProxyBase() = default;
};

// Builds the proxy for one interface around `target`, the component's interface pointer of that
// identifier; the proxy takes a reference of its own. Called with the component's lock held.
using InterfaceProxyFactory =
    std::function<std::unique_ptr<InterfaceProxyBase>(const ProxyContext& context, void* target)>;

// Makes interfaces of identifier `iid` marshallable; replaces an earlier factory for it, and an
// empty factory removes it. Proxies already made keep working.
void RegisterInterfaceProxy(REFIID iid, InterfaceProxyFactory factory);
// The factory registered for `iid`; empty when there is none.
InterfaceProxyFactory FindInterfaceProxy(REFIID iid);

// The base of a proxy for interface I: identity and reference counting go to the proxy object,
// operations to the component under its lock.
template <class I>
class InterfaceProxy : public I, public InterfaceProxyBase {
 public:
  using ProxiedInterface = I;

  InterfaceProxy(const ProxyContext& context, I* target) : context_(context), target_(target) {}
  ~InterfaceProxy() override {
    // The reference goes back under the lock too: a component written for one thread may count
    // without atomics, and its last release runs its destructor.
    const std::lock_guard lock(*context_.lock);
    try {
      target_.Reset();
    } catch (...) {
    }
  }

  HRESULT QueryInterface(REFIID iid, void** object) final {
    return context_.owner->QueryInterface(iid, object);
  }
  ULONG AddRef() final { return context_.owner->AddRef(); }
  ULONG Release() final { return context_.owner->Release(); }
  void* Interface() final { return static_cast<I*>(this); }

 protected:
  // Calls `method` of the component with `args` under the component's lock. An exception thrown
  // by the component ends at the proxy as RPC_E_SERVERFAULT.
  template <class... Params, class... Args>
  HRESULT Forward(HRESULT (I::*method)(Params...), Args&&... args) {
    const std::lock_guard lock(*context_.lock);
    try {
      return (target_.Get()->*method)(std::forward<Args>(args)...);
    } catch (...) {
      return RPC_E_SERVERFAULT;
    }
  }

 private:
  ProxyContext context_;
  ComPtr<I> target_;
};

// Registers Proxy, an InterfaceProxy<I> constructible from (context, I*), for interface I.
template <class Proxy>
void RegisterInterfaceProxy() {
  using I = typename Proxy::ProxiedInterface;
  RegisterInterfaceProxy(IidOf<I>(), [](const ProxyContext& context, void* target) {
    return std::unique_ptr<InterfaceProxyBase>(
        std::make_unique<Proxy>(context, static_cast<I*>(target)));
  });
}

}  // namespace platform
