// What the library's own threads cost while there is little or nothing to do: the logging thread
// and the raw-data worker, over half a second of wall time, either untouched or given one entry
// (one readback point) every millisecond, the trickle a run at speed makes. The benchmark's
// thread makes the calls and sleeps between them; the CPU time of the rest of the process
// (CLOCK_PROCESS_CPUTIME_ID less the caller's CLOCK_THREAD_CPUTIME_ID) is the threads' own.
// Counters: cpu_pct (of one core over the period) and cpu_us_per_call.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "logging/InletEventLogger.h"
#include "platform/registry/Registry.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawDataStore.h"

namespace {

using Wall = std::chrono::steady_clock;

constexpr auto kPeriod = std::chrono::milliseconds(500);
constexpr auto kCallEvery = std::chrono::milliseconds(1);

double CpuSeconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs `call` every kCallEvery for kPeriod (or only sleeps when `calls` is false) and reports
// the CPU the other threads of the process took meanwhile.
template <class Call>
void MeasureIdle(benchmark::State& state, bool calls, Call call) {
  double others = 0;
  double wall = 0;
  long made = 0;
  for (auto _ : state) {
    const double process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double mine0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Wall::now();
    auto next = start;
    while (next < start + kPeriod) {
      if (calls) {
        call();
        ++made;
      }
      next += kCallEvery;
      std::this_thread::sleep_until(next);
    }
    const double seconds = std::chrono::duration<double>(Wall::now() - start).count();
    others += (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) -
              (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mine0);
    wall += seconds;
    state.SetIterationTime(seconds);
  }
  others = std::max(others, 0.0);  // the two clocks are read one after the other
  state.counters["cpu_pct"] = wall > 0 ? 100.0 * others / wall : 0.0;
  state.counters["cpu_us_per_call"] = made > 0 ? 1e6 * others / static_cast<double>(made) : 0.0;
}

void LoggingIdle(benchmark::State& state, bool calls) {
  platform::ScopedRegistry registry;
  CInletEventLogger logger("Bench");
  // The thread has started and come to rest before the period begins.
  logger.Log(LogType::Error, LogLevel::Release, "started");
  const std::uint64_t target = bench::DiscardedEntries();
  bench::WaitForDiscarded(target);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  MeasureIdle(state, calls, [&] {
    logger.LogFormat(LogType::Error, LogLevel::Release, "GetStatus() returned state %d", 5);
  });
}

class NullStore final : public platform::RawDataStore {
 public:
  platform::RawStoreResult OpenFunction(platform::RawHandleId, const std::string&, int,
                                        int) override {
    return {};
  }
  platform::RawStoreResult OpenChannels(platform::RawHandleId, platform::RawHandleKind, int,
                                        const std::string&,
                                        const std::vector<platform::RawChannelInfo>&) override {
    return {};
  }
  platform::RawStoreResult WriteScan(platform::RawHandleId, float, std::span<const float>,
                                     std::span<const float>, BYTE) override {
    return {};
  }
  platform::RawStoreResult WriteChannelPoints(platform::RawHandleId, int, std::span<const float>,
                                              std::span<const float>) override {
    return {};
  }
  platform::RawStoreResult Close(platform::RawHandleId, BYTE) override { return {}; }
  platform::RawStoreResult Commit() override { return {}; }
};

void RawWorkerIdle(benchmark::State& state, bool calls) {
  platform::ScopedRegistry registry;
  CInletRawDataManager manager(std::make_shared<NullStore>());
  CRawHandleReadback handle(1);
  const std::vector<std::string> names = {"Pressure"};
  CommonRawCommand::CRawCommandViewParamData view;
  view.units = "bar";
  view.scale = 1.0f;
  view.viewParam1 = 3;
  CommonRawCommand::RawCommandOpenChannelData open;
  open.handle = &handle;
  open.fileName = "Run1";
  open.channelNames = &names;
  open.channelCount = 1;
  manager.AddOpenChannelCommand(open, &view);
  manager.WaitForFlush(0xFFFFFFFFu);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int i = 0;
  MeasureIdle(state, calls, [&] {
    CommonRawCommand::RawCommandWriteChannelScanData write;
    write.handle = &handle;
    write.channel = 1;
    write.time = static_cast<float>(++i) / 60000.0f;
    write.value = 100.0f;
    manager.AddWriteScanChannelCommand(write);
  });
  CommonRawCommand::RawCommandCloseData close;
  close.handle = &handle;
  manager.AddCloseChannelCommand(close);
  manager.WaitForFlush(0xFFFFFFFFu);
}

void Register() {
  for (bool calls : {false, true}) {
    const std::string what = calls ? "/EveryMs" : "/Untouched";
    benchmark::RegisterBenchmark(("Log/Idle" + what + "/inlet").c_str(), LoggingIdle, calls)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Raw/Idle" + what + "/inlet").c_str(), RawWorkerIdle, calls)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

[[maybe_unused]] const int registered = (Register(), 0);

}  // namespace
