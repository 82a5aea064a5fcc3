#include "gc/CorvanGenGCPlugInCtrl.h"

#include <iterator>
#include <string>
#include <string_view>

#include "core/GCSystemAddtionalStatus.h"
#include "core/InstrumentConfiguration.h"
#include "core/MethodReport.h"
#include "gc/CorvanGenGCPlugInCtrlData.h"
#include "gc/CorvanGenPlugInGCMethod.h"
#include "platform/host/FileException.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletMessages.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/UserInterface.h"
#include "platform/host/Windows.h"
#include "platform/text/Numbers.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"

using namespace gc_detail;

namespace {

constexpr std::string_view kReady = "<Readiness>Ready</Readiness>";
constexpr std::string_view kReadyForPrep = "<Readiness>Ready For Prep</Readiness>";
constexpr std::string_view kPreparingSamples = "Preparing Samples";
constexpr std::string_view kPostRun = "Post Run";

constexpr const char* kGCOnFunctions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><GC>On</GC></Functions>";
constexpr const char* kGCOffFunctions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><GC>Off</GC></Functions>";

constexpr LONG kInitialState = 9;

// What one element of the status detail sets.
enum class DetailEffect { kPrepRun, kFigure, kCryoTimeOut, kPostRun };

// The elements of the status detail the control reads, in the order it reads them; compiled once
// for every GC and poll (a set is safe to share between threads).
constexpr std::size_t kDetailPaths = 9;
const platform::XmlPathSet& DetailPaths() {
  static const platform::XmlPathSet paths{
      u"/*/*/ALSCurrentState", u"/*/*/Column0Pressure", u"/*/*/Column1Pressure",
      u"/*/*/Column0Flow",     u"/*/*/Column1Flow",     u"/*/CryoTimeOut",
      u"/*/RunTimeRemaining",  u"/*/*/OvenTemp",        u"/*/RunState"};
  return paths;
}

// "<label><suffix>", as the status texts read.
std::string Labelled(const char* label, std::string_view suffix) {
  std::string text(label);
  text += suffix;
  return text;
}

}  // namespace

CCorvanGenGCPlugInCtrl::CCorvanGenGCPlugInCtrl(const std::string& instrumentKey)
    : CCorvanGenGCPlugInCtrl(1, instrumentKey) {}

CCorvanGenGCPlugInCtrl::CCorvanGenGCPlugInCtrl(LONG number, const std::string& instrumentKey)
    : m_pData(std::make_unique<CCorvanGenGCPlugInCtrlData>(number, instrumentKey)) {
  try {
    if (!platform::host::RegGetInstrumentLabel(instrumentKey, m_pData->label))
      m_pData->label = kLabelNotFound;
  } catch (...) {
    m_pData->label = kLabelNotFound;
  }
}

CCorvanGenGCPlugInCtrl::~CCorvanGenGCPlugInCtrl() {
  try {
    m_pData->connection.ReleaseExclusiveQuietly(nullptr);
    m_pData->connection.ReleaseInterfaces();
  } catch (...) {
  }
}

int CCorvanGenGCPlugInCtrl::InitialiseComms() {
  return 1;
}

int CCorvanGenGCPlugInCtrl::Initialise() {
  CCorvanGenGCPlugInCtrlData& d = *m_pData;
  try {
    d.connection.ClearErrorLatch();
    d.running = 0;
    return d.connection.Connect();
  } catch (...) {
    d.ReportException("Initialise", std::current_exception());
    return 0;
  }
}

int CCorvanGenGCPlugInCtrl::GenericOp(DWORD code, LONG parameter) {
  try {
    return m_pData->connection.GenericOp(code, parameter);
  } catch (...) {
    return 1;
  }
}

