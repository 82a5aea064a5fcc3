/*
 * Drives a GC through the instrument component that GCControlState holds: connecting, loading,
 * starting and stopping methods, switching and polling. Initialise has to come first, as it
 * connects the component the other calls use. ReadStatus asks the component for its state and
 * detail, lets ReadStatusDetail store the parsed figures in the shared state, has
 * PublishStatusDetail pass them on, and then turns the state into the host's status through the
 * kGCStates table. The running and gcOn fields are shared between polling and the commands, so the
 * order of steps within a poll matters.
 */
#include "gc/CorvanGenGCPlugInCtrl.h"

#include <iterator>
#include <string>
#include <string_view>

#include "core/ControlSkeleton.h"
#include "core/GCSystemAddtionalStatus.h"
#include "core/InstrumentConfiguration.h"
#include "core/MethodReport.h"
#include "gc/CorvanGenPlugInGCMethod.h"
#include "gc/GCControlState.h"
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

// The tags are part of the search strings, so only an element whose whole content is one of the
// two phrases counts; Not Ready does not match although it ends in the same word.
constexpr std::string_view kReady = "<Readiness>Ready</Readiness>";
constexpr std::string_view kReadyForPrep = "<Readiness>Ready For Prep</Readiness>";
constexpr std::string_view kPreparingSamples = "Preparing Samples";
constexpr std::string_view kPostRun = "Post Run";

constexpr const char* kGCOnFunctions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><GC>On</GC></Functions>";
constexpr const char* kGCOffFunctions =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Functions><GC>Off</GC></Functions>";

// Stands until a call writes a state. If GetStatus and GetStatusDetail both succeed without
// writing one, the table's row for 9 reports that the instrument was not found.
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

// What each state the component reports shows, row for row; "%s" is the label.
constexpr StatusRow kGCStates[] = {
    StateRow(kStateInitializing, "%s GC-Initializing"),
    StateRow(kStateIdle, "%s GC-Idle"),
    StateRow(kStateReadyToTrigger, "%s GC-Ready to Trigger"),
    StateRow(kStateBusy, nullptr, StatusAction::kNotReady, "%s GC - Instrument Busy"),
    StateRow(kStateRunning, "%s GC - Instrument Running", StatusAction::kRunning),
    // Reported, not latched: the next poll asks again.
    StateRow(kStateOperationFailed, nullptr, StatusAction::kOperationFailed,
             "Failed to obtain %s status information"),
    StateRow(kStateDiagnostics, "%s GC -Diagnostics"),
    StateRow(kStateTerminated, "%s GC -Terminated"),
    StateRow(kStateNotFound, nullptr, StatusAction::kError, "%s Error :-\nInstrument Not Found"),
    StateRow(9, nullptr, StatusAction::kError, "%s Error :-\nInstrument Not Found"),
    OtherStatesRow("Unknown Detector status", StatusAction::kNotReady, "%s GC - Instrument Busy"),
};

}  // namespace

CCorvanGenGCPlugInCtrl::CCorvanGenGCPlugInCtrl(const std::string& instrumentKey)
    : CCorvanGenGCPlugInCtrl(1, instrumentKey) {}

CCorvanGenGCPlugInCtrl::CCorvanGenGCPlugInCtrl(LONG number, const std::string& instrumentKey)
    : m_state(std::make_unique<GCControlState>(number, instrumentKey)) {
  m_state->ReadLabel();
}

CCorvanGenGCPlugInCtrl::~CCorvanGenGCPlugInCtrl() {
  GCControlState& gc = *m_state;
  ControlSkeleton::Quietly([&] {
    gc.connection.ReleaseExclusiveQuietly(nullptr);
    gc.connection.ReleaseInterfaces();
  });
}

int CCorvanGenGCPlugInCtrl::InitialiseComms() {
  return 1;
}

int CCorvanGenGCPlugInCtrl::Initialise() {
  GCControlState& gc = *m_state;
  return gc.Guard("Initialise", 0, [&] {
    // The latch has to go, because a latched error makes ReadStatus return before it asks the
    // component anything.
    gc.connection.ClearErrorLatch();
    gc.running = 0;
    return gc.connection.Connect();
  });
}

int CCorvanGenGCPlugInCtrl::GenericOp(DWORD code, LONG parameter) {
  return ControlSkeleton::Quietly(1,
                                  [&] { return m_state->connection.GenericOp(code, parameter); });
}

