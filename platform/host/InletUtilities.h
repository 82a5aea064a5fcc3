#pragma once
// Host settings the controls read (and a few the host sets for them): vial range, instrument
// labels, the number of inlets, the inlet editor's window class. Process-wide and safe to call
// from any thread.

#include <string>

namespace platform::host {

// The range of vial numbers the host accepts in a sample list.
struct VialRange {
  int first = 0;
  int last = 0;

  friend bool operator==(const VialRange&, const VialRange&) = default;
};

// Sets the vial range; the values are stored as given. Until the first call the range is 0..0.
void SetVialRange(int first, int last);
VialRange GetVialRange();

// The instrument's display label: the text value "Label" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Instruments\<key>, written by the workstation's instrument
// configuration beside the instrument's other values. False, leaving label unchanged, when the
// instrument has no label or an empty one.
bool RegGetInstrumentLabel(const std::string& key, std::string& label);

// The host settings key, HKEY_LOCAL_MACHINE\SOFTWARE\Brisolant\Inlets\InletKernel\Settings.
inline constexpr const char* kInletKernelSettingsKey =
    "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings";

// How many inlets the host runs at once: the number (or decimal text) "TotalSimultaneousInlets"
// under the host settings key; 1 when it is missing or not a positive number.
int GetTotalSimultaneousInlets();

// The window class of the host's inlet editor, "InletEditor": the top-level window that receives
// the GC's additional status (platform/host/Windows.h). A static text, valid for the process.
const char* GetInletEditorClass();

}  // namespace platform::host

namespace platform::host {

// The method file extension of an instrument: the text value "MethodExtension" under
// HKEY_LOCAL_MACHINE\SOFTWARE\Corvan\Instruments\<key>, without a dot; "met" when missing.
std::string GetMethodExtensionForInstrument(const std::string& key);

// The method file of `name`: the instrument's extension added when the name has none, and a
// relative name resolved under the host's method folder (the text value "MethodFolder" under the
// host settings key, else the environment variable INLET_METHOD_DIR, else the working folder).
std::string AddMethodFileExtension(const std::string& name, const std::string& key);

// Nonzero when the pump is started by a contact closure: the number (or decimal text)
// "PumpTriggeredByContactClosure" under the host settings key; 0 when missing.
int GetPumpTriggeredByContactClosure();

// Nonzero when the detector is started by a contact closure: the number (or decimal text)
// "DetectorTriggeredByContactClosure" under the host settings key; 0 when missing.
int GetDetectorTriggeredByContactClosure();

}  // namespace platform::host

namespace platform::host {

// The notify file another program of the host creates while the autosampler's plate elevator
// works, by its host name; it is read through MapHostPath (platform/host/HostPaths.h).
inline constexpr const char* kOANotifyHostPath = "C:\\Inject.tmp";

// True when the notify file exists (as anything but a folder).
bool ExistsOANotifyFile();
// Removes the notify file. True when it was there and is gone; false when there was none, it
// could not be removed, or there is no host root to find it in.
bool DeleteOANotifyFile();

}  // namespace platform::host
