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

#include "core/ComponentConnection.h"
#include "core/ConnectionProfile.h"
#include "core/ControlSkeleton.h"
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
constexpr const char* kNotCreated = "CorvanGenPumpPlugInCtrl instance not created.";

constexpr DWORD kPollIntervalMs = 10;
constexpr DWORD kSwitchSettleMs = 10000;
constexpr int kAuxiliaryStatus1 = 16;
constexpr int kAuxiliaryStatus2 = 15;

// What each state the component reports shows, row for row; "%s" is the label. A state below
// the rows' (negative) shows nothing.
constexpr StatusRow kPumpStates[] = {
    StateRow(kStateInitializing, "%s pump - Initializing"),
    StateRow(kStateIdle, "%s pump -  Idle"),
    StateRow(kStateReadyToTrigger, "%s pump - Ready to Trigger"),
    StateRow(kStateBusy, "%s pump - Busy"),
    StateRow(kStateDiagnostics, "%s pump - Busy"),
    StateRow(kStateRunning, nullptr, StatusAction::kRunning),
    StateRow(kStateOperationFailed, nullptr, StatusAction::kOperationFailed,
             "Failed to obtain %s pump status information"),
    StateRow(kStateTerminated, nullptr),
    StateRow(kStateNotFound, nullptr, StatusAction::kError, "%s Error :-\nInstrument Not Found"),
    StateRow(9, nullptr, StatusAction::kError, "%s Error :-\nInstrument Not Found"),
    StatesFromRow(10, nullptr, StatusAction::kNotReady, "%s is currently busy"),
};

// The status elements the control takes figures from, in the order it reads them. The status
// XML also carries State, FlowSourceA, FlowSourceB, VentState, AuxiliaryFlow and
// AuxiliaryPressure; nothing is taken from them, so they are not looked up.
enum StatusElement { kFlow, kFlowUnits, kCompositionA, kCompositionB, kRunTime, kPressure, kCount };

// Compiled once for every pump and poll; a set is safe to share between threads.
const platform::XmlPathSet& StatusElementPaths() {
  // The order must match StatusElement, because ProcessStatusDetail uses the enumerator as index
  // into the nodes found: entry 0 is kFlow, entry 5 kPressure. A new element needs a path here and
  // an enumerator before kCount, at the same position.
  static const platform::XmlPathSet paths{u"Flow",         u"FlowUnits", u"CompositionA",
                                          u"CompositionB", u"RunTime",   u"Pressure"};
  return paths;
}

}  // namespace

class PumpControlState : public ControlSkeleton {
 public:
  PumpControlState(LONG inletNumber, const std::string& key)
      : ControlSkeleton(kLoggerName, PumpConnectionProfile(), key, inletNumber) {
    label = key;
  }

  ReadbackSet readbacks;

  // In mL/min. Unlike the figures below it is not cleared at each poll, so a status detail without
  // a Flow element leaves the last known flow standing.
  float flow = 0.0f;
  float compositionA = 0.0f;
  float compositionB = 0.0f;
  float compositionC = 0.0f;
  float compositionD = 0.0f;
  float runTime = 0.0f;
  float pressure = 0.0f;
  float auxiliary1 = 0.0f;
  float auxiliary2 = 0.0f;
  // Derived from the flow in ProcessStatusDetail: 1 for a flow above zero.
  int pumpOn = 0;

  // Kept from poll to poll, so that their memory is reused: the status detail as the component
  // gives it and the document it is read into.
  std::u16string statusXml;
  platform::XmlDocument statusDocument;

  IDetector* Detector() const { return connection.Detector(); }

  // Latches `text` (a format with the label) as the control's error.
  void LatchLabelled(const char* format) {
    // The label is the single argument, so the format must hold one %s and no other conversion.
    connection.LatchError(platform::StrFormat(format, label.c_str()));
  }
};

CCorvanGenPumpPlugInCtrl::CCorvanGenPumpPlugInCtrl(LONG inletNumber,
                                                   const std::string& instrumentKey)
    : m_state(std::make_unique<PumpControlState>(inletNumber, instrumentKey)) {
  m_state->ReadLabel();
}

CCorvanGenPumpPlugInCtrl::~CCorvanGenPumpPlugInCtrl() {
  PumpControlState& pump = *m_state;
  ControlSkeleton::Quietly([&] {
    if (pump.Detector()) {
      CloseRawHandle(true);
      pump.connection.ReleaseDetector();
    }
    pump.connection.ReleaseExclusiveQuietly(
        "ReleaseExclusive() call returned successfully in ~CCorvanGenPumpPlugInCtrl()");
    pump.connection.ReleaseInterfaces();
  });
}

