#include "rawdata/RawDataReports.h"

#include <exception>
#include <mutex>
#include <utility>

namespace platform {

namespace {

class DroppingSink final : public RawDataReportSink {
 public:
  void Report(RawDataReportKind, const std::string&) noexcept override {}
};

std::mutex factoryMutex;
std::shared_ptr<const RawDataReportSinkFactory> installedFactory;  // guarded by factoryMutex

}  // namespace

RawDataReportSinkFactory InstallRawDataReportSinks(RawDataReportSinkFactory factory) {
  std::shared_ptr<const RawDataReportSinkFactory> installed;
  if (factory) installed = std::make_shared<const RawDataReportSinkFactory>(std::move(factory));
  {
    std::lock_guard lock(factoryMutex);
    installed.swap(installedFactory);
  }
  return installed ? *installed : RawDataReportSinkFactory();
}

std::unique_ptr<RawDataReportSink> MakeRawDataReportSink(const std::string& reporter) {
  std::shared_ptr<const RawDataReportSinkFactory> factory;
  {
    std::lock_guard lock(factoryMutex);
    factory = installedFactory;
  }
  // Called outside the lock: a factory may itself create what reports.
  if (factory) {
    try {
      if (auto sink = (*factory)(reporter)) return sink;
    } catch (const std::exception&) {
      // A manager must come up even when its reports cannot go anywhere.
    }
  }
  return std::make_unique<DroppingSink>();
}

}  // namespace platform
