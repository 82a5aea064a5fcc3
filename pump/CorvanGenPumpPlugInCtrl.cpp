#include "pump/CorvanGenPumpPlugInCtrl.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/AnalogChannelDesc.h"
#include "core/ComponentConnection.h"
#include "core/ConnectionProfile.h"
#include "core/InstrumentConfiguration.h"
#include "core/MethodReport.h"
#include "core/ReadbackChannels.h"
#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "platform/host/FileException.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "platform/host/UserInterface.h"
#include "platform/text/Numbers.h"
#include "platform/text/Text.h"
#include "platform/threading/Threading.h"
#include "platform/xml/XmlDocument.h"
#include "pump/CorvanGenPlugInPumpMethod.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawCommands.h"
#include "rawdata/RawHandles.h"

namespace {

constexpr const char* kLoggerName = "CCorvanGenPumpPlugInCtrl";
constexpr const char* kLabelNotFound = "Instrument Label key Not Found";
constexpr const char* kNotCreated = "CorvanGenPumpPlugInCtrl instance not created.";

constexpr DWORD kPollIntervalMs = 10;
constexpr DWORD kSwitchSettleMs = 10000;
constexpr int kAuxiliaryStatus1 = 16;
constexpr int kAuxiliaryStatus2 = 15;
constexpr int kErrorFlag = 2;
constexpr int kNotReadyFlag = 2;
constexpr int kFatalAlarm = 3;

// The status elements the control takes figures from, in the order it reads them. The status
// XML also carries State, FlowSourceA, FlowSourceB, VentState, AuxiliaryFlow and
// AuxiliaryPressure; nothing is taken from them, so they are not looked up.
enum StatusElement { kFlow, kFlowUnits, kCompositionA, kCompositionB, kRunTime, kPressure, kCount };

// Compiled once for every pump and poll; a set is safe to share between threads.
const platform::XmlPathSet& StatusElementPaths() {
  static const platform::XmlPathSet paths{u"Flow",         u"FlowUnits", u"CompositionA",
                                          u"CompositionB", u"RunTime",   u"Pressure"};
  return paths;
}

// "<label><suffix>", as the status texts read.
std::string Labelled(const char* label, std::string_view suffix) {
  std::string text(label);
  text += suffix;
  return text;
}

}  // namespace

class CCorvanGenPumpPlugInCtrl::CCorvanGenPumpPluginCtrlData {
 public:
  CCorvanGenPumpPluginCtrlData(LONG inletNumber, const std::string& key)
      : logger(kLoggerName),
        connection(PumpConnectionProfile(), logger, key, inletNumber),
        label(key),
        readback(std::make_unique<CRawHandleReadback>(1)) {}

  // Declared first: the connection logs through it until its own end.
  CInletEventLogger logger;
  ComponentConnection connection;
  CInletRawDataManager* rawDataManager = nullptr;  // the host's

  int running = 0;
  std::string label;

  std::vector<CAnalogChannelDesc> channels;
  // Per channel: its unusable sampling rate has been reported.
  std::vector<bool> rateReported;
  std::unique_ptr<CRawHandleReadback> readback;
  int channelsOpen = 0;

  float flow = 0.0f;
  float compositionA = 0.0f;
  float compositionB = 0.0f;
  float compositionC = 0.0f;
  float compositionD = 0.0f;
  float runTime = 0.0f;
  float pressure = 0.0f;
  float auxiliary1 = 0.0f;
  float auxiliary2 = 0.0f;
  int pumpOn = 0;

  // Kept from poll to poll, so that their memory is reused: the status detail as the component
  // gives it and the document it is read into.
  std::u16string statusXml;
  platform::XmlDocument statusDocument;

  IInstrument* Instrument() const { return connection.Instrument(); }
  IDetector* Detector() const { return connection.Detector(); }
  const std::string& Key() const { return connection.InstrumentKey(); }

  void Trace(const char* text) { logger.Log(LogType::Information, LogLevel::Trace, text); }

  // Latches `text` (a format with the label) as the control's error.
  void LatchLabelled(const char* format) {
    connection.LatchError(platform::StrFormat(format, label.c_str()));
  }

  // An exception from a component or the platform, turned into a latched failure of `what`.
  void ReportException(const char* what, std::exception_ptr error) {
    HRESULT hr = E_UNEXPECTED;
    try {
      std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    } catch (...) {
    }
    connection.FailedMessage(hr, what);
  }
};