int CCorvanGenPumpPlugInCtrl::InitialiseComms() {
  return 1;
}

int CCorvanGenPumpPlugInCtrl::Initialise() {
  PumpControlState& pump = *m_state;
  return pump.Guard("Initialise", 0, [&] {
    pump.running = 0;
    pump.connection.ClearErrorLatch();
    return pump.connection.Connect();
  });
}

int CCorvanGenPumpPlugInCtrl::GenericOp(DWORD code, LONG parameter) {
  return ControlSkeleton::Quietly(1, [&] {
    return m_state->connection.GenericOp(code, parameter, [this](const std::string* name) {
      if (name) {
        StartMethod(*name);
      } else {
        StartMethod();
      }
    });
  });
}

int CCorvanGenPumpPlugInCtrl::ReadStatus(CInletSystemStatus& status) {
  PumpControlState& pump = *m_state;
  ComponentConnection& connection = pump.connection;
  const auto reportLatched = [&] {
    status.SetErrorInfo(connection.ErrorText());
    status.GetError() = kStatusErrorFlag;
  };
  return pump.GuardWith(
      "ReadStatus",
      [&] {
        if (connection.ErrorLatched()) {
          reportLatched();
          CloseRawHandle(false);
          return 1;
        }

        pump.compositionA = pump.compositionB = pump.compositionC = pump.compositionD = 0.0f;
        pump.runTime = 0.0f;
        pump.pressure = 0.0f;
        pump.pumpOn = 0;

        LONG state = 0;
        BYTE offersError = 0;
        std::u16string& statusXml = pump.statusXml;
        statusXml.clear();
        bool detailRead = false;
        if (IInstrument* instrument = pump.Instrument(); !instrument) {
          connection.LatchError(kNotCreated);
          reportLatched();
        } else {
          const HRESULT hr = instrument->GetStatusDetail(&state, &offersError, &statusXml);
          detailRead = SUCCEEDED(hr);
          instrument->GetStatus(&state, &offersError);
          if (detailRead) {
            pump.logger.LogFormat(LogType::Information, LogLevel::Trace,
                                  "GetStatusDetail() call return value:\nCurrent State: %d\tError "
                                  "flag:bOffersError:%d",
                                  static_cast<int>(state), static_cast<int>(offersError));
          }
          if (!detailRead && !connection.ErrorLatched()) {
            connection.FailedMessage(hr, "GetStatusDetail");
            // Reported with this poll: the host's last poll of a run must see it.
            reportLatched();
          } else if (offersError && GetAlarm() == kFatalAlarmLevel) {
            connection.LatchError(connection.ErrorText());
            reportLatched();
          }
        }

        if (pump.running && state != kStateRunning) {
          if (pump.Detector()) {
            GetChannelData(true);
            CloseRawHandle(false);
          }
          pump.ResetPrivilegesAfterRun("ResetInstrumentPrivileges() of SIP called");
          pump.running = 0;
          // A run whose last readback values were lost ends with this poll's error.
          if (connection.ErrorLatched()) reportLatched();
        }

        if (detailRead && !connection.ErrorLatched()) {
          const StatusTranslation translation = TranslateState(kPumpStates, state, pump.label);
          if (translation.action == StatusAction::kOperationFailed) {
            connection.LatchError(translation.report);
            reportLatched();
          } else {
            ReportTranslation(translation, status);
          }
          if (translation.action == StatusAction::kRunning) {
            pump.running = 1;
            status.GetRunning() = 1;
          }
          status.SetStatusInfo(translation.text);

          if (!connection.ErrorLatched() && status.GetNotReady() != kStatusNotReadyFlag &&
              ProcessStatusDetail(statusXml)) {
            status.GetPumpOn() = pump.pumpOn;
            status.GetFlow() = pump.flow;
            status.GetRunning() = pump.running;
            status.GetPercentA() = pump.compositionA;
            status.GetPercentB() = pump.compositionB;
            status.GetPercentC() = pump.compositionC;
            status.GetPercentD() = pump.compositionD;
            status.GetTime() = pump.runTime;
            status.GetHighPressure() = pump.pressure;
            platform::QLStatusSetFloat(kAuxiliaryStatus1, pump.auxiliary1);
            platform::QLStatusSetFloat(kAuxiliaryStatus2, pump.auxiliary2);
          }
          if (connection.ErrorLatched()) reportLatched();
        }

        if (pump.Detector() && pump.running) GetChannelData();
        return 1;
      },
      [&] {
        reportLatched();
        return 1;
      });
}

