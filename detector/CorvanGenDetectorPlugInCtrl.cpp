// The detector control's life, connection, status poll, lamp, exclusive control and small
// queries. Method loading is in ...Method.cpp, the acquisition and the trigger thread in
// ...Acquisition.cpp, the data thread in ...DataThread.cpp.

#include "detector/CorvanGenDetectorPlugInCtrl.h"

#include <exception>
#include <new>

#include "core/ConnectionProfile.h"
#include "core/ControlSkeleton.h"
#include "core/InstrumentConfiguration.h"
#include "detector/DetectorControlState.h"
#include "platform/clock/Clock.h"
#include "platform/host/InletMessages.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/RegistryPaths.h"
#include "platform/host/RunData.h"
#include "platform/text/Text.h"
#include "requestor/eVaneRequestor.h"

using namespace detector_ctrl;

namespace {

constexpr const char* kNotCreated = "CorvanGenPlugin Detector Instrument not created.";
constexpr const char* kShowAllErrorsPath = "Inlets\\InletKernel\\Settings\\ShowAllGIDetectorErrors";

// What each state the component reports shows, row for row; "%s" is the detector's make.
constexpr StatusRow kDetectorStates[] = {
    StateRow(kStateNotFound, "Not found", StatusAction::kError,
             "%s Detector Error :-\nInstrument Not Found"),
    StateRow(kStateInitializing, "Initializing"),
    StateRow(kStateIdle, "Idle"),
    StateRow(kStateReadyToTrigger, "Ready to Trigger "),
    StateRow(kStateBusy, "Busy"),
    StateRow(kStateRunning, "Running", StatusAction::kRunning),
    StateRow(kStateOperationFailed, nullptr, StatusAction::kOperationFailed,
             "%s Detector Error :-\nOperation Failed"),
    StateRow(kStateDiagnostics, "Diagnostics"),
    StateRow(kStateTerminated, "Terminated"),
    OtherStatesRow("Unknown Detector status", StatusAction::kError,
                   "%s Detector Error :-\nUnknown Status"),
};

}  // namespace

const LONG CCorvanGenDetectorPlugInCtrl::MAX_SAMPLES = 8;

DetectorControlState::DetectorControlState(LONG inlet, LONG detector, const std::string& key)
    : ControlSkeleton(kLoggerName, DetectorConnectionProfile(), key, inlet),
      inletNumber(inlet),
      detectorNumber(detector),
      threadBlock(std::make_shared<DetectorThreadBlock>(inlet, detector)) {}

// Marshals the connection's instrument pointer through a stream to get a proxy, then queries the
// other interfaces from that proxy. It is all or nothing: the results stay in locals until each
// interface the connection has was obtained, so the three host pointers are never a mixed set. A
// failure leaves them as they were and is not reported to the caller.
void DetectorControlState::TakeHostProxies() {
  IInstrument* direct = connection.Instrument();
  if (!direct) return;
  ComPtr<IStream> stream;
  ComPtr<IInstrument> instrument;
  // CoGetInterfaceAndReleaseStream releases the stream itself, so Detach gives up ownership first;
  // otherwise the ComPtr would release it a second time.
  if (FAILED(CoMarshalInterThreadInterfaceInStream(IidOf<IInstrument>(), direct, &stream)) ||
      FAILED(CoGetInterfaceAndReleaseStream(stream.Detach(), IidOf<IInstrument>(),
                                            instrument.PutVoid()))) {
    logger.Log(LogType::Warning, LogLevel::Debug,
               "No proxy of the instrument interface for the host thread; calling it directly.");
    return;
  }
  ComPtr<IDetector> detector;
  ComPtr<ISystemInstrumentProxy> proxy;
  // An interface the connection lacks is skipped, not treated as a failure; its host pointer then
  // ends up empty.
  if (connection.Detector() && FAILED(instrument.As(&detector))) return;
  if (connection.SystemProxy() && FAILED(instrument.As(&proxy))) return;
  hostInstrument = std::move(instrument);
  hostDetector = std::move(detector);
  hostProxy = std::move(proxy);
}