int CCorvanGenGCPlugInCtrl::ReadStatus(CInletSystemStatus& status) {
  CCorvanGenGCPlugInCtrlData& d = *m_pData;
  ComponentConnection& c = d.connection;
  const auto reportLatched = [&] {
    status.SetErrorInfo(c.ErrorText());
    status.GetError() = kErrorFlag;
    // A latched GC is asked nothing more until Initialise, so no later poll could see its run
    // end: for the host the run ends here.
    d.running = 0;
    return 0;
  };
  try {
    IInstrument* instrument = d.Instrument();
    if (!instrument) c.LatchError(kNotCreated);
    if (c.ErrorLatched()) return reportLatched();

    LONG state = kInitialState;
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
      // The error text then holds this list alone; it must not grow with every poll of a GC
      // that keeps a warning listed.
      c.MutableErrorText().clear();
      if (GetAlarm() == eErrorFatal) {
        c.LatchError(c.ErrorText());
        return reportLatched();
      }
    }

    // A failed call's outputs are not the instrument's word: the poll goes on with GetStatus's.
    LONG detailState = state;
    BYTE detailOffersError = offersError;
    std::u16string& detail = d.detail;
    detail.clear();
    if (const HRESULT hr = instrument->GetStatusDetail(&detailState, &detailOffersError, &detail);
        FAILED(hr)) {
      c.FailedMessage(hr, "GetStatusDetail()");
      // Reported with this poll too: after a run's last poll there is none to report it.
      status.SetErrorInfo(c.ErrorText());
      status.GetError() = kErrorFlag;
    } else {
      state = detailState;
      offersError = detailOffersError;
      std::string& detailText = d.detailText;
      platform::ToUtf8(detail, detailText);
      d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                         "GetStatusDetail() call return value: Current State: %d \t Error "
                         "flag:bOffersError : %d\tStatus detail string: %s",
                         static_cast<int>(state), static_cast<int>(offersError),
                         detailText.c_str());
      ReadStatusDetail(detailText);
      PublishStatusDetail(status);
    }

    const char* label = d.label.c_str();
    if (d.gcOn == 0) {
      status.GetNotReady() = kNotReadyFlag;
      status.SetNotReadyInfo(platform::StrFormat("The %s GC is switched off.", label));
      d.Trace("GC is switched off");
    }

    if (d.running && state != kStateRunning && c.ComponentKind() != kDirectKind) {
      d.Trace("ResetInstrumentPrivileges() of the SIP layer called");
      if (ISystemInstrumentProxy* proxy = c.SystemProxy()) proxy->ResetInstrumentPrivileges();
    }

    d.running = 0;
    std::string text;
    switch (state) {
      case kStateInitializing:
        text = Labelled(label, " GC-Initializing");
        break;
      case kStateIdle:
        text = Labelled(label, " GC-Idle");
        break;
      case kStateReadyToTrigger:
        text = Labelled(label, " GC-Ready to Trigger");
        break;
      case kStateBusy:
        status.SetNotReadyInfo(platform::StrFormat("%s GC - Instrument Busy", label));
        status.GetNotReady() = kNotReadyFlag;
        break;
      case kStateRunning:
        text = Labelled(label, " GC - Instrument Running");
        d.running = 1;
        status.GetRunning() = 1;
        break;
      case kStateOperationFailed: {
        // Reported, not latched: the next poll asks again.
        const std::string failure =
            platform::StrFormat("Failed to obtain %s status information", label);
        status.SetErrorInfo(failure);
        status.GetError() = kErrorFlag;
        c.MutableErrorText() = failure;
        break;
      }
      case kStateDiagnostics:
        text = Labelled(label, " GC -Diagnostics");
        break;
      case kStateTerminated:
        text = Labelled(label, " GC -Terminated");
        break;
      case kStateNotFound:
      case 9:
        status.SetErrorInfo(platform::StrFormat("%s Error :-\nInstrument Not Found", label));
        status.GetError() = kErrorFlag;
        break;
      default:
        text = "Unknown Detector status";
        status.SetNotReadyInfo(platform::StrFormat("%s GC - Instrument Busy", label));
        status.GetNotReady() = kNotReadyFlag;
        break;
    }
    status.SetStatusInfo(text);
    return 1;
  } catch (...) {
    d.ReportException("ReadStatus", std::current_exception());
    return reportLatched();
  }
}

int CCorvanGenGCPlugInCtrl::ProcessStatusDetail(const std::u16string& detail) {
  try {
    std::string& text = m_pData->detailText;
    platform::ToUtf8(detail, text);
    return ReadStatusDetail(text);
  } catch (...) {
    return 0;
  }
}