// Answers 1 for a poll that reached the state table, even if the table reports an error, and 0
// when an error is latched, GetStatus fails or the alarm is fatal. A successful GetStatusDetail
// overrides the state from GetStatus: idle from the first call and running from the second make a
// running poll.
int CCorvanGenGCPlugInCtrl::ReadStatus(CInletSystemStatus& status) {
  GCControlState& gc = *m_state;
  ComponentConnection& connection = gc.connection;
  // Shared by the early exits and handed to GuardWith as its second callable, so that each of them
  // gives the host an error text, the error flag and a cleared run flag.
  const auto reportLatched = [&] {
    status.SetErrorInfo(connection.ErrorText());
    status.GetError() = kStatusErrorFlag;
    // A latched GC is asked nothing more until Initialise, so no later poll could see its run
    // end: for the host the run ends here.
    gc.running = 0;
    return 0;
  };
  return gc.GuardWith(
      "ReadStatus",
      [&] {
        IInstrument* instrument = gc.Instrument();
        if (!instrument) connection.LatchError(kNotCreated);
        if (connection.ErrorLatched()) return reportLatched();

        LONG state = kInitialState;
        BYTE offersError = 0;
        if (const HRESULT hr = instrument->GetStatus(&state, &offersError); FAILED(hr)) {
          connection.FailedMessage(hr, "GetStatus");
          return reportLatched();
        }
        gc.logger.LogFormat(
            LogType::Information, LogLevel::Trace,
            "GetStatus() call returned with output value:\nCurrent State: %d\tError "
            "flag:bOffersError : %d",
            static_cast<int>(state), static_cast<int>(offersError));

        if (offersError) {
          // The error text then holds this list alone; it must not grow with every poll of a GC
          // that keeps a warning listed.
          connection.MutableErrorText().clear();
          // Any other level lets the poll go on. A fatal one is latched, so later polls stop at
          // the check above until Initialise clears it.
          if (GetAlarm() == eErrorFatal) {
            connection.LatchError(connection.ErrorText());
            return reportLatched();
          }
        }

        // A failed call's outputs are not the instrument's word: the poll goes on with GetStatus's.
        LONG detailState = state;
        BYTE detailOffersError = offersError;
        std::u16string& detail = gc.detail;
        detail.clear();
        if (const HRESULT hr =
                instrument->GetStatusDetail(&detailState, &detailOffersError, &detail);
            FAILED(hr)) {
          connection.FailedMessage(hr, "GetStatusDetail()");
          // Reported with this poll too: after a run's last poll there is none to report it.
          status.SetErrorInfo(connection.ErrorText());
          status.GetError() = kStatusErrorFlag;
        } else {
          state = detailState;
          offersError = detailOffersError;
          std::string& detailText = gc.detailText;
          platform::ToUtf8(detail, detailText);
          gc.logger.LogFormat(LogType::Information, LogLevel::Trace,
                              "GetStatusDetail() call return value: Current State: %d \t Error "
                              "flag:bOffersError : %d\tStatus detail string: %s",
                              static_cast<int>(state), static_cast<int>(offersError),
                              detailText.c_str());
          // The answer is not needed: when the text does not parse, the figures keep their last
          // values and are published again, while gcOn has already been set from the text.
          ReadStatusDetail(detailText);
          PublishStatusDetail(status);
        }

        const char* label = gc.label.c_str();
        if (gc.gcOn == 0) {
          status.GetNotReady() = kStatusNotReadyFlag;
          status.SetNotReadyInfo(platform::StrFormat("The %s GC is switched off.", label));
          gc.Trace("GC is switched off");
        }

        // Catches the end of a run, so it must come before the flag is cleared. The flag still
        // holds what the last poll left, unless a cryo element in this detail has just set it.
        // Running at one poll and idle at the next triggers the reset once; a second idle poll
        // finds the flag at 0.
        if (gc.running && state != kStateRunning)
          gc.ResetPrivilegesAfterRun("ResetInstrumentPrivileges() of the SIP layer called");

        gc.running = 0;
        const StatusTranslation translation = TranslateState(kGCStates, state, gc.label);
        ReportTranslation(translation, status);
        // Assigned rather than appended, so a GC that keeps failing does not make the text grow.
        if (translation.action == StatusAction::kOperationFailed)
          connection.MutableErrorText() = translation.report;
        // The flag was cleared above and is set again only for a running state, so after a full
        // poll the state, not the detail, decides what MethodRunning answers.
        if (translation.action == StatusAction::kRunning) {
          gc.running = 1;
          status.GetRunning() = 1;
        }
        status.SetStatusInfo(translation.text);
        return 1;
      },
      reportLatched);
}

