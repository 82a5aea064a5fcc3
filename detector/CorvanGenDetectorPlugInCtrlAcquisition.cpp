// The detector control's acquisition lifecycle: arming the detector, opening a raw channel or
// function per detector channel, starting the data and trigger threads, and stopping them; and
// the software trigger thread.

#include <exception>
#include <system_error>

#include "detector/CorvanGenDetectorPlugInCtrl.h"
#include "detector/CorvanGenDetectorPlugInCtrlData.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "platform/text/Text.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawCommands.h"

using namespace detector_ctrl;

namespace {

constexpr DWORD kDataThreadStopMs = 5000;
// The trigger thread looks at its cancel flag every 100 ms; this bounds the wait for it.
constexpr DWORD kTriggerThreadStopMs = 1000;
constexpr DWORD kFlushTimeoutMs = 30000;
constexpr int kOpenChecks = 10;
constexpr DWORD kOpenCheckIntervalMs = 100;
constexpr DWORD kTriggerPollMs = 100;
constexpr int kInletScanStatus = 28;
constexpr int kInletWaiting = 2;
constexpr const char* kStillRunningText =
    "Cannot start acquisition - the data thread of the previous acquisition has not ended";

bool IsAbsorbanceUnits(const std::string& units) {
  return units == "AU" || units == "LSU";
}

}  // namespace

int CCorvanGenDetectorPlugInCtrl::InitialiseNewDataAcquisition(const std::string& rawFileName,
                                                               const std::string& /*text*/) {
  try {
    m_pData->rawFileName = rawFileName;
    return 1;
  } catch (...) {
    m_pData->ReportException("InitialiseNewDataAcquisition");
    return 0;
  }
}

