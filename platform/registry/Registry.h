#pragma once
// The workstation registry: a hive of keys and values with the host's call shapes and result
// codes. Key and value names compare without regard to case (ASCII) and keep the case they were
// created with. Values are text (REG_SZ, UTF-8, stored with a terminating NUL) or 32-bit numbers
// (REG_DWORD).
//
// The process-wide hive is loaded on first use from the file named by INLET_REGISTRY (default:
// $XDG_CONFIG_HOME/inlet/registry.reg, else $HOME/.config/inlet/registry.reg); a file-backed hive
// saves itself atomically after every change. Tests install an in-memory hive (ScopedRegistry).

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

using HKEY = struct RegistryKeyHandle*;
using REGSAM = DWORD;

// The predefined root keys; valid in every hive and never closed.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

// Result codes.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_WRITE_FAULT = 29;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
// The handle's key was deleted after the handle was opened.
constexpr LONG ERROR_KEY_DELETED = 1018;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_DWORD = 4;

// Access rights; a handle allows only what it was opened with.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// subKey is a backslash-separated path below `key`; an empty or null subKey names `key` itself.
LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM sam, HKEY* result);
// Opens the key, creating it and any missing parents. disposition may be null.
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM sam, HKEY* result,
                    DWORD* disposition);
LONG RegCloseKey(HKEY key);
// A null or empty valueName names the key's default value. With data null, reports the size
// only. A buffer too small gives ERROR_MORE_DATA with *dataSize set to the size needed. Text
// values are returned with their terminating NUL, counted in *dataSize.
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* type, BYTE* data, DWORD* dataSize);
// REG_SZ data is read up to its first NUL or dataSize bytes; REG_DWORD needs dataSize >= 4.
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValue(HKEY key, const char* valueName);
// Deletes a key that has no subkeys.
LONG RegDeleteKey(HKEY key, const char* subKey);
// Subkeys in the order they were created. *nameSize is the buffer size in characters including
// the NUL on entry and the name's length without it on success; too small gives ERROR_MORE_DATA
// with *nameSize set to the size needed, NUL included.
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize);

namespace platform {

// A malformed registry file; what() names the file and the line.
class RegistryFileError : public std::runtime_error {
 public:
  RegistryFileError(const std::string& source, int line, const std::string& problem);
  int Line() const { return line_; }

 private:
  int line_;
};

// Loading given up because the caller asked to stop (Import's `stopRequested`).
class RegistryLoadStopped : public std::runtime_error {
 public:
  explicit RegistryLoadStopped(const std::string& source);
};

class RegistryHive {
 public:
  RegistryHive();
  ~RegistryHive();
  RegistryHive(const RegistryHive&) = delete;
  RegistryHive& operator=(const RegistryHive&) = delete;

  // Reads a file in the registry-export format ("Windows Registry Editor Version 5.00") and
  // backs the hive with it. A missing file gives an empty hive that is created on the first
  // change; an empty path gives a memory-only hive. Throws RegistryFileError for a malformed or
  // unreadable file.
  static std::shared_ptr<RegistryHive> OpenFile(const std::string& path);

  // Merges export-format text into the hive; `source` names it in errors. Throws
  // RegistryFileError, leaving the hive unchanged. The backing file is not written (Save()).
  // `stopRequested`, when given, is asked every few thousand lines; once it answers true the
  // import throws RegistryLoadStopped, leaving the hive unchanged.
  void Import(std::string_view text, const std::string& source = "<text>",
              const std::function<bool()>& stopRequested = {});
  // The whole hive in export format.
  std::string Export() const;

  // After every change the hive is written to this file (temporary file, then rename). An empty
  // path makes the hive memory-only.
  void SetBackingFile(const std::string& path);
  const std::string& BackingFile() const;
  // Writes the backing file now; false (with the reason) when it cannot.
  bool Save(std::string* error = nullptr) const;

  // A read-only hive refuses every change with ERROR_ACCESS_DENIED.
  void SetReadOnly(bool readOnly);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The process-wide hive.
std::shared_ptr<RegistryHive> CurrentRegistry();
// A null hive makes the next CurrentRegistry() load the default one again.
void InstallRegistry(std::shared_ptr<RegistryHive> hive);

// The file the process-wide hive is loaded from: INLET_REGISTRY, else
// $XDG_CONFIG_HOME/inlet/registry.reg, else $HOME/.config/inlet/registry.reg; empty when none of
// them is set.
std::string DefaultRegistryPath();
// The hive CurrentRegistry() starts with: OpenFile(DefaultRegistryPath()), or, when that file is
// malformed or unreadable, an empty memory-only hive after the error is printed to stderr.
std::shared_ptr<RegistryHive> OpenDefaultRegistry();

// Installs a hive (a fresh in-memory one by default) for a scope and restores the previous one.
class ScopedRegistry {
 public:
  explicit ScopedRegistry(std::shared_ptr<RegistryHive> hive = std::make_shared<RegistryHive>());
  ~ScopedRegistry();
  ScopedRegistry(const ScopedRegistry&) = delete;
  ScopedRegistry& operator=(const ScopedRegistry&) = delete;
  RegistryHive& hive() { return *hive_; }

 private:
  std::shared_ptr<RegistryHive> hive_;
  std::shared_ptr<RegistryHive> previous_;
};

// Convenience over the calls above for host tools and tests (HKEY_LOCAL_MACHINE paths).
bool RegistrySetString(HKEY root, const std::string& keyPath, const std::string& name,
                       const std::string& value);
bool RegistrySetDword(HKEY root, const std::string& keyPath, const std::string& name, DWORD value);
// The value's text (a number is given in decimal); false when the key or value is missing.
bool RegistryGetString(HKEY root, const std::string& keyPath, const std::string& name,
                       std::string* value);

}  // namespace platform
