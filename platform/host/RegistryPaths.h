#pragma once
// Host settings named by one backslash-separated path: the last component is the value's name,
// the rest the key that holds it.

#include <string>

#include "platform/Types.h"
#include "platform/registry/Registry.h"

namespace platform::host {

// The number at `path` below the key HKEY_LOCAL_MACHINE\SOFTWARE\Brisolant
// ("Inlets\InletKernel\Settings\ShowAllGIDetectorErrors"): a REG_DWORD, or a text holding a
// decimal number (blanks around it allowed; a negative one, down to -2147483648, is stored as
// its two's complement). False, leaving *value unchanged, when the key or value is missing, the
// text is no such number, the path ends in a backslash or value is null.
bool ReadRegistryPath(const std::string& path, DWORD* value);

// The text at `path` below `root` (under HKEY_LOCAL_MACHINE,
// "Software\Brisolant\Inlets\InletKernel\Settings\InterpolateResPlugIn"); a REG_DWORD is given as
// its decimal text. False, leaving *value unchanged, when the key or value is missing, the path
// ends in a backslash or value is null.
bool ReadRegistryFullPath(const std::string& path, std::string* value, HKEY root);

// Writes `value` as text at `path` below `root`\SOFTWARE\Brisolant
// ("Inlets\InletKernel\Zephane\AutoSampler\InvalidPlates"), creating the keys on the way. An
// empty text is written as well. False when the path names no value (empty, or ending in a
// backslash), the text holds a NUL (it would be stored cut short) or the registry refuses the
// change.
bool WriteRegistryPath(const std::string& path, const std::string& value, HKEY root);

// The number at `path` below HKEY_LOCAL_MACHINE\SOFTWARE\Brisolant
// ("Inlets\InletKernel\CorvanGenericControl\InjectVolume"): a REG_DWORD, or a text holding a
// finite decimal number ("0.25", "5", "1e-1"; blanks around it allowed). False, leaving *value
// unchanged, when the key or value is missing, the text is no such number, the path ends in a
// backslash or value is null.
bool ReadRegistryPathDouble(const std::string& path, double* value);

// The text at `path` below HKEY_LOCAL_MACHINE\SOFTWARE\Brisolant
// ("Inlets\InletKernel\CorvanGenericControl\VialRef"); a REG_DWORD is given as its decimal
// text. False, leaving *value unchanged, when the key or value is missing, the path ends in a
// backslash or value is null.
bool ReadRegistryPathString(const std::string& path, std::string* value);

}  // namespace platform::host
