/*
 * Handle-based registry calls work here on a tree of named keys that belongs to a hive. A call
 * turns its handle into a hive and a node through LockedKey, which holds the hive's mutex until
 * the call returns; the node is then read or changed, and a change ends in SaveAfterChange, whose
 * result goes back to the caller. The shared state is the table of open handles and the current
 * hive, each with its own mutex. The table's mutex may be taken while a hive's mutex is held, so
 * never lock a hive while holding the table's. The string and number helpers at the end open, use
 * and close a handle of their own.
 */
#include "platform/registry/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/registry/RegistryHiveImpl.h"
#include "platform/registry/RegistryTree.h"

namespace platform::registry {

// What a handle names: a key of one hive, with the rights it was opened with. The hive is held so
// that the handle keeps working after another hive is installed.
struct OpenKey {
  std::shared_ptr<RegistryHive> hive;
  // Shared with the tree, so a handle to a key that has been removed still points to a live node
  // whose deleted flag can be read.
  std::shared_ptr<Node> node;
  // Stored as the opener asked for it; the calls test it later through LockedKey::Allows.
  REGSAM sam = 0;
};

}  // namespace platform::registry

// A handle the key calls gave out; the predefined roots carry no key and resolve at each call.
struct RegistryKeyHandle {
  // Shared, so a call that has already looked the key up can finish while another thread closes
  // the handle.
  std::shared_ptr<const platform::registry::OpenKey> key;
};

namespace {

using platform::RegistryHive;
using platform::registry::Node;
using platform::registry::OpenKey;
using platform::registry::Value;

// Indexed like platform::registry::Root.
RegistryKeyHandle predefinedRoots[platform::registry::kRootCount];

}  // namespace

// The index is the link to the hive: LockedKey::Open uses the position in predefinedRoots to pick
// the entry of tree.roots, so these three lines must keep the order of Root.
const HKEY HKEY_LOCAL_MACHINE = &predefinedRoots[0];
const HKEY HKEY_CLASSES_ROOT = &predefinedRoots[1];
const HKEY HKEY_CURRENT_USER = &predefinedRoots[2];

namespace {

// Every open handle, so a stale or foreign one is refused instead of followed.
class HandleTable {
 public:
  // The address of the heap object is the handle value. The map owns the object through a pointer,
  // so a rehash does not move it.
  HKEY Add(OpenKey key) {
    auto handle = std::make_unique<RegistryKeyHandle>();
    handle->key = std::make_shared<const OpenKey>(std::move(key));
    HKEY id = handle.get();
    const std::lock_guard<std::mutex> lock(mutex_);
    handles_.emplace(id, std::move(handle));
    return id;
  }

  // The id is only compared as a map key and never dereferenced, so an arbitrary pointer gives
  // null rather than a crash.
  std::shared_ptr<const OpenKey> Find(HKEY id) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = handles_.find(id);
    return it == handles_.end() ? nullptr : it->second->key;
  }

  bool Remove(HKEY id) {
    // Declared before the lock so that it is destroyed after the unlock: closing a handle may drop
    // the last reference to a hive, and that should not run under the table's mutex.
    std::unique_ptr<RegistryKeyHandle> closed;
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = handles_.find(id);
    if (it == handles_.end()) return false;
    closed = std::move(it->second);
    handles_.erase(it);
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<HKEY, std::unique_ptr<RegistryKeyHandle>> handles_;  // guarded by mutex_
};

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// The key a handle names, locked for the length of one call.
class LockedKey {
 public:
  // A predefined root means the hive installed at this moment, with full rights; another handle
  // keeps the hive it was opened on. When the key turns out to be deleted, the error is returned
  // with the mutex still held until this object goes.
  LONG Open(HKEY handle) {
    if (!handle) return ERROR_INVALID_HANDLE;
    for (std::size_t i = 0; i < platform::registry::kRootCount; ++i) {
      if (handle == &predefinedRoots[i]) {
        key_.hive = platform::CurrentRegistry();
        key_.node = key_.hive->impl().tree.roots[i];
        key_.sam = KEY_ALL_ACCESS;
        return Lock();
      }
    }
    const std::shared_ptr<const OpenKey> key = Handles().Find(handle);
    if (!key) return ERROR_INVALID_HANDLE;
    key_ = *key;
    return Lock();
  }

