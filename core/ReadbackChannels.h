#pragma once
// Reading a component's readback channels into the raw data: what the pump and autosampler
// controls do alike at every poll of a run.

#include <functional>
#include <vector>

#include "core/AnalogChannelDesc.h"
#include "platform/Types.h"

class CInletEventLogger;
class CInletRawDataManager;
class CRawHandleChannel;
struct IDetector;
struct ChannelDescription;

// How many times one poll reads a channel at most: a component that never runs dry must not
// keep the host's thread in its poll. 100 reads of 10000 bytes carry 250,000 values.
inline constexpr int kMaxReadbackReadsPerPoll = 100;

struct ReadbackTarget {
  CInletRawDataManager* manager = nullptr;  // null, or channels not open: values are not written
  CRawHandleChannel* handle = nullptr;
  bool open = false;
  // The read before the channels close: no later poll reads what a failed read leaves.
  bool last = false;
};

// How often the last read of a channel is tried before its remaining values count as lost.
inline constexpr int kLastReadbackAttempts = 3;

// Takes the component's channel records over as readback channels (appended to `channels`, with a
// cleared flag each in `rateReported`) and, when a manager is given and the host is acquiring a
// sample, opens them in that sample's raw file through `handle`. True when they were opened.
bool OpenReadbackChannels(const std::vector<ChannelDescription>& records,
                          std::vector<CAnalogChannelDesc>& channels,
                          std::vector<bool>& rateReported, CInletRawDataManager* manager,
                          CRawHandleChannel* handle);

// Reads every channel until the component has no more data for it (or the bound), and writes each
// value at the channel's last time plus one sampling interval. A failed read ends that channel
// for this poll (in the last read, after kLastReadbackAttempts tries, and the channel's position
// is returned: what the component still holds of it is lost); otherwise the result is -1; a length
// above the buffer is cut to it; a channel without a usable sampling rate writes nothing and is
// reported once (`rateReported`, one flag per channel). `beforeRead` (may be empty) is called
// before each read and `afterRead` is told each successful read's channel position and delivered
// length, for the control's own log lines.
LONG ReadReadbackChannels(IDetector& detector, std::vector<CAnalogChannelDesc>& channels,
                          std::vector<bool>& rateReported, const ReadbackTarget& target,
                          CInletEventLogger& logger, const std::function<void()>& beforeRead,
                          const std::function<void(LONG position, LONG length)>& afterRead);
