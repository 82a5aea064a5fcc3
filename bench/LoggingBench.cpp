// What a log call costs its caller: the filter alone for a rejected entry, and the hand-over to
// the logging thread (one lock hold, two semaphore operations) for an accepted one.

#include <benchmark/benchmark.h>

#include <memory>

#include "logging/InletEventLogger.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"
#include "platform/registry/Registry.h"

namespace {

// A server that takes entries and does nothing, so the producer's side is what is measured.
class NullServer final : public platform::ComObject<platform::NoAutomation<IEventLogServer>> {
 public:
  HRESULT WriteEntry(LONG, LONG, const std::u16string&, LONG, const std::u16string&) override {
    return S_OK;
  }
};

struct Setup {
  platform::ScopedRegistry registry;
  platform::ComponentRegistration server = platform::ComponentRegistry::Instance().Register(
      CLSID_EventLogServer,
      [](REFIID iid, void** out) { return platform::CreateComObject<NullServer>(iid, out); });
};

void BM_RejectedLog(benchmark::State& state) {
  Setup setup;
  CInletEventLogger logger("Bench");
  for (auto _ : state) logger.Log(LogType::Information, LogLevel::Trace, "rejected");
}
BENCHMARK(BM_RejectedLog);

void BM_RejectedLogFormat(benchmark::State& state) {
  Setup setup;
  CInletEventLogger logger("Bench");
  for (auto _ : state) logger.LogFormat(LogType::Information, LogLevel::Trace, "value %d", 42);
}
BENCHMARK(BM_RejectedLogFormat);

void BM_AcceptedLogFormat(benchmark::State& state) {
  Setup setup;
  CInletEventLogger logger("Bench");
  for (auto _ : state)
    logger.LogFormat(LogType::Error, LogLevel::Release, "GetStatus() returned state %d", 5);
}
BENCHMARK(BM_AcceptedLogFormat)->Threads(1)->Threads(4);

}  // namespace
