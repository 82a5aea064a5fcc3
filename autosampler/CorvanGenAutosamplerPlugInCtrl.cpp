#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"

#include <climits>
#include <string_view>

#include "autosampler/CorvanGenAutosamplerPlugInCtrlData.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/RegistryPaths.h"
#include "platform/text/Numbers.h"

using namespace autosampler_detail;

namespace {

constexpr const char* kLabelNotFound = "Instrument Label key Not Found";
constexpr const char* kInvalidPlatesPath =
    "Inlets\\InletKernel\\Zephane\\AutoSampler\\InvalidPlates";

constexpr std::string_view kHasElevator = "<HasElevator>true</HasElevator>";
constexpr std::string_view kPlateNumberTag = "<ElevPlateNumInAS1>";
constexpr std::string_view kGettingPlate = "<ElevStatus>Getting plate</ElevStatus>";
constexpr std::string_view kPuttingPlate = "<ElevStatus>Putting Plate</ElevStatus>";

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
    : m_pData(std::make_unique<CCorvanGenAutosamplerPlugInCtrlData>(inletNumber, instrumentKey)) {
  try {
    if (!platform::host::RegGetInstrumentLabel(instrumentKey, m_pData->label))
      m_pData->label = kLabelNotFound;
  } catch (...) {
    m_pData->label = kLabelNotFound;
  }
}

CCorvanGenAutosamplerPlugInCtrl::~CCorvanGenAutosamplerPlugInCtrl() {
  try {
    if (m_pData->Detector()) {
      CloseRawHandle(true);
      m_pData->connection.ReleaseDetector();
    }
    m_pData->connection.ReleaseExclusiveQuietly(nullptr);
    m_pData->connection.ReleaseInterfaces();
  } catch (...) {
  }
}

int CCorvanGenAutosamplerPlugInCtrl::InitialiseComms() {
  return 1;
}

int CCorvanGenAutosamplerPlugInCtrl::Initialise() {
  CCorvanGenAutosamplerPlugInCtrlData& d = *m_pData;
  try {
    d.connection.ClearErrorLatch();
    d.running = 0;
    d.injectAhead = 0;
    if (d.Detector()) CloseRawHandle(false);
    return d.connection.Connect();
  } catch (...) {
    d.ReportException("Initialise", std::current_exception());
    return 0;
  }
}

int CCorvanGenAutosamplerPlugInCtrl::GenericOp(DWORD code, LONG parameter) {
  try {
    return m_pData->connection.GenericOp(code, parameter);
  } catch (...) {
    return 1;
  }
}

int CCorvanGenAutosamplerPlugInCtrl::ReadStatus(CInletSystemStatus& status) {
  CCorvanGenAutosamplerPlugInCtrlData& d = *m_pData;
  ComponentConnection& c = d.connection;
  const auto reportLatched = [&] {
    status.SetErrorInfo(c.ErrorText());
    status.GetError() = kErrorFlag;
    // A latched sampler is asked nothing more, so a run it was in has ended for the host: it
    // must not go on answering MethodRunning, nor keep the run's channels open.
    if (d.running) {
      if (d.Detector()) CloseRawHandle(false);
      d.running = 0;
    }
    return 0;
  };
  try {
    IInstrument* instrument = d.Instrument();
    if (!instrument) c.LatchError(kNotCreated);
    // Nothing is asked of the component until Initialise clears the latch.
    if (c.ErrorLatched()) return reportLatched();

    LONG state = kStateNotFound;
    BYTE offersError = 0;
    const HRESULT statusResult = instrument->GetStatus(&state, &offersError);
    if (SUCCEEDED(statusResult)) {
      d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                         "GetStatus() call returned with output value: Current State: %d\tError "
                         "flag:bOffersError : %d",
                         static_cast<int>(state), static_cast<int>(offersError));
    }

    LONG detailState = kStateNotFound;
    std::u16string detail16;
    const HRESULT detailResult = instrument->GetStatusDetail(&detailState, &offersError, &detail16);
    const std::string detail = platform::ToUtf8(detail16);
    if (FAILED(detailResult)) {
      c.FailedMessage(detailResult, "GetStatusDetail");
      return reportLatched();
    }
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "GetStatusDetail() call return value: Current State: %d \t Error "
                       "flag:bOffersError : %d\tStatus detail string: %s",
                       static_cast<int>(state), static_cast<int>(offersError), detail.c_str());
    // Without its own answer the poll goes by the state the detail reported.
    if (FAILED(statusResult)) state = detailState;

