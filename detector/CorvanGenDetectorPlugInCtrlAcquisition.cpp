// The detector control's acquisition lifecycle: arming the detector, opening a raw channel or
// function per detector channel, starting the data and trigger threads, and stopping them; and
// the software trigger thread.

#include <exception>
#include <system_error>

#include "detector/CorvanGenDetectorPlugInCtrl.h"
#include "detector/DetectorControlState.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "platform/text/Text.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawCommands.h"

using namespace detector_ctrl;

namespace {

// The data thread wakes at least every 200 ms, but its last pass may read a channel up to 100
// times, so the wait for it is longer than the trigger thread's.
constexpr DWORD kDataThreadStopMs = 5000;
// The trigger thread looks at its cancel flag every 100 ms; this bounds the wait for it.
constexpr DWORD kTriggerThreadStopMs = 1000;
// Upper bound on the wait for the raw-data manager to work off the queued open commands before the
// handles are checked.
constexpr DWORD kFlushTimeoutMs = 30000;
// With the 100 ms interval below, ten checks give the raw handles about one second to report open.
constexpr int kOpenChecks = 10;
constexpr DWORD kOpenCheckIntervalMs = 100;
constexpr DWORD kTriggerPollMs = 100;
constexpr int kInletScanStatus = 28;
// The trigger thread keeps polling as long as the inlet status has this value; any other value
// ends its wait.
constexpr int kInletWaiting = 2;
constexpr const char* kStillRunningText =
    "Cannot start acquisition - the data thread of the previous acquisition has not ended";

// The match is exact and case-sensitive: "mAU", for example, is not taken as absorbance and keeps
// a view scale of 1.
bool IsAbsorbanceUnits(const std::string& units) {
  return units == "AU" || units == "LSU";
}

}  // namespace

int CCorvanGenDetectorPlugInCtrl::InitialiseNewDataAcquisition(const std::string& rawFileName,
                                                               const std::string& /*text*/) {
  return m_state->Guard("InitialiseNewDataAcquisition", 0, [&] {
    // The name is only stored here. PreStartDataAcquisition copies it into the open commands, so
    // this call has to come first.
    m_state->rawFileName = rawFileName;
    return 1;
  });
}