CCorvanGenPumpPlugInCtrl::CCorvanGenPumpPlugInCtrl(LONG inletNumber,
                                                   const std::string& instrumentKey)
    : m_pData(std::make_unique<CCorvanGenPumpPluginCtrlData>(inletNumber, instrumentKey)) {
  try {
    if (!platform::host::RegGetInstrumentLabel(instrumentKey, m_pData->label))
      m_pData->label = kLabelNotFound;
  } catch (...) {
    m_pData->label = kLabelNotFound;
  }
}

CCorvanGenPumpPlugInCtrl::~CCorvanGenPumpPlugInCtrl() {
  try {
    if (m_pData->Detector()) {
      CloseRawHandle(true);
      m_pData->connection.ReleaseDetector();
    }
    m_pData->connection.ReleaseExclusiveQuietly(
        "ReleaseExclusive() call returned successfully in ~CCorvanGenPumpPlugInCtrl()");
    m_pData->connection.ReleaseInterfaces();
  } catch (...) {
  }
}

int CCorvanGenPumpPlugInCtrl::InitialiseComms() {
  return 1;
}

int CCorvanGenPumpPlugInCtrl::Initialise() {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  try {
    d.running = 0;
    d.connection.ClearErrorLatch();
    return d.connection.Connect();
  } catch (...) {
    d.ReportException("Initialise", std::current_exception());
    return 0;
  }
}

int CCorvanGenPumpPlugInCtrl::GenericOp(DWORD code, LONG parameter) {
  try {
    return m_pData->connection.GenericOp(code, parameter, [this](const std::string* name) {
      if (name) {
        StartMethod(*name);
      } else {
        StartMethod();
      }
    });
  } catch (...) {
    return 1;
  }
}

int CCorvanGenPumpPlugInCtrl::ReadStatus(CInletSystemStatus& status) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  ComponentConnection& c = d.connection;
  const auto reportLatched = [&] {
    status.SetErrorInfo(c.ErrorText());
    status.GetError() = kErrorFlag;
  };
  try {
    if (c.ErrorLatched()) {
      reportLatched();
      CloseRawHandle(false);
      return 1;
    }

    d.compositionA = d.compositionB = d.compositionC = d.compositionD = 0.0f;
    d.runTime = 0.0f;
    d.pressure = 0.0f;
    d.pumpOn = 0;

    LONG state = 0;
    BYTE offersError = 0;
    std::u16string& statusXml = d.statusXml;
    statusXml.clear();
    bool detailRead = false;
    if (IInstrument* instrument = d.Instrument(); !instrument) {
      c.LatchError(kNotCreated);
      reportLatched();
    } else {
      const HRESULT hr = instrument->GetStatusDetail(&state, &offersError, &statusXml);
      detailRead = SUCCEEDED(hr);
      instrument->GetStatus(&state, &offersError);
      if (detailRead) {
        d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                           "GetStatusDetail() call return value:\nCurrent State: %d\tError "
                           "flag:bOffersError:%d",
                           static_cast<int>(state), static_cast<int>(offersError));
      }
      if (!detailRead && !c.ErrorLatched()) {
        c.FailedMessage(hr, "GetStatusDetail");
        // Reported with this poll: the host's last poll of a run must see it.
        reportLatched();
      } else if (offersError && GetAlarm() == kFatalAlarm) {
        c.LatchError(c.ErrorText());
        reportLatched();
      }
    }

    if (d.running && state != kStateRunning) {
      if (d.Detector()) {
        GetChannelData(true);
        CloseRawHandle(false);
      }
      if (c.ComponentKind() != "Zephane") {
        d.Trace("ResetInstrumentPrivileges() of SIP called");
        if (ISystemInstrumentProxy* proxy = c.SystemProxy()) proxy->ResetInstrumentPrivileges();
      }
      d.running = 0;
      // A run whose last readback values were lost ends with this poll's error.
      if (c.ErrorLatched()) reportLatched();
    }

    if (detailRead && !c.ErrorLatched()) {
      std::string text;
      const char* label = d.label.c_str();
      switch (state) {
        case kStateInitializing:
          text = Labelled(label, " pump - Initializing");
          break;
        case kStateIdle:
          text = Labelled(label, " pump -  Idle");
          break;
        case kStateReadyToTrigger:
          text = Labelled(label, " pump - Ready to Trigger");
          break;
        case kStateBusy:
        case kStateDiagnostics:
          text = Labelled(label, " pump - Busy");
          break;
        case kStateRunning:
          d.running = 1;
          status.GetRunning() = 1;
          break;
        case kStateOperationFailed:
          d.LatchLabelled("Failed to obtain %s pump status information");
          reportLatched();
          break;
        case kStateTerminated:
          break;
        case kStateNotFound:
        case 9:
          status.SetErrorInfo(platform::StrFormat("%s Error :-\nInstrument Not Found", label));
          status.GetError() = kErrorFlag;
          break;
        default:
          if (state > 9) {
            status.SetNotReadyInfo(platform::StrFormat("%s is currently busy", label));
            status.GetNotReady() = kNotReadyFlag;
          }
          break;
      }
      status.SetStatusInfo(text);

      if (!c.ErrorLatched() && status.GetNotReady() != kNotReadyFlag &&
          ProcessStatusDetail(statusXml)) {
        status.GetPumpOn() = d.pumpOn;
        status.GetFlow() = d.flow;
        status.GetRunning() = d.running;
        status.GetPercentA() = d.compositionA;
        status.GetPercentB() = d.compositionB;
        status.GetPercentC() = d.compositionC;
        status.GetPercentD() = d.compositionD;
        status.GetTime() = d.runTime;
        status.GetHighPressure() = d.pressure;
        platform::QLStatusSetFloat(kAuxiliaryStatus1, d.auxiliary1);
        platform::QLStatusSetFloat(kAuxiliaryStatus2, d.auxiliary2);
      }
      if (c.ErrorLatched()) reportLatched();
    }

    if (d.Detector() && d.running) GetChannelData();
  } catch (...) {
    d.ReportException("ReadStatus", std::current_exception());
    reportLatched();
  }
  return 1;
}

