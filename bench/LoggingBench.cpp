// What a log call costs its caller: the filter alone for a rejected entry, and the hand-over to
// the logging thread (one lock hold, two semaphore operations) for an accepted one.

#include <benchmark/benchmark.h>

#include "logging/InletEventLogger.h"
#include "platform/registry/Registry.h"

namespace {

// The program's event-log server drops every entry (BenchMain.cpp), so the producer's side is
// what is measured.
struct Setup {
  platform::ScopedRegistry registry;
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