int CCorvanGenPumpPlugInCtrl::ProcessStatusDetail(const std::u16string& statusXml) {
  PumpControlState& pump = *m_state;
  int result = 1;
  float flowCandidate = pump.flow;
  float factor = 1.0f;
  // The units describe a flow read from this detail; the stored flow is already in mL/min and
  // must not be scaled again by a detail that gives units alone.
  bool flowRead = false;
  try {
    platform::XmlDocument& document = pump.statusDocument;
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
            pump.Trace("Flow rate obtained from the status string");
            break;
          case kFlowUnits:
            factor = platform::EqualsNoCase(text, "mL/min") ? 1.0f : 0.001f;
            pump.Trace("Flow units obtained from the status string");
            break;
          case kCompositionA:
            pump.compositionA = platform::LeadingFloat(text);
            pump.Trace("Pump A composition obtained from the status string");
            break;
          case kCompositionB:
            pump.compositionB = platform::LeadingFloat(text);
            pump.Trace("Pump B composition obtained from the status string");
            break;
          case kRunTime:
            pump.runTime = platform::LeadingFloat(text);
            pump.Trace("Run time obtained from the status string");
            break;
          case kPressure:
            pump.pressure = platform::LeadingFloat(text);
            pump.Trace("Pump current pressure obtained from the status string");
            break;
          default:
            break;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    pump.connection.FailedMessage(E_OUTOFMEMORY, "Creating XML DOM document interface");
    return 0;
  } catch (...) {
    result = 0;
  }
  if (flowRead) pump.flow = flowCandidate * factor;
  pump.pumpOn = flowCandidate > 0.0f ? 1 : 0;
  return result;
}

int CCorvanGenPumpPlugInCtrl::SwitchPump(Switch value) {
  PumpControlState& pump = *m_state;
  return pump.Guard("SwitchPump", 0, [&] {
    IInstrument* instrument = pump.Instrument();
    // Nothing to switch before Initialise has created the component.
    if (!instrument) return 0;
    const std::string xml =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><Pump>") +
        (value != 0 ? "On" : "Off") + "</Pump></Functions>";
    int result = 1;
    if (const HRESULT hr = instrument->RunFunctions(platform::ToUtf16(xml)); FAILED(hr)) {
      pump.connection.FailedMessage(hr, "SwitchPump");
      result = 0;
    }
    pump.logger.LogFormat(LogType::Information, LogLevel::Trace,
                          "RunFunctions() HVR method called with xml string:%s", xml.c_str());
    platform::Sleep(kSwitchSettleMs);
    return result;
  });
}

int CCorvanGenPumpPlugInCtrl::LoadMethod(const std::string& name, const std::string& hplcPath) {
  PumpControlState& pump = *m_state;
  return pump.Guard("LoadMethod", 0, [&] {
    const std::string path = platform::host::AddMethodFileExtension(name, pump.Key());
    int value74 = 0;
    int value75 = 0;
    ReadHplcImportFlags(value74, value75);

    std::u16string xml;
    try {
      CCorvanGenPlugInPumpMethod method;
      method.Load(path);
      method.SetPumpInfo(pump.connection.SolventCount(), pump.label);
      if (value74 != 0) {
        method.ImportHplcMethodType0(hplcPath);
      } else if (value75 != 0) {
        method.ImportHplcMethodType2(hplcPath);
      } else {
        method.ImportHplcMethod(hplcPath);
      }
      method.GetMethodXml(xml);
    } catch (...) {
      // What is not the file's, the memory's or the parser's is the guard's.
      if (!ShowMethodReadError(std::current_exception())) throw;
      return 0;
    }
    // A file that loads as no method is refused like one that cannot be read.
    if (xml.empty()) {
      platform::host::ShowErrorReport(NoMethodText(path));
      return 0;
    }
    return DoLoadMethod(xml);
  });
}

int CCorvanGenPumpPlugInCtrl::LoadMethod(const std::string& name) {
  // With an empty path ImportHplcMethod and ImportHplcMethodType0 return at once and change
  // nothing.
  return LoadMethod(name, std::string());
}

