// Cross-thread marshalling: streams that carry one reference, and proxies that serialise calls
// into the object behind them with a lock per object identity.

#include "platform/com/Marshal.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "platform/com/ComponentRegistry.h"
#include "platform/com/InterfaceProxy.h"

namespace platform {
namespace {

struct GateTable;

// The lock of one component object, shared by every proxy and stream that refers to it.
struct Gate {
  Gate(std::shared_ptr<GateTable> owner, const IUnknown* object)
      : table(std::move(owner)), identity(object) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate();

  ComponentCallLock lock;
  const std::shared_ptr<GateTable> table;  // outlives every gate, even at exit
  const IUnknown* const identity;
};

// Gates by object identity. An entry lives while a proxy or stream holds the object, so an
// address found here is the live object, never a new one at a freed address.
struct GateTable {
  std::mutex mutex;
  std::map<const IUnknown*, std::weak_ptr<Gate>> gates;  // guarded by mutex
};

std::shared_ptr<GateTable> Gates() {
  static const auto table = std::make_shared<GateTable>();
  return table;
}

Gate::~Gate() {
  const std::lock_guard guard(table->mutex);
  const auto found = table->gates.find(identity);
  // A newer gate for the same address may have taken the slot meanwhile; that one stays.
  if (found != table->gates.end() && found->second.expired()) table->gates.erase(found);
}

std::shared_ptr<Gate> GateFor(const IUnknown* identity) {
  const auto table = Gates();
  const std::lock_guard guard(table->mutex);
  std::weak_ptr<Gate>& slot = table->gates[identity];
  if (auto live = slot.lock()) return live;
  auto gate = std::make_shared<Gate>(table, identity);
  slot = gate;
  return gate;
}

// One reference to a component object's identity, with the gate its calls go through. The
// reference is taken and dropped under the gate.
class ObjectReference {
 public:
  ObjectReference() = default;
  // Adopts the caller's reference to `identity`.
  ObjectReference(std::shared_ptr<Gate> gate, IUnknown* identity) : gate_(std::move(gate)) {
    identity_.Attach(identity);
  }
  ObjectReference(ObjectReference&& other) noexcept = default;
  ObjectReference& operator=(ObjectReference other) noexcept {
    std::swap(gate_, other.gate_);
    std::swap(identity_, other.identity_);
    return *this;
  }
  ~ObjectReference() {
    if (!identity_) return;
    const std::lock_guard guard(gate_->lock);
    try {
      identity_.Reset();
    } catch (...) {
    }
  }

  explicit operator bool() const { return static_cast<bool>(identity_); }
  IUnknown* Identity() const { return identity_.Get(); }
  std::shared_ptr<ComponentCallLock> Lock() const { return {gate_, &gate_->lock}; }

  ObjectReference Copy() const {
    const std::lock_guard guard(gate_->lock);
    identity_->AddRef();
    return ObjectReference(gate_, identity_.Get());
  }

 private:
  std::shared_ptr<Gate> gate_;
  ComPtr<IUnknown> identity_;
};

// Answered by our proxies only, so a proxy being marshalled again is recognised.
struct IProxyObject : IUnknown {
  virtual ObjectReference Target() = 0;

 protected:
  ~IProxyObject() = default;
};

// Answered by our streams only.
struct IStreamContents : IUnknown {
  // The reference the stream carries; empty once taken.
  virtual ObjectReference Take() = 0;

 protected:
  ~IStreamContents() = default;
};

}  // namespace
}  // namespace platform

template <>
struct InterfaceId<platform::IProxyObject> {
  static constexpr IID value = platform::GuidLiteral("{9E4B27D0-61C5-4F3A-B8D2-07A5C3E1F940}");
};
template <>
struct InterfaceId<platform::IStreamContents> {
  static constexpr IID value = platform::GuidLiteral("{9E4B27D0-61C5-4F3A-B8D2-07A5C3E1F941}");
};

