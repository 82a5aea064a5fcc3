#pragma once
// The records the controls fill to queue commands on the raw-data manager. Every field starts at
// zero, as the callers expect of a freshly zero-filled record. Pointers in a record are read only
// during the add call: the manager copies what they point to.

#include <string>
#include <vector>

#include "platform/Types.h"
#include "rawdata/RawHandles.h"

namespace CommonRawCommand {

struct RawCommandOpenData {
  CRawHandle* handle = nullptr;
  std::string fileName;
  int range1 = 0;
  int range2 = 0;
};

struct RawCommandOpenChannelData {
  CRawHandleChannel* handle = nullptr;
  std::string fileName;
  const std::vector<std::string>* channelNames = nullptr;  // at least channelCount names
  int channelCount = 0;
};

// One per channel, beside a RawCommandOpenChannelData.
struct CRawCommandViewParamData {
  std::string units;
  float scale = 0.0f;
  int viewParam1 = 0;  // the controls pass 3
  int viewParam2 = 0;  // the controls pass 0
  BYTE isAbsorbance = 0;
};

struct RawCommandWriteScanData {
  CRawHandle* handle = nullptr;
  float scanTime = 0.0f;
  int pointCount = 0;
  const float* x = nullptr;
  const float* y = nullptr;
  BYTE flag = 0;
};

struct RawCommandWriteChannelScanData {
  CRawHandleChannel* handle = nullptr;
  int channel = 0;    // 1-based among the channels opened with the handle
  float time = 0.0f;  // minutes
  float value = 0.0f;
};

struct RawCommandWriteChannelMultipleScansData {
  CRawHandleChannel* handle = nullptr;
  int channel = 0;  // 1-based among the channels opened with the handle
  int pointCount = 0;
  const float* times = nullptr;  // minutes
  const float* values = nullptr;
};

struct RawCommandCloseData {
  CRawHandleBase* handle = nullptr;
  BYTE flag = 0;
};

}  // namespace CommonRawCommand