int CCorvanGenPumpPlugInCtrl::ProcessStatusDetail(const std::u16string& statusXml) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  int result = 1;
  float flowCandidate = d.flow;
  float factor = 1.0f;
  // The units describe a flow read from this detail; the stored flow is already in mL/min and
  // must not be scaled again by a detail that gives units alone.
  bool flowRead = false;
  try {
    platform::XmlDocument& document = d.statusDocument;
    if (document.LoadXml(statusXml)) {
      platform::XmlNode nodes[kCount];
      StatusElementPaths().Select(document.DocumentElement(), nodes);
      std::string scratch;
      for (int element = 0; element < kCount; ++element) {
        if (!nodes[element]) continue;
        const std::string_view text = nodes[element].Utf8Text(scratch);
        switch (element) {
          case kFlow:
            flowCandidate = platform::LeadingFloat(text);
            flowRead = true;
            d.Trace("Flow rate obtained from the status string");
            break;
          case kFlowUnits:
            factor = platform::EqualsNoCase(text, "mL/min") ? 1.0f : 0.001f;
            d.Trace("Flow units obtained from the status string");
            break;
          case kCompositionA:
            d.compositionA = platform::LeadingFloat(text);
            d.Trace("Pump A composition obtained from the status string");
            break;
          case kCompositionB:
            d.compositionB = platform::LeadingFloat(text);
            d.Trace("Pump B composition obtained from the status string");
            break;
          case kRunTime:
            d.runTime = platform::LeadingFloat(text);
            d.Trace("Run time obtained from the status string");
            break;
          case kPressure:
            d.pressure = platform::LeadingFloat(text);
            d.Trace("Pump current pressure obtained from the status string");
            break;
          default:
            break;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    d.connection.FailedMessage(E_OUTOFMEMORY, "Creating XML DOM document interface");
    return 0;
  } catch (...) {
    result = 0;
  }
  if (flowRead) d.flow = flowCandidate * factor;
  d.pumpOn = flowCandidate > 0.0f ? 1 : 0;
  return result;
}

int CCorvanGenPumpPlugInCtrl::SwitchPump(Switch value) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  try {
    IInstrument* instrument = d.Instrument();
    // Nothing to switch before Initialise has created the component.
    if (!instrument) return 0;
    const std::string xml =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><Pump>") +
        (value != 0 ? "On" : "Off") + "</Pump></Functions>";
    int result = 1;
    if (const HRESULT hr = instrument->RunFunctions(platform::ToUtf16(xml)); FAILED(hr)) {
      d.connection.FailedMessage(hr, "SwitchPump");
      result = 0;
    }
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "RunFunctions() HVR method called with xml string:%s", xml.c_str());
    platform::Sleep(kSwitchSettleMs);
    return result;
  } catch (...) {
    d.ReportException("SwitchPump", std::current_exception());
    return 0;
  }
}

