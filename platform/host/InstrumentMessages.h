#pragma once
// The entries of an instrument's error list as the controls read them, for a host that shows
// them to the user. A control latches only fatal entries as its error; warnings and information
// would otherwise go unseen. Without a sink the messages go nowhere.

#include <functional>
#include <string>

namespace platform::host {

struct InstrumentMessage {
  std::string instrumentKey;  // the registry name the control was built with
  int level = 0;              // 0 None, 1 Info, 2 Warning, 3 Fatal; other values as given
  std::string text;
};

using InstrumentMessageSink = std::function<void(const InstrumentMessage&)>;

// Replaces the sink (an empty function removes it). The sink runs on the thread that read the
// error list; it must not call back into the control.
void SetInstrumentMessageSink(InstrumentMessageSink sink);

void ReportInstrumentMessage(const InstrumentMessage& message);

}  // namespace platform::host