  // A right made of several bits is granted only if all of them were asked for at open.
  bool Allows(REGSAM right) const { return (key_.sam & right) == right; }
  RegistryHive::Impl& hive() { return key_.hive->impl(); }
  const std::shared_ptr<RegistryHive>& hiveHandle() const { return key_.hive; }
  Node& node() { return *key_.node; }

  // The key `path` below this one; null when a key on the way is missing.
  Node* Find(const char* path) {
    // A path that splits into no names gives this key itself. The pointer is good only while this
    // object holds the lock; take shared_from_this to keep the node longer.
    Node* node = key_.node.get();
    for (std::string_view name : platform::registry::SplitKeyPath(path ? path : "")) {
      node = node->FindSubkey(name);
      if (!node) return nullptr;
    }
    return node;
  }

 private:
  LONG Lock() {
    // The lock comes before the test of deleted, because another thread may be removing the key.
    lock_ = std::unique_lock<std::mutex>(key_.hive->impl().mutex);
    return key_.node->deleted ? ERROR_KEY_DELETED : ERROR_SUCCESS;
  }

  // Must stay declared before lock_: members are destroyed in reverse order, so the mutex is
  // released before the hive that contains it can go.
  OpenKey key_;
  std::unique_lock<std::mutex> lock_;
};

// A null name and an empty one both mean the key's default value.
std::string ValueName(const char* name) {
  return name ? name : "";
}

// The bytes a query returns for the value.
std::string ValueBytes(const Value& value) {
  // Numbers go out lowest byte first whatever the machine's own order: 258 (0x102) becomes 02 01
  // 00 00.
  if (value.type == REG_DWORD) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value.number >> (8 * i)) & 0xFF);
    return bytes;
  }
  // The closing NUL counts in the size, so "abc" takes 4 bytes and an empty text 1.
  std::string bytes = value.text;
  bytes.push_back('\0');
  return bytes;
}

// Process-wide hive; null until installed or first used.
struct CurrentHive {
  std::mutex mutex;
  std::shared_ptr<RegistryHive> hive;  // guarded by mutex
};

CurrentHive& Current() {
  static CurrentHive current;
  return current;
}

