// The process-wide map from class identifiers to factories, and the host's creation calls on it.

#include "platform/com/ComponentRegistry.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/ComponentLibraryLoader.h"

namespace platform {
namespace {

using SharedFactory = std::shared_ptr<const ComponentFactory>;

// Every registration of a class, oldest first; the last one is the one that creates. Each
// registration removes only its own entry, so scoped registrations may end in any order.
struct Entry {
  std::uint64_t id;
  SharedFactory factory;
};

struct Table {
  mutable std::mutex mutex;
  std::map<CLSID, std::vector<Entry>> classes;  // guarded by mutex
  std::uint64_t nextId = 1;                     // guarded by mutex

  std::uint64_t Add(REFCLSID clsid, ComponentFactory factory) {
    auto shared = std::make_shared<const ComponentFactory>(std::move(factory));
    std::lock_guard lock(mutex);
    const std::uint64_t id = nextId++;
    classes[clsid].push_back({id, std::move(shared)});
    return id;
  }

  void Remove(REFCLSID clsid, std::uint64_t id) {
    SharedFactory
        removed;  // destroyed after the lock is dropped: a factory's captures may be heavy
    std::lock_guard lock(mutex);
    const auto found = classes.find(clsid);
    if (found == classes.end()) return;
    auto& stack = found->second;
    const auto entry =
        std::find_if(stack.begin(), stack.end(), [id](const Entry& e) { return e.id == id; });
    if (entry == stack.end()) return;
    removed = std::move(entry->factory);
    stack.erase(entry);
    if (stack.empty()) classes.erase(found);
  }

  SharedFactory Current(REFCLSID clsid) const {
    std::lock_guard lock(mutex);
    const auto found = classes.find(clsid);
    return found == classes.end() ? nullptr : found->second.back().factory;
  }
};

}  // namespace

struct ComponentRegistry::Impl {
  // Shared with the registrations, so one that outlives the registry (a static destroyed after
  // it at exit) finds the table gone instead of touching freed memory.
  std::shared_ptr<Table> table = std::make_shared<Table>();

  // Classes registered in code are created here; everything else is left to the components
  // installed on the workstation (HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32), which shared
  // libraries provide.
  HRESULT CreateInprocServer(REFCLSID clsid, REFIID iid, void** out) const {
    return CreateFromComponentLibrary(clsid, iid, out);
  }
};

struct ComponentRegistration::State {
  std::weak_ptr<Table> table;
  CLSID clsid;
  std::uint64_t id = 0;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (const auto live = table.lock()) live->Remove(clsid, id);
  }
};

ComponentRegistration::ComponentRegistration() noexcept = default;
ComponentRegistration::ComponentRegistration(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
ComponentRegistration::ComponentRegistration(ComponentRegistration&& other) noexcept = default;
ComponentRegistration& ComponentRegistration::operator=(ComponentRegistration&& other) noexcept =
    default;
ComponentRegistration::~ComponentRegistration() = default;

ComponentRegistry::ComponentRegistry() : impl_(std::make_unique<Impl>()) {}
ComponentRegistry::~ComponentRegistry() = default;

ComponentRegistry& ComponentRegistry::Instance() {
  static ComponentRegistry instance;
  return instance;
}

ComponentRegistration ComponentRegistry::Register(REFCLSID clsid, ComponentFactory factory) {
  // Built in place: a State unregisters when it is destroyed, so it must never be a temporary.
  auto state = std::make_unique<ComponentRegistration::State>();
  state->table = impl_->table;
  state->clsid = clsid;
  state->id = impl_->table->Add(clsid, std::move(factory));
  return ComponentRegistration(std::move(state));
}

void ComponentRegistry::RegisterPermanent(REFCLSID clsid, ComponentFactory factory) {
  impl_->table->Add(clsid, std::move(factory));
}

bool ComponentRegistry::IsRegistered(REFCLSID clsid) const {
  return impl_->table->Current(clsid) != nullptr;
}

HRESULT ComponentRegistry::Create(REFCLSID clsid, REFIID iid, void** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Called without the lock held: a factory may create other components or register classes.
  const SharedFactory factory = impl_->table->Current(clsid);
  if (!factory) return impl_->CreateInprocServer(clsid, iid, out);
  try {
    const HRESULT hr = (*factory)(iid, out);
    if (FAILED(hr)) *out = nullptr;
    return hr;
  } catch (...) {
    // A factory that failed half-way may have left anything in *out; it is not a reference the
    // caller owns.
    *out = nullptr;
    return E_FAIL;
  }
}

}  // namespace platform

namespace {

// Apartments only count: every component here is free-threaded.
struct Apartment {
  unsigned entries = 0;
  DWORD model = 0;
};
thread_local Apartment currentApartment;

}  // namespace

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD /*context*/, REFIID iid,
                         void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return platform::ComponentRegistry::Instance().Create(clsid, iid, out);
}

HRESULT CoInitializeEx(void* reserved, DWORD model) {
  if (reserved) return E_INVALIDARG;
  // Only the apartment bit sets the threading model; the other flags are hints.
  const DWORD threading = model & COINIT_APARTMENTTHREADED;
  Apartment& apartment = currentApartment;
  if (apartment.entries == 0) {
    apartment.entries = 1;
    apartment.model = threading;
    return S_OK;
  }
  if (apartment.model != threading) return RPC_E_CHANGED_MODE;
  ++apartment.entries;
  return S_FALSE;
}

void CoUninitialize() {
  Apartment& apartment = currentApartment;
  if (apartment.entries > 0) --apartment.entries;
}

HRESULT OleRun(IUnknown* object) {
  return object ? S_OK : E_INVALIDARG;
}
