/*
 * Answers the devices' questions about host settings, mostly by reading the registry anew on each
 * call, so a changed value takes effect at the next call. Numbers, flags and the method extension
 * fall back to a fixed default when the stored value is missing or unusable. The vial range is the
 * one setting kept in memory, behind a mutex. A method file name is completed in two steps,
 * extension first and folder second. The notify file calls turn every failure, exceptions
 * included, into false.
 */
#include "platform/host/InletUtilities.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/host/HostPaths.h"
#include "platform/registry/Registry.h"

namespace platform::host {
namespace {

constexpr char kInstrumentsKey[] = "SOFTWARE\\Corvan\\Instruments\\";

struct VialRangeState {
  std::mutex mutex;
  VialRange range;  // guarded by mutex
};

VialRangeState& VialRangeStore() {
  // Built on first use, which the language makes thread-safe, so no start-up order matters.
  static VialRangeState state;
  return state;
}

}  // namespace

void SetVialRange(int first, int last) {
  VialRangeState& state = VialRangeStore();
  std::lock_guard lock(state.mutex);
  // Both ends change under one lock, so a reader can't see the first of one call with the last of
  // another.
  state.range = VialRange{first, last};
}

VialRange GetVialRange() {
  VialRangeState& state = VialRangeStore();
  std::lock_guard lock(state.mutex);
  return state.range;
}

bool RegGetInstrumentLabel(const std::string& key, std::string& label) {
  std::string text;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInstrumentsKey + key, "Label", &text) ||
      text.empty())
    return false;
  // Assigned only after the checks, which keeps the caller's label intact on failure.
  label = text;
  return true;
}

int GetTotalSimultaneousInlets() {
  std::string text;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInletKernelSettingsKey,
                                   "TotalSimultaneousInlets", &text))
    return 1;
  char* end = nullptr;
  // strtol stops at the first character that is no digit: "4 x" gives 4, and text without a number
  // gives 0.
  const long value = std::strtol(text.c_str(), &end, 10);
  // Accepts 1 to 999; "0", "-2" and "1000" all give 1, as does a number too large for long, which
  // strtol clamps to its limit.
  return value > 0 && value < 1000 ? static_cast<int>(value) : 1;
}

const char* GetInletEditorClass() {
  return "InletEditor";
}

}  // namespace platform::host

namespace platform::host {
namespace {

constexpr char kDefaultMethodExtension[] = "met";
constexpr char kMethodFolderEnvironment[] = "INLET_METHOD_DIR";

std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  // For " 12 " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The folder relative method names live in; empty for the working folder.
std::string MethodFolder() {
  std::string folder;
  if (platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInletKernelSettingsKey, "MethodFolder",
                                  &folder) &&
      !folder.empty())
    return folder;
  const char* environment = std::getenv(kMethodFolderEnvironment);
  // The null check matters: a std::string must not be built from a null pointer.
  return environment != nullptr ? environment : "";
}

}  // namespace

std::string GetMethodExtensionForInstrument(const std::string& key) {
  std::string extension;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInstrumentsKey + key, "MethodExtension",
                                   &extension))
    return kDefaultMethodExtension;
  // Tolerate ".met": the callers put the dot in themselves.
  const std::size_t start = extension.find_first_not_of('.');
  // Reached with an empty value or one made of dots alone.
  if (start == std::string::npos) return kDefaultMethodExtension;
  return extension.substr(start);
}

std::string AddMethodFileExtension(const std::string& name, const std::string& key) {
  std::string path = name;
  const std::size_t separator = path.find_last_of("/\\");
  // The search for a dot starts after the last separator, so a dot in a folder name doesn't count:
  // "runs.old/test" has fileStart 9 and becomes "runs.old/test.met" with the default extension.
  const std::size_t fileStart = separator == std::string::npos ? 0 : separator + 1;
  if (path.find('.', fileStart) == std::string::npos) {
    path += '.';
    path += GetMethodExtensionForInstrument(key);
  }
  // A name starting with a slash is already complete and skips the folder.
  if (!path.starts_with('/')) {
    const std::string folder = MethodFolder();
    // Folders "/m" and "/m/" both turn "a.met" into "/m/a.met".
    if (!folder.empty()) path = folder + (folder.ends_with('/') ? "" : "/") + path;
  }
  return path;
}

namespace {

// 1 for a nonzero number (or decimal text) under the host settings key, 0 when it is zero,
// missing or no number.
int ContactClosureFlag(const char* valueName) {
  std::string text;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInletKernelSettingsKey, valueName, &text))
    return 0;
  const std::string_view number = TrimBlanks(text);
  long long value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole trimmed text has to be a number: "1x", blank text and a value too large for long
  // long give 0, while "-1" counts as nonzero and gives 1.
  if (error != std::errc() || end != number.data() + number.size()) return 0;
  return value != 0 ? 1 : 0;
}

}  // namespace

int GetPumpTriggeredByContactClosure() {
  return ContactClosureFlag("PumpTriggeredByContactClosure");
}

int GetDetectorTriggeredByContactClosure() {
  return ContactClosureFlag("DetectorTriggeredByContactClosure");
}

}  // namespace platform::host

namespace platform::host {

bool ExistsOANotifyFile() {
  try {
    const std::string path = MapHostPath(kOANotifyHostPath);
    if (path.empty()) return false;
    std::error_code error;
    // status follows links, so a link to a folder counts as a folder and a dangling link as
    // missing.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
  } catch (...) {
    return false;
  }
}

bool DeleteOANotifyFile() {
  try {
    // Checked first because remove would also delete an empty folder of that name.
    if (!ExistsOANotifyFile()) return false;
    std::error_code error;
    // remove returns false when the file vanished after the check, so only the caller that really
    // removed it gets true.
    return std::filesystem::remove(MapHostPath(kOANotifyHostPath), error) && !error;
  } catch (...) {
    return false;
  }
}

}  // namespace platform::host