namespace platform {
namespace {

// What the receiving thread holds: one identity, and a proxy for each interface asked for,
// made on first request and kept until the last reference goes.
class ProxyObject final : public IProxyObject {
 public:
  explicit ProxyObject(ObjectReference target) : target_(std::move(target)) {}
  ProxyObject(const ProxyObject&) = delete;
  ProxyObject& operator=(const ProxyObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    try {
      return Query(iid, object);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  ObjectReference Target() override { return target_.Copy(); }

 private:
  ~ProxyObject() = default;  // the interface proxies go first, then the identity

  HRESULT Query(REFIID iid, void** object) {
    if (iid == IidOf<IUnknown>()) {
      *object = static_cast<IUnknown*>(this);
    } else if (iid == IidOf<IProxyObject>()) {
      *object = static_cast<IProxyObject*>(this);
    } else {
      const std::lock_guard guard(proxiesMutex_);
      const auto found = proxies_.find(iid);
      if (found != proxies_.end()) *object = found->second->Interface();
    }
    if (*object) {
      AddRef();
      return S_OK;
    }

    const InterfaceProxyFactory factory = FindInterfaceProxy(iid);
    if (!factory) return E_NOINTERFACE;
    std::unique_ptr<InterfaceProxyBase> made;
    const HRESULT hr = MakeProxy(iid, factory, &made);
    if (FAILED(hr)) return hr;
    // Without the lock held while the proxy was made, another thread may have made one too;
    // the first stays, and `made` dies after the lock is dropped (it takes the object's lock).
    const std::lock_guard guard(proxiesMutex_);
    const auto slot = proxies_.try_emplace(iid, std::move(made)).first;
    *object = slot->second->Interface();
    AddRef();
    return S_OK;
  }

  HRESULT MakeProxy(REFIID iid, const InterfaceProxyFactory& factory,
                    std::unique_ptr<InterfaceProxyBase>* made) {
    const ProxyContext context{static_cast<IUnknown*>(this), target_.Lock()};
    const std::lock_guard guard(*context.lock);
    void* raw = nullptr;
    HRESULT hr;
    try {
      hr = target_.Identity()->QueryInterface(iid, &raw);
    } catch (...) {
      return RPC_E_SERVERFAULT;  // what it wrote is no reference of ours
    }
    if (FAILED(hr)) return hr;
    if (!raw) return E_NOINTERFACE;
    try {
      *made = factory(context, raw);
      if (!*made) hr = E_FAIL;
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    } catch (...) {
      hr = E_FAIL;
    }
    try {
      static_cast<IUnknown*>(raw)->Release();  // the proxy took its own reference
    } catch (...) {
    }
    return hr;
  }

  std::atomic<ULONG> refs_{0};
  ObjectReference target_;
  std::mutex proxiesMutex_;
  std::map<IID, std::unique_ptr<InterfaceProxyBase>> proxies_;  // guarded by proxiesMutex_
};

class MarshalStream final : public ComObject<IStream, IStreamContents> {
 public:
  explicit MarshalStream(ObjectReference target) : target_(std::move(target)) {}

  ObjectReference Take() override {
    const std::lock_guard guard(mutex_);
    return std::exchange(target_, ObjectReference());
  }

 private:
  std::mutex mutex_;
  ObjectReference target_;  // guarded by mutex_
};

// The object behind `object` with its gate. A proxy stands for the object it forwards to, so a
// proxy of a proxy shares the first one's lock.
HRESULT Resolve(IUnknown* object, ObjectReference* target) {
  void* raw = nullptr;
  HRESULT hr;
  try {
    hr = object->QueryInterface(IidOf<IProxyObject>(), &raw);
  } catch (...) {
    return RPC_E_SERVERFAULT;
  }
  if (SUCCEEDED(hr) && raw) {
    ComPtr<IProxyObject> proxy;
    proxy.Attach(static_cast<IProxyObject*>(raw));
    *target = proxy->Target();
    return S_OK;
  }

  raw = nullptr;
  try {
    hr = object->QueryInterface(IidOf<IUnknown>(), &raw);
  } catch (...) {
    return RPC_E_SERVERFAULT;
  }
  if (FAILED(hr)) return hr;
  if (!raw) return E_NOINTERFACE;
  IUnknown* const identity = static_cast<IUnknown*>(raw);
  *target = ObjectReference(GateFor(identity), identity);
  return S_OK;
}

// Whether the object offers `iid`, asked under its lock.
HRESULT Offers(const ObjectReference& target, REFIID iid) {
  const auto lock = target.Lock();
  const std::lock_guard guard(*lock);
  void* raw = nullptr;
  HRESULT hr;
  try {
    hr = target.Identity()->QueryInterface(iid, &raw);
  } catch (...) {
    return RPC_E_SERVERFAULT;
  }
  if (FAILED(hr)) return hr;
  if (!raw) return E_NOINTERFACE;
  try {
    static_cast<IUnknown*>(raw)->Release();
  } catch (...) {
  }
  return S_OK;
}

}  // namespace
}  // namespace platform

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (!object) return E_INVALIDARG;
  try {
    // The instrument proxies are registered with the built-in components.
    static_cast<void>(platform::ComponentRegistry::Instance());
    if (iid != IidOf<IUnknown>() && !platform::FindInterfaceProxy(iid)) return E_NOINTERFACE;

    platform::ObjectReference target;
    HRESULT hr = platform::Resolve(object, &target);
    if (FAILED(hr)) return hr;
    hr = platform::Offers(target, iid);
    if (FAILED(hr)) return hr;

    void* made = nullptr;
    hr = platform::CreateComObject<platform::MarshalStream>(IidOf<IStream>(), &made,
                                                            std::move(target));
    *stream = static_cast<IStream*>(made);
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** object) {
  if (object) *object = nullptr;
  if (!stream) return E_INVALIDARG;
  ComPtr<IStream> owned;
  owned.Attach(stream);
  if (!object) return E_POINTER;
  try {
    ComPtr<platform::IStreamContents> contents;
    if (FAILED(owned.As(&contents))) return E_INVALIDARG;
    platform::ObjectReference target = contents->Take();
    if (!target) return E_INVALIDARG;
    const auto proxy =
        ComPtr<platform::ProxyObject>(new (std::nothrow) platform::ProxyObject(std::move(target)));
    if (!proxy) return E_OUTOFMEMORY;
    return proxy->QueryInterface(iid, object);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