// Reads a detail without polling: the stored figures change, but nothing goes to a status or to
// the editor window.
int CCorvanGenGCPlugInCtrl::ProcessStatusDetail(const std::u16string& detail) {
  return ControlSkeleton::Quietly(0, [&] {
    std::string& text = m_state->detailText;
    platform::ToUtf8(detail, text);
    return ReadStatusDetail(text);
  });
}

int CCorvanGenGCPlugInCtrl::ProcessStatusDetail(std::string detail) {
  return ReadStatusDetail(detail);
}

// Works in two stages, a plain search for readiness and then the XML. Readiness is decided afresh
// each time, so a detail with neither phrase sets gcOn to 0, while a figure whose element is
// absent keeps its last value. Answers 0 when the text does not parse or an exception stops it,
// and otherwise 1, even if no known element was found.
int CCorvanGenGCPlugInCtrl::ReadStatusDetail(std::string_view detail) {
  GCControlState& gc = *m_state;
  try {
    // Readiness is found in the text itself, whether or not the text parses.
    gc.gcOn = (detail.find(kReady) != std::string_view::npos ||
               detail.find(kReadyForPrep) != std::string_view::npos)
                  ? 1
                  : 0;

    // figure is null for the two rows that set flags, whose cases never follow it; a row with one
    // of the other effects must supply it.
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
         &gc.column0Pressure},
        {"Back Inlet Pressure obtained from the status string", DetailEffect::kFigure,
         &gc.column1Pressure},
        {"Front Inlet flow obtained from the status string", DetailEffect::kFigure,
         &gc.column0Flow},
        {"Back Inlet flow obtained from the status string", DetailEffect::kFigure, &gc.column1Flow},
        {"Cryo timeout value obtained from the status string", DetailEffect::kCryoTimeOut,
         &gc.cryoTimeOut},
        {"Run time obtained from the status string", DetailEffect::kFigure, &gc.runTimeRemaining},
        {"Oven Temperature obtained from the status string", DetailEffect::kFigure,
         &gc.ovenTemperature},
        {"Run State obtained from the status string", DetailEffect::kPostRun, nullptr},
    };
    constexpr std::size_t kRows = std::size(rows);
    const platform::XmlPathSet& paths = DetailPaths();
    // Only the number of rows is checked. Swapping two paths without swapping their rows still
    // compiles, and would put a pressure into a flow, for example.
    static_assert(kRows == kDetailPaths);

    platform::XmlDocument& document = gc.statusDocument;
    if (!document.LoadXmlUtf8(detail)) return 0;
    platform::XmlNode nodes[kRows];
    // Fills nodes by place: nodes[0] belongs to ALSCurrentState and the prep-run row, nodes[8] to
    // RunState and the post-run row.
    paths.Select(document, nodes);

    std::string scratch;
    for (std::size_t i = 0; i < kRows; ++i) {
      const Row& row = rows[i];
      if (!nodes[i]) continue;
      const std::string_view value = nodes[i].Utf8Text(scratch);
      switch (row.effect) {
        case DetailEffect::kPrepRun:
          gc.prepRun = value == kPreparingSamples ? 1 : 0;
          break;
        case DetailEffect::kPostRun:
          gc.postRun = value == kPostRun ? 1 : 0;
          break;
        case DetailEffect::kFigure:
          *row.figure = platform::LeadingFloat(value);
          break;
        // Say the last detail had 3.5 remaining and this one has 0: running becomes 1 from the
        // 3.5, and only then does the run-time row store the 0. In a poll this value reaches the
        // status through PublishStatusDetail before ReadStatus decides the flag anew.
        case DetailEffect::kCryoTimeOut:
          *row.figure = platform::LeadingFloat(value);
          // Still the previous detail's run time: its own row comes later.
          gc.running = gc.runTimeRemaining != 0.0f ? 1 : 0;
          break;
      }
      gc.Trace(row.log);
    }
    return 1;
  } catch (const std::bad_alloc&) {
    gc.connection.FailedMessage(E_OUTOFMEMORY, "Creating XML DOM document interface");
    return 0;
  } catch (...) {
    return 0;
  }
}

