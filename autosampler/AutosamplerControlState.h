#pragma once
// The autosampler control's private state. Only the control's own sources include this; all of
// it is used on the host's thread alone.

#include <string>

#include "autosampler/CorvanGenAutosamplerPlugInCtrl.h"
#include "core/ComponentConnection.h"
#include "core/ConnectionProfile.h"
#include "core/ControlSkeleton.h"
#include "instrument/InstrumentInterfaces.h"
#include "logging/InletEventLogger.h"
#include "platform/text/Text.h"

namespace autosampler_detail {

inline constexpr const char* kLoggerName = "CCorvanGenAutoSamplerPlugInCtrl";
inline constexpr const char* kNotCreated = "HVR Instance Not Created";
inline constexpr const char* kGCSystemKind = "GCSYSTEM";

}  // namespace autosampler_detail

class AutosamplerControlState : public ControlSkeleton {
 public:
  AutosamplerControlState(LONG inletNumber, const std::string& key)
      : ControlSkeleton(autosampler_detail::kLoggerName, AutosamplerConnectionProfile(), key,
                        inletNumber) {}

  std::u16string methodText;  // only while LoadMethod runs
  ReadbackSet readbacks;
  BYTE injectAhead = 0;

  IAutosampler* Autosampler() const { return connection.Autosampler(); }
  IDetector* Detector() const { return connection.Detector(); }

  // Reads the component's error list; true when it holds a fatal error. Unless an error is
  // latched already, the error text is emptied first, so that it holds this list alone and does
  // not grow with every poll of a sampler that keeps a warning listed.
  bool FatalAlarm() {
    if (!connection.ErrorLatched()) connection.MutableErrorText().clear();
    return connection.GetAlarm() == kFatalAlarmLevel;
  }
};
