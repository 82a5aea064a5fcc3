// A component flooding the raw-data manager with spectra: scans of 211 points (x and y, 8 bytes
// a point) offered at 62 MB/s from one thread in 10 ms portions, for INLET_BENCH_FLOOD_SECONDS
// (default 20) of wall time, written through the real store into a file. The process's resident
// set is sampled every 20 ms; the counters are its growth over the flood (rss_growth_mib, the
// largest sample less the one taken before the first scan), the manager's bound (bound_mib),
// the rate the producer achieved (offered_mb_s) and the time the final flush took (flush_s).
// A flood that grows the resident set past 3 GiB stops early (capped = 1), so that a manager
// without a bound does not take the machine down.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/registry/Registry.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawFilePath.h"

namespace {

using Wall = std::chrono::steady_clock;

constexpr int kPoints = 211;
constexpr double kOfferedBytesPerSecond = 62e6;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kCapBytes = 3.0 * 1024 * kMiB;

double ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  long size = 0;
  long resident = 0;
  const int got = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE))
                  : 0.0;
}

double FloodSeconds() {
  const char* text = std::getenv("INLET_BENCH_FLOOD_SECONDS");
  const double seconds = text ? std::atof(text) : 0.0;
  return seconds > 0 ? seconds : 20.0;
}

void BM_FloodInlet(benchmark::State& state) {
  bench::TempFolder folder;
  platform::ScopedRegistry registry;
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, platform::kRawDataSettingsKey,
                              platform::kRawDataRootValue, folder.path().string());
  const double seconds = FloodSeconds();
  const double scansPerSecond = kOfferedBytesPerSecond / (kPoints * 8.0);
  std::vector<float> x(kPoints);
  std::vector<float> y(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    x[static_cast<std::size_t>(i)] = 190.0f + static_cast<float>(i);
    y[static_cast<std::size_t>(i)] = 0.001f * static_cast<float>(i % 17);
  }
  for (auto _ : state) {
    CInletRawDataManager manager;
    CRawHandle handle;
    CommonRawCommand::RawCommandOpenData open;
    open.handle = &handle;
    open.fileName = "Flood";
    open.range1 = 190;
    open.range2 = 400;
    manager.AddOpenCommand(open);
    manager.WaitForFlush(0xFFFFFFFFu);

    std::atomic<bool> done{false};
    std::atomic<bool> capped{false};
    const double before = ResidentBytes();
    double largest = before;
    std::thread monitor([&] {
      while (!done.load()) {
        const double now = ResidentBytes();
        largest = std::max(largest, now);
        if (now - before > kCapBytes) capped.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });

    const auto start = Wall::now();
    long sent = 0;
    for (;;) {
      const double elapsed = std::chrono::duration<double>(Wall::now() - start).count();
      if (elapsed >= seconds || capped.load()) break;
      const long due = static_cast<long>(elapsed * scansPerSecond);
      // A producer held up by the bound sends what came meanwhile, as a detector's data thread
      // reads what its component kept, until the flood's time is up.
      for (; sent < due && Wall::now() - start < std::chrono::duration<double>(seconds); ++sent) {
        CommonRawCommand::RawCommandWriteScanData write;
        write.handle = &handle;
        write.scanTime = static_cast<float>(sent) / 60000.0f;
        write.pointCount = kPoints;
        write.x = x.data();
        write.y = y.data();
        manager.AddWriteScanCommand(write);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double offered = std::chrono::duration<double>(Wall::now() - start).count();
    CommonRawCommand::RawCommandCloseData close;
    close.handle = &handle;
    manager.AddCloseCommand(close);
    const auto flushStart = Wall::now();
    manager.WaitForFlush(0xFFFFFFFFu);
    const double flush = std::chrono::duration<double>(Wall::now() - flushStart).count();
    done.store(true);
    monitor.join();
    if (manager.ErrorCount() != 0) state.SkipWithError(manager.LastError().c_str());

    state.SetIterationTime(offered + flush);
    state.counters["rss_growth_mib"] = (largest - before) / kMiB;
    state.counters["bound_mib"] = static_cast<double>(manager.QueueByteLimit()) / kMiB;
    state.counters["offered_mb_s"] = static_cast<double>(sent) * kPoints * 8.0 / offered / 1e6;
    state.counters["flush_s"] = flush;
    state.counters["seconds"] = offered;
    state.counters["capped"] = capped.load() ? 1 : 0;
  }
}

BENCHMARK(BM_FloodInlet)
    ->Name("Raw/Flood/inlet")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);

}  // namespace
