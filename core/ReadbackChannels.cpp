/*
 * Carries a component's readback values into the raw data. OpenReadbackChannels fills two parallel
 * vectors, channels and rateReported, which the caller keeps and hands to ReadReadbackChannels at
 * each poll. The index in these vectors is the component's channel position; the write commands
 * use that index plus one. The last time stored in each channel carries the time axis from one
 * poll to the next.
 */
#include "core/ReadbackChannels.h"

#include <cmath>
#include <cstring>

#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "logging/LogTypes.h"
#include "platform/host/RunData.h"
#include "platform/text/Text.h"
#include "rawdata/InletRawDataManager.h"

namespace {

constexpr LONG kReadbackBufferBytes = 10000;

}  // namespace

bool OpenReadbackChannels(const std::vector<ChannelDescription>& records,
                          std::vector<CAnalogChannelDesc>& channels,
                          std::vector<bool>& rateReported, CInletRawDataManager* manager,
                          CRawHandleChannel* handle) {
  std::vector<std::string> names;
  std::vector<CommonRawCommand::CRawCommandViewParamData> viewParams;
  channels.reserve(channels.size() + records.size());
  names.reserve(records.size());
  viewParams.reserve(records.size());
  // The channels are registered before it is known whether a file can be opened, so a false result
  // still leaves them to be read.
  for (const ChannelDescription& record : records) {
    channels.emplace_back(record.samplingRate, 0.0f, 1000000.0f, std::string());
    rateReported.push_back(false);
    names.push_back(platform::ToUtf8(record.name));
    CommonRawCommand::CRawCommandViewParamData view;
    view.units = platform::ToUtf8(record.units);
    view.scale = record.fullScale;
    view.viewParam1 = 3;
    view.viewParam2 = 0;
    view.isAbsorbance = view.units == "AU" ? 1 : 0;
    viewParams.push_back(std::move(view));
  }
  if (!manager || records.empty()) return false;
  std::string fileName;
  const int sample = GetAcquisitionSampleNumber();
  std::string acquisition;
  platform::host::InletRunData runData;
  if (sample > 0 && GetAcqString(acquisition, sample) && GetInletRunData(acquisition, runData))
    fileName = runData.rawFile;
  if (fileName.empty()) return false;
  // The command and its view parameters point into vectors local to this function, so those
  // pointers are valid only until it returns.
  CommonRawCommand::RawCommandOpenChannelData open;
  open.handle = handle;
  open.fileName = fileName;
  open.channelNames = &names;
  open.channelCount = static_cast<int>(records.size());
  manager->AddOpenChannelCommand(open, viewParams.data());
  return true;
}

LONG ReadReadbackChannels(IDetector& detector, std::vector<CAnalogChannelDesc>& channels,
                          std::vector<bool>& rateReported, const ReadbackTarget& target,
                          CInletEventLogger& logger, const std::function<void()>& beforeRead,
                          const std::function<void(LONG position, LONG length)>& afterRead) {
  // Flags missing for newer channels are added as cleared, which keeps rateReported[p] within
  // range.
  rateReported.resize(channels.size(), false);
  std::vector<BYTE> buffer(static_cast<std::size_t>(kReadbackBufferBytes));
  LONG lost = -1;
  for (std::size_t p = 0; p < channels.size(); ++p) {
    const LONG position = static_cast<LONG>(p);
    CAnalogChannelDesc& channel = channels[p];
    // Counts failures over all reads of this channel in the poll; a good read in between does not
    // reset it.
    int failures = 0;
    for (int reads = 0;; ++reads) {
      if (reads == kMaxReadbackReadsPerPoll) {
        logger.LogFormat(LogType::Warning, LogLevel::Release,
                         "Readback channel %d was read %d times without running dry; the rest is "
                         "read at the next poll.",
                         static_cast<int>(position) + 1, kMaxReadbackReadsPerPoll);
        break;
      }
      // GetData takes the capacity and returns the delivered length in the same variable, so it is
      // set again before each read.
      LONG length = kReadbackBufferBytes;
      if (beforeRead) beforeRead();
      // A failed read may have left anything in the buffer: nothing of it is written.
      if (FAILED(detector.GetData(position, &length, buffer.data()))) {
        if (!target.last) break;
        if (++failures < kLastReadbackAttempts) continue;
        if (lost < 0) lost = position;
        break;
      }
      // Called before the cut below, so the callback sees the length the component claimed.
      if (afterRead) afterRead(position, length);
      // A component may claim more than the buffer holds; only the buffer is there to read.
      if (length > kReadbackBufferBytes) length = kReadbackBufferBytes;
      if (length <= 0) break;

      const float rate = channel.SamplingRate();
      // A rate of 2 gives a step of 1/120. Zero, negative and NaN rates give 0, and a rate so
      // small that the division overflows gives infinity; the next check catches both.
      const float step = rate > 0.0f ? 1.0f / (rate * 60.0f) : 0.0f;
      if (!(step > 0.0f) || !std::isfinite(step)) {
        // Without a rate every value would get the same or an infinite time.
        if (!rateReported[p]) {
          rateReported[p] = true;
          logger.LogFormat(LogType::Warning, LogLevel::Release,
                           "Readback channel %d has no usable sampling rate; its values are not "
                           "recorded.",
                           static_cast<int>(position) + 1);
        }
        // Reading goes on without recording, so the component's data for this channel is still
        // drained.
        continue;
      }
      // Bytes after the last whole float are ignored: a length of 10 gives 2 values, a full buffer
      // 2500.
      const std::size_t values = static_cast<std::size_t>(length) / sizeof(float);
      for (std::size_t i = 0; i < values; ++i) {
        float value = 0.0f;
        // Copied bytewise because the buffer is an array of bytes, not of floats.
        std::memcpy(&value, buffer.data() + i * sizeof(float), sizeof(float));
        const float time = channel.LastTime() + step;
        if (target.manager && target.open) {
          CommonRawCommand::RawCommandWriteChannelScanData scan;
          scan.handle = target.handle;
          scan.channel = position + 1;
          scan.time = time;
          scan.value = value;
          target.manager->AddWriteScanChannelCommand(scan);
        }
        // The time advances even when the value is not written, so later values keep their place
        // on the time axis.
        channel.SetLastTime(time);
      }
    }
  }
  return lost;
}
