#pragma once
// The autosampler control's private record. Only the control's own sources include this; all of
// it is used on the host's thread alone.

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "core/AnalogChannelDesc.h"
#include "core/ComponentConnection.h"
#include "core/ConnectionProfile.h"
#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "platform/text/Text.h"
#include "rawdata/RawHandles.h"

class CInletRawDataManager;

namespace autosampler_detail {

inline constexpr const char* kLoggerName = "CCorvanGenAutoSamplerPlugInCtrl";
inline constexpr const char* kNotCreated = "HVR Instance Not Created";
inline constexpr const char* kDirectKind = "Zephane";
inline constexpr const char* kGCSystemKind = "GCSYSTEM";
inline constexpr int kErrorFlag = 2;
inline constexpr int kNotReadyFlag = 2;
inline constexpr int kFatalAlarm = 3;

}  // namespace autosampler_detail

class CCorvanGenAutosamplerPlugInCtrl::CCorvanGenAutosamplerPlugInCtrlData {
 public:
  CCorvanGenAutosamplerPlugInCtrlData(LONG inletNumber, const std::string& key)
      : logger(autosampler_detail::kLoggerName),
        connection(AutosamplerConnectionProfile(), logger, key, inletNumber),
        readback(std::make_unique<CRawHandleReadback>(1)) {}

  // Declared first: the connection logs through it until its own end. The connection holds the
  // interfaces, the component kind, the GPIB control and the error latch with its text.
  CInletEventLogger logger;
  ComponentConnection connection;

  int running = 0;
  std::u16string methodText;  // only while LoadMethod runs
  std::string label;

  std::unique_ptr<CRawHandleReadback> readback;
  CInletRawDataManager* rawDataManager = nullptr;  // the host's
  std::vector<CAnalogChannelDesc> channels;
  // Per channel: its unusable sampling rate has been reported.
  std::vector<bool> rateReported;
  BYTE channelsOpen = 0;
  BYTE injectAhead = 0;

  IInstrument* Instrument() const { return connection.Instrument(); }
  IAutosampler* Autosampler() const { return connection.Autosampler(); }
  IDetector* Detector() const { return connection.Detector(); }
  const std::string& Key() const { return connection.InstrumentKey(); }

  void Trace(const char* text) { logger.Log(LogType::Information, LogLevel::Trace, text); }

  // Reads the component's error list; true when it holds a fatal error. Unless an error is
  // latched already, the error text is emptied first, so that it holds this list alone and does
  // not grow with every poll of a sampler that keeps a warning listed.
  bool FatalAlarm() {
    if (!connection.ErrorLatched()) connection.MutableErrorText().clear();
    return connection.GetAlarm() == autosampler_detail::kFatalAlarm;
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
