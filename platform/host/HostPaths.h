#pragma once
// Host texts name files the host's way ("C:\Quillant\Quillant.ini"). This is the one place they
// become files of this machine: every host path is read below one root folder.

#include <string>

namespace platform::host {

// The folder host paths are mapped into: the text value "HostRoot" under the host settings key
// (kInletKernelSettingsKey, platform/host/InletUtilities.h) when set and not empty, else the
// environment variable INLET_HOST_ROOT when set and not empty, else $XDG_DATA_HOME/inlet/host
// (when XDG_DATA_HOME is an absolute path), else $HOME/.local/share/inlet/host. Empty when none
// of these is known.
std::string HostRoot();

// The file of this machine a host path names: the drive letter ("C:") is dropped, backslashes
// become slashes, empty and "." components are dropped, and what is left is taken below
// HostRoot() ("C:\Quillant\Quillant.ini" -> "<root>/Quillant/Quillant.ini"). Names keep their
// case. Empty, meaning "nothing to read", when the text holds a ".." component or a NUL, or when
// there is no root: a host path never names a file outside the root.
std::string MapHostPath(const std::string& hostText);

}  // namespace platform::host