int CCorvanGenPumpPlugInCtrl::LoadMethod(const std::string& name, const std::string& hplcPath) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  try {
    const std::string path = platform::host::AddMethodFileExtension(name, d.Key());
    int value74 = 0;
    int value75 = 0;
    ReadHplcImportFlags(value74, value75);

    std::u16string xml;
    try {
      CCorvanGenPlugInPumpMethod method;
      method.Load(path);
      method.SetPumpInfo(d.connection.SolventCount(), d.label);
      if (value74 != 0) {
        method.ImportHplcMethodType0(hplcPath);
      } else if (value75 != 0) {
        method.ImportHplcMethodType2(hplcPath);
      } else {
        method.ImportHplcMethod(hplcPath);
      }
      method.GetMethodXml(xml);
    } catch (const platform::FileException& e) {
      platform::host::ShowErrorReport(e.what());
      return 0;
    } catch (const std::bad_alloc&) {
      platform::host::ShowErrorReport("Out of memory.");
      return 0;
    } catch (const std::exception& e) {
      platform::host::ShowErrorReport(e.what());
      return 0;
    }
    // A file that loads as no method is refused like one that cannot be read.
    if (xml.empty()) {
      platform::host::ShowErrorReport(NoMethodText(path));
      return 0;
    }
    return DoLoadMethod(xml);
  } catch (...) {
    d.ReportException("LoadMethod", std::current_exception());
    return 0;
  }
}

int CCorvanGenPumpPlugInCtrl::LoadMethod(const std::string& name) {
  return LoadMethod(name, std::string());
}

int CCorvanGenPumpPlugInCtrl::DoLoadMethod(const std::u16string& methodXml) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  ComponentConnection& c = d.connection;
  try {
    IInstrument* instrument = d.Instrument();
    if (!instrument) return 0;

    d.logger.LogFormat(LogType::Information, LogLevel::Trace, "Load method.file name : %s",
                       platform::ToUtf8(methodXml).c_str());
    if (const HRESULT hr = instrument->SetupMethod(methodXml, 0, 0, std::u16string()); FAILED(hr)) {
      c.FailedMessage(hr, "SetupMethod");
      return 0;
    }
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "SetupMethod() called with output value\n:bGotoInitialConditions: "
                       "%d\tbNoEventRun : %d",
                       0, 0);

    // The component decides how long reaching method conditions takes; the wait ends only on
    // its answer.
    BYTE atConditions = 0;
    LONG state = 0;
    BYTE offersError = 0;
    do {
      if (const HRESULT hr = instrument->AtMethodConditions(&atConditions); FAILED(hr)) {
        c.FailedMessage(hr, "AtMethodConditions: Failed");
        return 0;
      }
      platform::Sleep(kPollIntervalMs);
      if (const HRESULT hr = instrument->GetStatus(&state, &offersError); FAILED(hr)) {
        c.FailedMessage(hr, "GetStatus in DoLoadMethod() Failed");
        return 0;
      }
      if (state == kStateNotFound || state == kStateOperationFailed) {
        d.LatchLabelled(
            "Failed to obtain %s pump status information waiting for method conditions");
        return 0;
      }
    } while (!atConditions);
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "AtMethodConditions() returned successfully with output param: %d",
                       static_cast<int>(atConditions));

    const BYTE externalTrigger = platform::host::GetPumpTriggeredByContactClosure() != 0 ? 1 : 0;
    d.Trace("EnableRun() HVR method called ");
    if (const HRESULT hr = instrument->EnableRun(externalTrigger, 0); FAILED(hr)) {
      c.FailedMessage(hr, "EnableRun");
      return 0;
    }

    // No time limit either: the pump is ready when it says so, or the wait ends on its failure.
    instrument->GetStatus(&state, &offersError);
    while (state != kStateReadyToTrigger) {
      if (const HRESULT hr = instrument->GetStatus(&state, &offersError); FAILED(hr)) {
        c.FailedMessage(hr, "GetStatus in DoLoad() failed");
        return 0;
      }
      if (state == kStateNotFound || state == kStateOperationFailed) {
        d.LatchLabelled("Failed to obtain %s pump status information ready to trigger");
        return 0;
      }
      platform::Sleep(kPollIntervalMs);
    }
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "DoLoadMethod() method invoked GetStatus()  call returned with output "
                       "param:\ncurrentState:%d\tbOffersError:%d",
                       static_cast<int>(state), static_cast<int>(offersError));
    d.Trace("Exiting LoadMethod\n");

    d.channelsOpen = 0;
    if (IsStatus74Set() || IsStatus75Set()) return 1;
    IDetector* detector = d.Detector();
    if (!detector) return 1;

    d.channels.clear();
    d.rateReported.clear();
    std::vector<ChannelDescription> records;
    if (const HRESULT hr = detector->GetChannels(&methodXml, &records); FAILED(hr)) {
      d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                         "Pump GetChannels failed with HRESULT = %d", static_cast<int>(hr));
      c.FailedMessage(hr, "GetChannels() Failed");
      return 0;
    }
    const int count = static_cast<int>(records.size());
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "DoLoadMethod() method invoked GetChannels() call returned with output "
                       "param:channel count:%d",
                       count);

    if (OpenReadbackChannels(records, d.channels, d.rateReported, d.rawDataManager,
                             d.readback.get()))
      d.channelsOpen = 1;
    return 1;
  } catch (...) {
    d.ReportException("DoLoadMethod", std::current_exception());
    return 0;
  }
}