void DetectorControlState::ReleaseInterfaces() {
  // The host's proxies go before the connection's own pointers, from which they were made.
  hostProxy.Reset();
  hostDetector.Reset();
  hostInstrument.Reset();
  connection.ReleaseInterfaces();
}

CCorvanGenDetectorPlugInCtrl::CCorvanGenDetectorPlugInCtrl(LONG inletNumber, LONG detectorNumber,
                                                           const std::string& instrumentKey)
    : m_state(std::make_unique<DetectorControlState>(inletNumber, detectorNumber, instrumentKey)) {
  SetDetectorNumber(detectorNumber);
}

CCorvanGenDetectorPlugInCtrl::~CCorvanGenDetectorPlugInCtrl() {
  ControlSkeleton::Quietly([&] {
    // Giving up exclusive control calls the instrument, so it has to come before the interfaces
    // are released.
    EnableInstrumentPanel();
    m_state->ReleaseInterfaces();
    ResetDataAcquisition();
  });
  // The record's threads join on destruction: both have been told to stop by now.
}

// Nothing is connected here; Initialise makes the connection.
int CCorvanGenDetectorPlugInCtrl::InitialiseComms() {
  return 1;
}

// Clears what an earlier session left behind, then connects. The result is 0 when the connection
// fails; failing to get host proxies does not change the result.
int CCorvanGenDetectorPlugInCtrl::Initialise() {
  DetectorControlState& control = *m_state;
  return control.Guard("Initialise", 0, [&] {
    control.running = 0;
    control.acquisitionStarted = 0;
    // ReadStatus turns these two flags into a latched error, so they are cleared together with the
    // latch; a flag left set would latch the old failure again at the next poll.
    control.threadBlock->threadError.store(0);
    control.triggerBlock->triggerError.store(0);
    control.connection.ClearErrorLatch();
    control.connection.MutableErrorText() = " ";

    // Errors below the fatal level are shown only if the value can be read and is exactly 1; a
    // missing value or any other number leaves them hidden.
    DWORD showAll = 0;
    control.showAllErrors =
        platform::host::ReadRegistryPath(kShowAllErrorsPath, &showAll) && showAll == 1;
    // Dropped before Connect, so that a failed connection cannot leave proxies of the previous
    // instrument in use.
    control.hostProxy.Reset();
    control.hostDetector.Reset();
    control.hostInstrument.Reset();
    if (!control.connection.Connect()) return 0;
    control.TakeHostProxies();
    return 1;
  });
}

// Only the two exclusive-control requests have an effect. Other codes are accepted without action,
// and the answer is 1 in each case.
int CCorvanGenDetectorPlugInCtrl::GenericOp(DWORD code, LONG /*parameter*/) {
  // A failing request changes nothing for the host.
  ControlSkeleton::Quietly([&] {
    if (code == WM_ZEPHANE_REQUEST_EXCLUSIVE) DisableInstrumentPanel();
    if (code == WM_ZEPHANE_RELEASE_EXCLUSIVE) EnableInstrumentPanel();
  });
  return 1;
}