int CCorvanGenGCPlugInCtrl::ProcessStatusDetail(std::string detail) {
  return ReadStatusDetail(detail);
}

int CCorvanGenGCPlugInCtrl::ReadStatusDetail(std::string_view detail) {
  CCorvanGenGCPlugInCtrlData& d = *m_pData;
  try {
    // Readiness is found in the text itself, whether or not the text parses.
    d.gcOn = (detail.find(kReady) != std::string_view::npos ||
              detail.find(kReadyForPrep) != std::string_view::npos)
                 ? 1
                 : 0;

    struct Row {
      const char* log;
      DetailEffect effect;
      float* figure;
    };
    // In this order: the cryo time-out row looks at the run time remaining before its own row
    // reads this detail's. Each row's path is the entry of DetailPaths() at its place.
    const Row rows[] = {
        {"Prep Run State obtained from the status string", DetailEffect::kPrepRun, nullptr},
        {"Front Inlet Pressure obtained from the status string", DetailEffect::kFigure,
         &d.column0Pressure},
        {"Back Inlet Pressure obtained from the status string", DetailEffect::kFigure,
         &d.column1Pressure},
        {"Front Inlet flow obtained from the status string", DetailEffect::kFigure, &d.column0Flow},
        {"Back Inlet flow obtained from the status string", DetailEffect::kFigure, &d.column1Flow},
        {"Cryo timeout value obtained from the status string", DetailEffect::kCryoTimeOut,
         &d.cryoTimeOut},
        {"Run time obtained from the status string", DetailEffect::kFigure, &d.runTimeRemaining},
        {"Oven Temperature obtained from the status string", DetailEffect::kFigure,
         &d.ovenTemperature},
        {"Run State obtained from the status string", DetailEffect::kPostRun, nullptr},
    };
    constexpr std::size_t kRows = std::size(rows);
    const platform::XmlPathSet& paths = DetailPaths();
    static_assert(kRows == kDetailPaths);

    platform::XmlDocument& document = d.statusDocument;
    if (!document.LoadXmlUtf8(detail)) return 0;
    platform::XmlNode nodes[kRows];
    paths.Select(document, nodes);

    std::string scratch;
    for (std::size_t i = 0; i < kRows; ++i) {
      const Row& row = rows[i];
      if (!nodes[i]) continue;
      const std::string_view value = nodes[i].Utf8Text(scratch);
      switch (row.effect) {
        case DetailEffect::kPrepRun:
          d.prepRun = value == kPreparingSamples ? 1 : 0;
          break;
        case DetailEffect::kPostRun:
          d.postRun = value == kPostRun ? 1 : 0;
          break;
        case DetailEffect::kFigure:
          *row.figure = platform::LeadingFloat(value);
          break;
        case DetailEffect::kCryoTimeOut:
          *row.figure = platform::LeadingFloat(value);
          // Still the previous detail's run time: its own row comes later.
          d.running = d.runTimeRemaining != 0.0f ? 1 : 0;
          break;
      }
      d.Trace(row.log);
    }
    return 1;
  } catch (const std::bad_alloc&) {
    d.connection.FailedMessage(E_OUTOFMEMORY, "Creating XML DOM document interface");
    return 0;
  } catch (...) {
    return 0;
  }
}

void CCorvanGenGCPlugInCtrl::PublishStatusDetail(CInletSystemStatus& status) {
  CCorvanGenGCPlugInCtrlData& d = *m_pData;
  CGCSystemAddtionalStatus additional;
  additional.GetPrepRun() = d.prepRun;
  additional.GetPressure1() = d.column0Pressure;
  additional.GetPressure2() = d.column1Pressure;
  additional.GetFlow1() = d.column0Flow;
  additional.GetFlow2() = d.column1Flow;
  additional.GetRunTime() = d.runTimeRemaining;
  additional.GetCryoTO() = d.cryoTimeOut;
  additional.GetGCOn() = d.gcOn;

  status.GetTemperatureLeft() = d.ovenTemperature;
  status.GetTemperatureRight() = d.ovenTemperature;
  status.GetRunning() = d.running;
  status.GetPostRunning() = d.postRun;

  // With no editor window the message goes nowhere; the poll goes on either way.
  const auto bytes = SerializeAdditionalStatus(additional);
  const HWND editor = platform::host::FindWindow(platform::host::GetInletEditorClass(), nullptr);
  platform::host::SendDataMessage(editor, WM_GCSYSTEM_ADDITIONALSTATUS, 0, bytes.data(),
                                  bytes.size());
}

