#pragma once
// Shared by the registry tests: small key and folder helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"

namespace registry_test {

// Every entry's path below `folder`, relative to it, sorted.
inline std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    entries.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Closes the handle at the end of the scope.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }
  HKEY release() {
    HKEY key = key_;
    key_ = nullptr;
    return key;
  }

 private:
  HKEY key_ = nullptr;
};

inline LONG SetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
}

inline LONG SetNumber(HKEY key, const char* name, DWORD number) {
  const BYTE bytes[4] = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                         static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
  return RegSetValueEx(key, name, REG_DWORD, bytes, sizeof bytes);
}

// The value's text without its NUL, or the result code as "error N".
inline std::string QueryText(HKEY key, const char* name) {
  char buffer[512] = {};
  DWORD size = sizeof buffer;
  DWORD type = REG_NONE;
  const LONG rc = RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(buffer), &size);
  if (rc != ERROR_SUCCESS) return "error " + std::to_string(rc);
  if (type != REG_SZ) return "type " + std::to_string(type);
  return std::string(buffer, size > 0 ? size - 1 : 0);
}

}  // namespace registry_test
