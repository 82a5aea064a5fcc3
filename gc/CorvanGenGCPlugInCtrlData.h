#pragma once
// The GC control's private record. Only the control's own sources include this; all of it is
// used on the host's thread alone.

#include <exception>
#include <new>
#include <string>

#include "core/ComponentConnection.h"
#include "core/ConnectionProfile.h"
#include "gc/CorvanGenGCPlugInCtrl.h"
#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "platform/xml/XmlDocument.h"

namespace gc_detail {

inline constexpr const char* kLoggerName = "CCorvanGenGCPlugInCtrl";
inline constexpr const char* kLabelNotFound = "Instrument Label key Not Found";
inline constexpr const char* kNotCreated = "HVR Instance Not Created";
inline constexpr const char* kDirectKind = "Zephane";
inline constexpr int kErrorFlag = 2;
inline constexpr int kNotReadyFlag = 2;

}  // namespace gc_detail

class CCorvanGenGCPlugInCtrl::CCorvanGenGCPlugInCtrlData {
 public:
  CCorvanGenGCPlugInCtrlData(LONG number, const std::string& key)
      : logger(gc_detail::kLoggerName), connection(GCConnectionProfile(), logger, key, number) {}

  // Declared first: the connection logs through it until its own end. The connection holds the
  // instrument interface, the system proxy, the component kind, the GPIB control and the error
  // latch with its text.
  CInletEventLogger logger;
  ComponentConnection connection;

  int running = 0;
  std::u16string methodText;  // only while LoadMethod runs
  std::string label;

  // What the status details said, kept from one poll to the next.
  int gcOn = 0;
  int prepRun = 0;
  int postRun = 0;
  float ovenTemperature = 0.0f;
  float column0Pressure = 0.0f;
  float column1Pressure = 0.0f;
  float column0Flow = 0.0f;
  float column1Flow = 0.0f;
  float cryoTimeOut = 0.0f;
  float runTimeRemaining = 0.0f;

  // Kept from poll to poll, so that their memory is reused: the status detail as the component
  // gives it, the same in UTF-8 and the document it is read into.
  std::u16string detail;
  std::string detailText;
  platform::XmlDocument statusDocument;

  IInstrument* Instrument() const { return connection.Instrument(); }
  const std::string& Key() const { return connection.InstrumentKey(); }

  void Trace(const char* text) { logger.Log(LogType::Information, LogLevel::Trace, text); }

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