int CCorvanGenGCPlugInCtrl::SwitchGC(Switch value) {
  CCorvanGenGCPlugInCtrlData& d = *m_pData;
  try {
    IInstrument* instrument = d.Instrument();
    // Nothing to switch before Initialise has created the component.
    if (!instrument) return 0;
    const char* functions = value != 0 ? kGCOnFunctions : kGCOffFunctions;
    if (const HRESULT hr = instrument->RunFunctions(platform::ToUtf16(functions)); FAILED(hr)) {
      d.connection.FailedMessage(hr, "RunFunction");
      return 0;
    }
    d.gcOn = value;
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "RunFunctions() HVR method called with xml string:%s", functions);
    return 1;
  } catch (...) {
    d.ReportException("SwitchGC", std::current_exception());
    return 0;
  }
}

int CCorvanGenGCPlugInCtrl::LoadMethod(const std::string& name) {
  CCorvanGenGCPlugInCtrlData& d = *m_pData;
  // The method text lives only while this call runs.
  struct MethodTextScope {
    std::u16string& text;
    ~MethodTextScope() { text.clear(); }
  } scope{d.methodText};
  try {
    d.Trace("Entering LoadMethod\n");
    const std::string path = platform::host::AddMethodFileExtension(name, d.Key());
    d.methodText.clear();

    IInstrument* instrument = d.Instrument();
    // Nothing to send before Initialise has created the component.
    if (!instrument) return 0;

    constexpr UINT kBoxStyle = MB_OK | MB_ICONSTOP | MB_SETFOREGROUND | MB_TOPMOST;
    try {
      CCorvanGenPlugInGCMethod method;
      method.Load(path);
      method.GetMethodXml(d.methodText);
    } catch (const platform::FileException& e) {
      platform::host::ShowMessageBox(e.what(), std::string(), kBoxStyle);
      return 0;
    } catch (const std::bad_alloc&) {
      platform::host::ShowMessageBox("Out of memory.", std::string(), kBoxStyle);
      return 0;
    } catch (const std::exception& e) {
      platform::host::ShowMessageBox(e.what(), std::string(), kBoxStyle);
      return 0;
    }
    // A missing, empty or malformed file loads as no method; the GC must not be set up with
    // nothing and the run reported ready.
    if (d.methodText.empty()) {
      platform::host::ShowMessageBox(NoMethodText(path), std::string(), kBoxStyle);
      return 0;
    }

    const HRESULT hr = instrument->SetupMethod(d.methodText, 1, 0, std::u16string());
    d.methodText.clear();
    if (FAILED(hr)) {
      d.connection.FailedMessage(hr, "SetupMethod");
      return 0;
    }
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "SetupMethod() call returned with output value\nbGotoInitialConditions: "
                       "%d\tbNoEventRun : %d",
                       1, 0);

    LONG state = 0;
    BYTE offersError = 0;
    instrument->GetStatus(&state, &offersError);
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "GC Control LoadMethod() method invoked GetStatus()  call returned with "
                       "output param:\ncurrentState:%d\tbOffersError:%d",
                       static_cast<int>(state), static_cast<int>(offersError));
    return 1;
  } catch (...) {
    d.ReportException("LoadMethod", std::current_exception());
    return 0;
  }
}

