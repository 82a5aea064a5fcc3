// The data thread: every 200 ms it asks the component for each channel's packets and hands them
// to the channel's writer, until the host signals the stop event; then it closes the channels'
// raw handles.

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

#include "detector/CorvanGenDetectorPlugInCtrl.h"
#include "detector/DetectorChannelWriter.h"
#include "detector/DetectorControlState.h"
#include "detector/ZeroedBuffer.h"
#include "platform/host/FileException.h"
#include "platform/host/RegistryPaths.h"
#include "platform/host/RunData.h"
#include "platform/host/UserInterface.h"
#include "platform/text/Text.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawCommands.h"

namespace {

// The interval is also the timeout of the wait on the stop event, so a stop signal cuts the pause
// short instead of waiting it out.
constexpr DWORD kPassIntervalMs = 200;
constexpr LONG kPacketBufferBytes = 1000000;
constexpr const char* kThreadLoggerName = "CCorvanGenDetectorPlugInCtrl Generic Data Thread";
constexpr const char* kInterpolatePath =
    "Software\\Brisolant\\Inlets\\InletKernel\\Settings\\InterpolateResPlugIn";
constexpr DWORD kEndedByFailure = static_cast<DWORD>(-1);
// The last pass reads a channel until it is empty, at most this often; a read that fails there is
// made again this often, since no later pass would read what it leaves.
constexpr int kMaxLastPassReads = 100;
constexpr int kLastPassAttempts = 3;

// A missing registry value counts as 1, which leaves resampling on. Text that is no number becomes
// 0 through atof and so turns it off, just as "0" does; the writers test only whether the result
// is above 0.
float ReadInterpolationSwitch() {
  std::string value;
  if (platform::host::ReadRegistryFullPath(kInterpolatePath, &value, HKEY_LOCAL_MACHINE))
    return static_cast<float>(std::atof(value.c_str()));
  return 1.0f;
}

}  // namespace

