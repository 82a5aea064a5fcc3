#include "platform/host/UserInterface.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform::host {

struct RecordedErrorReports::State {
  mutable std::mutex mutex;
  std::vector<std::string> reports;  // guarded by mutex
  ErrorReportSink previous;          // restored when the recorder ends
};

namespace {

struct SinkState {
  std::mutex mutex;
  ErrorReportSink sink;  // guarded by mutex; empty: standard error
};

SinkState& Sink() {
  static SinkState state;
  return state;
}

ErrorReportSink ExchangeSink(ErrorReportSink sink) {
  SinkState& state = Sink();
  std::lock_guard lock(state.mutex);
  std::swap(state.sink, sink);
  return sink;
}

}  // namespace

void ShowErrorReport(const std::string& text) {
  ErrorReportSink sink;
  {
    SinkState& state = Sink();
    std::lock_guard lock(state.mutex);
    sink = state.sink;
  }
  // Called outside the lock: a sink may take its own locks or show a report itself.
  if (sink) {
    sink(text);
  } else {
    std::fprintf(stderr, "Error: %s\n", text.c_str());
  }
}

void SetErrorReportSink(ErrorReportSink sink) {
  ExchangeSink(std::move(sink));
}

RecordedErrorReports::RecordedErrorReports() : state_(std::make_shared<State>()) {
  // The sink shares the state, so a report still being delivered on another thread when the
  // recorder ends writes into live memory.
  state_->previous = ExchangeSink([state = state_](const std::string& text) {
    std::lock_guard lock(state->mutex);
    state->reports.push_back(text);
  });
}

RecordedErrorReports::~RecordedErrorReports() {
  ExchangeSink(std::move(state_->previous));
}

std::vector<std::string> RecordedErrorReports::Reports() const {
  std::lock_guard lock(state_->mutex);
  return state_->reports;
}

}  // namespace platform::host

namespace platform::host {

struct RecordedMessageBoxes::State {
  mutable std::mutex mutex;
  std::vector<MessageBoxReport> boxes;  // guarded by mutex
  MessageBoxSink previous;              // restored when the recorder ends
};

namespace {

struct MessageBoxSinkState {
  std::mutex mutex;
  MessageBoxSink sink;  // guarded by mutex; empty: standard error
};

MessageBoxSinkState& BoxSink() {
  static MessageBoxSinkState state;
  return state;
}

MessageBoxSink ExchangeBoxSink(MessageBoxSink sink) {
  MessageBoxSinkState& state = BoxSink();
  std::lock_guard lock(state.mutex);
  std::swap(state.sink, sink);
  return sink;
}

}  // namespace

int ShowMessageBox(const std::string& text, const std::string& caption, UINT flags) {
  MessageBoxSink sink;
  {
    MessageBoxSinkState& state = BoxSink();
    std::lock_guard lock(state.mutex);
    sink = state.sink;
  }
  // Called outside the lock, as for error reports. A box is shown from handlers that are
  // themselves reporting a failure (the detector's data thread), so a failing sink must not
  // throw into them: the box then goes to standard error.
  if (sink) {
    try {
      sink(MessageBoxReport{text, caption, flags});
      return IDOK;
    } catch (...) {
    }
  }
  if (caption.empty()) {
    std::fprintf(stderr, "%s\n", text.c_str());
  } else {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
  return IDOK;
}

void SetMessageBoxSink(MessageBoxSink sink) {
  ExchangeBoxSink(std::move(sink));
}

RecordedMessageBoxes::RecordedMessageBoxes() : state_(std::make_shared<State>()) {
  state_->previous = ExchangeBoxSink([state = state_](const MessageBoxReport& box) {
    std::lock_guard lock(state->mutex);
    state->boxes.push_back(box);
  });
}

RecordedMessageBoxes::~RecordedMessageBoxes() {
  ExchangeBoxSink(std::move(state_->previous));
}

std::vector<MessageBoxReport> RecordedMessageBoxes::Boxes() const {
  std::lock_guard lock(state_->mutex);
  return state_->boxes;
}

}  // namespace platform::host