int CCorvanGenPumpPlugInCtrl::StartMethod() {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  try {
    d.Trace("Triggering method.");
    if (IInstrument* instrument = d.Instrument()) {
      const BYTE externalTrigger = platform::host::GetPumpTriggeredByContactClosure() != 0 ? 1 : 0;
      d.Trace("EnableRun() HVR method called in StartMethod()");
      if (const HRESULT hr = instrument->EnableRun(externalTrigger, 0); FAILED(hr)) {
        d.connection.FailedMessage(hr, "EnableRun");
        return 0;
      }
      d.Trace("TriggerMethod() HVR method called ");
      if (const HRESULT hr = instrument->TriggerMethod(); FAILED(hr)) {
        d.connection.FailedMessage(hr, "TriggerMethod");
        return 0;
      }
    }
    d.Trace("Exiting StartMethod\n");
    return 1;
  } catch (...) {
    d.ReportException("StartMethod", std::current_exception());
    return 0;
  }
}

int CCorvanGenPumpPlugInCtrl::StartMethod(const std::string& name) {
  LoadMethod(name);
  StartMethod();
  return 1;
}

int CCorvanGenPumpPlugInCtrl::StopMethod() {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  try {
    IInstrument* instrument = d.Instrument();
    // Nothing runs before Initialise has created the component.
    if (!instrument) return 0;
    d.Trace("StopMethod() invoked");
    instrument->ReleaseExclusive();
    d.Trace("ReleaseExclusive() HVR method called ");
    if (const HRESULT hr = instrument->Stop(0); FAILED(hr)) {
      d.connection.FailedMessage(hr, "Stop");
      return 0;
    }
    d.Trace("Stop() HVR method called ");
    d.running = 0;
    if (d.Detector()) CloseRawHandle(false);
    return 1;
  } catch (...) {
    d.ReportException("StopMethod", std::current_exception());
    return 0;
  }
}

int CCorvanGenPumpPlugInCtrl::CloseDownComms() {
  try {
    return m_pData->connection.CloseDownComms();
  } catch (...) {
    return 1;
  }
}

int CCorvanGenPumpPlugInCtrl::GetMethodLength(const std::string& path, float& length) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  try {
    std::string runTime;
    if (!ReadXmlFileValue(path, u"//RunTime", &runTime)) return 0;
    length = platform::LeadingFloat(runTime);
    d.Trace("Instrument run time obtained from the status string");
    return 1;
  } catch (...) {
    return 0;
  }
}