// Sends the stored figures two ways, into the host's status and as a serialized block to the
// editor window. It reads only the shared state, so it must run after ReadStatusDetail and before
// ReadStatus clears running.
void CCorvanGenGCPlugInCtrl::PublishStatusDetail(CInletSystemStatus& status) {
  GCControlState& gc = *m_state;
  CGCSystemAddtionalStatus additional;
  additional.GetPrepRun() = gc.prepRun;
  additional.GetPressure1() = gc.column0Pressure;
  additional.GetPressure2() = gc.column1Pressure;
  additional.GetFlow1() = gc.column0Flow;
  additional.GetFlow2() = gc.column1Flow;
  additional.GetRunTime() = gc.runTimeRemaining;
  additional.GetCryoTO() = gc.cryoTimeOut;
  additional.GetGCOn() = gc.gcOn;

  // One oven reading fills both sides.
  status.GetTemperatureLeft() = gc.ovenTemperature;
  status.GetTemperatureRight() = gc.ovenTemperature;
  status.GetRunning() = gc.running;
  status.GetPostRunning() = gc.postRun;

  // With no editor window the message goes nowhere; the poll goes on either way.
  const auto bytes = SerializeAdditionalStatus(additional);
  const HWND editor = platform::host::FindWindow(platform::host::GetInletEditorClass(), nullptr);
  platform::host::SendDataMessage(editor, WM_GCSYSTEM_ADDITIONALSTATUS, 0, bytes.data(),
                                  bytes.size());
}

int CCorvanGenGCPlugInCtrl::SwitchGC(Switch value) {
  GCControlState& gc = *m_state;
  return gc.Guard("SwitchGC", 0, [&] {
    IInstrument* instrument = gc.Instrument();
    // Nothing to switch before Initialise has created the component.
    if (!instrument) return 0;
    const char* functions = value != 0 ? kGCOnFunctions : kGCOffFunctions;
    if (const HRESULT hr = instrument->RunFunctions(platform::ToUtf16(functions)); FAILED(hr)) {
      gc.connection.FailedMessage(hr, "RunFunction");
      return 0;
    }
    // Changed only once the component has accepted the command. The value lasts until the next
    // detail is read, which sets gcOn from the readiness text again.
    gc.gcOn = value;
    gc.logger.LogFormat(LogType::Information, LogLevel::Trace,
                        "RunFunctions() HVR method called with xml string:%s", functions);
    return 1;
  });
}

