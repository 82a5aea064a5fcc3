/*
 * Turns a host's file text into a path below the data root. The text is cut into parts, and every
 * part is checked before the first is joined to the root, so a refusal leaves the path output
 * untouched. The overload without a root looks it up afresh on each call.
 */
#include "rawdata/RawFilePath.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

namespace platform {

namespace {

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

}  // namespace

std::string RawDataRoot() {
  std::string root;
  if (RegistryGetString(HKEY_LOCAL_MACHINE, kRawDataSettingsKey, kRawDataRootValue, &root) &&
      !root.empty()) {
    return root;
  }
  const char* variable = std::getenv(kRawDataRootVariable);
  if (variable != nullptr && *variable != '\0') return variable;
  return "./data";
}

bool MapRawFilePath(const std::string& root, const std::string& hostText, std::string* path,
                    std::string* error) {
  std::string_view rest = hostText;
  // The cast matters: isalpha is undefined for the negative values a signed char gives for bytes
  // above 127.
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    rest.remove_prefix(2);
  }

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // With "\Data\Run1" (10 characters) start goes 0, 1, 6, 11 and the parts are "", "Data" and
  // "Run1"; the 11 ends the loop.
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (part == "." || part == "..") {
      return Fail(error, StrFormat("Raw data file name \"%s\" may not hold a \"%.*s\" part",
                                   hostText.c_str(), static_cast<int>(part.size()), part.data()));
    }
    if (part.find('\0') != std::string_view::npos) {
      // c_str() makes the message show the name only up to its NUL.
      return Fail(error,
                  StrFormat("Raw data file name \"%s\" holds a NUL character", hostText.c_str()));
    }
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  if (parts.empty()) {
    return Fail(error, StrFormat("Raw data file name \"%s\" names no file", hostText.c_str()));
  }

  std::filesystem::path mapped(root.empty() ? std::string(".") : root);
  for (std::string_view part : parts) mapped /= std::filesystem::path(std::string(part));
  if (path != nullptr) *path = mapped.string();
  return true;
}

bool MapRawFilePath(const std::string& hostText, std::string* path, std::string* error) {
  return MapRawFilePath(RawDataRoot(), hostText, path, error);
}

}  // namespace platform
