#include "platform/host/RegistryPaths.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace platform::host {
namespace {

constexpr char kVendorKey[] = "SOFTWARE\\Brisolant";

struct SplitPath {
  std::string key;
  std::string name;
};

// The key and value name of a path; false for a path that names no value (empty, or ending in a
// backslash, which would read the key's default value instead).
bool Split(const std::string& path, SplitPath* split) {
  if (path.empty() || path.back() == '\\') return false;
  const std::size_t separator = path.find_last_of('\\');
  if (separator == std::string::npos) {
    split->key.clear();
    split->name = path;
  } else {
    split->key = path.substr(0, separator);
    split->name = path.substr(separator + 1);
  }
  return true;
}

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ParseNumber(std::string_view text, DWORD* value) {
  text = TrimBlanks(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  if (number < INT32_MIN || number > UINT32_MAX) return false;
  *value = static_cast<DWORD>(number);
  return true;
}

bool ParseDouble(std::string_view text, double* value) {
  text = TrimBlanks(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(number))
    return false;
  *value = number;
  return true;
}

std::string VendorKey(const std::string& key) {
  return key.empty() ? std::string(kVendorKey) : kVendorKey + ("\\" + key);
}

// The text at `path` below HKEY_LOCAL_MACHINE\SOFTWARE\Brisolant.
bool ReadVendorText(const std::string& path, std::string* text) {
  SplitPath split;
  if (!Split(path, &split)) return false;
  return platform::RegistryGetString(HKEY_LOCAL_MACHINE, VendorKey(split.key), split.name, text);
}

}  // namespace

// The readers report a setting they cannot read (out of memory included) as missing. report a
// setting they cannot read (out of memory included) as missing.
bool ReadRegistryPath(const std::string& path, DWORD* value) {
  try {
    std::string text;
    if (value == nullptr || !ReadVendorText(path, &text)) return false;
    return ParseNumber(text, value);
  } catch (...) {
    return false;
  }
}

bool ReadRegistryFullPath(const std::string& path, std::string* value, HKEY root) {
  try {
    SplitPath split;
    if (value == nullptr || !Split(path, &split)) return false;
    std::string text;
    if (!platform::RegistryGetString(root, split.key, split.name, &text)) return false;
    *value = std::move(text);
    return true;
  } catch (...) {
    return false;
  }
}

bool ReadRegistryPathDouble(const std::string& path, double* value) {
  try {
    std::string text;
    if (value == nullptr || !ReadVendorText(path, &text)) return false;
    return ParseDouble(text, value);
  } catch (...) {
    return false;
  }
}

bool ReadRegistryPathString(const std::string& path, std::string* value) {
  try {
    std::string text;
    if (value == nullptr || !ReadVendorText(path, &text)) return false;
    *value = std::move(text);
    return true;
  } catch (...) {
    return false;
  }
}

bool WriteRegistryPath(const std::string& path, const std::string& value, HKEY root) {
  try {
    SplitPath split;
    // A NUL would cut the stored text short.
    if (!Split(path, &split) || value.find('\0') != std::string::npos) return false;
    return platform::RegistrySetString(root, VendorKey(split.key), split.name, value);
  } catch (...) {
    return false;
  }
}

}  // namespace platform::host