int CCorvanGenPumpPlugInCtrl::DoLoadMethod(const std::u16string& methodXml) {
  PumpControlState& pump = *m_state;
  ComponentConnection& connection = pump.connection;
  return pump.Guard("DoLoadMethod", 0, [&] {
    IInstrument* instrument = pump.Instrument();
    if (!instrument) return 0;

    pump.logger.LogFormat(LogType::Information, LogLevel::Trace, "Load method.file name : %s",
                          platform::ToUtf8(methodXml).c_str());
    if (const HRESULT hr = instrument->SetupMethod(methodXml, 0, 0, std::u16string()); FAILED(hr)) {
      connection.FailedMessage(hr, "SetupMethod");
      return 0;
    }
    pump.logger.LogFormat(LogType::Information, LogLevel::Trace,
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
        connection.FailedMessage(hr, "AtMethodConditions: Failed");
        return 0;
      }
      platform::Sleep(kPollIntervalMs);
      if (const HRESULT hr = instrument->GetStatus(&state, &offersError); FAILED(hr)) {
        connection.FailedMessage(hr, "GetStatus in DoLoadMethod() Failed");
        return 0;
      }
      if (state == kStateNotFound || state == kStateOperationFailed) {
        pump.LatchLabelled(
            "Failed to obtain %s pump status information waiting for method conditions");
        return 0;
      }
    } while (!atConditions);
    pump.logger.LogFormat(LogType::Information, LogLevel::Trace,
                          "AtMethodConditions() returned successfully with output param: %d",
                          static_cast<int>(atConditions));

    const BYTE externalTrigger = platform::host::GetPumpTriggeredByContactClosure() != 0 ? 1 : 0;
    pump.Trace("EnableRun() HVR method called ");
    if (const HRESULT hr = instrument->EnableRun(externalTrigger, 0); FAILED(hr)) {
      connection.FailedMessage(hr, "EnableRun");
      return 0;
    }

    // No time limit either: the pump is ready when it says so, or the wait ends on its failure.
    instrument->GetStatus(&state, &offersError);
    while (state != kStateReadyToTrigger) {
      if (const HRESULT hr = instrument->GetStatus(&state, &offersError); FAILED(hr)) {
        connection.FailedMessage(hr, "GetStatus in DoLoad() failed");
        return 0;
      }
      if (state == kStateNotFound || state == kStateOperationFailed) {
        pump.LatchLabelled("Failed to obtain %s pump status information ready to trigger");
        return 0;
      }
      platform::Sleep(kPollIntervalMs);
    }
    pump.logger.LogFormat(LogType::Information, LogLevel::Trace,
                          "DoLoadMethod() method invoked GetStatus()  call returned with output "
                          "param:\ncurrentState:%d\tbOffersError:%d",
                          static_cast<int>(state), static_cast<int>(offersError));
    pump.Trace("Exiting LoadMethod\n");

    pump.readbacks.open = false;
    if (IsStatus74Set() || IsStatus75Set()) return 1;
    IDetector* detector = pump.Detector();
    if (!detector) return 1;

    pump.readbacks.Forget();
    std::vector<ChannelDescription> records;
    if (const HRESULT hr = detector->GetChannels(&methodXml, &records); FAILED(hr)) {
      pump.logger.LogFormat(LogType::Information, LogLevel::Trace,
                            "Pump GetChannels failed with HRESULT = %d", static_cast<int>(hr));
      connection.FailedMessage(hr, "GetChannels() Failed");
      return 0;
    }
    const int count = static_cast<int>(records.size());
    pump.logger.LogFormat(LogType::Information, LogLevel::Trace,
                          "DoLoadMethod() method invoked GetChannels() call returned with output "
                          "param:channel count:%d",
                          count);

    pump.readbacks.Open(records);
    return 1;
  });
}

int CCorvanGenPumpPlugInCtrl::StartMethod() {
  PumpControlState& pump = *m_state;
  return pump.Guard("StartMethod", 0, [&] {
    pump.Trace("Triggering method.");
    if (IInstrument* instrument = pump.Instrument()) {
      const BYTE externalTrigger = platform::host::GetPumpTriggeredByContactClosure() != 0 ? 1 : 0;
      pump.Trace("EnableRun() HVR method called in StartMethod()");
      if (const HRESULT hr = instrument->EnableRun(externalTrigger, 0); FAILED(hr)) {
        pump.connection.FailedMessage(hr, "EnableRun");
        return 0;
      }
      pump.Trace("TriggerMethod() HVR method called ");
      if (const HRESULT hr = instrument->TriggerMethod(); FAILED(hr)) {
        pump.connection.FailedMessage(hr, "TriggerMethod");
        return 0;
      }
    }
    pump.Trace("Exiting StartMethod\n");
    return 1;
  });
}

int CCorvanGenPumpPlugInCtrl::StartMethod(const std::string& name) {
  LoadMethod(name);
  StartMethod();
  return 1;
}