int CCorvanGenDetectorPlugInCtrl::PreStartDataAcquisition() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  ComponentConnection& c = d.connection;
  try {
    // A data thread that outlived its stop still writes through the previous handles; a second
    // one must not start beside it.
    if (d.dataThread) {
      if (!d.dataThread->HasEnded()) {
        c.LatchError(kStillRunningText);
        d.logger.Log(LogType::Error, LogLevel::Release, kStillRunningText);
        return 0;
      }
      d.dataThread->Wait(INFINITE);  // it has ended: this only joins it
      d.dataThread.reset();
    }
    if (d.triggerThread) {
      if (!d.triggerThread->HasEnded()) {
        if (d.triggerCancel) d.triggerCancel->store(true);
        if (d.triggerThread->Wait(kTriggerThreadStopMs) != platform::WaitResult::kSignaled) {
          c.LatchError("Cannot start acquisition - the previous trigger thread has not ended");
          return 0;
        }
      }
      d.triggerThread.reset();
    }

    d.acquiring = GetAcquisitionSampleNumber() > 0;
    d.threadBlock->dataReceived.store(false);
    d.Trace("Called PreStartDataAcquisition\n");

    IInstrument* instrument = d.Instrument();
    if (!instrument) {
      c.LatchError("Cannot start thread - no instrument interface");
      d.Trace("Exiting InitialiseNewDataAcquisition\n");
      return 0;
    }

    // Method conditions; the start goes on when the minute passes.
    SetTimeout(kReadinessTimeoutS);
    BYTE atConditions = 0;
    HRESULT last = S_OK;
    do {
      last = instrument->AtMethodConditions(&atConditions);
      if (FAILED(last)) {
        c.FailedMessage(last, "AtMethodConditions");
        return 0;
      }
      platform::Sleep(kPollIntervalMs);
    } while (!atConditions && !TimerExpired());
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "AtMethodConditions() returned successfully with output param: %d",
                       static_cast<int>(atConditions));

    const std::shared_ptr<const DetectorChannelList> channels = d.channels;
    if (c.ComponentKind() == "GCSYSTEM") {
      std::vector<ChannelSelection> selection;
      selection.reserve(channels->size());
      for (const ChannelDescription& channel : *channels)
        selection.push_back({channel.number, 0, 0});
      if (IDetector* detector = d.Detector()) detector->SelectChannels(selection);
    }

    const bool byWire = platform::host::GetDetectorTriggeredByContactClosure() != 0;
    last = instrument->EnableRun(byWire ? 1 : 0, 0);
    if (FAILED(last)) {
      c.FailedMessage(last, "EnalbeRun");
      return 0;
    }
    d.Trace("EnableRun() called successfully");
    d.Debug(byWire ? "Setting to trigger by wire." : "Setting to trigger by software.");

    // Ready to trigger; again the start goes on when the minute passes.
    SetTimeout(kReadinessTimeoutS);
    LONG state = 0;
    BYTE offersError = 0;
    do {
      last = instrument->GetStatus(&state, &offersError);
      if (FAILED(last)) {
        c.FailedMessage(last, "GetStatus (Waiting for ready to trigger)");
        return 0;
      }
      platform::Sleep(kPollIntervalMs);
    } while (state != kStateReadyToTrigger && !TimerExpired());
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "PreStartDataAcquisition() method invoked GetStatus() call returned with "
                       "output param\n:currentState:%d\tbOffersError:%d",
                       static_cast<int>(state), static_cast<int>(offersError));

    auto run = std::make_shared<DetectorDataThreadRun>();
    if (const HRESULT hr =
            CoMarshalInterThreadInterfaceInStream(IidOf<IInstrument>(), instrument, &run->stream);
        FAILED(hr)) {
      if (hr == E_OUTOFMEMORY) {
        c.FailedMessage(hr, "Creating stream for marshalled interface (Data Thread)");
      } else {
        d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                           "Failed to marshall data thread (%d)", static_cast<int>(hr));
        c.FailedMessage(hr, "Marshalling interface to stream (Data Thread)");
      }
      return 0;
    }

    auto handles = std::make_shared<DetectorRawHandles>(channels->size());
    d.rawHandles = handles;
    const bool open = d.rawDataManager && d.acquiring;
    for (std::size_t i = 0; i < channels->size(); ++i) {
      const ChannelDescription& channel = (*channels)[i];
      if (channel.type == kChannelTypeAnalog) {
        auto handle = std::make_unique<CRawHandleAnalog>(1);
        if (open) {
          const std::vector<std::string> names = {
              platform::StrFormat(" (%d) %s", static_cast<int>(d.detectorNumber),
                                  platform::ToUtf8(channel.name).c_str())};
          CommonRawCommand::CRawCommandViewParamData view;
          view.units = platform::ToUtf8(channel.units);
          view.scale = IsAbsorbanceUnits(view.units) && channel.fullScale != 0.0f
                           ? 1.0f / channel.fullScale
                           : 1.0f;
          view.viewParam1 = 3;
          view.viewParam2 = 0;
          view.isAbsorbance = view.units == "AU" ? 1 : 0;
          CommonRawCommand::RawCommandOpenChannelData command;
          command.handle = handle.get();
          command.fileName = d.rawFileName;
          command.channelNames = &names;
          command.channelCount = 1;
          d.rawDataManager->AddOpenChannelCommand(command, &view);
        }
        (*handles)[i] = std::move(handle);
      } else if (channel.type == kChannelTypeSpectral) {
        auto handle = std::make_unique<CRawHandle>();
        if (open) {
          CommonRawCommand::RawCommandOpenData command;
          command.handle = handle.get();
          command.fileName = d.rawFileName;
          command.range1 = static_cast<int>(channel.range1);
          command.range2 = static_cast<int>(channel.range2);
          d.rawDataManager->AddOpenCommand(command);
        }
        (*handles)[i] = std::move(handle);
      }
    }
    if (d.rawDataManager) d.rawDataManager->WaitForFlush(kFlushTimeoutMs);

    // Without a manager nothing was opened, so there is nothing to check.
    if (open) {
      std::size_t ready = 0;
      for (int check = 0; check < kOpenChecks; ++check) {
        ready = 0;
        // A channel of a type that gets no handle is passed over by the data thread too.
        for (const auto& handle : *handles) ready += !handle || handle->IsOpen() ? 1 : 0;
        if (ready == handles->size()) break;
        platform::Sleep(kOpenCheckIntervalMs);
      }
      if (ready < handles->size()) {
        c.FailedMessage(last, "Failed to open raw data files, PreStartDataAcquisition");
        return 0;
      }
    }

    d.threadBlock->stop.Reset();
    run->block = d.threadBlock;
    run->channels = channels;
    run->handles = handles;
    run->manager = d.rawDataManager;
    try {
      d.dataThread = std::make_unique<platform::Thread>([run] { return GenericDataThread(run); },
                                                        platform::ThreadStart::kSuspended);
    } catch (const std::system_error&) {
      c.FailedMessage(E_OUTOFMEMORY, "Creating data acquisition thread");
      return 0;
    }
    d.dataThread->Resume();
    d.Trace("Data Packet acquisition thread started");

    if (!byWire) {
      auto trigger = std::make_shared<DetectorTriggerThreadRun>();
      if (const HRESULT hr = CoMarshalInterThreadInterfaceInStream(IidOf<IInstrument>(), instrument,
                                                                   &trigger->stream);
          FAILED(hr)) {
        c.FailedMessage(hr, hr == E_OUTOFMEMORY
                                ? "Creating stream for marshalled interface (Trigger Thread)"
                                : "Marshalling interface to stream (Trigger Thread)");
        return 0;
      }
      trigger->block = d.triggerBlock;
      trigger->cancel = std::make_shared<std::atomic<bool>>(false);
      try {
        d.triggerThread =
            std::make_unique<platform::Thread>([trigger] { return DetectorTriggerThread(trigger); },
                                               platform::ThreadStart::kSuspended);
      } catch (const std::system_error&) {
        c.FailedMessage(E_OUTOFMEMORY, "Creating software trigger thread");
        return 0;
      }
      d.triggerCancel = trigger->cancel;
      d.triggerThread->Resume();
      d.Trace("Software trigger thread started");
    }

    DisableInstrumentPanel();
    d.acquisitionStarted = 1;
    return 1;
  } catch (...) {
    d.ReportException("PreStartDataAcquisition");
    return 0;
  }
}

