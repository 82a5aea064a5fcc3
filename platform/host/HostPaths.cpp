/*
 * Turns a host path text into a path below the root by splitting it into components and joining
 * the ones kept, without looking at the disk. The root is worked out afresh on each call, so a
 * changed setting counts from the next mapping. Both functions report failure as an empty string.
 */
#include "platform/host/HostPaths.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/host/InletUtilities.h"
#include "platform/registry/Registry.h"

namespace platform::host {
namespace {

// Unset and empty variables look the same to the caller.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string HostRoot() {
  std::string root;
  if (platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInletKernelSettingsKey, "HostRoot", &root) &&
      !root.empty())
    return root;
  root = Environment("INLET_HOST_ROOT");
  if (!root.empty()) return root;
  // A relative XDG_DATA_HOME is to be ignored, as for the registry file's folder.
  const std::string data = Environment("XDG_DATA_HOME");
  if (data.starts_with('/')) return data + "/inlet/host";
  const std::string home = Environment("HOME");
  if (!home.empty()) return home + "/.local/share/inlet/host";
  return {};
}

std::string MapHostPath(const std::string& hostText) {
  if (hostText.find('\0') != std::string::npos) return {};
  std::string_view text = hostText;
  if (text.size() >= 2 && text[1] == ':' && IsDriveLetter(text[0])) text.remove_prefix(2);

  std::vector<std::string_view> components;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\\/");
    const std::string_view component = text.substr(0, end);
    // Refused even where it would stay inside the root, as in "a\..\b".
    if (component == "..") return {};
    if (!component.empty() && component != ".") components.push_back(component);
    // Without this, npos + 1 would wrap to 0 and the loop would never advance.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }

  std::string path = HostRoot();
  if (path.empty()) return {};
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (const std::string_view component : components) {
    if (!path.ends_with('/')) path += '/';
    path += component;
  }
  return path;
}

}  // namespace platform::host