// The order matters: threads left from an earlier run are dealt with first, then the detector is
// armed, then the raw channels are opened, and only then do the new threads start, so the data
// thread finds its handles ready.
int CCorvanGenDetectorPlugInCtrl::PreStartDataAcquisition() {
  DetectorControlState& control = *m_state;
  ComponentConnection& connection = control.connection;
  return control.Guard("PreStartDataAcquisition", 0, [&] {
    // A data thread that outlived its stop still writes through the previous handles; a second
    // one must not start beside it.
    if (control.dataThread) {
      if (!control.dataThread->HasEnded()) {
        connection.LatchError(kStillRunningText);
        control.logger.Log(LogType::Error, LogLevel::Release, kStillRunningText);
        return 0;
      }
      control.dataThread->Wait(INFINITE);  // it has ended: this only joins it
      control.dataThread.reset();
    }
    if (control.triggerThread) {
      // Unlike the data thread, a leftover trigger thread is cancelled here. It looks at the flag
      // every 100 ms, so one second normally suffices; if it still runs, the start is refused,
      // since it could yet trigger or stop the detector during the new run.
      if (!control.triggerThread->HasEnded()) {
        if (control.triggerCancel) control.triggerCancel->store(true);
        if (control.triggerThread->Wait(kTriggerThreadStopMs) != platform::WaitResult::kSignaled) {
          connection.LatchError(
              "Cannot start acquisition - the previous trigger thread has not ended");
          return 0;
        }
      }
      control.triggerThread.reset();
    }

    // With a sample number of 0 or less the run goes ahead without raw files: handle objects are
    // created but not opened, and EndDataAcquisition does not ask for data.
    control.acquiring = GetAcquisitionSampleNumber() > 0;
    // Cleared before the new data thread exists, so that EndDataAcquisition judges this run and
    // not the one before.
    control.threadBlock->dataReceived.store(false);
    control.Trace("Called PreStartDataAcquisition\n");

    IInstrument* instrument = control.Instrument();
    if (!instrument) {
      connection.LatchError("Cannot start thread - no instrument interface");
      control.Trace("Exiting InitialiseNewDataAcquisition\n");
      return 0;
    }

    // Method conditions; the start goes on when the minute passes.
    SetTimeout(kReadinessTimeoutS);
    BYTE atConditions = 0;
    HRESULT last = S_OK;
    // The component is asked at least once. A failed call ends the start at once, whereas
    // conditions that are merely not reached only use up the timer.
    do {
      last = instrument->AtMethodConditions(&atConditions);
      if (FAILED(last)) {
        connection.FailedMessage(last, "AtMethodConditions");
        return 0;
      }
      platform::Sleep(kPollIntervalMs);
    } while (!atConditions && !TimerExpired());
    control.logger.LogFormat(LogType::Information, LogLevel::Trace,
                             "AtMethodConditions() returned successfully with output param: %d",
                             static_cast<int>(atConditions));

    // This local copy keeps one list for the whole start and for the data thread. Handles are
    // matched to channels by index, so both must come from the same list even if control.channels
    // is later pointed at another.
    const std::shared_ptr<const DetectorChannelList> channels = control.channels;
    if (connection.ComponentKind() == "GCSYSTEM") {
      std::vector<ChannelSelection> selection;
      selection.reserve(channels->size());
      for (const ChannelDescription& channel : *channels)
        selection.push_back({channel.number, 0, 0});
      if (IDetector* detector = control.Detector()) detector->SelectChannels(selection);
    }

    // This one answer decides both the flag given to EnableRun and whether a software trigger
    // thread is started further down.
    const bool byWire = platform::host::GetDetectorTriggeredByContactClosure() != 0;
    last = instrument->EnableRun(byWire ? 1 : 0, 0);
    if (FAILED(last)) {
      connection.FailedMessage(last, "EnalbeRun");
      return 0;
    }
    control.Trace("EnableRun() called successfully");
    control.Debug(byWire ? "Setting to trigger by wire." : "Setting to trigger by software.");

    // Ready to trigger; again the start goes on when the minute passes.
    SetTimeout(kReadinessTimeoutS);
    LONG state = 0;
    BYTE offersError = 0;
    // The detector was armed by EnableRun just above; the timer was set again, so this wait has
    // its full minute however long the first one took.
    do {
      last = instrument->GetStatus(&state, &offersError);
      if (FAILED(last)) {
        connection.FailedMessage(last, "GetStatus (Waiting for ready to trigger)");
        return 0;
      }
      platform::Sleep(kPollIntervalMs);
    } while (state != kStateReadyToTrigger && !TimerExpired());
    control.logger.LogFormat(
        LogType::Information, LogLevel::Trace,
        "PreStartDataAcquisition() method invoked GetStatus() call returned with "
        "output param\n:currentState:%d\tbOffersError:%d",
        static_cast<int>(state), static_cast<int>(offersError));

    // The run object carries what the data thread works with, so the thread's body never has to
    // reach back into the control.
    auto run = std::make_shared<DetectorDataThreadRun>();
    // A COM interface pointer may not simply be used from another apartment, so it travels through
    // a stream. Such a stream can be unmarshalled once only, which is why the trigger thread gets
    // one of its own.
    if (const HRESULT hr =
            CoMarshalInterThreadInterfaceInStream(IidOf<IInstrument>(), instrument, &run->stream);
        FAILED(hr)) {
      if (hr == E_OUTOFMEMORY) {
        connection.FailedMessage(hr, "Creating stream for marshalled interface (Data Thread)");
      } else {
        control.logger.LogFormat(LogType::Information, LogLevel::Trace,
                                 "Failed to marshall data thread (%d)", static_cast<int>(hr));
        connection.FailedMessage(hr, "Marshalling interface to stream (Data Thread)");
      }
      return 0;
    }

    // There is one slot per channel, empty at first. A channel that is neither analog nor spectral
    // keeps its null slot, so that indexes still line up with the channel list.
    auto handles = std::make_shared<DetectorRawHandles>(channels->size());
    control.rawHandles = handles;
    const bool open = control.rawDataManager && control.acquiring;
    for (std::size_t i = 0; i < channels->size(); ++i) {
      const ChannelDescription& channel = (*channels)[i];
      if (channel.type == kChannelTypeAnalog) {
        auto handle = std::make_unique<CRawHandleAnalog>(1);
        if (open) {
          // For detector 1 and a channel named "UV 254" the name becomes " (1) UV 254".
          const std::vector<std::string> names = {
              platform::StrFormat(" (%d) %s", static_cast<int>(control.detectorNumber),
                                  platform::ToUtf8(channel.name).c_str())};
          CommonRawCommand::CRawCommandViewParamData view;
          view.units = platform::ToUtf8(channel.units);
          // Absorbance channels are scaled by the inverse of their full scale: "AU" with a full
          // scale of 2.0 gives 0.5. Other units give 1.0, and so does a full scale of 0, which
          // would otherwise be a division by zero.
          view.scale = IsAbsorbanceUnits(view.units) && channel.fullScale != 0.0f
                           ? 1.0f / channel.fullScale
                           : 1.0f;
          view.viewParam1 = 3;
          view.viewParam2 = 0;
          // Narrower than the scaling test: "LSU" is scaled like "AU" but is not flagged as
          // absorbance.
          view.isAbsorbance = view.units == "AU" ? 1 : 0;
          CommonRawCommand::RawCommandOpenChannelData command;
          command.handle = handle.get();
          command.fileName = control.rawFileName;
          command.channelNames = &names;
          command.channelCount = 1;
          control.rawDataManager->AddOpenChannelCommand(command, &view);
        }
        (*handles)[i] = std::move(handle);
      } else if (channel.type == kChannelTypeSpectral) {
        auto handle = std::make_unique<CRawHandle>();
        if (open) {
          CommonRawCommand::RawCommandOpenData command;
          command.handle = handle.get();
          command.fileName = control.rawFileName;
          command.range1 = static_cast<int>(channel.range1);
          command.range2 = static_cast<int>(channel.range2);
          control.rawDataManager->AddOpenCommand(command);
        }
        (*handles)[i] = std::move(handle);
      }
    }
    // The opens above were only queued, so the queue gets time to drain before the handles are
    // asked whether they are open.
    if (control.rawDataManager) control.rawDataManager->WaitForFlush(kFlushTimeoutMs);

    // Without a manager nothing was opened, so there is nothing to check.
    if (open) {
      std::size_t ready = 0;
      for (int check = 0; check < kOpenChecks; ++check) {
        // Counted afresh at every check. With three channels, one without a handle, one open and
        // one still closed, the count is 2 of 3, so the loop sleeps and counts again.
        ready = 0;
        // A channel of a type that gets no handle is passed over by the data thread too.
        for (const auto& handle : *handles) ready += !handle || handle->IsOpen() ? 1 : 0;
        if (ready == handles->size()) break;
        platform::Sleep(kOpenCheckIntervalMs);
      }
      // Checked before either thread is created, so no packets are fetched for files that did not
      // open.
      if (ready < handles->size()) {
        connection.FailedMessage(last, "Failed to open raw data files, PreStartDataAcquisition");
        return 0;
      }
    }

    // TerminateDataAcquisition leaves this event set. Without the reset the new thread would take
    // its first wait for a stop and end after a single pass.
    control.threadBlock->stop.Reset();
    run->block = control.threadBlock;
    run->channels = channels;
    run->handles = handles;
    run->manager = control.rawDataManager;
    try {
      // The lambda holds its own reference to the run, so block, channels and handles live as long
      // as the thread needs them, even after the control has dropped its references. The run must
      // be filled in before Resume.
      control.dataThread = std::make_unique<platform::Thread>(
          [run] { return GenericDataThread(run); }, platform::ThreadStart::kSuspended);
    } catch (const std::system_error&) {
      connection.FailedMessage(E_OUTOFMEMORY, "Creating data acquisition thread");
      return 0;
    }
    control.dataThread->Resume();
    control.Trace("Data Packet acquisition thread started");

    if (!byWire) {
      auto trigger = std::make_shared<DetectorTriggerThreadRun>();
      if (const HRESULT hr = CoMarshalInterThreadInterfaceInStream(IidOf<IInstrument>(), instrument,
                                                                   &trigger->stream);
          FAILED(hr)) {
        connection.FailedMessage(
            hr, hr == E_OUTOFMEMORY ? "Creating stream for marshalled interface (Trigger Thread)"
                                    : "Marshalling interface to stream (Trigger Thread)");
        return 0;
      }
      trigger->block = control.triggerBlock;
      // Each run has a fresh flag, so a cancel meant for an earlier trigger thread cannot end this
      // one.
      trigger->cancel = std::make_shared<std::atomic<bool>>(false);
      try {
        control.triggerThread =
            std::make_unique<platform::Thread>([trigger] { return DetectorTriggerThread(trigger); },
                                               platform::ThreadStart::kSuspended);
      } catch (const std::system_error&) {
        connection.FailedMessage(E_OUTOFMEMORY, "Creating software trigger thread");
        return 0;
      }
      // Stored before the thread is resumed, so that a running trigger thread can be cancelled by
      // TerminateDataAcquisition.
      control.triggerCancel = trigger->cancel;
      control.triggerThread->Resume();
      control.Trace("Software trigger thread started");
    }

    // Done last, so a start that failed at an earlier step has not taken control of the
    // instrument; TerminateDataAcquisition gives it back.
    DisableInstrumentPanel();
    control.acquisitionStarted = 1;
    return 1;
  });
}

