#pragma once
// What a raw data file holds, read back with SQLite from the tables of docs/raw-data.md.

#include <string>
#include <vector>

namespace inlet_run {

struct RawChannel {
  long long groupId = 0;
  std::string openedBy;  // "readback", "analog" or "channel"
  int handleArgument = 0;
  int channelNumber = 0;
  std::string name;
  std::string units;
  long long points = 0;
  double firstTime = 0;  // minutes; 0 without points
  double lastTime = 0;
  bool closed = false;  // the channel's group was closed: all its points are in the file
};

// The channels of the file in the order they were opened, with their point counts. False with the
// reason when the file is missing or is not a raw data file.
[[nodiscard]] bool ReadRawChannels(const std::string& path, std::vector<RawChannel>* channels,
                                   std::string* error);

}  // namespace inlet_run
