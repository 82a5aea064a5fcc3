#pragma once
// Error reports that the host shows the user in a message box. Here they go to a service the host
// driver prints and a test records; by default they are written to standard error.

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace platform::host
