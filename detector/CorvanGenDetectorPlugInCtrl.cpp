// The detector control's life, connection, status poll, lamp, exclusive control and small
// queries. Method loading is in ...Method.cpp, the acquisition and the trigger thread in
// ...Acquisition.cpp, the data thread in ...DataThread.cpp.

#include "detector/CorvanGenDetectorPlugInCtrl.h"

#include <exception>
#include <new>

#include "core/ConnectionProfile.h"
#include "core/InstrumentConfiguration.h"
#include "detector/CorvanGenDetectorPlugInCtrlData.h"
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
constexpr const char* kLabelNotFound = "Instrument Label key Not Found";
constexpr const char* kShowAllErrorsPath = "Inlets\\InletKernel\\Settings\\ShowAllGIDetectorErrors";
constexpr int kFatalAlarm = 3;

}  // namespace

const LONG CCorvanGenDetectorPlugInCtrl::MAX_SAMPLES = 8;

CCorvanGenDetectorPlugInCtrl::CCorvanGenDetectorPlugInCtrlData::CCorvanGenDetectorPlugInCtrlData(
    LONG inlet, LONG detector, const std::string& key)
    : logger(kLoggerName),
      connection(DetectorConnectionProfile(), logger, key, inlet),
      inletNumber(inlet),
      detectorNumber(detector),
      threadBlock(std::make_shared<DetectorThreadBlock>(inlet, detector)) {}

void CCorvanGenDetectorPlugInCtrl::CCorvanGenDetectorPlugInCtrlData::ReportException(
    const char* what) {
  HRESULT hr = E_UNEXPECTED;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
  }
  connection.FailedMessage(hr, what);
}

void CCorvanGenDetectorPlugInCtrl::CCorvanGenDetectorPlugInCtrlData::TakeHostProxies() {
  IInstrument* direct = connection.Instrument();
  if (!direct) return;
  ComPtr<IStream> stream;
  ComPtr<IInstrument> instrument;
  if (FAILED(CoMarshalInterThreadInterfaceInStream(IidOf<IInstrument>(), direct, &stream)) ||
      FAILED(CoGetInterfaceAndReleaseStream(stream.Detach(), IidOf<IInstrument>(),
                                            instrument.PutVoid()))) {
    logger.Log(LogType::Warning, LogLevel::Debug,
               "No proxy of the instrument interface for the host thread; calling it directly.");
    return;
  }
  ComPtr<IDetector> detector;
  ComPtr<ISystemInstrumentProxy> proxy;
  if (connection.Detector() && FAILED(instrument.As(&detector))) return;
  if (connection.SystemProxy() && FAILED(instrument.As(&proxy))) return;
  hostInstrument = std::move(instrument);
  hostDetector = std::move(detector);
  hostProxy = std::move(proxy);
}

void CCorvanGenDetectorPlugInCtrl::CCorvanGenDetectorPlugInCtrlData::ReleaseInterfaces() {
  hostProxy.Reset();
  hostDetector.Reset();
  hostInstrument.Reset();
  connection.ReleaseInterfaces();
}

CCorvanGenDetectorPlugInCtrl::CCorvanGenDetectorPlugInCtrl(LONG inletNumber, LONG detectorNumber,
                                                           const std::string& instrumentKey)
    : m_pData(std::make_unique<CCorvanGenDetectorPlugInCtrlData>(inletNumber, detectorNumber,
                                                                 instrumentKey)) {
  SetDetectorNumber(detectorNumber);
}

CCorvanGenDetectorPlugInCtrl::~CCorvanGenDetectorPlugInCtrl() {
  try {
    EnableInstrumentPanel();
    m_pData->ReleaseInterfaces();
    ResetDataAcquisition();
  } catch (...) {
  }
  // The record's threads join on destruction: both have been told to stop by now.
}

int CCorvanGenDetectorPlugInCtrl::InitialiseComms() {
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::Initialise() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  try {
    d.running = 0;
    d.acquisitionStarted = 0;
    d.threadBlock->threadError.store(0);
    d.triggerBlock->triggerError.store(0);
    d.connection.ClearErrorLatch();
    d.connection.MutableErrorText() = " ";

    DWORD showAll = 0;
    d.showAllErrors =
        platform::host::ReadRegistryPath(kShowAllErrorsPath, &showAll) && showAll == 1;
    d.hostProxy.Reset();
    d.hostDetector.Reset();
    d.hostInstrument.Reset();
    if (!d.connection.Connect()) return 0;
    d.TakeHostProxies();
    return 1;
  } catch (...) {
    d.ReportException("Initialise");
    return 0;
  }
}