// Returns 1 whatever happens, also when a thread does not end in time; such a thread stays stored,
// and the next PreStartDataAcquisition deals with it.
int CCorvanGenDetectorPlugInCtrl::TerminateDataAcquisition() {
  DetectorControlState& control = *m_state;
  control.GuardWith(
      "TerminateDataAcquisition",
      [&] {
        control.Trace("Called TerminateDataAcquisition\n");
        control.acquisitionStarted = 0;
        // Wakes the data thread from its 200 ms wait. It then makes one last pass to read what the
        // detector still holds and queues the closing of its handles.
        control.threadBlock->stop.Set();
        if (control.dataThread) {
          // Thread and handles are released together, and only once the thread has ended. After a
          // timeout both are kept, because the thread may still be writing through those handles.
          if (control.dataThread->Wait(kDataThreadStopMs) == platform::WaitResult::kSignaled) {
            control.dataThread.reset();
            control.rawHandles.reset();
          } else {
            control.logger.Log(
                LogType::Warning, LogLevel::Release,
                "CorvanGIDetector - TerminateDataAcquisition(). Data thead failed to stop "
                "after 5000ms.");
          }
        }
        // A trigger thread still waiting for the inlet belongs to a run that is over.
        if (control.triggerThread) {
          // A cancelled trigger thread neither triggers nor stops the detector; it just ends.
          if (control.triggerCancel) control.triggerCancel->store(true);
          if (control.triggerThread->Wait(kTriggerThreadStopMs) == platform::WaitResult::kSignaled)
            control.triggerThread.reset();
        }
        control.methodText.clear();
        // The data thread adds the counts of its first channel here, so the reset comes after the
        // wait for that thread.
        control.threadBlock->scanCount.store(0);
        EnableInstrumentPanel();
      },
      [] {});
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::ResetDataAcquisition() {
  TerminateDataAcquisition();
  m_state->Trace("Called ResetDataAcquisition\n");
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::AbortAcquisition() {
  TerminateDataAcquisition();
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::EndDataAcquisition() {
  DetectorControlState& control = *m_state;
  return control.Guard("EndDataAcquisition", 0, [&] {
    // Any packet with a length above 0 sets the flag, even if its writer then reports an error.
    // This call does not stop the threads; that is left to TerminateDataAcquisition.
    if (control.acquiring && !control.threadBlock->dataReceived.load()) {
      control.connection.LatchError(kNoDataText);
      return 0;
    }
    return 1;
  });
}

void CCorvanGenDetectorPlugInCtrl::CloseRawHandles(CRawHandleBase* const* handles, int count) {
  DetectorControlState& control = *m_state;
  // The array must hold at least `count` entries, null ones included; a count of 0 queues nothing.
  if (!handles || !control.rawDataManager) return;
  control.GuardWith(
      "CloseRawHandles",
      [&] {
        for (int i = 0; i < count; ++i) {
          if (!handles[i]) continue;
          CommonRawCommand::RawCommandCloseData close;
          close.handle = handles[i];
          close.flag = 0;
          control.rawDataManager->AddCloseCommand(close);
        }
      },
      [] {});
}

// Polls the inlet status until it stops waiting, then triggers or stops the detector once. The
// return value is 0 even on failure; errors are reported through the block's triggerError flag.
DWORD DetectorTriggerThread(const std::shared_ptr<DetectorTriggerThreadRun>& run) {
  try {
    CInletEventLogger logger("CCorvanGenDetectorPlugInCtrl Trigger Thread");
    logger.Log(LogType::Information, LogLevel::Debug, "Trigger thread started.");
    ComPtr<IInstrument> instrument;
    ComPtr<IDetector> detector;
    // Detach hands the stream over to this call, which also releases it, so the run must not
    // release it a second time.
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
      // The sleep comes first, so the status is first read after 100 ms, and the cancel flag is
      // checked before each reading. Readings of 2, 2, 1 end the loop in the third round, after
      // about 300 ms, and lead to a trigger.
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
        // Only 1 and 3 start the detector. Any other value that ended the wait, such as 0, stops
        // it, so an armed detector is not left waiting for a trigger.
        if (value == 1 || value == 3) {
          instrument->TriggerMethod();
        } else {
          instrument->Stop(0);
        }
      }
    }
    // The interfaces are released here, while the thread that unmarshalled them is still running.
    detector.Reset();
    instrument.Reset();
    logger.Log(LogType::Information, LogLevel::Debug, "Thread finished.");
  } catch (...) {
    // No exception may leave the thread's body, so it is turned into the same flag as the other
    // failures.
    run->block->triggerError.store(1);
  }
  return 0;
}
