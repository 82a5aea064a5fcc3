#pragma once
// The host's settings files: INI text of "[Section]" headers and "key=value" lines. The host
// names them by host paths, which are read through MapHostPath (platform/host/HostPaths.h);
// docs/host-settings.md describes the files and where they live.

#include <string>

#include "platform/Types.h"

namespace platform::host {

// The host's working folder as a host path: the text value "WorkingFolder" under the host
// settings key when set and not empty, else "C:\Quillant".
std::string GetQuillantWorkingDir();

// The number of `key` in `section` of the settings file `fileName` (a host path). Section and key
// names match without regard to case (ASCII); the first matching section and, in it, the first
// matching key count. The value's leading decimal number is taken (blanks, then an optional
// sign, then digits; a negative number is returned as its 32-bit two's complement); a value
// without one gives 0. `defaultValue` (as UINT) when the file, the section or the key is
// missing, the value is empty, or the file cannot be read.
UINT GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                          const std::string& fileName);

}  // namespace platform::host