int CCorvanGenDetectorPlugInCtrl::GenericOp(DWORD code, LONG /*parameter*/) {
  try {
    if (code == WM_ZEPHANE_REQUEST_EXCLUSIVE) DisableInstrumentPanel();
    if (code == WM_ZEPHANE_RELEASE_EXCLUSIVE) EnableInstrumentPanel();
  } catch (...) {
    // A failing request changes nothing for the host.
  }
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::ReadStatus(CInletSystemStatus& status) {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  ComponentConnection& c = d.connection;
  const auto reportLatched = [&] {
    status.SetErrorInfo(c.ErrorText());
    status.GetError() = kErrorFlag;
    return 0;
  };
  try {
    if (d.threadBlock->threadError.load() || d.triggerBlock->triggerError.load()) {
      std::string text = d.threadBlock->ThreadErrorText();
      if (text.empty() && d.triggerBlock->triggerError.load()) text = kTriggerFailureText;
      c.LatchError(text);
    }
    if (c.ErrorLatched()) return reportLatched();

    IInstrument* instrument = d.Instrument();
    if (!instrument) {
      c.LatchError(kNotCreated);
      return reportLatched();
    }

    LONG state = 0;
    BYTE offersError = 0;
    if (const HRESULT hr = instrument->GetStatus(&state, &offersError); FAILED(hr)) {
      c.FailedMessage(hr, "GetStatus");
      return reportLatched();
    }
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "GetStatus() call returned with output value:\nCurrent State: %d\tError "
                       "flag:bOffersError : %d",
                       static_cast<int>(state), static_cast<int>(offersError));

    if (offersError) {
      const bool fatal = GetAlarm() == kFatalAlarm;
      if (fatal || d.showAllErrors) {
        c.LatchError(c.ErrorText());
        return reportLatched();
      }
    }

    // A detail that cannot be read latches its failure, yet this poll still ends a run and
    // translates the state GetStatus gave.
    ReadStatusDetail();
    status.GetLamp() = d.lampState;
    const std::string make = GetMakeAsText();
    if (d.lampState == 0) {
      status.GetNotReady() = 1;
      status.SetNotReadyInfo(platform::StrFormat("The %s lamp is switched off.", make.c_str()));
    }

    if (d.running && state != kStateRunning) {
      TerminateDataAcquisition();
      if (c.ComponentKind() != "Zephane") {
        d.Trace("ResetInstrumentPrivileges() of the SIP layer called");
        if (ISystemInstrumentProxy* proxy = d.SystemProxy()) proxy->ResetInstrumentPrivileges();
      }
    }

    const int scans = d.threadBlock->scanCount.load();
    d.running = scans > 0 ? 1 : 0;
    std::string text;
    const auto reportError = [&](const char* what) {
      status.SetErrorInfo(make + " Detector Error :-\n" + what);
      status.GetError() = kErrorFlag;
    };
    switch (state) {
      case kStateNotFound:
        text = "Not found";
        reportError("Instrument Not Found");
        break;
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
        text = "Busy";
        break;
      case kStateRunning:
        text = "Running";
        d.running = 1;
        break;
      case kStateOperationFailed:
        reportError("Operation Failed");
        TerminateDataAcquisition();
        break;
      case kStateDiagnostics:
        text = "Diagnostics";
        break;
      case kStateTerminated:
        text = "Terminated";
        break;
      default:
        text = "Unknown Detector status";
        reportError("Unknown Status");
        break;
    }

    status.SetStatusInfo(text);
    d.logger.LogFormat(LogType::Information, LogLevel::Trace, "GenPlugInDetector GetStatus: %s",
                       text.c_str());
    if (MethodRunning()) status.DADAcquiring() = 1;
    const int scanFigure = d.threadBlock->scanCount.load();
    status.GetDadScan() = d.simultaneousSamples != 0 ? scanFigure / d.simultaneousSamples : 0;
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "Generic plugin detector %d state '%s' running '%d' scannum '%d'",
                       static_cast<int>(d.detectorNumber), text.c_str(), d.running, scanFigure);
    // Latched in this poll: reported with it too, since a run's last poll has no next one.
    if (c.ErrorLatched()) {
      status.SetErrorInfo(c.ErrorText());
      status.GetError() = kErrorFlag;
    }
    return 1;
  } catch (...) {
    d.ReportException("ReadStatus");
    return reportLatched();
  }
}

void CCorvanGenDetectorPlugInCtrl::ReadStatusDetail() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  IInstrument* instrument = d.Instrument();
  if (!instrument) return;
  LONG state = 0;
  BYTE offersError = 0;
  std::u16string detail;
  if (const HRESULT hr = instrument->GetStatusDetail(&state, &offersError, &detail); FAILED(hr)) {
    d.connection.FailedMessage(hr, "GetStatusDetail");
    return;
  }
  d.lampState = GetLampState(platform::ToUtf8(detail));
  d.Debug("GetStatusDetail() HVR method returned successfully");
}