int CCorvanGenDetectorPlugInCtrl::TerminateDataAcquisition() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  try {
    d.Trace("Called TerminateDataAcquisition\n");
    d.acquisitionStarted = 0;
    d.threadBlock->stop.Set();
    if (d.dataThread) {
      if (d.dataThread->Wait(kDataThreadStopMs) == platform::WaitResult::kSignaled) {
        d.dataThread.reset();
        d.rawHandles.reset();
      } else {
        d.logger.Log(LogType::Warning, LogLevel::Release,
                     "CorvanGIDetector - TerminateDataAcquisition(). Data thead failed to stop "
                     "after 5000ms.");
      }
    }
    // A trigger thread still waiting for the inlet belongs to a run that is over.
    if (d.triggerThread) {
      if (d.triggerCancel) d.triggerCancel->store(true);
      if (d.triggerThread->Wait(kTriggerThreadStopMs) == platform::WaitResult::kSignaled)
        d.triggerThread.reset();
    }
    d.methodText.clear();
    d.threadBlock->scanCount.store(0);
    EnableInstrumentPanel();
  } catch (...) {
    d.ReportException("TerminateDataAcquisition");
  }
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::ResetDataAcquisition() {
  TerminateDataAcquisition();
  m_pData->Trace("Called ResetDataAcquisition\n");
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::AbortAcquisition() {
  TerminateDataAcquisition();
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::EndDataAcquisition() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  try {
    if (d.acquiring && !d.threadBlock->dataReceived.load()) {
      d.connection.LatchError(kNoDataText);
      return 0;
    }
    return 1;
  } catch (...) {
    d.ReportException("EndDataAcquisition");
    return 0;
  }
}

void CCorvanGenDetectorPlugInCtrl::CloseRawHandles(CRawHandleBase* const* handles, int count) {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  if (!handles || !d.rawDataManager) return;
  try {
    for (int i = 0; i < count; ++i) {
      if (!handles[i]) continue;
      CommonRawCommand::RawCommandCloseData close;
      close.handle = handles[i];
      close.flag = 0;
      d.rawDataManager->AddCloseCommand(close);
    }
  } catch (...) {
    d.ReportException("CloseRawHandles");
  }
}

DWORD DetectorTriggerThread(const std::shared_ptr<DetectorTriggerThreadRun>& run) {
  try {
    CInletEventLogger logger("CCorvanGenDetectorPlugInCtrl Trigger Thread");
    logger.Log(LogType::Information, LogLevel::Debug, "Trigger thread started.");
    ComPtr<IInstrument> instrument;
    ComPtr<IDetector> detector;
    if (FAILED(CoGetInterfaceAndReleaseStream(run->stream.Detach(), IidOf<IInstrument>(),
                                              instrument.PutVoid()))) {
      logger.Log(LogType::Error, LogLevel::Debug, "CoGetInterfaceAndReleaseStream failed.");
      run->block->triggerError.store(1);
    } else if (FAILED(instrument.As(&detector))) {
      logger.Log(LogType::Error, LogLevel::Debug, "Could not get detector interface.");
      run->block->triggerError.store(1);
    } else {
      int value = 0;
      bool cancelled = false;
      do {
        platform::Sleep(kTriggerPollMs);
        if (run->cancel->load()) {
          cancelled = true;
          break;
        }
        platform::QLStatusGetInt(kInletScanStatus, &value);
      } while (value == kInletWaiting);
      if (cancelled) {
        logger.Log(LogType::Information, LogLevel::Debug,
                   "Acquisition ended while waiting for the inlet; the detector is left alone.");
      } else {
        logger.LogFormat(LogType::Information, LogLevel::Debug,
                         "Finished waiting for inlet scan status is %d.", value);
        if (value == 1 || value == 3) {
          instrument->TriggerMethod();
        } else {
          instrument->Stop(0);
        }
      }
    }
    detector.Reset();
    instrument.Reset();
    logger.Log(LogType::Information, LogLevel::Debug, "Thread finished.");
  } catch (...) {
    run->block->triggerError.store(1);
  }
  return 0;
}