// One poll: report an error already latched, ask the component for its state, read the lamp
// detail, end a run that has stopped, then translate the state for the host. The early exits
// return 0 with only the error fields set by this function. A poll that gets as far as the
// translation returns 1, even if it latched an error on the way.
int CCorvanGenDetectorPlugInCtrl::ReadStatus(CInletSystemStatus& status) {
  DetectorControlState& control = *m_state;
  ComponentConnection& connection = control.connection;
  const auto reportLatched = [&] {
    status.SetErrorInfo(connection.ErrorText());
    status.GetError() = kStatusErrorFlag;
    return 0;
  };
  return control.GuardWith(
      "ReadStatus",
      [&] {
        // The worker threads cannot report to the host themselves; they leave a flag that is
        // picked up here. The thread block's text comes first, and the fixed trigger text is used
        // only when that is empty. Once latched, the error is reported at each poll until the
        // latch is cleared, as Initialise does.
        if (control.threadBlock->threadError.load() || control.triggerBlock->triggerError.load()) {
          std::string text = control.threadBlock->ThreadErrorText();
          if (text.empty() && control.triggerBlock->triggerError.load()) text = kTriggerFailureText;
          connection.LatchError(text);
        }
        if (connection.ErrorLatched()) return reportLatched();

        IInstrument* instrument = control.Instrument();
        if (!instrument) {
          connection.LatchError(kNotCreated);
          return reportLatched();
        }

        LONG state = 0;
        BYTE offersError = 0;
        if (const HRESULT hr = instrument->GetStatus(&state, &offersError); FAILED(hr)) {
          connection.FailedMessage(hr, "GetStatus");
          return reportLatched();
        }
        control.logger.LogFormat(
            LogType::Information, LogLevel::Trace,
            "GetStatus() call returned with output value:\nCurrent State: %d\tError "
            "flag:bOffersError : %d",
            static_cast<int>(state), static_cast<int>(offersError));

        if (offersError) {
          // The alarm is fetched even when all errors are shown. An error that is not fatal, with
          // showAllErrors off, is passed over and the poll goes on as usual.
          const bool fatal = GetAlarm() == kFatalAlarmLevel;
          if (fatal || control.showAllErrors) {
            connection.LatchError(connection.ErrorText());
            return reportLatched();
          }
        }

        // A detail that cannot be read latches its failure, yet this poll still ends a run and
        // translates the state GetStatus gave.
        ReadStatusDetail();
        // When the detail could not be read, this is the lamp state of an earlier poll or of
        // SwitchLamp.
        status.GetLamp() = control.lampState;
        const std::string make = GetMakeAsText();
        if (control.lampState == 0) {
          status.GetNotReady() = 1;
          status.SetNotReadyInfo(platform::StrFormat("The %s lamp is switched off.", make.c_str()));
        }

        // Here running still holds the previous poll's result, so this detects the end of a run:
        // running was 1 and the state is now, say, idle. It must come before running is recomputed
        // below, or the change would go unnoticed.
        if (control.running && state != kStateRunning) {
          TerminateDataAcquisition();
          control.ResetPrivilegesAfterRun("ResetInstrumentPrivileges() of the SIP layer called",
                                          control.SystemProxy());
        }

        const int scans = control.threadBlock->scanCount.load();
        // Counted scans keep the detector running whatever state it reports. With no scans, only a
        // state whose action is kRunning sets the flag again below.
        control.running = scans > 0 ? 1 : 0;
        const StatusTranslation translation = TranslateState(kDetectorStates, state, make);
        ReportTranslation(translation, status);
        if (translation.action == StatusAction::kRunning) control.running = 1;
        // A failed operation ends the acquisition even if no run was noted before.
        if (translation.action == StatusAction::kOperationFailed) TerminateDataAcquisition();
        const std::string& text = translation.text;

        status.SetStatusInfo(text);
        control.logger.LogFormat(LogType::Information, LogLevel::Trace,
                                 "GenPlugInDetector GetStatus: %s", text.c_str());
        if (MethodRunning()) status.DADAcquiring() = 1;
        // Loaded again because the count may have changed since the first load. The one copy
        // serves both the status and the log line, so the two agree.
        const int scanFigure = control.threadBlock->scanCount.load();
        // Scans are counted over all simultaneous samples, so the host gets whole scans per
        // sample: 10 scans with 4 samples give 2. The check avoids a division by zero when no
        // samples are set.
        status.GetDadScan() =
            control.simultaneousSamples != 0 ? scanFigure / control.simultaneousSamples : 0;
        control.logger.LogFormat(LogType::Information, LogLevel::Trace,
                                 "Generic plugin detector %d state '%s' running '%d' scannum '%d'",
                                 static_cast<int>(control.detectorNumber), text.c_str(),
                                 control.running, scanFigure);
        // Latched in this poll: reported with it too, since a run's last poll has no next one.
        if (connection.ErrorLatched()) {
          // Unlike the early exits, this adds the error to a status that is otherwise filled in,
          // and the poll still returns 1.
          status.SetErrorInfo(connection.ErrorText());
          status.GetError() = kStatusErrorFlag;
        }
        return 1;
      },
      reportLatched);
}

