// The detector control's method load, start, stop and finish, and the method's print into the
// run's experiment record.

#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "detector/CorvanGenDetectorPlugInCtrl.h"

#include "core/MethodReport.h"
#include "detector/CorvanGenPlugInDetectorMethod.h"
#include "detector/DetectorControlState.h"
#include "platform/host/FileException.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/ProfileFile.h"
#include "platform/host/SharedStatus.h"
#include "platform/host/UserInterface.h"
#include "platform/text/Text.h"

using namespace detector_ctrl;

namespace {

// Used by DoLoadMethod alone: a load without an instrument fails, whereas StartMethod and
// StopMethod skip their instrument calls and carry on.
constexpr const char* kNotCreated = "CorvanGenPlugin Detector Instrument not created.";

}  // namespace

// Builds the method XML in control.methodText, which is how DoLoadMethod receives it. The
// plug-in's own file is loaded first and the HPLC import is laid over it, so the import must come
// after Load and before GetMethodXml. Returns 1 once the instrument has accepted the method, 0
// when the file could not be used or SetupMethod failed.
int CCorvanGenDetectorPlugInCtrl::LoadMethod(const std::string& name, const std::string& hplcName) {
  DetectorControlState& control = *m_state;
  return control.Guard("LoadMethod", 0, [&] {
    control.threadBlock->scanCount.store(0);
    control.Trace("Entering LoadMethod\n");
    const std::string path = platform::host::AddMethodFileExtension(name, control.Key());
    // Emptied before anything can fail, so text left by an earlier load cannot pass the empty
    // check below and be sent under the new name.
    control.methodText.clear();

    int value74 = 0;
    int value75 = 0;
    ReadHplcImportFlags(value74, value75);

    try {
      CCorvanGenPlugInDetectorMethod method;
      method.Load(path);
      // value74 takes precedence: flags 1 and 1 choose ImportHplcMethodType0, 0 and 1 choose
      // ImportHplcMethodType2, and 0 and 0 choose the plain import.
      if (value74 != 0) {
        method.ImportHplcMethodType0(hplcName);
      } else if (value75 != 0) {
        method.ImportHplcMethodType2(hplcName);
      } else {
        method.ImportHplcMethod(hplcName);
      }
      method.GetMethodXml(control.methodText);
    } catch (...) {
      // An error that ShowMethodReadError does not take on is rethrown unchanged into Guard; one
      // it does ends the load with 0.
      if (!ShowMethodReadError(std::current_exception())) throw;
      return 0;
    }
    // A file that loads as no method is refused like one that cannot be read.
    if (control.methodText.empty()) {
      platform::host::ShowErrorReport(NoMethodText(path));
      return 0;
    }
    return DoLoadMethod();
  });
}

// With the empty HPLC name, the plain import leaves the method as it was loaded.
int CCorvanGenDetectorPlugInCtrl::LoadMethod(const std::string& name) {
  return LoadMethod(name, std::string());
}

// Needs control.methodText filled by LoadMethod. The instrument is set up before the channels are
// asked for, and the stored channel list is replaced only after SetupMethod has succeeded, so a
// refused method leaves the previous list in place.
int CCorvanGenDetectorPlugInCtrl::DoLoadMethod() {
  DetectorControlState& control = *m_state;
  ComponentConnection& connection = control.connection;
  const std::string settings = platform::host::GetQuillantWorkingDir() + "\\Quillant.ini";
  control.simultaneousSamples = static_cast<int>(
      platform::host::GetPrivateProfileInt("Acquisition", "SimultaneousSamples", 1, settings));

  IInstrument* instrument = control.Instrument();
  if (!instrument) {
    connection.LatchError(kNotCreated);
    return 0;
  }
  if (const HRESULT hr = instrument->SetupMethod(control.methodText, 1, 0, std::u16string());
      FAILED(hr)) {
    connection.FailedMessage(hr, "SetupMethod");
    return 0;
  }
  control.logger.LogFormat(LogType::Information, LogLevel::Trace,
                           "SetupMethod() call returned with output value\nbGotoInitialConditions: "
                           "%d\tbNoEventRun : %d",
                           1, 0);

  // A new list: a data thread still reading the old one keeps its own reference.
  auto channels = std::make_shared<DetectorChannelList>();
  // Neither a missing detector nor a failing GetChannels fails the load, because the instrument
  // already has the method by now. With no detector the list that gets stored is empty.
  if (IDetector* detector = control.Detector()) {
    if (const HRESULT hr = detector->GetChannels(nullptr, channels.get()); SUCCEEDED(hr)) {
      control.logger.LogFormat(
          LogType::Information, LogLevel::Trace,
          "DoLoadMethod() method invoked GetChannels() call returned with output "
          "param:channel count:%d",
          static_cast<int>(channels->size()));
    } else {
      control.logger.LogFormat(LogType::Information, LogLevel::Trace,
                               "Detector GetChannels failed with HRESULT = %d",
                               static_cast<int>(hr));
    }
  }
  // Stored once filling is over: readers hold the list as const, so it must not change after this
  // point.
  control.channels = std::move(channels);

  control.methodText.clear();
  control.Trace("Exiting LoadMethod\n");
  return 1;
}

