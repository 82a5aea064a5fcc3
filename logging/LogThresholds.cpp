#include "logging/LogThresholds.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

namespace inlet_logging {
namespace {

constexpr REGSAM kThresholdAccess = KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
constexpr std::size_t kFirstValueBufferSize = 200;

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

enum class Read { kFound, kMissing, kUnreadable };

// The value as text, read whole whatever its length; the registry type is not examined. Only a
// value that is not there counts as missing: one that cannot be read is left as it is.
Read QueryText(HKEY key, const std::string& name, std::string* text) {
  if (!key) return Read::kUnreadable;
  std::vector<BYTE> buffer(kFirstValueBufferSize);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    const LONG result = RegQueryValueEx(key, name.c_str(), nullptr, buffer.data(), &size);
    if (result == ERROR_FILE_NOT_FOUND) return Read::kMissing;
    if (result == ERROR_MORE_DATA && size > buffer.size()) {
      buffer.resize(size);  // the value may grow again between the calls: try once more
      continue;
    }
    if (result != ERROR_SUCCESS) return Read::kUnreadable;
    const auto* chars = reinterpret_cast<const char*>(buffer.data());
    *text = std::string(chars, strnlen(chars, std::min<std::size_t>(size, buffer.size())));
    return Read::kFound;
  }
  return Read::kUnreadable;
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
    switch (QueryText(own.get(), valueName, &value)) {
      case Read::kFound:
        break;
      case Read::kMissing:
        value = "Default";
        WriteText(own.get(), valueName, value);
        break;
      case Read::kUnreadable:
        value = "Default";  // follow the defaults, but what is there stays
        break;
    }
  }
  if (platform::EqualsNoCase(value, "Default")) {
    KeyHold root(kLoggingRootKey);
    switch (QueryText(root.get(), "Default" + valueName, &value)) {
      case Read::kFound:
        break;
      case Read::kMissing:
        value = fallback;
        // The fallback goes under the plain value name, so the root defaults stay unset.
        WriteText(root.get(), valueName, value);
        break;
      case Read::kUnreadable:
        value = fallback;
        break;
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
