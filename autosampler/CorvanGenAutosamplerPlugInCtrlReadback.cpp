// The autosampler's readback channels in the run's raw data file, and its part of the run's
// experiment record.

#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "autosampler/AutosamplerControlState.h"
#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "autosampler/CorvanGenPlugInAutosamplerMethod.h"
#include "core/MethodReport.h"
#include "core/ReadbackChannels.h"
#include "platform/host/FileException.h"
#include "platform/host/GenericExpRecord.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/RunData.h"
#include "platform/host/UserInterface.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawCommands.h"

// Connects the plug-in's calls to the `readbacks` object in the shared control state and prints
// the sampler's part of the experiment record. The raw-data manager is handed over here; a later
// setup turns the detector's channel descriptions into open channels, data calls collect from the
// detector, and closing ends the round. The record is built separately, from the method file and
// the HPLC method's settings.
void CCorvanGenAutosamplerPlugInCtrl::InitialiseRawDataManager(CInletRawDataManager* manager) {
  AutosamplerControlState& sampler = *m_state;
  sampler.Trace("InitialiseRawDataManager() called");
  sampler.readbacks.TakeManager(manager);
}

void CCorvanGenAutosamplerPlugInCtrl::SetUpReadbackChannels(const std::u16string& methodXml) {
  AutosamplerControlState& sampler = *m_state;
  IDetector* detector = sampler.Detector();
  // Forget precedes both early returns, so a missing detector or a failed GetChannels skips Open
  // but not the reset.
  sampler.readbacks.Forget();
  if (!detector) return;

  std::vector<ChannelDescription> records;
  // FAILED tests the sign only: S_FALSE (1) goes on to Open, while E_FAIL stops here and is logged
  // as -2147467259.
  if (const HRESULT hr = detector->GetChannels(&methodXml, &records); FAILED(hr)) {
    sampler.logger.LogFormat(LogType::Information, LogLevel::Trace,
                             "Sampler GetChannels failed with HRESULT = %d", static_cast<int>(hr));
    return;
  }
  const int count = static_cast<int>(records.size());
  sampler.logger.LogFormat(LogType::Information, LogLevel::Trace,
                           "GetChannels() call return value nChannelCount: %d", count);

  sampler.readbacks.Open(records);
}

void CCorvanGenAutosamplerPlugInCtrl::GetChannelData(bool last) {
  AutosamplerControlState& sampler = *m_state;
  sampler.readbacks.Collect(
      sampler, sampler.Detector(), last, true,
      "GetData() call output param: Channel number %d:\tdata bytes length %d");
}

void CCorvanGenAutosamplerPlugInCtrl::CloseRawHandle(bool forcedClose) {
  AutosamplerControlState& sampler = *m_state;
  sampler.readbacks.Close(forcedClose);
  // Cleared for forced and ordinary closes alike, once Close has returned.
  sampler.running = 0;
}

int CCorvanGenAutosamplerPlugInCtrl::WriteExpRecord(CGenericExpRecord& record,
                                                    const std::string& name, std::string& hplcPath,
                                                    eRunType /*runType*/) {
  AutosamplerControlState& sampler = *m_state;
  ControlSkeleton::Quietly([&] {
    record.AppendText(sampler.label.c_str());
    record.AppendText("\n\n");

    const std::string path = platform::host::AddMethodFileExtension(name, sampler.Key());
    // Load comes before the import because the import fills in nodes the method already has; the
    // XML is taken last so that it holds both.
    sampler.AppendPrintedMethod(
        record, sampler.Instrument(),
        [&](std::u16string& xml) {
          CCorvanGenPlugInAutosamplerMethod method;
          method.Load(path);
          method.ImportHplcMethod(hplcPath);
          method.GetMethodXml(xml);
        },
        platform::StrFormat("AutoSampler:%s ", sampler.label.c_str()) +
            "control's PrintMethod is not implemented.\n");
  });
  // The print is best effort; the host goes on with the run.
  return 1;
}

int CCorvanGenAutosamplerPlugInCtrl::WriteExpRecord(CGenericExpRecord& record,
                                                    const std::string& name) {
  // The other overload takes the path by non-const reference, hence a named variable. Left empty,
  // it makes the import change nothing, so the method keeps its own settings.
  std::string hplcPath;
  return WriteExpRecord(record, name, hplcPath, eRunType1);
}
