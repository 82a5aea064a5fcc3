#pragma once
// Where the host's raw-file texts ("C:\Data\Project\Run001.raw", "Run001") live on this machine:
// below one data root, never outside it.

#include <string>

namespace platform {

// The data root is the text value RawDataRoot under this key of HKEY_LOCAL_MACHINE, else the
// environment variable INLET_DATA_ROOT, else "./data". Empty texts count as unset.
inline constexpr char kRawDataSettingsKey[] = "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings";
inline constexpr char kRawDataRootValue[] = "RawDataRoot";
inline constexpr char kRawDataRootVariable[] = "INLET_DATA_ROOT";
std::string RawDataRoot();

// Maps a host text to a path below `root`: a drive prefix "X:" is dropped, the rest is split on
// backslashes and slashes, and empty parts are skipped. Refuses (false, with the reason in
// `error`) a text with no name left, or with a part that is "." or ".." or holds a NUL. Either
// output may be null.
[[nodiscard]] bool MapRawFilePath(const std::string& root, const std::string& hostText,
                                  std::string* path, std::string* error);
// The same below RawDataRoot().
[[nodiscard]] bool MapRawFilePath(const std::string& hostText, std::string* path,
                                  std::string* error);

}  // namespace platform
