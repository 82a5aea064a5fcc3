// The autosampler's readback channels in the run's raw data file, and its part of the run's
// experiment record.

#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "autosampler/CorvanGenAutosamplerPlugInCtrlData.h"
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

void CCorvanGenAutosamplerPlugInCtrl::InitialiseRawDataManager(CInletRawDataManager* manager) {
  CCorvanGenAutosamplerPlugInCtrlData& d = *m_pData;
  d.Trace("InitialiseRawDataManager() called");
  if (!d.rawDataManager && manager) d.rawDataManager = manager;
}

void CCorvanGenAutosamplerPlugInCtrl::SetUpReadbackChannels(const std::u16string& methodXml) {
  CCorvanGenAutosamplerPlugInCtrlData& d = *m_pData;
  IDetector* detector = d.Detector();
  d.channels.clear();
  d.rateReported.clear();
  if (!detector) return;

  std::vector<ChannelDescription> records;
  if (const HRESULT hr = detector->GetChannels(&methodXml, &records); FAILED(hr)) {
    d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                       "Sampler GetChannels failed with HRESULT = %d", static_cast<int>(hr));
    return;
  }
  const int count = static_cast<int>(records.size());
  d.logger.LogFormat(LogType::Information, LogLevel::Trace,
                     "GetChannels() call return value nChannelCount: %d", count);

  if (OpenReadbackChannels(records, d.channels, d.rateReported, d.rawDataManager, d.readback.get()))
    d.channelsOpen = 1;
}

void CCorvanGenAutosamplerPlugInCtrl::GetChannelData(bool last) {
  CCorvanGenAutosamplerPlugInCtrlData& d = *m_pData;
  IDetector* detector = d.Detector();
  if (!d.channelsOpen || !detector) return;
  try {
    const LONG lost = ReadReadbackChannels(
        *detector, d.channels, d.rateReported,
        {d.rawDataManager, d.readback.get(), d.channelsOpen != 0, last}, d.logger,
        [&] { d.Trace("GetData() HVR method called"); },
        [&](LONG position, LONG length) {
          d.logger.LogFormat(
              LogType::FatalError, LogLevel::Trace,
              "GetData() call output param: Channel number %d:\tdata bytes length %d",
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

void CCorvanGenAutosamplerPlugInCtrl::CloseRawHandle(bool forcedClose) {
  CCorvanGenAutosamplerPlugInCtrlData& d = *m_pData;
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

int CCorvanGenAutosamplerPlugInCtrl::WriteExpRecord(CGenericExpRecord& record,
                                                    const std::string& name, std::string& hplcPath,
                                                    eRunType /*runType*/) {
  CCorvanGenAutosamplerPlugInCtrlData& d = *m_pData;
  try {
    record.AppendText(d.label.c_str());
    record.AppendText("\n\n");

    const std::string path = platform::host::AddMethodFileExtension(name, d.Key());
    std::u16string xml;
    try {
      CCorvanGenPlugInAutosamplerMethod method;
      method.Load(path);
      method.ImportHplcMethod(hplcPath);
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

int CCorvanGenAutosamplerPlugInCtrl::WriteExpRecord(CGenericExpRecord& record,
                                                    const std::string& name) {
  std::string hplcPath;
  return WriteExpRecord(record, name, hplcPath, eRunType1);
}
