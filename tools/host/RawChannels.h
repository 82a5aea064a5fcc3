#pragma once
// What a raw data file holds, as the run summary shows it, read through inlet-raw's RawFile.

#include <string>
#include <vector>

namespace inlet_run {

// The largest peak of a channel: its apex, and its height above the channel's median (the
// baseline of a chromatogram whose peaks cover less than half of it). For spectra, of the series
// of each scan's largest value.
struct LargestPeak {
  bool found = false;  // false without points
  double time = 0;     // minutes
  double height = 0;
  double x = 0;  // spectra: the wavelength of the apex
};

struct RawChannel {
  long long groupId = 0;  // the channel group, or the spectral function
  std::string openedBy;   // "readback", "analog", "channel", or "spectral" for a function
  int handleArgument = 0;
  int channelNumber = 0;
  std::string name;
  std::string units;
  long long points = 0;  // points, or scans of a spectral function
  double firstTime = 0;  // minutes; 0 without points
  double lastTime = 0;
  bool closed = false;  // the channel's group was closed: all its points are in the file
  // The instrument (key) whose control opened the group or function, where the file records it.
  std::string openedFor;
  int range1 = 0;  // spectral: the function's range values
  int range2 = 0;
  LargestPeak peak;
};

// The analog channels of the file in the order they were opened, then its spectral functions,
// with their point (scan) counts and largest peaks. False with the
// reason when the file is missing or is not a raw data file.
[[nodiscard]] bool ReadRawChannels(const std::string& path, std::vector<RawChannel>* channels,
                                   std::string* error);

}  // namespace inlet_run
