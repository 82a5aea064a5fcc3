#include "core/ControlSkeleton.h"

#include <exception>
#include <new>

#include "core/InletSystemStatus.h"
#include "core/InstrumentConfiguration.h"
#include "core/MethodReport.h"
#include "core/ReadbackChannels.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletUtilities.h"
#include "platform/text/Numbers.h"
#include "platform/text/Text.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawCommands.h"
#include "rawdata/RawHandles.h"

StatusTranslation TranslateState(std::span<const StatusRow> rows, LONG state,
                                 const std::string& label) {
  StatusTranslation translation;
  for (const StatusRow& row : rows) {
    if (state < row.first || state > row.last) continue;
    if (row.text) translation.text = platform::StrFormat(row.text, label.c_str());
    translation.action = row.action;
    if (row.report) translation.report = platform::StrFormat(row.report, label.c_str());
    break;
  }
  return translation;
}

void ReportTranslation(const StatusTranslation& translation, CInletSystemStatus& status) {
  switch (translation.action) {
    case StatusAction::kNotReady:
      status.SetNotReadyInfo(translation.report);
      status.GetNotReady() = kStatusNotReadyFlag;
      break;
    case StatusAction::kError:
    case StatusAction::kOperationFailed:
      status.SetErrorInfo(translation.report);
      status.GetError() = kStatusErrorFlag;
      break;
    case StatusAction::kNone:
    case StatusAction::kRunning:
      break;
  }
}

ControlSkeleton::ControlSkeleton(const char* loggerName, const ConnectionProfile& profile,
                                 const std::string& key, LONG inletNumber)
    : logger(loggerName), connection(profile, logger, key, inletNumber) {}

void ControlSkeleton::ReadLabel() {
  try {
    if (!platform::host::RegGetInstrumentLabel(Key(), label)) label = kLabelNotFound;
  } catch (...) {
    label = kLabelNotFound;
  }
}

void ControlSkeleton::ReportCurrentException(const char* callName) {
  HRESULT hr = E_UNEXPECTED;
  try {
    throw;
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
  }
  // The report itself must not throw out of the host's call.
  Quietly([&] { connection.FailedMessage(hr, callName); });
}

void ControlSkeleton::ResetPrivilegesAfterRun(const char* traceText,
                                              ISystemInstrumentProxy* proxy) {
  if (connection.ComponentKind() == kDirectComponentKind) return;
  Trace(traceText);
  if (proxy) proxy->ResetInstrumentPrivileges();
}

void ControlSkeleton::AppendPrintedMethod(CGenericExpRecord& record, IInstrument* instrument,
                                          const std::function<void(std::u16string& xml)>& loadXml,
                                          const std::string& notImplemented) {
  std::u16string xml;
  try {
    loadXml(xml);
  } catch (...) {
    if (!ShowMethodReadError(std::current_exception())) throw;
    xml.clear();
  }
  AppendMethodReport(record, logger, instrument, xml, notImplemented);
  record.AppendText("\n\n");
}

int ControlSkeleton::ReadMethodLength(RunTimeRule rule, const std::string& path, float& length) {
  return Quietly(0, [&] {
    const char16_t* xpath = rule == RunTimeRule::kFirstAnywhere ? u"//RunTime" : u"/*/RunTime";
    std::string runTime;
    if (!ReadXmlFileValue(path, xpath, &runTime)) return 0;
    length = platform::LeadingFloat(runTime);
    Trace("Instrument run time obtained from the status string");
    return 1;
  });
}

ReadbackSet::ReadbackSet() : readback(std::make_unique<CRawHandleReadback>(1)) {}

ReadbackSet::~ReadbackSet() = default;

void ReadbackSet::TakeManager(CInletRawDataManager* manager) {
  if (!rawDataManager && manager) rawDataManager = manager;
}

void ReadbackSet::Forget() {
  channels.clear();
  rateReported.clear();
}

void ReadbackSet::Open(const std::vector<ChannelDescription>& records) {
  if (OpenReadbackChannels(records, channels, rateReported, rawDataManager, readback.get()))
    open = true;
}

void ReadbackSet::Collect(ControlSkeleton& control, IDetector* detector, bool last,
                          bool traceEachRead, const char* afterReadFormat) {
  if (!open || !detector) return;
  control.GuardWith(
      "GetChannelData",
      [&] {
        std::function<void()> beforeRead;
        if (traceEachRead) beforeRead = [&] { control.Trace("GetData() HVR method called"); };
        const LONG lost = ReadReadbackChannels(
            *detector, channels, rateReported, {rawDataManager, readback.get(), open, last},
            control.logger, beforeRead, [&](LONG position, LONG length) {
              control.logger.LogFormat(LogType::FatalError, LogLevel::Trace, afterReadFormat,
                                       static_cast<int>(position), static_cast<int>(length));
            });
        // The run's readback values are not whole: the host must not take the run for complete.
        if (lost >= 0)
          control.connection.LatchError(platform::StrFormat(
              "The last readback values of channel %d could not be read from the instrument.",
              static_cast<int>(lost) + 1));
      },
      [] {});
}

void ReadbackSet::Close(bool forced) {
  try {
    if (rawDataManager && (open || forced)) {
      CommonRawCommand::RawCommandCloseData close;
      close.handle = readback.get();
      close.flag = forced ? 1 : 0;
      rawDataManager->AddCloseChannelCommand(close);
      open = false;
    }
  } catch (...) {
    open = false;
  }
}