int CCorvanGenPumpPlugInCtrl::WriteExpRecord(CGenericExpRecord& record, const std::string& name,
                                             std::string hplcPath, eRunType runType) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  try {
    record.AppendText(d.label.c_str());
    record.AppendText("\n\n");

    const std::string path = name + "." + platform::host::GetMethodExtensionForInstrument(d.Key());
    std::u16string xml;
    try {
      CCorvanGenPlugInPumpMethod method;
      method.Load(path);
      method.SetPumpInfo(d.connection.SolventCount(), d.label);
      switch (runType) {
        case eRunType0:
          method.ImportHplcMethodType0(hplcPath);
          break;
        case eRunType2:
          method.ImportHplcMethodType2(hplcPath);
          break;
        default:
          method.ImportHplcMethod(hplcPath);
          break;
      }
      method.GetMethodXml(xml);
    } catch (...) {
      if (!ShowMethodReadError(std::current_exception())) throw;
      xml.clear();
    }

    AppendMethodReport(record, d.logger, d.Instrument(), xml,
                       d.label + "control's PrintMethod is not implemented.\n");
    record.AppendText("\n\n");
  } catch (...) {
    // The print is best effort; the host goes on with the run.
  }
  return 1;
}

int CCorvanGenPumpPlugInCtrl::WriteExpRecord(CGenericExpRecord& record, const std::string& name) {
  return WriteExpRecord(record, name, std::string(), eRunType1);
}

void CCorvanGenPumpPlugInCtrl::InitialiseRawDataManager(CInletRawDataManager* manager) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  d.Trace("InitialiseRawDataManager() called");
  if (!d.rawDataManager && manager) d.rawDataManager = manager;
}

int CCorvanGenPumpPlugInCtrl::PumpOn() {
  return m_pData->pumpOn;
}

int CCorvanGenPumpPlugInCtrl::MethodRunning() {
  return m_pData->running;
}

int CCorvanGenPumpPlugInCtrl::PostRunning() {
  return 0;
}

int CCorvanGenPumpPlugInCtrl::NotReady(std::string& /*text*/) {
  return 1;
}

int CCorvanGenPumpPlugInCtrl::Error(std::string& /*text*/) {
  m_pData->Trace("Error() method called\n");
  return 1;
}

void CCorvanGenPumpPlugInCtrl::FailedMessage(HRESULT result, const char* what) {
  m_pData->connection.FailedMessage(result, what);
}

int CCorvanGenPumpPlugInCtrl::GetAlarm() {
  return m_pData->connection.GetAlarm();
}

void CCorvanGenPumpPlugInCtrl::GetChannelData(bool last) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  IDetector* detector = d.Detector();
  if (!d.channelsOpen || !detector) return;
  try {
    const LONG lost = ReadReadbackChannels(
        *detector, d.channels, d.rateReported,
        {d.rawDataManager, d.readback.get(), d.channelsOpen != 0, last}, d.logger, {},
        [&](LONG position, LONG length) {
          d.logger.LogFormat(
              LogType::FatalError, LogLevel::Trace,
              "GetData() call output param:\nChannel number %d:\tdata bytes length %d",
              static_cast<int>(position), static_cast<int>(length));
        });
    // The run's readback values are not whole: the host must not take the run for complete.
    if (lost >= 0)
      d.connection.LatchError(platform::StrFormat(
          "The last readback values of channel %d could not be read from the instrument.",
          static_cast<int>(lost) + 1));
  } catch (...) {
    d.ReportException("GetChannelData", std::current_exception());
  }
}

void CCorvanGenPumpPlugInCtrl::CloseRawHandle(bool forcedClose) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  try {
    if (d.rawDataManager && (d.channelsOpen || forcedClose)) {
      CommonRawCommand::RawCommandCloseData close;
      close.handle = d.readback.get();
      close.flag = forcedClose ? 1 : 0;
      d.rawDataManager->AddCloseChannelCommand(close);
      d.channelsOpen = 0;
    }
  } catch (...) {
    d.channelsOpen = 0;
  }
  d.running = 0;
}

bool CCorvanGenPumpPlugInCtrl::GetSolventMonitorStatusDetail(std::u16string& statusXml) {
  CCorvanGenPumpPluginCtrlData& d = *m_pData;
  try {
    IInstrument* instrument = d.Instrument();
    if (!instrument) return false;
    LONG state = 0;
    BYTE offersError = 0;
    if (FAILED(instrument->GetStatusDetail(&state, &offersError, &statusXml))) return false;
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "GetSolventMonitorStatusDetail() method invoked GetStatusDetail() call "
                       "returned with output param: currentState %d:bHasErrors %d",
                       static_cast<int>(state), static_cast<int>(offersError));
    return true;
  } catch (...) {
    return false;
  }
}