// The former hive is handed back, so if its last reference is dropped, that happens in the caller
// after this mutex is released.
std::shared_ptr<RegistryHive> ExchangeRegistry(std::shared_ptr<RegistryHive> hive) {
  CurrentHive& current = Current();
  const std::lock_guard<std::mutex> lock(current.mutex);
  std::swap(current.hive, hive);
  return hive;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Closes the handle on every path out.
class KeyHold {
 public:
  KeyHold() = default;
  ~KeyHold() {
    if (key_) RegCloseKey(key_);
  }
  KeyHold(const KeyHold&) = delete;
  KeyHold& operator=(const KeyHold&) = delete;
  // Fill it once per object: a second open through it would overwrite the first handle without
  // closing it.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD /*options*/, REGSAM sam, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  LockedKey locked;
  if (const LONG rc = locked.Open(key); rc != ERROR_SUCCESS) return rc;
  Node* node = locked.Find(subKey);
  if (!node) return ERROR_FILE_NOT_FOUND;
  *result = Handles().Add({locked.hiveHandle(), node->shared_from_this(), sam});
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD /*options*/, REGSAM sam, HKEY* result,
                    DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  const std::vector<std::string_view> names =
      platform::registry::SplitKeyPath(subKey ? subKey : "");
  // All names are checked before the tree is touched, so a bad name late in the path leaves no
  // half-built chain of keys.
  for (std::string_view name : names) {
    if (!platform::registry::IsValidKeyName(name)) return ERROR_INVALID_PARAMETER;
  }
  LockedKey locked;
  if (const LONG rc = locked.Open(key); rc != ERROR_SUCCESS) return rc;
  if (!names.empty() && !locked.Allows(KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;

  // Asked before the loop below adds anything. It decides the read-only refusal, the save and the
  // disposition, so an existing key can still be opened this way on a read-only hive.
  const bool exists = locked.Find(subKey) != nullptr;
  if (!exists && locked.hive().readOnly) return ERROR_ACCESS_DENIED;
  Node* node = &locked.node();
  // Walks down and adds what is missing: for "A\B\C" with only A present, B and C are added,
  // followed by a single save.
  for (std::string_view name : names) {
    bool created = false;
    node = node->Subkey(name, &created);
  }
  if (!exists) {
    if (const LONG rc = locked.hive().SaveAfterChange(); rc != ERROR_SUCCESS) return rc;
  }
  if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = Handles().Add({locked.hiveHandle(), node->shared_from_this(), sam});
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  // Closing a predefined root succeeds and does nothing, since the roots are not in the handle
  // table.
  for (const RegistryKeyHandle& root : predefinedRoots) {
    if (key == &root) return ERROR_SUCCESS;
  }
  return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* dataSize) {
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  LockedKey locked;
  if (const LONG rc = locked.Open(key); rc != ERROR_SUCCESS) return rc;
  if (!locked.Allows(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  const Value* value = locked.node().FindValue(ValueName(valueName));
  if (!value) return ERROR_FILE_NOT_FOUND;
  // Set before the size is examined, so the caller learns the type even when the answer is
  // ERROR_MORE_DATA.
  if (type) *type = value->type;
  if (!dataSize) return ERROR_SUCCESS;
  const std::string bytes = ValueBytes(*value);
  const auto needed = static_cast<DWORD>(bytes.size());
  if (!data) {
    *dataSize = needed;
    return ERROR_SUCCESS;
  }
  // With "abc" stored and room for 3 bytes, the caller gets ERROR_MORE_DATA and a size of 4, and
  // the buffer is left untouched.
  if (*dataSize < needed) {
    *dataSize = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, bytes.data(), bytes.size());
  *dataSize = needed;
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD dataSize) {
  Value value;
  value.name = ValueName(valueName);
  value.type = type;
  if (type == REG_SZ) {
    if (!data && dataSize > 0) return ERROR_INVALID_PARAMETER;
    if (data) {
      const auto* chars = reinterpret_cast<const char*>(data);
      // The text ends at the first NUL or at dataSize, whichever comes first, so the data need not
      // be terminated.
      value.text.assign(chars, strnlen(chars, dataSize));
    }
  } else if (type == REG_DWORD) {
    if (!data || dataSize < 4) return ERROR_INVALID_PARAMETER;
    value.number = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) |
                   (static_cast<DWORD>(data[2]) << 16) | (static_cast<DWORD>(data[3]) << 24);
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  LockedKey locked;
  if (const LONG rc = locked.Open(key); rc != ERROR_SUCCESS) return rc;
  if (!locked.Allows(KEY_SET_VALUE) || locked.hive().readOnly) return ERROR_ACCESS_DENIED;
  // The tree changes before the save, so a failed save is reported after the value was set.
  locked.node().SetValue(std::move(value));
  return locked.hive().SaveAfterChange();
}

LONG RegDeleteValue(HKEY key, const char* valueName) {
  LockedKey locked;
  if (const LONG rc = locked.Open(key); rc != ERROR_SUCCESS) return rc;
  if (!locked.Allows(KEY_SET_VALUE) || locked.hive().readOnly) return ERROR_ACCESS_DENIED;
  if (!locked.node().RemoveValue(ValueName(valueName))) return ERROR_FILE_NOT_FOUND;
  return locked.hive().SaveAfterChange();
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  LockedKey locked;
  if (const LONG rc = locked.Open(key); rc != ERROR_SUCCESS) return rc;
  Node* node = locked.Find(subKey);
  if (!node) return ERROR_FILE_NOT_FOUND;
  // Roots stay; a key with subkeys goes only after them.
  if (!node->parent || !node->subkeys.empty() || locked.hive().readOnly) {
    return ERROR_ACCESS_DENIED;
  }
  // The parent may hold the last reference, so node must not be used after this.
  node->parent->RemoveSubkey(node);
  return locked.hive().SaveAfterChange();
}

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize) {
  if (!name || !nameSize) return ERROR_INVALID_PARAMETER;
  LockedKey locked;
  if (const LONG rc = locked.Open(key); rc != ERROR_SUCCESS) return rc;
  if (!locked.Allows(KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  const auto& subkeys = locked.node().subkeys;
  if (index >= subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::string& subkeyName = subkeys[index]->name;
  const auto length = static_cast<DWORD>(subkeyName.size());
  // The name needs room for its NUL: a 5-letter name is refused with a size of 5 and reports 6,
  // while success reports 5, without the NUL.
  if (*nameSize <= length) {
    *nameSize = length + 1;
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, subkeyName.c_str(), subkeyName.size() + 1);
  *nameSize = length;
  return ERROR_SUCCESS;
}

namespace platform {

std::string DefaultRegistryPath() {
  // Taken as it stands, relative paths included; an empty variable counts as unset.
  if (std::string path = Environment("INLET_REGISTRY"); !path.empty()) return path;
  // Relative XDG folders are ignored, as the base-directory convention asks.
  if (const std::string config = Environment("XDG_CONFIG_HOME"); config.starts_with('/')) {
    return config + "/inlet/registry.reg";
  }
  if (const std::string home = Environment("HOME"); !home.empty()) {
    return home + "/.config/inlet/registry.reg";
  }
  return {};
}

std::shared_ptr<RegistryHive> OpenDefaultRegistry() {
  try {
    return RegistryHive::OpenFile(DefaultRegistryPath());
  } catch (const std::exception& e) {
    // The user's file stays as it is; the process runs on an empty hive of its own.
    std::fprintf(stderr, "%s\n", e.what());
    return std::make_shared<RegistryHive>();
  }
}

std::shared_ptr<RegistryHive> CurrentRegistry() {
  CurrentHive& current = Current();
  const std::lock_guard<std::mutex> lock(current.mutex);
  // Opened under the mutex, so threads racing on the first use share one hive.
  if (!current.hive) current.hive = OpenDefaultRegistry();
  return current.hive;
}

void InstallRegistry(std::shared_ptr<RegistryHive> hive) {
  // Installing null makes the next CurrentRegistry call open the default hive again. Handles
  // already open stay on their old hive.
  ExchangeRegistry(std::move(hive));
}

ScopedRegistry::ScopedRegistry(std::shared_ptr<RegistryHive> hive)
    : hive_(hive ? std::move(hive) : std::make_shared<RegistryHive>()),
      previous_(ExchangeRegistry(hive_)) {}

ScopedRegistry::~ScopedRegistry() {
  // Puts back what was installed at construction, possibly null, so nested scopes must end in
  // reverse order.
  ExchangeRegistry(std::move(previous_));
}

bool RegistrySetString(HKEY root, const std::string& keyPath, const std::string& name,
                       const std::string& value) {
  KeyHold key;
  if (RegCreateKeyEx(root, keyPath.c_str(), REG_OPTION_NON_VOLATILE, KEY_WRITE, key.out(),
                     nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size includes the NUL that c_str supplies.
  return RegSetValueEx(key.get(), name.c_str(), REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool RegistrySetDword(HKEY root, const std::string& keyPath, const std::string& name, DWORD value) {
  KeyHold key;
  if (RegCreateKeyEx(root, keyPath.c_str(), REG_OPTION_NON_VOLATILE, KEY_WRITE, key.out(),
                     nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                         static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  return RegSetValueEx(key.get(), name.c_str(), REG_DWORD, bytes, sizeof bytes) == ERROR_SUCCESS;
}

bool RegistryGetString(HKEY root, const std::string& keyPath, const std::string& name,
                       std::string* value) {
  KeyHold key;
  if (RegOpenKeyEx(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  std::string bytes;
  LONG rc = RegQueryValueEx(key.get(), name.c_str(), &type, nullptr, &size);
  // Another thread may grow the value between the size query and the read.
  while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
    // On ERROR_MORE_DATA the size already holds the new need, so the next round has a large enough
    // buffer unless the value grew again.
    bytes.resize(size);
    rc = RegQueryValueEx(key.get(), name.c_str(), &type, reinterpret_cast<BYTE*>(bytes.data()),
                         &size);
    if (rc == ERROR_SUCCESS) break;
  }
  if (rc != ERROR_SUCCESS) return false;
  // Type and size come from the read that succeeded, not from the first query, as the value may
  // have changed in between. The bytes 02 01 00 00 give "258". For text, size bounds the scan
  // because a value that shrank leaves the buffer longer than its contents.
  if (type == REG_DWORD && size == 4) {
    const DWORD number = static_cast<DWORD>(static_cast<BYTE>(bytes[0])) |
                         (static_cast<DWORD>(static_cast<BYTE>(bytes[1])) << 8) |
                         (static_cast<DWORD>(static_cast<BYTE>(bytes[2])) << 16) |
                         (static_cast<DWORD>(static_cast<BYTE>(bytes[3])) << 24);
    *value = std::to_string(number);
  } else {
    *value = bytes.substr(0, strnlen(bytes.data(), size));
  }
  return true;
}

}  // namespace platform
