#include "platform/host/InstrumentMessages.h"

#include <memory>
#include <mutex>

namespace platform::host {
namespace {

std::mutex& SinkMutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by SinkMutex(); shared so a report in flight keeps its sink alive.
std::shared_ptr<const InstrumentMessageSink>& Sink() {
  static std::shared_ptr<const InstrumentMessageSink> sink;
  return sink;
}

}  // namespace

void SetInstrumentMessageSink(InstrumentMessageSink sink) {
  std::lock_guard lock(SinkMutex());
  Sink() = sink ? std::make_shared<const InstrumentMessageSink>(std::move(sink)) : nullptr;
}

void ReportInstrumentMessage(const InstrumentMessage& message) {
  std::shared_ptr<const InstrumentMessageSink> sink;
  {
    std::lock_guard lock(SinkMutex());
    sink = Sink();
  }
  if (!sink) return;
  try {
    (*sink)(message);
  } catch (...) {
    // A host's display problem is no reason to fail the control's status read.
  }
}

}  // namespace platform::host
