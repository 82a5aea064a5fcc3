#pragma once
// The registry-export text format and the atomic file write behind a file-backed hive.

#include <functional>
#include <string>
#include <string_view>

#include "platform/registry/RegistryTree.h"

namespace platform::registry {

// Parses export-format text (UTF-8 with or without a byte-order mark, or UTF-16LE with one) into
// a fresh tree. Throws RegistryFileError naming `source` and the line, and RegistryLoadStopped
// once `stopRequested` (asked every few thousand lines) answers true.
Tree ParseRegistryText(std::string_view text, const std::string& source,
                       const std::function<bool()>& stopRequested = {});

// The tree in export format, with "\n" line ends.
std::string FormatRegistryText(const Tree& tree);

// Writes `text` to "<path>.tmp.<pid>" and renames it over `path`, creating the parent folder when
// missing. On failure returns false with the reason in *error and leaves `path` as it was.
bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error);

// Reads the whole file. False with *missing set when it does not exist; false with the reason
// (without the path) in *error when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text, bool* missing, std::string* error);

}  // namespace platform::registry
