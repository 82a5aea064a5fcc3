#pragma once
// Where the raw-data manager tells what went wrong. The manager sits below the event logger, so it
// reports to a sink; whoever builds the host installs the factory of sinks at start-up
// (startup/BuiltInComponents.h routes them to the event log). With none installed the reports
// are dropped; the manager still counts them and keeps the latest (ErrorCount, LastError).

#include <functional>
#include <memory>
#include <string>

namespace platform {

enum class RawDataReportKind { Warning, Error };

class RawDataReportSink {
 public:
  virtual ~RawDataReportSink() = default;
  // Called from any thread; never throws.
  virtual void Report(RawDataReportKind kind, const std::string& text) noexcept = 0;
};

// Makes the sink of one reporter, named after it (the manager is "CInletRawDataManager").
using RawDataReportSinkFactory =
    std::function<std::unique_ptr<RawDataReportSink>(const std::string& reporter)>;

// Reporters created afterwards take their sink from `factory`; an empty one drops the reports.
// Returns the factory it replaces (empty when there was none).
RawDataReportSinkFactory InstallRawDataReportSinks(RawDataReportSinkFactory factory);

// The sink for a new reporter: never null (one that drops everything when no factory is
// installed, or the factory fails).
std::unique_ptr<RawDataReportSink> MakeRawDataReportSink(const std::string& reporter);

}  // namespace platform
