#include "logging/LogThresholds.h"

#include <array>
#include <cstring>

#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

namespace inlet_logging {
namespace {

constexpr REGSAM kThresholdAccess = KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
constexpr DWORD kValueBufferSize = 200;

// Opens the key, creating it when it is missing; null when neither works.
HKEY OpenOrCreate(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, kThresholdAccess, &key) == ERROR_SUCCESS)
    return key;
  key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), REG_OPTION_NON_VOLATILE, kThresholdAccess,
                     &key, nullptr) == ERROR_SUCCESS)
    return key;
  return nullptr;
}

// The value as text; the registry type is not examined.
bool QueryText(HKEY key, const std::string& name, std::string* text) {
  if (!key) return false;
  std::array<BYTE, kValueBufferSize> buffer{};
  DWORD size = kValueBufferSize;
  if (RegQueryValueEx(key, name.c_str(), nullptr, buffer.data(), &size) != ERROR_SUCCESS)
    return false;
  const auto* chars = reinterpret_cast<const char*>(buffer.data());
  *text = std::string(chars, strnlen(chars, size));
  return true;
}

// A failing write changes nothing for the caller.
void WriteText(HKEY key, const std::string& name, const std::string& text) {
  if (!key) return;
  (void)RegSetValueEx(key, name.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1));
}

class KeyHold {
 public:
  explicit KeyHold(const std::string& path) : key_(OpenOrCreate(path)) {}
  ~KeyHold() {
    if (key_) RegCloseKey(key_);
  }
  KeyHold(const KeyHold&) = delete;
  KeyHold& operator=(const KeyHold&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

}  // namespace

std::string ReadThresholdText(const std::string& loggerName, const std::string& valueName,
                              const std::string& fallback) {
  std::string value;
  {
    KeyHold own(kLoggingRootKey + loggerName + "\\");
    if (!QueryText(own.get(), valueName, &value)) {
      value = "Default";
      WriteText(own.get(), valueName, value);
    }
  }
  if (platform::EqualsNoCase(value, "Default")) {
    KeyHold root(kLoggingRootKey);
    if (!QueryText(root.get(), "Default" + valueName, &value)) {
      value = fallback;
      // The fallback goes under the plain value name, so the root defaults stay unset.
      WriteText(root.get(), valueName, value);
    }
  }
  return value;
}

int LevelFromText(const std::string& text) {
  struct Name {
    const char* text;
    int level;
  };
  static constexpr Name kNames[] = {{"Release", 3}, {"Debug", 2}, {"Trace", 1}, {"None", 4}};
  for (const Name& name : kNames)
    if (platform::EqualsNoCase(text, name.text)) return name.level;
  return 3;
}

int TypeFromText(const std::string& text) {
  struct Name {
    const char* text;
    int type;
  };
  static constexpr Name kNames[] = {
      {"FatalError", 4}, {"Error", 3}, {"Warning", 2}, {"Information", 1}, {"None", 5}};
  for (const Name& name : kNames)
    if (platform::EqualsNoCase(text, name.text)) return name.type;
  return 3;
}

int ReadLevelThreshold(const std::string& loggerName) {
  return LevelFromText(ReadThresholdText(loggerName, "LogLevel", "Release"));
}

int ReadTypeThreshold(const std::string& loggerName) {
  return TypeFromText(ReadThresholdText(loggerName, "LogType", "Error"));
}

}  // namespace inlet_logging