DWORD CCorvanGenDetectorPlugInCtrl::GenericDataThread(
    const std::shared_ptr<DetectorDataThreadRun>& run) {
  DetectorThreadBlock& block = *run->block;
  try {
    CInletEventLogger logger(kThreadLoggerName);
    const DetectorChannelList& channels = *run->channels;
    const DetectorRawHandles& handles = *run->handles;
    logger.Log(LogType::Information, LogLevel::Debug, "GenericDataThread started.");
    logger.LogFormat(LogType::Information, LogLevel::Debug,
                     "GenericDataThread - Number of channels to acquire is %d",
                     static_cast<int>(channels.size()));
    logger.Log(LogType::Information, LogLevel::Trace, "Enter aquireDataThread\n");

    ComPtr<IInstrument> instrument;
    if (FAILED(CoGetInterfaceAndReleaseStream(run->stream.Detach(), IidOf<IInstrument>(),
                                              instrument.PutVoid()))) {
      block.SetThreadError("CoGetInterfaceAndReleaseStream failed in data acquisition thread.");
      return kEndedByFailure;
    }
    ComPtr<IDetector> detector;
    if (FAILED(instrument.As(&detector))) {
      block.SetThreadError("QueryInterface failed in data acquisition thread.");
      return kEndedByFailure;
    }

    const bool acquiring = GetAcquisitionSampleNumber() > 0;
    const float interpolation = ReadInterpolationSwitch();
    std::vector<DetectorChannelWriter> writers;
    writers.reserve(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) {
      CRawHandleBase* handle = i < handles.size() ? handles[i].get() : nullptr;
      writers.emplace_back(channels[i], handle, run->manager, acquiring, interpolation, logger);
    }
    // The component may write anywhere in the buffer it is given, whatever length it reports and
    // also when it fails, so every read starts from an all-zero buffer; after a small answer,
    // clearing it costs only the pages written.
    ZeroedBuffer buffer(kPacketBufferBytes);
    std::size_t lastLength = 0;  // picks the cheaper way to clear only

    platform::WaitableObject& stopWait = run->StopWait();
    for (bool loop = true; loop;) {
      try {
        platform::WaitResult waited = stopWait.Wait(kPassIntervalMs);
        if (waited != platform::WaitResult::kSignaled && waited != platform::WaitResult::kTimeout) {
          // No pass on a wait that did not wait. A stop it could not see is still a stop; else
          // the thread waits again, a pass interval later so that a wait failing at once
          // cannot make it spin.
          logger.Log(LogType::Information, LogLevel::Debug,
                     "GenericDataThread - Acquire Loop Timeout");
          if (!block.stop.IsSet()) {
            platform::Sleep(kPassIntervalMs);
            continue;
          }
          waited = platform::WaitResult::kSignaled;
        }
        // The data a component gathered since the last pass would be lost at the stop: one
        // more pass reads them before the handles close.
        const bool stopping = waited == platform::WaitResult::kSignaled;
        if (stopping) {
          logger.Log(LogType::Information, LogLevel::Debug,
                     "GenericDataThread - Ending Acquire Loop");
          loop = false;
        }
        for (std::size_t i = 0; i < channels.size(); ++i) {
          const ChannelDescription& channel = channels[i];
          int failures = 0;
          for (int read = 0; read < (stopping ? kMaxLastPassReads : 1); ++read) {
            buffer.Clear(lastLength);
            LONG length = kPacketBufferBytes;
            HRESULT hr;
            try {
              hr = detector->GetData(channel.number, &length, buffer.data());
              lastLength = length > 0 ? static_cast<std::size_t>(length) : 0;
            } catch (...) {
              platform::host::ShowMessageBox(
                  platform::StrFormat("IDetector GetData threw an CFileException. ChannelNumber: "
                                      "%d Returned DataLength: %d",
                                      static_cast<int>(channel.number), static_cast<int>(length)),
                  kThreadLoggerName, MB_OK | MB_ICONERROR);
              throw;
            }
            if (FAILED(hr)) {
              if (!stopping) break;
              if (++failures < kLastPassAttempts) continue;
              // What the detector still holds of this channel is lost: the run's data are not
              // whole, and the host must learn of it.
              const std::string error = platform::StrFormat(
                  "The last data of channel %d could not be read from the detector (0x%08X).",
                  static_cast<int>(channel.number), static_cast<unsigned>(hr));
              logger.Log(LogType::Error, LogLevel::Release, error);
              block.SetThreadError(error);
              break;
            }
            logger.LogFormat(
                LogType::Information, LogLevel::Trace,
                "GetData() call output param\nChannel number %d:\tData bytes length %d",
                static_cast<int>(channel.number), static_cast<int>(length));
            if (length <= 0) break;
            // A component may claim more than the buffer holds; only the buffer is there to read.
            if (length > kPacketBufferBytes) length = kPacketBufferBytes;
            block.dataReceived.store(true);
            const int counted = writers[i].Handle(buffer.data(), static_cast<std::size_t>(length));
            if (auto error = writers[i].TakeError()) {
              logger.Log(LogType::Error, LogLevel::Release, *error);
              block.SetThreadError(*error);
            }
            if (i == 0 && counted > 0) block.scanCount.fetch_add(counted);
          }
        }
      } catch (const platform::FileException& e) {
        platform::host::ShowErrorReport(e.what());
        if (e.ErrorCode() == ENOSPC) loop = false;
      } catch (const std::bad_alloc&) {
        platform::host::ShowErrorReport("Out of memory.");
      } catch (const std::exception& e) {
        platform::host::ShowErrorReport(e.what());
      } catch (...) {
        block.SetThreadError("Error in data aquisition thread, no longer aquiring data");
      }
    }

    if (acquiring) {
      logger.Log(LogType::Information, LogLevel::Debug, "Closing handles.");
      if (run->manager) {
        for (std::size_t i = 0; i < channels.size() && i < handles.size(); ++i) {
          if (!handles[i]) continue;
          CommonRawCommand::RawCommandCloseData close;
          close.handle = handles[i].get();
          close.flag = 1;
          if (channels[i].type == kChannelTypeAnalog) {
            run->manager->AddCloseChannelCommand(close);
          } else if (channels[i].type == kChannelTypeSpectral) {
            run->manager->AddCloseCommand(close);
          }
        }
      }
    } else {
      logger.Log(LogType::Information, LogLevel::Debug,
                 "No data acquired, so no handles to close.");
    }
    for (DetectorChannelWriter& writer : writers) writer.LogDropped();
    return 0;
  } catch (...) {
    block.SetThreadError("Error in data aquisition thread, no longer aquiring data");
    return kEndedByFailure;
  }
}