int CCorvanGenGCPlugInCtrl::StartMethod() {
  CCorvanGenGCPlugInCtrlData& d = *m_pData;
  try {
    d.Trace("Triggering method.");
    IInstrument* instrument = d.Instrument();
    // Nothing to start before Initialise has created the component.
    if (!instrument) return 0;
    d.Trace("EnableRun() HVR method called ");
    if (const HRESULT hr = instrument->EnableRun(0, 0); FAILED(hr)) {
      d.connection.FailedMessage(hr, "EnableRun");
      return 0;
    }
    LONG state = 0;
    BYTE offersError = 0;
    instrument->GetStatus(&state, &offersError);
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "GC Control StartMethod() method invoked GetStatus()  call returned with "
                       "output param:\ncurrentState:%d\tbOffersError:%d",
                       static_cast<int>(state), static_cast<int>(offersError));
    d.Trace("TriggerMethod() HVR method called ");
    if (const HRESULT hr = instrument->TriggerMethod(); FAILED(hr)) {
      d.connection.FailedMessage(hr, "Trigger Method");
      return 0;
    }
    return 1;
  } catch (...) {
    d.ReportException("StartMethod", std::current_exception());
    return 0;
  }
}

int CCorvanGenGCPlugInCtrl::StartMethod(const std::string& name) {
  LoadMethod(name);
  StartMethod();
  return 1;
}

int CCorvanGenGCPlugInCtrl::StopMethod() {
  CCorvanGenGCPlugInCtrlData& d = *m_pData;
  try {
    d.Trace("StopMethod() called.");
    IInstrument* instrument = d.Instrument();
    if (!instrument) return 1;
    if (const HRESULT hr = instrument->Stop(0); FAILED(hr))
      d.connection.FailedMessage(hr, "Stop HVR method error");
    instrument->ReleaseExclusive();
    d.running = 0;
    d.Trace("StopMethod() called.");
    return 1;
  } catch (...) {
    d.running = 0;
    d.ReportException("StopMethod", std::current_exception());
    return 0;
  }
}

int CCorvanGenGCPlugInCtrl::CloseDownComms() {
  try {
    return m_pData->connection.CloseDownComms();
  } catch (...) {
    return 1;
  }
}

int CCorvanGenGCPlugInCtrl::GetMethodLength(const std::string& name, float& length) {
  CCorvanGenGCPlugInCtrlData& d = *m_pData;
  try {
    std::string runTime;
    if (!ReadXmlFileValue(name, u"/*/RunTime", &runTime)) return 0;
    length = platform::LeadingFloat(runTime);
    d.Trace("Instrument run time obtained from the status string");
    return 1;
  } catch (...) {
    return 0;
  }
}

int CCorvanGenGCPlugInCtrl::WriteExpRecord(CGenericExpRecord& record, const std::string& name) {
  CCorvanGenGCPlugInCtrlData& d = *m_pData;
  try {
    record.AppendText(d.label.c_str());
    record.AppendText("\n\n");

    const std::string path = name + "." + platform::host::GetMethodExtensionForInstrument(d.Key());
    std::u16string xml;
    try {
      CCorvanGenPlugInGCMethod method;
      method.Load(path);
      method.GetMethodXml(xml);
    } catch (...) {
      if (!ShowMethodReadError(std::current_exception())) throw;
      xml.clear();
    }

    AppendMethodReport(record, d.logger, d.Instrument(), xml,
                       platform::StrFormat("AutoSampler:%s ", d.label.c_str()) +
                           "control's PrintMethod is not implemented.\n");
    record.AppendText("\n\n");
  } catch (...) {
    // The print is best effort; the host goes on with the run.
  }
  return 1;
}

int CCorvanGenGCPlugInCtrl::GCOn() {
  return m_pData->gcOn;
}

int CCorvanGenGCPlugInCtrl::MethodRunning() {
  return m_pData->running;
}

int CCorvanGenGCPlugInCtrl::PostRunning() {
  return 1;
}

int CCorvanGenGCPlugInCtrl::NotReady(std::string& /*text*/) {
  return 1;
}

int CCorvanGenGCPlugInCtrl::Error(std::string& /*text*/) {
  return 1;
}

void CCorvanGenGCPlugInCtrl::FailedMessage(HRESULT result, const char* what) {
  m_pData->connection.FailedMessage(result, what);
}

eErrorLevel CCorvanGenGCPlugInCtrl::GetAlarm() {
  try {
    return static_cast<eErrorLevel>(m_pData->connection.GetAlarm());
  } catch (...) {
    return eErrorNone;
  }
}