// Refreshes lampState from the component's detail text. The state and error flag that come with it
// are not used, since ReadStatus works with those of GetStatus. On failure lampState keeps its
// value.
void CCorvanGenDetectorPlugInCtrl::ReadStatusDetail() {
  DetectorControlState& control = *m_state;
  IInstrument* instrument = control.Instrument();
  if (!instrument) return;
  LONG state = 0;
  BYTE offersError = 0;
  std::u16string detail;
  if (const HRESULT hr = instrument->GetStatusDetail(&state, &offersError, &detail); FAILED(hr)) {
    control.connection.FailedMessage(hr, "GetStatusDetail");
    return;
  }
  control.lampState = GetLampState(platform::ToUtf8(detail));
  control.Debug("GetStatusDetail() HVR method returned successfully");
}

// Returns 1 if the text contains any of three markers, so a ready instrument counts as lit even
// without a lamp element. The search is literal: other case or spacing does not match. "Ready For
// Prep" needs its own marker because the closing tag is part of the plain "Ready" one.
int CCorvanGenDetectorPlugInCtrl::GetLampState(const std::string& detail) {
  for (const char* marker : {"<Lamp>On</Lamp>", "<Readiness>Ready</Readiness>",
                             "<Readiness>Ready For Prep</Readiness>"}) {
    if (detail.find(marker) != std::string::npos) return 1;
  }
  return 0;
}

// Sends the switch as a small XML function list. Any value other than 0 is sent as "On".
int CCorvanGenDetectorPlugInCtrl::SwitchLamp(Switch value) {
  DetectorControlState& control = *m_state;
  return control.Guard("RunFunctions", 0, [&] {
    IInstrument* instrument = control.Instrument();
    if (!instrument) {
      control.connection.LatchError(kNotCreated);
      return 0;
    }
    const std::string xml =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><Lamp>") +
        (value != 0 ? "On" : "Off") + "</Lamp></Functions>";
    if (const HRESULT hr = instrument->RunFunctions(platform::ToUtf16(xml)); FAILED(hr)) {
      control.connection.FailedMessage(hr, "RunFunctions");
      return 0;
    }
    // Set only after the component accepted the call, so a failed switch leaves the known state
    // alone. The next detail that ReadStatus reads replaces it.
    control.lampState = static_cast<int>(value);
    control.logger.LogFormat(LogType::Information, LogLevel::Trace,
                             "RunFunctions() HVR method called with xml string:%s", xml.c_str());
    return 1;
  });
}

int CCorvanGenDetectorPlugInCtrl::CloseDownComms() {
  return ControlSkeleton::Quietly(1, [&] { return m_state->connection.CloseDownComms(); });
}

void CCorvanGenDetectorPlugInCtrl::InitialiseRawDataManager(CInletRawDataManager* manager) {
  DetectorControlState& control = *m_state;
  control.Trace("InitialiseRawDataManager() called");
  // The first manager that is not null is kept; later calls do not replace it.
  if (!control.rawDataManager && manager) control.rawDataManager = manager;
}

// Does no reading: the answer is 1 whether or not data has arrived.
int CCorvanGenDetectorPlugInCtrl::ReadData() {
  return 1;
}

// Tells whether an acquisition was started, not whether values are waiting.
int CCorvanGenDetectorPlugInCtrl::ReadBufferReady() {
  return m_state->acquisitionStarted;
}

// Answers from the stored state without asking the component, so it is as old as the last
// successful detail or switch.
int CCorvanGenDetectorPlugInCtrl::LampOn() {
  return m_state->lampState;
}

// The flag as last set, which ReadStatus recomputes at each complete poll; between polls it can
// lag behind the component.
int CCorvanGenDetectorPlugInCtrl::MethodRunning() {
  return m_state->running;
}

int CCorvanGenDetectorPlugInCtrl::PostRunning() {
  return 0;
}

