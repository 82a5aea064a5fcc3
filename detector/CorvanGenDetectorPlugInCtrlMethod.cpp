// The detector control's method load, start, stop and finish, and the method's print into the
// run's experiment record.

#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "detector/CorvanGenDetectorPlugInCtrl.h"

#include "core/MethodReport.h"
#include "detector/CorvanGenDetectorPlugInCtrlData.h"
#include "detector/CorvanGenPlugInDetectorMethod.h"
#include "platform/host/FileException.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/ProfileFile.h"
#include "platform/host/SharedStatus.h"
#include "platform/host/UserInterface.h"
#include "platform/text/Text.h"

using namespace detector_ctrl;

namespace {

constexpr const char* kNotCreated = "CorvanGenPlugin Detector Instrument not created.";

}  // namespace

int CCorvanGenDetectorPlugInCtrl::LoadMethod(const std::string& name, const std::string& hplcName) {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  try {
    d.threadBlock->scanCount.store(0);
    d.Trace("Entering LoadMethod\n");
    const std::string path = platform::host::AddMethodFileExtension(name, d.Key());
    d.methodText.clear();

    int value74 = 0;
    int value75 = 0;
    ReadHplcImportFlags(value74, value75);

    try {
      CCorvanGenPlugInDetectorMethod method;
      method.Load(path);
      if (value74 != 0) {
        method.ImportHplcMethodType0(hplcName);
      } else if (value75 != 0) {
        method.ImportHplcMethodType2(hplcName);
      } else {
        method.ImportHplcMethod(hplcName);
      }
      method.GetMethodXml(d.methodText);
    } catch (...) {
      if (!ShowMethodReadError(std::current_exception())) throw;
      return 0;
    }
    // A file that loads as no method is refused like one that cannot be read.
    if (d.methodText.empty()) {
      platform::host::ShowErrorReport(NoMethodText(path));
      return 0;
    }
    return DoLoadMethod();
  } catch (...) {
    d.ReportException("LoadMethod");
    return 0;
  }
}

int CCorvanGenDetectorPlugInCtrl::LoadMethod(const std::string& name) {
  return LoadMethod(name, std::string());
}

int CCorvanGenDetectorPlugInCtrl::DoLoadMethod() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  ComponentConnection& c = d.connection;
  const std::string settings = platform::host::GetQuillantWorkingDir() + "\\Quillant.ini";
  d.simultaneousSamples = static_cast<int>(
      platform::host::GetPrivateProfileInt("Acquisition", "SimultaneousSamples", 1, settings));

  IInstrument* instrument = d.Instrument();
  if (!instrument) {
    c.LatchError(kNotCreated);
    return 0;
  }
  if (const HRESULT hr = instrument->SetupMethod(d.methodText, 1, 0, std::u16string());
      FAILED(hr)) {
    c.FailedMessage(hr, "SetupMethod");
    return 0;
  }
  d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                     "SetupMethod() call returned with output value\nbGotoInitialConditions: "
                     "%d\tbNoEventRun : %d",
                     1, 0);

  // A new list: a data thread still reading the old one keeps its own reference.
  auto channels = std::make_shared<DetectorChannelList>();
  if (IDetector* detector = d.Detector()) {
    if (const HRESULT hr = detector->GetChannels(nullptr, channels.get()); SUCCEEDED(hr)) {
      d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                         "DoLoadMethod() method invoked GetChannels() call returned with output "
                         "param:channel count:%d",
                         static_cast<int>(channels->size()));
    } else {
      d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                         "Detector GetChannels failed with HRESULT = %d", static_cast<int>(hr));
    }
  }
  d.channels = std::move(channels);

  d.methodText.clear();
  d.Trace("Exiting LoadMethod\n");
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::StartMethod() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  try {
    d.Trace("Triggering method.");
    if (IInstrument* instrument = d.Instrument()) {
      d.Trace("TriggerMethod() HVR method called ");
      if (const HRESULT hr = instrument->TriggerMethod(); FAILED(hr)) {
        d.connection.FailedMessage(hr, "Trigger Method");
        return 0;
      }
    }
    d.Trace("Exiting StartMethod\n");
    return 1;
  } catch (...) {
    d.ReportException("Trigger Method");
    return 0;
  }
}

int CCorvanGenDetectorPlugInCtrl::StartMethod(const std::string& /*name*/) {
  StartMethod();
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::StopMethod() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  try {
    d.acquiring = false;
    d.Trace("Halting all detector activities.");
    if (IInstrument* instrument = d.Instrument()) {
      d.Debug("Stop() HVR method called ");
      if (const HRESULT hr = instrument->Stop(0); FAILED(hr)) {
        d.connection.FailedMessage(hr, "Stop");
        return 0;
      }
      d.Trace("ReleaseExclusive() HVR method called ");
      instrument->ReleaseExclusive();
    }
    AbortAcquisition();
    d.running = 0;
    return 1;
  } catch (...) {
    d.ReportException("Stop");
    return 0;
  }
}

int CCorvanGenDetectorPlugInCtrl::FinishMethod() {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  bool failed = false;
  try {
    if (d.acquiring && !d.threadBlock->dataReceived.load()) {
      d.connection.LatchError(kNoDataText);
      failed = true;
    }
  } catch (...) {
    failed = true;
  }
  const int stopped = StopMethod();
  return stopped != 0 && !failed ? 1 : 0;
}

int CCorvanGenDetectorPlugInCtrl::WriteExpRecord(CGenericExpRecord& record, const std::string& name,
                                                 std::string& hplcName, eRunType runType) {
  CCorvanGenDetectorPlugInCtrlData& d = *m_pData;
  try {
    const std::string make = GetMakeAsText();
    record.AppendText(make.c_str());
    record.AppendText("\n\n");

    std::u16string xml;
    try {
      const std::string path = platform::host::AddMethodFileExtension(name, d.Key());
      CCorvanGenPlugInDetectorMethod method;
      method.Load(path);
      switch (runType) {
        case eRunType0:
          method.ImportHplcMethodType0(hplcName);
          break;
        case eRunType2:
          method.ImportHplcMethodType2(hplcName);
          break;
        default:
          method.ImportHplcMethod(hplcName);
          break;
      }
      method.GetMethodXml(xml);
    } catch (...) {
      if (!ShowMethodReadError(std::current_exception())) throw;
      xml.clear();
    }

    AppendMethodReport(record, d.logger, d.Instrument(), xml,
                       make + "control's PrintMethod is not implemented");
    record.AppendText("\n\n");
  } catch (...) {
    // The print is best effort; the host goes on with the run.
  }
  return 1;
}

int CCorvanGenDetectorPlugInCtrl::WriteExpRecord(CGenericExpRecord& record,
                                                 const std::string& name) {
  std::string hplcName;
  return WriteExpRecord(record, name, hplcName, eRunType1);
}
