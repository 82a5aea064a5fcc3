#pragma once
// What every plug-in control has, written once: its logger and component connection (the
// connection holds the interfaces and the error latch), the running flag, the label, the one
// place where an exception at a host-facing call becomes the control's report and result, the
// translation of the component's state through the control's table of rows, the end-of-run
// privilege reset and the small operations. A control's own files keep only what it does
// differently: the order of its status calls, its method load and run, its detail parsing, its
// threads.
//
// Everything here runs on the host's thread.

#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/AnalogChannelDesc.h"
#include "core/ComponentConnection.h"
#include "core/ConnectionProfile.h"
#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "platform/Types.h"

class CGenericExpRecord;
class CInletSystemStatus;
class CInletRawDataManager;
class CRawHandleReadback;

// The flag value the status record carries for an error and for not ready.
inline constexpr int kStatusErrorFlag = 2;
inline constexpr int kStatusNotReadyFlag = 2;
// The error-list level at which a control takes the component's error for fatal.
inline constexpr int kFatalAlarmLevel = 3;
// The label a control shows when the registry has none for its instrument.
inline constexpr const char* kLabelNotFound = "Instrument Label key Not Found";
// The component kind that is reached without the system proxy: it has no privileges to reset.
inline constexpr const char* kDirectComponentKind = "Zephane";

// What a row of a control's state table does besides giving its status text.
enum class StatusAction {
  kNone,
  kRunning,          // the component runs: the control sets its running flag
  kNotReady,         // the report text is the not-ready text
  kError,            // the report text is the error text
  kOperationFailed,  // as kError; the control adds what its failed state does
};

// One row of a control's state table: the states from `first` to `last` (inclusive) show
// `text` and do `action` with `report`. Both texts are formats whose one "%s" is the label (or
// the make, for the detector); null is no text.
struct StatusRow {
  LONG first;
  LONG last;
  const char* text;
  StatusAction action;
  const char* report = nullptr;
};

// A row for the one state `state`.
constexpr StatusRow StateRow(LONG state, const char* text,
                             StatusAction action = StatusAction::kNone,
                             const char* report = nullptr) {
  return {state, state, text, action, report};
}
// A row for `first` and every state above it.
constexpr StatusRow StatesFromRow(LONG first, const char* text,
                                  StatusAction action = StatusAction::kNone,
                                  const char* report = nullptr) {
  return {first, std::numeric_limits<LONG>::max(), text, action, report};
}
// The row for every state the rows before it do not name.
constexpr StatusRow OtherStatesRow(const char* text, StatusAction action = StatusAction::kNone,
                                   const char* report = nullptr) {
  return {std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), text, action, report};
}

// What the table says of one state.
struct StatusTranslation {
  std::string text;  // empty when the row has none or no row names the state
  StatusAction action = StatusAction::kNone;
  std::string report;
};

// The first row naming `state`, with its texts filled in with `label`. A state no row names
// shows no text and does nothing.
StatusTranslation TranslateState(std::span<const StatusRow> rows, LONG state,
                                 const std::string& label);
// Writes what a translation reports into the status record: the not-ready or error text with
// its flag. The status text and the running flag stay the control's.
void ReportTranslation(const StatusTranslation& translation, CInletSystemStatus& status);

// How a control finds the run time in its method file, for GetMethodLength. The two differ on
// purpose, not by accident: the pump takes the first RunTime element anywhere in the document
// ("//RunTime"); the GC only one directly under the document element ("/*/RunTime"), where the
// method container reads and writes it. A method whose only RunTime stands deeper has a length
// for the pump and none for the GC.
enum class RunTimeRule {
  kFirstAnywhere,    // the pump's
  kDocumentElement,  // the GC's
};

class ControlSkeleton {
 public:
  ControlSkeleton(const char* loggerName, const ConnectionProfile& profile, const std::string& key,
                  LONG inletNumber);
  ControlSkeleton(const ControlSkeleton&) = delete;
  ControlSkeleton& operator=(const ControlSkeleton&) = delete;