// Leaves the text untouched, as Error does; the reasons reach the host through the status that
// ReadStatus fills.
int CCorvanGenDetectorPlugInCtrl::NotReady(std::string& /*text*/) {
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::Error(std::string& /*text*/) {
  return 1;
}

void CCorvanGenDetectorPlugInCtrl::FailedMessage(HRESULT result, const char* what) {
  m_state->connection.FailedMessage(result, what);
}

int CCorvanGenDetectorPlugInCtrl::GetAlarm() {
  return m_state->connection.GetAlarm();
}

// Looks the label up on each call and never returns an error: without a label the fixed text
// stands in, so status messages can still be built.
std::string CCorvanGenDetectorPlugInCtrl::GetMakeAsText() {
  std::string label;
  const bool found = ControlSkeleton::Quietly(
      false, [&] { return platform::host::RegGetInstrumentLabel(m_state->Key(), label); });
  return found ? label : std::string(kLabelNotFound);
}

void CCorvanGenDetectorPlugInCtrl::DisableInstrumentPanel() {
  DetectorControlState& control = *m_state;
  // A refused or failed request changes nothing.
  ControlSkeleton::Quietly([&] {
    // These placeholders matter: GetRequestorIdentity leaves a text alone when it finds no value
    // for it, so the request then names, for example, "Default.pro" as the project.
    std::string computer = "Computer Name";
    std::string user = "User Name";
    std::string project = "Default.pro";
    std::string sampleSet = "Default.spl";
    GetRequestorIdentity(computer, user, project, sampleSet);
    const std::u16string requestor = BuildRequestorXml(user, computer, project, sampleSet);
    IInstrument* instrument = control.Instrument();
    if (!instrument) return;
    BYTE granted = 0;
    std::u16string holder;
    // Whether control was granted is only logged, together with the holder. The caller learns
    // nothing of a refusal.
    if (SUCCEEDED(instrument->RequestExclusive(requestor, &granted, &holder))) {
      control.logger.LogFormat(LogType::Information, LogLevel::Trace,
                               DetectorConnectionProfile().exclusiveLog, static_cast<int>(granted),
                               platform::ToUtf8(holder).c_str());
    }
  });
}

// The counterpart of DisableInstrumentPanel, also run by the destructor. It does not check whether
// exclusive control was ever granted, and it ignores the result of the release.
void CCorvanGenDetectorPlugInCtrl::EnableInstrumentPanel() {
  DetectorControlState& control = *m_state;
  ControlSkeleton::Quietly([&] {
    if (IInstrument* instrument = control.Instrument()) {
      control.Trace("ReleaseExclusive() HVR method called");
      instrument->ReleaseExclusive();
    }
  });
}

void CCorvanGenDetectorPlugInCtrl::SetTimeout(int seconds) {
  // Taken from the monotonic clock, so changing the system time does not shift the timeout.
  // Fractions of a second are cut off here and in TimerExpired.
  m_state->timerStart = static_cast<std::int32_t>(platform::Clock::MonotonicMs() / 1000);
  m_state->timerLength = seconds;
}

int CCorvanGenDetectorPlugInCtrl::TimerExpired() {
  const auto now = static_cast<std::int32_t>(platform::Clock::MonotonicMs() / 1000);
  // The comparison is strict: a timeout of 5 set at second 100 has not expired at 105, but has at
  // 106.
  return now - m_state->timerStart > m_state->timerLength ? 1 : 0;
}

// Sample numbers start at 1. The file name is written only when run data was found; on a result of
// 0 the caller's text is unchanged.
int CCorvanGenDetectorPlugInCtrl::GetAcqInfoForSample(int sample, std::string& fileName) {
  return ControlSkeleton::Quietly(0, [&] {
    if (sample <= 0) return 0;
    std::string acquisition;
    if (!GetAcqString(acquisition, sample)) return 0;
    platform::host::InletRunData data;
    const bool found = GetInletRunData(acquisition, data);
    if (found) fileName = data.rawFile;
    return found ? 1 : 0;
  });
}
