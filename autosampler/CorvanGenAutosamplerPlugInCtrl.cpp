#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"

#include <climits>
#include <string_view>

#include "autosampler/AutosamplerControlState.h"
#include "core/InletSystemStatus.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/RegistryPaths.h"
#include "platform/text/Numbers.h"

using namespace autosampler_detail;

namespace {

constexpr const char* kInvalidPlatesPath =
    "Inlets\\InletKernel\\Zephane\\AutoSampler\\InvalidPlates";

constexpr std::string_view kHasElevator = "<HasElevator>true</HasElevator>";
constexpr std::string_view kPlateNumberTag = "<ElevPlateNumInAS1>";
constexpr std::string_view kGettingPlate = "<ElevStatus>Getting plate</ElevStatus>";
constexpr std::string_view kPuttingPlate = "<ElevStatus>Putting Plate</ElevStatus>";

// What each state the component reports shows, row for row; "%s" is the label.
constexpr StatusRow kAutosamplerStates[] = {
    StateRow(kStateInitializing, "Initializing"),
    StateRow(kStateIdle, "Idle"),
    StateRow(kStateReadyToTrigger, "Ready to Trigger "),
    StateRow(kStateBusy, nullptr, StatusAction::kNotReady, "AutoSampler is currently busy"),
    StateRow(kStateRunning, "Running", StatusAction::kRunning),
    StateRow(kStateOperationFailed, nullptr, StatusAction::kOperationFailed,
             "Failed to obtain %s status information"),
    StateRow(kStateDiagnostics, "Diagnostics"),
    StateRow(kStateTerminated, "Terminated"),
    StateRow(kStateNotFound, nullptr, StatusAction::kError, "%s Error :-\nInstrument Not Found"),
    StateRow(9, nullptr, StatusAction::kError, "%s Error :-\nInstrument Not Found"),
    OtherStatesRow("Unknown sampler status", StatusAction::kNotReady,
                   "%sAutoSampler is currently busy"),
};

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The plates the elevator holds, as the host's reader of the invalid-plate list expects them:
// "0,0;" for the sampler's own, and "0,<n>;" for the elevator's plate when it has taken one
// away. Empty for a sampler without an elevator.
std::string InvalidPlates(std::string_view detail) {
  std::string plates;
  if (!Contains(detail, kHasElevator)) return plates;
  plates = "0,0;";
  const std::size_t tag = detail.find(kPlateNumberTag);
  // The tag opens an element inside the status document, never the document itself.
  if (tag == std::string_view::npos || tag == 0) return plates;
  const std::size_t start = tag + kPlateNumberTag.size();
  const std::size_t stop = detail.find('<', start);
  // Without a closing tag the number runs to the end of the text.
  const std::string_view number =
      detail.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
  if (platform::EqualsNoCase(number, "0")) return plates;
  // Wide enough that the lowest int read from the text cannot overflow.
  const long long index = static_cast<long long>(platform::LeadingInt(number)) - 1;
  if (index > 0) plates += platform::StrFormat("0,%lld;", index);
  return plates;
}

}  // namespace

CCorvanGenAutosamplerPlugInCtrl::CCorvanGenAutosamplerPlugInCtrl(const std::string& instrumentKey)
    : CCorvanGenAutosamplerPlugInCtrl(1, instrumentKey) {}

CCorvanGenAutosamplerPlugInCtrl::CCorvanGenAutosamplerPlugInCtrl(LONG inletNumber,
                                                                 const std::string& instrumentKey)
    : m_state(std::make_unique<AutosamplerControlState>(inletNumber, instrumentKey)) {
  m_state->ReadLabel();
}

CCorvanGenAutosamplerPlugInCtrl::~CCorvanGenAutosamplerPlugInCtrl() {
  AutosamplerControlState& sampler = *m_state;
  ControlSkeleton::Quietly([&] {
    if (sampler.Detector()) {
      CloseRawHandle(true);
      sampler.connection.ReleaseDetector();
    }
    sampler.connection.ReleaseExclusiveQuietly(nullptr);
    sampler.connection.ReleaseInterfaces();
  });
}

int CCorvanGenAutosamplerPlugInCtrl::InitialiseComms() {
  return 1;
}

int CCorvanGenAutosamplerPlugInCtrl::Initialise() {
  AutosamplerControlState& sampler = *m_state;
  return sampler.Guard("Initialise", 0, [&] {
    sampler.connection.ClearErrorLatch();
    sampler.running = 0;
    sampler.injectAhead = 0;
    if (sampler.Detector()) CloseRawHandle(false);
    return sampler.connection.Connect();
  });
}

int CCorvanGenAutosamplerPlugInCtrl::GenericOp(DWORD code, LONG parameter) {
  return ControlSkeleton::Quietly(1,
                                  [&] { return m_state->connection.GenericOp(code, parameter); });
}

