#include "platform/host/ProfileFile.h"

#include <fstream>
#include <optional>
#include <string_view>

#include "platform/host/HostPaths.h"
#include "platform/host/InletUtilities.h"
#include "platform/registry/Registry.h"

namespace platform::host {
namespace {

constexpr char kDefaultWorkingFolder[] = "C:\\Quillant";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char ca = a[i];
    char cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return true;
}

// A value in matching quotes stands for the text between them.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The value of the first `key` in the first `section` of the file; nothing when the file cannot
// be read or has no such entry.
std::optional<std::string> ProfileValue(const std::string& path, std::string_view section,
                                        std::string_view key) {
  if (path.empty()) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  bool inSection = false;
  bool sectionSeen = false;
  bool firstLine = true;
  std::string line;
  while (std::getline(file, line)) {
    std::string_view text = line;
    if (firstLine && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    firstLine = false;
    text = Trim(text);
    if (text.empty() || text.front() == ';') continue;
    if (text.front() == '[') {
      // Only the first section of the name counts, as for a key.
      if (inSection) return std::nullopt;
      const std::size_t close = text.find(']');
      const std::string_view name = Trim(
          text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      inSection = !sectionSeen && EqualNoCase(name, section);
      sectionSeen = sectionSeen || inSection;
      continue;
    }
    if (!inSection) continue;
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualNoCase(Trim(text.substr(0, equals)), key))
      return std::string(Unquote(Trim(text.substr(equals + 1))));
  }
  return std::nullopt;
}

// Blanks, an optional sign, then decimal digits; digits past the 32-bit range wrap as the host's
// own conversion does. No digits give 0.
UINT LeadingNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  UINT value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = value * 10u + static_cast<UINT>(text[at] - '0');
  return negative ? 0u - value : value;
}

}  // namespace

std::string GetQuillantWorkingDir() {
  std::string folder;
  if (platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInletKernelSettingsKey, "WorkingFolder",
                                  &folder) &&
      !folder.empty())
    return folder;
  return kDefaultWorkingFolder;
}

UINT GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                          const std::string& fileName) {
  const UINT fallback = static_cast<UINT>(defaultValue);
  try {
    const std::optional<std::string> value = ProfileValue(MapHostPath(fileName), section, key);
    if (!value || value->empty()) return fallback;
    return LeadingNumber(*value);
  } catch (...) {
    // An unreadable file (or no memory to read it) is a missing setting.
    return fallback;
  }
}

}  // namespace platform::host