// Reads the method file, turns it into XML and sends that to the GC. A failure up to and including
// SetupMethod answers 0; trouble with the file is shown in a message box, while a refused
// SetupMethod goes through FailedMessage.
int CCorvanGenGCPlugInCtrl::LoadMethod(const std::string& name) {
  GCControlState& gc = *m_state;
  // The method text lives only while this call runs.
  struct MethodTextScope {
    // The scope object exists before Guard is entered, so the text is cleared on early returns and
    // on exceptions alike.
    std::u16string& text;
    ~MethodTextScope() { text.clear(); }
  } scope{gc.methodText};
  return gc.Guard("LoadMethod", 0, [&] {
    gc.Trace("Entering LoadMethod\n");
    const std::string path = platform::host::AddMethodFileExtension(name, gc.Key());
    gc.methodText.clear();

    IInstrument* instrument = gc.Instrument();
    // Nothing to send before Initialise has created the component.
    if (!instrument) return 0;

    constexpr UINT kBoxStyle = MB_OK | MB_ICONSTOP | MB_SETFOREGROUND | MB_TOPMOST;
    // The handlers go from special to general: bad_alloc derives from std::exception, so its own
    // message would never be shown if the last handler stood before it.
    try {
      CCorvanGenPlugInGCMethod method;
      method.Load(path);
      method.GetMethodXml(gc.methodText);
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
    if (gc.methodText.empty()) {
      platform::host::ShowMessageBox(NoMethodText(path), std::string(), kBoxStyle);
      return 0;
    }

    // The 1 and 0 are written out again in the log call below, so a change here must be made there
    // too.
    const HRESULT hr = instrument->SetupMethod(gc.methodText, 1, 0, std::u16string());
    gc.methodText.clear();
    if (FAILED(hr)) {
      gc.connection.FailedMessage(hr, "SetupMethod");
      return 0;
    }
    gc.logger.LogFormat(LogType::Information, LogLevel::Trace,
                        "SetupMethod() call returned with output value\nbGotoInitialConditions: "
                        "%d\tbNoEventRun : %d",
                        1, 0);

    LONG state = 0;
    BYTE offersError = 0;
    // Asked for the log only; the method is already set up, and the answer stays 1.
    instrument->GetStatus(&state, &offersError);
    gc.logger.LogFormat(LogType::Information, LogLevel::Trace,
                        "GC Control LoadMethod() method invoked GetStatus()  call returned with "
                        "output param:\ncurrentState:%d\tbOffersError:%d",
                        static_cast<int>(state), static_cast<int>(offersError));
    return 1;
  });
}

// TriggerMethod is sent only after EnableRun has succeeded; the GetStatus between them is just
// logged. running is not set here: the next ReadStatus picks up the run from the state the GC
// reports.
int CCorvanGenGCPlugInCtrl::StartMethod() {
  GCControlState& gc = *m_state;
  return gc.Guard("StartMethod", 0, [&] {
    gc.Trace("Triggering method.");
    IInstrument* instrument = gc.Instrument();
    // Nothing to start before Initialise has created the component.
    if (!instrument) return 0;
    gc.Trace("EnableRun() HVR method called ");
    if (const HRESULT hr = instrument->EnableRun(0, 0); FAILED(hr)) {
      gc.connection.FailedMessage(hr, "EnableRun");
      return 0;
    }
    LONG state = 0;
    BYTE offersError = 0;
    instrument->GetStatus(&state, &offersError);
    gc.logger.LogFormat(LogType::Information, LogLevel::Trace,
                        "GC Control StartMethod() method invoked GetStatus()  call returned with "
                        "output param:\ncurrentState:%d\tbOffersError:%d",
                        static_cast<int>(state), static_cast<int>(offersError));
    gc.Trace("TriggerMethod() HVR method called ");
    if (const HRESULT hr = instrument->TriggerMethod(); FAILED(hr)) {
      gc.connection.FailedMessage(hr, "Trigger Method");
      return 0;
    }
    return 1;
  });
}

int CCorvanGenGCPlugInCtrl::StartMethod(const std::string& name) {
  LoadMethod(name);
  StartMethod();
  return 1;
}

int CCorvanGenGCPlugInCtrl::StopMethod() {
  GCControlState& gc = *m_state;
  return gc.GuardWith(
      "StopMethod",
      [&] {
        gc.Trace("StopMethod() called.");
        IInstrument* instrument = gc.Instrument();
        // With no component there is nothing to stop, which counts as success here, unlike in
        // LoadMethod and StartMethod.
        if (!instrument) return 1;
        if (const HRESULT hr = instrument->Stop(0); FAILED(hr))
          gc.connection.FailedMessage(hr, "Stop HVR method error");
        // Reached after a failed Stop too, so exclusive use is given up either way.
        instrument->ReleaseExclusive();
        // With the flag cleared, the next poll does not take this run for one that has just ended,
        // unless a cryo element sets the flag again.
        gc.running = 0;
        gc.Trace("StopMethod() called.");
        return 1;
      },
      [&] {
        gc.running = 0;
        return 0;
      });
}

int CCorvanGenGCPlugInCtrl::CloseDownComms() {
  return ControlSkeleton::Quietly(1, [&] { return m_state->connection.CloseDownComms(); });
}

int CCorvanGenGCPlugInCtrl::GetMethodLength(const std::string& name, float& length) {
  return m_state->ReadMethodLength(RunTimeRule::kDocumentElement, name, length);
}

int CCorvanGenGCPlugInCtrl::WriteExpRecord(CGenericExpRecord& record, const std::string& name) {
  GCControlState& gc = *m_state;
  ControlSkeleton::Quietly([&] {
    record.AppendText(gc.label.c_str());
    record.AppendText("\n\n");

    // The name is expected without an extension: run1 gets a dot and the instrument's method
    // extension.
    const std::string path = name + "." + platform::host::GetMethodExtensionForInstrument(gc.Key());
    gc.AppendPrintedMethod(
        record, gc.Instrument(),
        [&](std::u16string& xml) {
          CCorvanGenPlugInGCMethod method;
          method.Load(path);
          method.GetMethodXml(xml);
        },
        platform::StrFormat("AutoSampler:%s ", gc.label.c_str()) +
            "control's PrintMethod is not implemented.\n");
  });
  // The print is best effort; the host goes on with the run.
  return 1;
}

// Gives the value from the last detail read or the last successful SwitchGC, whichever came later;
// the GC itself is not asked.
int CCorvanGenGCPlugInCtrl::GCOn() {
  return m_state->gcOn;
}

int CCorvanGenGCPlugInCtrl::MethodRunning() {
  return m_state->running;
}

// A fixed answer. What the detail says about the post run reaches the host in the status that
// ReadStatus fills.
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
  m_state->connection.FailedMessage(result, what);
}

// ReadStatus clears the error text before it calls this, and latches the text it finds afterwards
// if the level is fatal.
eErrorLevel CCorvanGenGCPlugInCtrl::GetAlarm() {
  return ControlSkeleton::Quietly(
      eErrorNone, [&] { return static_cast<eErrorLevel>(m_state->connection.GetAlarm()); });
}