int CCorvanGenAutosamplerPlugInCtrl::ReadStatus(CInletSystemStatus& status) {
  AutosamplerControlState& sampler = *m_state;
  ComponentConnection& connection = sampler.connection;
  const auto reportLatched = [&] {
    status.SetErrorInfo(connection.ErrorText());
    status.GetError() = kStatusErrorFlag;
    // A latched sampler is asked nothing more, so a run it was in has ended for the host: it
    // must not go on answering MethodRunning, nor keep the run's channels open.
    if (sampler.running) {
      if (sampler.Detector()) CloseRawHandle(false);
      sampler.running = 0;
    }
    return 0;
  };
  return sampler.GuardWith(
      "ReadStatus",
      [&] {
        IInstrument* instrument = sampler.Instrument();
        if (!instrument) connection.LatchError(kNotCreated);
        // Nothing is asked of the component until Initialise clears the latch.
        if (connection.ErrorLatched()) return reportLatched();

        LONG state = kStateNotFound;
        BYTE offersError = 0;
        const HRESULT statusResult = instrument->GetStatus(&state, &offersError);
        if (SUCCEEDED(statusResult)) {
          sampler.logger.LogFormat(
              LogType::Information, LogLevel::Trace,
              "GetStatus() call returned with output value: Current State: %d\tError "
              "flag:bOffersError : %d",
              static_cast<int>(state), static_cast<int>(offersError));
        }

        LONG detailState = kStateNotFound;
        std::u16string detail16;
        const HRESULT detailResult =
            instrument->GetStatusDetail(&detailState, &offersError, &detail16);
        const std::string detail = platform::ToUtf8(detail16);
        if (FAILED(detailResult)) {
          connection.FailedMessage(detailResult, "GetStatusDetail");
          return reportLatched();
        }
        sampler.logger.LogFormat(LogType::Information, LogLevel::Trace,
                                 "GetStatusDetail() call return value: Current State: %d \t Error "
                                 "flag:bOffersError : %d\tStatus detail string: %s",
                                 static_cast<int>(state), static_cast<int>(offersError),
                                 detail.c_str());
        // Without its own answer the poll goes by the state the detail reported.
        if (FAILED(statusResult)) state = detailState;

        if (offersError) {
          if (sampler.FatalAlarm()) {
            connection.LatchError(connection.ErrorText());
            return reportLatched();
          }
        } else {
          const bool hasElevator = Contains(detail, kHasElevator);
          if (platform::host::ExistsOANotifyFile()) {
            // While the elevator moves a plate the file still marks the exchange in progress.
            const bool moving = Contains(detail, kGettingPlate) || Contains(detail, kPuttingPlate);
            if (!hasElevator || !moving) platform::host::DeleteOANotifyFile();
          }
          // Written empty too, so the list is cleared for a sampler without an elevator.
          platform::host::WriteRegistryPath(kInvalidPlatesPath, InvalidPlates(detail),
                                            HKEY_LOCAL_MACHINE);
        }

        if (sampler.running && state != kStateRunning) {
          if (sampler.Detector()) {
            GetChannelData(true);
            CloseRawHandle(false);
          }
          sampler.ResetPrivilegesAfterRun("ResetInstrumentPrivileges() of SIP called");
          // A run whose last readback values were lost ends with this poll's error.
          if (connection.ErrorLatched()) return reportLatched();
        }

        sampler.running = 0;
        const StatusTranslation translation =
            TranslateState(kAutosamplerStates, state, sampler.label);
        ReportTranslation(translation, status);
        // Reported, not latched: the next poll asks again.
        if (translation.action == StatusAction::kOperationFailed)
          connection.MutableErrorText() = translation.report;
        if (translation.action == StatusAction::kRunning) sampler.running = 1;
        const std::string& text = translation.text;

        status.SetStatusInfo(text);
        sampler.logger.LogFormat(LogType::Information, LogLevel::Trace,
                                 "GenPlugInSampler GetStatus: %s", text.c_str());
        if (sampler.Detector() && sampler.running) GetChannelData();
        return 1;
      },
      reportLatched);
}

int CCorvanGenAutosamplerPlugInCtrl::StopMethod() {
  AutosamplerControlState& sampler = *m_state;
  return sampler.Guard("StopMethod", 0, [&] {
    IInstrument* instrument = sampler.Instrument();
    // Nothing runs before Initialise has created the component.
    if (!instrument) return 0;
    sampler.Trace("ReleaseExclusive() HVR method called");
    instrument->ReleaseExclusive();
    sampler.Trace("Stop() HVR method called");
    if (const HRESULT hr = instrument->Stop(0); FAILED(hr)) {
      sampler.connection.FailedMessage(hr, "Stop() method ");
      return 0;
    }
    if (sampler.Detector()) CloseRawHandle(false);
    return 1;
  });
}

int CCorvanGenAutosamplerPlugInCtrl::CloseDownComms() {
  return ControlSkeleton::Quietly(1, [&] { return m_state->connection.CloseDownComms(); });
}

int CCorvanGenAutosamplerPlugInCtrl::Injecting() {
  return 0;
}

int CCorvanGenAutosamplerPlugInCtrl::MethodRunning() {
  return m_state->running;
}

int CCorvanGenAutosamplerPlugInCtrl::PostRunning() {
  return 0;
}

int CCorvanGenAutosamplerPlugInCtrl::NotReady(std::string& /*text*/) {
  return 0;
}

int CCorvanGenAutosamplerPlugInCtrl::Error(std::string& /*text*/) {
  return 1;
}

void CCorvanGenAutosamplerPlugInCtrl::FailedMessage(HRESULT result, const char* what) {
  m_state->connection.FailedMessage(result, what);
}

int CCorvanGenAutosamplerPlugInCtrl::GetAlarm() {
  return ControlSkeleton::Quietly(0, [&] { return m_state->connection.GetAlarm(); });
}
