#pragma once
// Error reports and message boxes that the host shows the user. Here they go to a service the host
// driver prints and a test records; by default they are written to standard error. Safe to call
// from any thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Types.h"

// Message box styles and the button a box returns.
constexpr UINT MB_OK = 0x00000000u;
constexpr UINT MB_ICONERROR = 0x00000010u;
constexpr UINT MB_ICONWARNING = 0x00000030u;
constexpr UINT MB_ICONINFORMATION = 0x00000040u;
constexpr UINT MB_ICONSTOP = MB_ICONERROR;
constexpr UINT MB_SETFOREGROUND = 0x00010000u;
constexpr UINT MB_TOPMOST = 0x00040000u;
constexpr int IDOK = 1;

namespace platform::host {

void ShowErrorReport(const std::string& text);

// Replaces where reports go for a scope (an empty function restores standard error).
using ErrorReportSink = std::function<void(const std::string&)>;
void SetErrorReportSink(ErrorReportSink sink);

// Records every report shown during its life.
class RecordedErrorReports {
 public:
  RecordedErrorReports();
  ~RecordedErrorReports();
  RecordedErrorReports(const RecordedErrorReports&) = delete;
  RecordedErrorReports& operator=(const RecordedErrorReports&) = delete;
  std::vector<std::string> Reports() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

struct MessageBoxReport {
  std::string text;
  std::string caption;
  UINT flags = MB_OK;

  friend bool operator==(const MessageBoxReport&, const MessageBoxReport&) = default;
};

// Shows a message box with its only button, OK, as pressed: returns IDOK without waiting for
// anyone. Never throws: a box whose sink throws goes to standard error instead.
int ShowMessageBox(const std::string& text, const std::string& caption, UINT flags);

// Replaces where message boxes go (an empty function restores standard error).
using MessageBoxSink = std::function<void(const MessageBoxReport&)>;
void SetMessageBoxSink(MessageBoxSink sink);

// Records every message box shown during its life.
class RecordedMessageBoxes {
 public:
  RecordedMessageBoxes();
  ~RecordedMessageBoxes();
  RecordedMessageBoxes(const RecordedMessageBoxes&) = delete;
  RecordedMessageBoxes& operator=(const RecordedMessageBoxes&) = delete;
  std::vector<MessageBoxReport> Boxes() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::host
