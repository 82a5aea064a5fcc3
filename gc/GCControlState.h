#pragma once
// The GC control's private state. Only the control's own sources include this; all of it is
// used on the host's thread alone.

#include <string>

#include "core/ComponentConnection.h"
#include "core/ConnectionProfile.h"
#include "core/ControlSkeleton.h"
#include "gc/CorvanGenGCPlugInCtrl.h"
#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "platform/xml/XmlDocument.h"

namespace gc_detail {

inline constexpr const char* kLoggerName = "CCorvanGenGCPlugInCtrl";
inline constexpr const char* kNotCreated = "HVR Instance Not Created";

}  // namespace gc_detail

class GCControlState : public ControlSkeleton {
 public:
  GCControlState(LONG number, const std::string& key)
      : ControlSkeleton(gc_detail::kLoggerName, GCConnectionProfile(), key, number) {}

  std::u16string methodText;  // only while LoadMethod runs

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
};