int CCorvanGenDetectorPlugInCtrl::GetLampState(const std::string& detail) {
  for (const char* marker : {"<Lamp>On</Lamp>", "<Readiness>Ready</Readiness>",
                             "<Readiness>Ready For Prep</Readiness>"}) {
    if (detail.find(marker) != std::string::npos) return 1;
  }
  return 0;
}

int CCorvanGenDetectorPlugInCtrl::SwitchLamp(Switch value) {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  try {
    IInstrument* instrument = d.Instrument();
    if (!instrument) {
      d.connection.LatchError(kNotCreated);
      return 0;
    }
    const std::string xml =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><Lamp>") +
        (value != 0 ? "On" : "Off") + "</Lamp></Functions>";
    if (const HRESULT hr = instrument->RunFunctions(platform::ToUtf16(xml)); FAILED(hr)) {
      d.connection.FailedMessage(hr, "RunFunctions");
      return 0;
    }
    d.lampState = static_cast<int>(value);
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "RunFunctions() HVR method called with xml string:%s", xml.c_str());
    return 1;
  } catch (...) {
    d.ReportException("RunFunctions");
    return 0;
  }
}

int CCorvanGenDetectorPlugInCtrl::CloseDownComms() {
  try {
    return m_pData->connection.CloseDownComms();
  } catch (...) {
    return 1;
  }
}

void CCorvanGenDetectorPlugInCtrl::InitialiseRawDataManager(CInletRawDataManager* manager) {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  d.Trace("InitialiseRawDataManager() called");
  if (!d.rawDataManager && manager) d.rawDataManager = manager;
}

int CCorvanGenDetectorPlugInCtrl::ReadData() {
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::ReadBufferReady() {
  return m_pData->acquisitionStarted;
}

int CCorvanGenDetectorPlugInCtrl::LampOn() {
  return m_pData->lampState;
}

int CCorvanGenDetectorPlugInCtrl::MethodRunning() {
  return m_pData->running;
}

int CCorvanGenDetectorPlugInCtrl::PostRunning() {
  return 0;
}

int CCorvanGenDetectorPlugInCtrl::NotReady(std::string& /*text*/) {
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::Error(std::string& /*text*/) {
  return 1;
}

void CCorvanGenDetectorPlugInCtrl::FailedMessage(HRESULT result, const char* what) {
  m_pData->connection.FailedMessage(result, what);
}

int CCorvanGenDetectorPlugInCtrl::GetAlarm() {
  return m_pData->connection.GetAlarm();
}

std::string CCorvanGenDetectorPlugInCtrl::GetMakeAsText() {
  std::string label;
  try {
    if (platform::host::RegGetInstrumentLabel(m_pData->Key(), label)) return label;
  } catch (...) {
  }
  return kLabelNotFound;
}

void CCorvanGenDetectorPlugInCtrl::DisableInstrumentPanel() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  try {
    std::string computer = "Computer Name";
    std::string user = "User Name";
    std::string project = "Default.pro";
    std::string sampleSet = "Default.spl";
    GetRequestorIdentity(computer, user, project, sampleSet);
    const std::u16string requestor = BuildRequestorXml(user, computer, project, sampleSet);
    IInstrument* instrument = d.Instrument();
    if (!instrument) return;
    BYTE granted = 0;
    std::u16string holder;
    if (SUCCEEDED(instrument->RequestExclusive(requestor, &granted, &holder))) {
      d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                         DetectorConnectionProfile().exclusiveLog, static_cast<int>(granted),
                         platform::ToUtf8(holder).c_str());
    }
  } catch (...) {
    // A refused or failed request changes nothing.
  }
}

void CCorvanGenDetectorPlugInCtrl::EnableInstrumentPanel() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  try {
    if (IInstrument* instrument = d.Instrument()) {
      d.Trace("ReleaseExclusive() HVR method called");
      instrument->ReleaseExclusive();
    }
  } catch (...) {
  }
}

void CCorvanGenDetectorPlugInCtrl::SetTimeout(int seconds) {
  m_pData->timerStart = static_cast<std::int32_t>(platform::Clock::MonotonicMs() / 1000);
  m_pData->timerLength = seconds;
}

int CCorvanGenDetectorPlugInCtrl::TimerExpired() {
  const auto now = static_cast<std::int32_t>(platform::Clock::MonotonicMs() / 1000);
  return now - m_pData->timerStart > m_pData->timerLength ? 1 : 0;
}

int CCorvanGenDetectorPlugInCtrl::GetAcqInfoForSample(int sample, std::string& fileName) {
  try {
    if (sample <= 0) return 0;
    std::string acquisition;
    if (!GetAcqString(acquisition, sample)) return 0;
    platform::host::InletRunData data;
    const bool found = GetInletRunData(acquisition, data);
    if (found) fileName = data.rawFile;
    return found ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