// Having no instrument counts as success; 0 comes back when TriggerMethod reports a failure.
int CCorvanGenDetectorPlugInCtrl::StartMethod() {
  DetectorControlState& control = *m_state;
  return control.Guard("Trigger Method", 0, [&] {
    control.Trace("Triggering method.");
    if (IInstrument* instrument = control.Instrument()) {
      control.Trace("TriggerMethod() HVR method called ");
      if (const HRESULT hr = instrument->TriggerMethod(); FAILED(hr)) {
        control.connection.FailedMessage(hr, "Trigger Method");
        return 0;
      }
    }
    control.Trace("Exiting StartMethod\n");
    return 1;
  });
}

// Returns 1 whatever the trigger did; a caller that needs the trigger's result uses the overload
// without a name.
int CCorvanGenDetectorPlugInCtrl::StartMethod(const std::string& /*name*/) {
  StartMethod();
  return 1;
}

// The instrument is told to stop before exclusive access is given up and the acquisition is
// aborted. Without an instrument the local part still runs and the result is 1.
int CCorvanGenDetectorPlugInCtrl::StopMethod() {
  DetectorControlState& control = *m_state;
  return control.Guard("Stop", 0, [&] {
    // Cleared ahead of the instrument call, so it stays false even when Stop fails. Code that
    // needs to know whether a run was live must read it before calling StopMethod, as FinishMethod
    // does.
    control.acquiring = false;
    control.Trace("Halting all detector activities.");
    if (IInstrument* instrument = control.Instrument()) {
      control.Debug("Stop() HVR method called ");
      if (const HRESULT hr = instrument->Stop(0); FAILED(hr)) {
        control.connection.FailedMessage(hr, "Stop");
        return 0;
      }
      control.Trace("ReleaseExclusive() HVR method called ");
      instrument->ReleaseExclusive();
    }
    AbortAcquisition();
    control.running = 0;
    return 1;
  });
}

// Checks for missing data first, since StopMethod clears the acquiring flag the check depends on.
// The stop is carried out whatever the check found, and both must succeed: a live run without data
// latches kNoDataText and gives 0 even if StopMethod returned 1.
int CCorvanGenDetectorPlugInCtrl::FinishMethod() {
  DetectorControlState& control = *m_state;
  const bool failed = ControlSkeleton::Quietly(true, [&] {
    if (control.acquiring && !control.threadBlock->dataReceived.load()) {
      control.connection.LatchError(kNoDataText);
      return true;
    }
    return false;
  });
  const int stopped = StopMethod();
  return stopped != 0 && !failed ? 1 : 0;
}

int CCorvanGenDetectorPlugInCtrl::WriteExpRecord(CGenericExpRecord& record, const std::string& name,
                                                 std::string& hplcName, eRunType runType) {
  DetectorControlState& control = *m_state;
  ControlSkeleton::Quietly([&] {
    const std::string make = GetMakeAsText();
    record.AppendText(make.c_str());
    record.AppendText("\n\n");

    // The XML is built again from the file because DoLoadMethod empties control.methodText once
    // the load succeeds. The callback works on its own method object and leaves the control's
    // state alone.
    control.AppendPrintedMethod(
        record, control.Instrument(),
        [&](std::u16string& xml) {
          const std::string path = platform::host::AddMethodFileExtension(name, control.Key());
          CCorvanGenPlugInDetectorMethod method;
          method.Load(path);
          // Here the caller's runType selects the import, not the flags LoadMethod reads.
          // eRunType1 has no case and takes the default.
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
        },
        make + "control's PrintMethod is not implemented");
  });
  // The print is best effort; the host goes on with the run.
  return 1;
}

// eRunType1 leads to the plain import, which changes nothing for an empty name, so the print shows
// the plug-in file's own settings. The local string exists because the other overload takes a
// non-const reference.
int CCorvanGenDetectorPlugInCtrl::WriteExpRecord(CGenericExpRecord& record,
                                                 const std::string& name) {
  std::string hplcName;
  return WriteExpRecord(record, name, hplcName, eRunType1);
}
