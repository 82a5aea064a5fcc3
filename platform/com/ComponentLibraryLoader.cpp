// Shared-library components: the registry names the library, dlopen loads it, and its one
// exported function hands out the class object.

#include "platform/com/ComponentLibraryLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/com/ComponentLibrary.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/registry/Registry.h"

namespace platform {
namespace {

static_assert(std::is_same_v<decltype(&InletGetClassObject), GetClassObjectFunction>);
static_assert(std::is_same_v<decltype(&InletCanUnloadNow), CanUnloadNowFunction>);

thread_local std::string lastLoadError;

std::string HexCode(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

class OpenedKey {
 public:
  OpenedKey() = default;
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  ~OpenedKey() {
    if (key_) RegCloseKey(key_);
  }
  HKEY* Receive() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

enum class ServerEntry { kFound, kNoKey, kNoPath };

// The library path registered for `clsid`: the InprocServer32 key's default text value.
ServerEntry ReadServerPath(REFCLSID clsid, std::string* path) {
  const std::string keyPath = "CLSID\\" + FormatGuid(clsid) + "\\InprocServer32";
  OpenedKey key;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.Receive()) !=
      ERROR_SUCCESS)
    return ServerEntry::kNoKey;
  // The value may change between asking its size and reading it; a few tries settle it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueEx(key.Get(), "", &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
      return ServerEntry::kNoPath;
    std::vector<BYTE> data(size + 1, 0);
    const LONG status = RegQueryValueEx(key.Get(), "", &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS || type != REG_SZ) return ServerEntry::kNoPath;
    path->assign(reinterpret_cast<const char*>(data.data()));
    return path->empty() ? ServerEntry::kNoPath : ServerEntry::kFound;
  }
  return ServerEntry::kNoPath;
}

// Every library loaded so far. None is ever closed: an object, a class object or a thread that
// came from a library may outlive any count kept here, and unloading the code under it would
// crash the process. The registry is a fixed list of components, so this stays small.
class LoadedLibraries {
 public:
  // The class-object entry point of the library at `path`, loading the library on first use.
  HRESULT EntryPoint(const std::string& path, GetClassObjectFunction* entry, std::string* error) {
    {
      const std::lock_guard lock(mutex_);
      const auto found = entries_.find(path);
      if (found != entries_.end()) return Answer(path, found->second, entry, error);
    }
    // Loaded without the lock: a library's initialisers may create components themselves.
    // Two threads loading the same library at once only take two references to it.
    dlerror();
    void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      *error = "cannot load " + Quoted(path) + ": " + (reason ? reason : "unknown error");
      return CO_E_DLLNOTFOUND;
    }
    const auto function =
        reinterpret_cast<GetClassObjectFunction>(dlsym(handle, kGetClassObjectSymbol));
    const std::lock_guard lock(mutex_);
    const auto inserted = entries_.emplace(path, function).first;
    return Answer(path, inserted->second, entry, error);
  }

 private:
  static HRESULT Answer(const std::string& path, GetClassObjectFunction function,
                        GetClassObjectFunction* entry, std::string* error) {
    *entry = function;
    if (function) return S_OK;
    *error = Quoted(path) + " exports no " + kGetClassObjectSymbol;
    return CO_E_ERRORINDLL;
  }

  std::mutex mutex_;
  std::map<std::string, GetClassObjectFunction> entries_;  // guarded by mutex_; null: no entry
};

LoadedLibraries& Libraries() {
  static LoadedLibraries libraries;
  return libraries;
}

// Releases the class object without letting a faulty library's exception out.
class ClassObject {
 public:
  explicit ClassObject(IClassFactory* factory) : factory_(factory) {}
  ClassObject(const ClassObject&) = delete;
  ClassObject& operator=(const ClassObject&) = delete;
  ~ClassObject() {
    try {
      factory_->Release();
    } catch (...) {
    }
  }
  IClassFactory* operator->() const { return factory_; }

 private:
  IClassFactory* factory_;
};

HRESULT Create(REFCLSID clsid, REFIID iid, void** out, std::string* error) {
  const std::string name = FormatGuid(clsid);
  std::string path;
  switch (ReadServerPath(clsid, &path)) {
    case ServerEntry::kNoKey:
      *error = "class " + name + " is not registered (no InprocServer32 key)";
      return REGDB_E_CLASSNOTREG;
    case ServerEntry::kNoPath:
      *error = "the InprocServer32 key of class " + name + " names no library";
      return REGDB_E_CLASSNOTREG;
    case ServerEntry::kFound:
      break;
  }
  // A relative path would be looked up from the working directory or the loader's search path,
  // so whoever controls those would choose the code run here.
  if (path.front() != '/') {
    *error = "refused to load " + Quoted(path) + " for class " + name +
             ": a component library must be registered by absolute path";
    return REGDB_E_CLASSNOTREG;
  }

  GetClassObjectFunction getClassObject = nullptr;
  HRESULT hr = Libraries().EntryPoint(path, &getClassObject, error);
  if (FAILED(hr)) return hr;

  void* raw = nullptr;
  try {
    hr = getClassObject(&clsid, &IidOf<IClassFactory>(), &raw);
  } catch (...) {
    *error = kGetClassObjectSymbol + std::string(" of ") + Quoted(path) + " threw an exception";
    return E_FAIL;
  }
  if (FAILED(hr)) {
    *error = Quoted(path) + " refused the class object of " + name + " (" + HexCode(hr) + ")";
    return hr;
  }
  if (!raw) {
    *error = Quoted(path) + " reported success but handed out no class object for " + name;
    return E_UNEXPECTED;
  }
  const ClassObject factory(static_cast<IClassFactory*>(raw));

  try {
    hr = factory->CreateInstance(nullptr, iid, out);
  } catch (...) {
    *out = nullptr;  // not a reference the caller owns
    *error = "the class object of " + name + " in " + Quoted(path) + " threw an exception";
    return E_FAIL;
  }
  if (FAILED(hr)) {
    *out = nullptr;
    *error = "the class object of " + name + " refused to create an instance (" + HexCode(hr) + ")";
    return hr;
  }
  if (!*out) {
    *error = "the class object of " + name + " reported success but created nothing";
    return E_UNEXPECTED;
  }
  return hr;
}

}  // namespace

HRESULT CreateFromComponentLibrary(REFCLSID clsid, REFIID iid, void** out) {
  std::string error;
  HRESULT hr;
  try {
    hr = Create(clsid, iid, out, &error);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    hr = E_OUTOFMEMORY;
  }
  lastLoadError = SUCCEEDED(hr) ? std::string() : std::move(error);
  return hr;
}

std::string LastComponentLoadError() {
  return lastLoadError;
}

}  // namespace platform
