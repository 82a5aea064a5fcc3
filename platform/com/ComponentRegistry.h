#pragma once
// Creation of components by class identifier. Factories registered in code come first; a class
// without one is loaded from the shared library the registry names for it
// (platform/com/ComponentLibrary.h), and answers REGDB_E_CLASSNOTREG when there is none.

#include <functional>
#include <memory>
#include <string>

#include "platform/com/Com.h"

// Creation contexts; the registry serves every context from the same factory.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

namespace platform {

// Creates a new instance and returns the interface `iid` of it through `out`.
using ComponentFactory = std::function<HRESULT(REFIID iid, void** out)>;

class ComponentRegistry;

// Keeps a factory registered; restores what was registered before for the class when destroyed.
class [[nodiscard]] ComponentRegistration {
 public:
  ComponentRegistration() noexcept;
  ComponentRegistration(ComponentRegistration&& other) noexcept;
  ComponentRegistration& operator=(ComponentRegistration&& other) noexcept;
  ~ComponentRegistration();

 private:
  friend class ComponentRegistry;
  struct State;
  explicit ComponentRegistration(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class ComponentRegistry {
 public:
  // The process-wide registry. It starts empty: whoever builds the host registers the library's
  // own components at start-up (inlet::RegisterBuiltInComponents, startup/BuiltInComponents.h).
  static ComponentRegistry& Instance();

  ComponentRegistration Register(REFCLSID clsid, ComponentFactory factory);
  // Registers for the life of the process.
  void RegisterPermanent(REFCLSID clsid, ComponentFactory factory);
  bool IsRegistered(REFCLSID clsid) const;
  HRESULT Create(REFCLSID clsid, REFIID iid, void** out) const;

  struct Impl;

 private:
  ComponentRegistry();
  ~ComponentRegistry();
  std::unique_ptr<Impl> impl_;
};

// Why the calling thread's last creation from a component library failed (the class not in the
// registry, a path refused, the loader's message, a missing entry point, the class object's
// refusal); empty after one that succeeded. Failures are not logged: this is where to look.
std::string LastComponentLoadError();

}  // namespace platform

// The host's spellings. An outer object (aggregation) is refused with CLASS_E_NOAGGREGATION.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
// Per-thread apartment entry and exit; they only count, as every component here is free-threaded.
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();
// Puts a created object into its running state; objects here are running once created.
HRESULT OleRun(IUnknown* object);