    if (offersError) {
      if (d.FatalAlarm()) {
        c.LatchError(c.ErrorText());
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

    if (d.running && state != kStateRunning) {
      if (d.Detector()) {
        GetChannelData(true);
        CloseRawHandle(false);
      }
      if (c.ComponentKind() != kDirectKind) {
        d.Trace("ResetInstrumentPrivileges() of SIP called");
        if (ISystemInstrumentProxy* proxy = c.SystemProxy()) proxy->ResetInstrumentPrivileges();
      }
      // A run whose last readback values were lost ends with this poll's error.
      if (c.ErrorLatched()) return reportLatched();
    }

    d.running = 0;
    std::string text;
    const char* label = d.label.c_str();
    switch (state) {
      case kStateInitializing:
        text = "Initializing";
        break;
      case kStateIdle:
        text = "Idle";
        break;
      case kStateReadyToTrigger:
        text = "Ready to Trigger ";
        break;
      case kStateBusy:
        status.SetNotReadyInfo("AutoSampler is currently busy");
        status.GetNotReady() = kNotReadyFlag;
        break;
      case kStateRunning:
        text = "Running";
        d.running = 1;
        break;
      case kStateOperationFailed: {
        const std::string failure =
            platform::StrFormat("Failed to obtain %s status information", label);
        status.SetErrorInfo(failure);
        status.GetError() = kErrorFlag;
        c.MutableErrorText() = failure;
        break;
      }
      case kStateDiagnostics:
        text = "Diagnostics";
        break;
      case kStateTerminated:
        text = "Terminated";
        break;
      case kStateNotFound:
      case 9:
        status.SetErrorInfo(platform::StrFormat("%s Error :-\nInstrument Not Found", label));
        status.GetError() = kErrorFlag;
        break;
      default:
        text = "Unknown sampler status";
        status.SetNotReadyInfo(d.label + "AutoSampler is currently busy");
        status.GetNotReady() = kNotReadyFlag;
        break;
    }

    status.SetStatusInfo(text);
    d.logger.LogFormat(LogType::Information, LogLevel::Trace, "GenPlugInSampler GetStatus: %s",
                       text.c_str());
    if (d.Detector() && d.running) GetChannelData();
    return 1;
  } catch (...) {
    d.ReportException("ReadStatus", std::current_exception());
    return reportLatched();
  }
}

int CCorvanGenAutosamplerPlugInCtrl::StopMethod() {
  CCorvanGenAutosamplerPlugInCtrlData& d = *m_pData;
  try {
    IInstrument* instrument = d.Instrument();
    // Nothing runs before Initialise has created the component.
    if (!instrument) return 0;
    d.Trace("ReleaseExclusive() HVR method called");
    instrument->ReleaseExclusive();
    d.Trace("Stop() HVR method called");
    if (const HRESULT hr = instrument->Stop(0); FAILED(hr)) {
      d.connection.FailedMessage(hr, "Stop() method ");
      return 0;
    }
    if (d.Detector()) CloseRawHandle(false);
    return 1;
  } catch (...) {
    d.ReportException("StopMethod", std::current_exception());
    return 0;
  }
}

int CCorvanGenAutosamplerPlugInCtrl::CloseDownComms() {
  try {
    return m_pData->connection.CloseDownComms();
  } catch (...) {
    return 1;
  }
}

int CCorvanGenAutosamplerPlugInCtrl::Injecting() {
  return 0;
}

int CCorvanGenAutosamplerPlugInCtrl::MethodRunning() {
  return m_pData->running;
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
  m_pData->connection.FailedMessage(result, what);
}

int CCorvanGenAutosamplerPlugInCtrl::GetAlarm() {
  try {
    return m_pData->connection.GetAlarm();
  } catch (...) {
    return 0;
  }
}