int CCorvanGenPumpPlugInCtrl::StopMethod() {
  PumpControlState& pump = *m_state;
  return pump.Guard("StopMethod", 0, [&] {
    IInstrument* instrument = pump.Instrument();
    // Nothing runs before Initialise has created the component.
    if (!instrument) return 0;
    pump.Trace("StopMethod() invoked");
    instrument->ReleaseExclusive();
    pump.Trace("ReleaseExclusive() HVR method called ");
    if (const HRESULT hr = instrument->Stop(0); FAILED(hr)) {
      pump.connection.FailedMessage(hr, "Stop");
      return 0;
    }
    pump.Trace("Stop() HVR method called ");
    pump.running = 0;
    if (pump.Detector()) CloseRawHandle(false);
    return 1;
  });
}

int CCorvanGenPumpPlugInCtrl::CloseDownComms() {
  return ControlSkeleton::Quietly(1, [&] { return m_state->connection.CloseDownComms(); });
}

int CCorvanGenPumpPlugInCtrl::GetMethodLength(const std::string& path, float& length) {
  return m_state->ReadMethodLength(RunTimeRule::kFirstAnywhere, path, length);
}

int CCorvanGenPumpPlugInCtrl::WriteExpRecord(CGenericExpRecord& record, const std::string& name,
                                             std::string hplcPath, eRunType runType) {
  PumpControlState& pump = *m_state;
  ControlSkeleton::Quietly([&] {
    record.AppendText(pump.label.c_str());
    record.AppendText("\n\n");

    const std::string path =
        name + "." + platform::host::GetMethodExtensionForInstrument(pump.Key());
    pump.AppendPrintedMethod(
        record, pump.Instrument(),
        [&](std::u16string& xml) {
          CCorvanGenPlugInPumpMethod method;
          method.Load(path);
          method.SetPumpInfo(pump.connection.SolventCount(), pump.label);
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
        },
        pump.label + "control's PrintMethod is not implemented.\n");
  });
  // The print is best effort; the host goes on with the run.
  return 1;
}

int CCorvanGenPumpPlugInCtrl::WriteExpRecord(CGenericExpRecord& record, const std::string& name) {
  // eRunType1 has no case of its own and so takes the default import, which does nothing for the
  // empty path.
  return WriteExpRecord(record, name, std::string(), eRunType1);
}

void CCorvanGenPumpPlugInCtrl::InitialiseRawDataManager(CInletRawDataManager* manager) {
  PumpControlState& pump = *m_state;
  pump.Trace("InitialiseRawDataManager() called");
  pump.readbacks.TakeManager(manager);
}

int CCorvanGenPumpPlugInCtrl::PumpOn() {
  return m_state->pumpOn;
}

int CCorvanGenPumpPlugInCtrl::MethodRunning() {
  return m_state->running;
}

int CCorvanGenPumpPlugInCtrl::PostRunning() {
  return 0;
}

int CCorvanGenPumpPlugInCtrl::NotReady(std::string& /*text*/) {
  return 1;
}

int CCorvanGenPumpPlugInCtrl::Error(std::string& /*text*/) {
  m_state->Trace("Error() method called\n");
  return 1;
}

void CCorvanGenPumpPlugInCtrl::FailedMessage(HRESULT result, const char* what) {
  m_state->connection.FailedMessage(result, what);
}

int CCorvanGenPumpPlugInCtrl::GetAlarm() {
  return m_state->connection.GetAlarm();
}

void CCorvanGenPumpPlugInCtrl::GetChannelData(bool last) {
  PumpControlState& pump = *m_state;
  pump.readbacks.Collect(pump, pump.Detector(), last, false,
                         "GetData() call output param:\nChannel number %d:\tdata bytes length %d");
}

void CCorvanGenPumpPlugInCtrl::CloseRawHandle(bool forcedClose) {
  PumpControlState& pump = *m_state;
  pump.readbacks.Close(forcedClose);
  pump.running = 0;
}

bool CCorvanGenPumpPlugInCtrl::GetSolventMonitorStatusDetail(std::u16string& statusXml) {
  PumpControlState& pump = *m_state;
  return ControlSkeleton::Quietly(false, [&] {
    IInstrument* instrument = pump.Instrument();
    if (!instrument) return false;
    LONG state = 0;
    BYTE offersError = 0;
    if (FAILED(instrument->GetStatusDetail(&state, &offersError, &statusXml))) return false;
    pump.logger.LogFormat(LogType::Information, LogLevel::Trace,
                          "GetSolventMonitorStatusDetail() method invoked GetStatusDetail() call "
                          "returned with output param: currentState %d:bHasErrors %d",
                          static_cast<int>(state), static_cast<int>(offersError));
    return true;
  });
}
