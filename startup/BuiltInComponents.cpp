/*
 * Performs three process-wide registrations behind a once flag: first the event-log server, then
 * the instrument proxies, then a factory for raw-data report sinks. The factory makes a sink for
 * the reporter name it is given, and that sink forwards reports to an event logger of the same
 * name.
 */
#include "startup/BuiltInComponents.h"

#include <memory>
#include <mutex>
#include <string>

#include "instrument/InstrumentProxies.h"
#include "logging/InletEventLogger.h"
#include "logging/LogTypes.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"
#include "rawdata/RawDataReports.h"

namespace inlet {

namespace {

// A reporter's entries under its own name, as every other owner of a logger writes them.
class LoggedReports final : public platform::RawDataReportSink {
 public:
  explicit LoggedReports(const std::string& reporter) : logger_(reporter) {}
  void Report(platform::RawDataReportKind kind, const std::string& text) noexcept override {
    // Any kind other than Error is logged as a warning.
    logger_.Log(kind == platform::RawDataReportKind::Error ? LogType::Error : LogType::Warning,
                LogLevel::Release, text);
  }

 private:
  CInletEventLogger logger_;
};

}  // namespace

void RegisterBuiltInComponents() {
  static std::once_flag once;
  // A concurrent caller waits here until the first has finished.
  std::call_once(once, [] {
    platform::RegisterEventLogServer(platform::ComponentRegistry::Instance());
    platform::RegisterInstrumentProxies();
    platform::InstallRawDataReportSinks(
        [](const std::string& reporter) { return std::make_unique<LoggedReports>(reporter); });
  });
}

}  // namespace inlet