  // Declared first: the connection logs through it until its own end.
  CInletEventLogger logger;
  ComponentConnection connection;
  int running = 0;
  std::string label;

  IInstrument* Instrument() const { return connection.Instrument(); }
  const std::string& Key() const { return connection.InstrumentKey(); }

  // The instrument's label from the registry; kLabelNotFound when it has none or cannot be read.
  void ReadLabel();

  void Trace(const char* text) { logger.Log(LogType::Information, LogLevel::Trace, text); }

  // The host-call guard: `body`'s result, or, when it throws, the exception reported as a
  // latched failure of `callName` (E_OUTOFMEMORY for a failed allocation, else E_UNEXPECTED)
  // and `resultOnError`.
  template <class Result, class Body>
  Result Guard(const char* callName, Result resultOnError, Body&& body) {
    return GuardWith(callName, std::forward<Body>(body), [&] { return resultOnError; });
  }
  // The same, with `onError`'s result after the report: for a call whose failure does more.
  template <class Body, class OnError>
  auto GuardWith(const char* callName, Body&& body, OnError&& onError) -> decltype(body()) {
    try {
      return body();
    } catch (...) {
      ReportCurrentException(callName);
    }
    return onError();
  }
  // For the calls whose failure is not the component's: `body`'s result, or `resultOnError`
  // with nothing reported.
  template <class Result, class Body>
  static Result Quietly(Result resultOnError, Body&& body) {
    try {
      return body();
    } catch (...) {
      return resultOnError;
    }
  }
  template <class Body>
  static void Quietly(Body&& body) {
    try {
      body();
    } catch (...) {
    }
  }

  // Inside a handler only: the exception being handled, as a latched failure of `callName`.
  void ReportCurrentException(const char* callName);

  // At the end of a run: the system proxy gives the instrument's privileges back, unless the
  // component is reached without it. `proxy` is the one the control calls through.
  void ResetPrivilegesAfterRun(const char* traceText, ISystemInstrumentProxy* proxy);
  void ResetPrivilegesAfterRun(const char* traceText) {
    ResetPrivilegesAfterRun(traceText, connection.SystemProxy());
  }

  // The printed method in the experiment record, then a blank line: `loadXml` fills in the
  // method text, which `instrument` prints. A method file that cannot be read is shown to the
  // user and printed as no method; any other exception is the caller's.
  void AppendPrintedMethod(CGenericExpRecord& record, IInstrument* instrument,
                           const std::function<void(std::u16string& xml)>& loadXml,
                           const std::string& notImplemented);

  // GetMethodLength: reads the file at `path` as it stands; 1 with the run time `rule` finds,
  // else 0 with `length` untouched.
  int ReadMethodLength(RunTimeRule rule, const std::string& path, float& length);
};

// The readback channels of a pump or autosampler run: the channel descriptions, the handle they
// are written through and the host's raw-data manager.
class ReadbackSet {
 public:
  ReadbackSet();
  ~ReadbackSet();

  CInletRawDataManager* rawDataManager = nullptr;  // the host's
  std::vector<CAnalogChannelDesc> channels;
  // Per channel: its unusable sampling rate has been reported.
  std::vector<bool> rateReported;
  std::unique_ptr<CRawHandleReadback> readback;
  bool open = false;

  // Keeps the first non-null manager for the control's life.
  void TakeManager(CInletRawDataManager* manager);
  // Forgets the last run's channels.
  void Forget();
  // Takes `records` over as the run's channels, opened in the sample's raw file when the host is
  // acquiring one.
  void Open(const std::vector<ChannelDescription>& records);
  // Copies what the component holds of each channel into the raw data while the channels are
  // open. `last`: the read before they close; a channel whose values are lost latches its error.
  // `traceEachRead`: each read is announced in the log before it is made; `afterReadFormat` is
  // logged with each read's channel position and length.
  void Collect(ControlSkeleton& control, IDetector* detector, bool last, bool traceEachRead,
               const char* afterReadFormat);
  // Closes the channels when open (always when `forced`).
  void Close(bool forced);
};
