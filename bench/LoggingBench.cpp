// The logger beside spdlog's asynchronous logger (one worker, a queue of 10000 that blocks a full
// producer), on the same entry: what a call costs its caller (p50 and p99 of single calls, with
// the queue kept from filling and with a sustained stream that fills it), what one call rejected
// by the thresholds costs, and how fast entries reach a null and a file sink, counted after the
// drain. Names end in /inlet or /spdlog; scripts/bench pairs them.

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "logging/InletEventLogger.h"
#include "platform/registry/Registry.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPeerQueue = 10000;

// A sink that counts what reaches it, as the program's event-log server does.
class CountingSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  std::uint64_t Count() const { return count_.load(std::memory_order_acquire); }

 protected:
  void sink_it_(const spdlog::details::log_msg&) override {
    count_.fetch_add(1, std::memory_order_release);
  }
  void flush_() override {}

 private:
  std::atomic<std::uint64_t> count_{0};
};

struct PeerLogger {
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::async_logger> logger;

  explicit PeerLogger(spdlog::sink_ptr sink)
      : pool(std::make_shared<spdlog::details::thread_pool>(kPeerQueue, 1)),
        logger(std::make_shared<spdlog::async_logger>("peer", std::move(sink), pool,
                                                      spdlog::async_overflow_policy::block)) {
    logger->set_level(spdlog::level::info);
  }
  // Delivers everything queued and stops the worker.
  void Drain() {
    logger.reset();
    pool.reset();
  }
};

// One round: `producers` threads each make `calls` calls, released together. With `latencies`
// each call is timed (nanoseconds). Returns the seconds from the release until `drained()`
// holds (or the producers are done when it is empty).
double Round(int producers, int calls, const std::function<void()>& call,
             std::vector<float>* latencies, const std::function<void()>& drained) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::vector<float>> samples(static_cast<std::size_t>(producers));
  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&, p] {
      std::vector<float>& mine = samples[static_cast<std::size_t>(p)];
      if (latencies) mine.reserve(static_cast<std::size_t>(calls));
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (int i = 0; i < calls; ++i) {
        if (latencies) {
          const auto t0 = Clock::now();
          call();
          const auto t1 = Clock::now();
          mine.push_back(static_cast<float>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()));
        } else {
          call();
        }
      }
    });
  }
  while (ready.load() < producers) std::this_thread::yield();
  const auto start = Clock::now();
  go.store(true, std::memory_order_release);
  for (std::thread& t : threads) t.join();
  if (drained) drained();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (latencies)
    for (const auto& s : samples) latencies->insert(latencies->end(), s.begin(), s.end());
  return seconds;
}

double Percentile(std::vector<float>& latencies, double q) {
  if (latencies.empty()) return 0;
  const auto k = static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1));
  std::nth_element(latencies.begin(), latencies.begin() + static_cast<std::ptrdiff_t>(k),
                   latencies.end());
  return static_cast<double>(latencies[k]);
}

[[gnu::noinline]] void EmptyCall(const char* text) {
  benchmark::DoNotOptimize(text);
}

// What timing a call costs by itself: the p50 of an empty call timed the same way, by the same
// number of producers. The net p50 below takes it off, so the ratio compares the calls alone.
double TimerFloor(int producers) {
  std::vector<float> latencies;
  Round(
      producers, 20000, [] { EmptyCall("rejected"); }, &latencies, nullptr);
  return Percentile(latencies, 0.50);
}

void Percentiles(benchmark::State& state, std::vector<float>& latencies, double floor) {
  if (latencies.empty()) return;
  const double p50 = Percentile(latencies, 0.50);
  state.counters["p50_ns"] = p50;
  state.counters["p99_ns"] = Percentile(latencies, 0.99);
  state.counters["timer_p50_ns"] = floor;
  state.counters["net_p50_ns"] = std::max(0.0, p50 - floor);
}

void Checked(benchmark::State& state, std::uint64_t got, std::uint64_t expected) {
  if (got != expected) {
    const std::string text =
        "delivered " + std::to_string(got) + " of " + std::to_string(expected) + " entries";
    state.SkipWithError(text.c_str());
  }
}

// Calls per producer per round: a burst the queue takes whole (4 x 2000 < 10000) and a stream
// long enough to fill it.
int CallsPerRound(bool sustained) {
  return sustained ? 50000 : 2000;
}

// ---- Caller's latency, null sink ----

void LatencyInlet(benchmark::State& state, int producers, bool sustained) {
  platform::ScopedRegistry registry;
  CInletEventLogger logger("Bench");
  const int calls = CallsPerRound(sustained);
  const double floor = TimerFloor(producers);
  std::vector<float> latencies;
  for (auto _ : state) {
    const std::uint64_t target =
        bench::DiscardedEntries() + static_cast<std::uint64_t>(producers) * calls;
    const double seconds = Round(
        producers, calls,
        [&] {
          logger.LogFormat(LogType::Error, LogLevel::Release, "GetStatus() returned state %d", 5);
        },
        &latencies,
        [&] {
          if (!bench::WaitForDiscarded(target)) state.SkipWithError("entries not delivered");
        });
    state.SetIterationTime(seconds);
  }
  Percentiles(state, latencies, floor);
}

void LatencyPeer(benchmark::State& state, int producers, bool sustained) {
  auto sink = std::make_shared<CountingSink>();
  PeerLogger peer(sink);
  const int calls = CallsPerRound(sustained);
  const double floor = TimerFloor(producers);
  std::vector<float> latencies;
  std::uint64_t total = 0;
  for (auto _ : state) {
    total += static_cast<std::uint64_t>(producers) * calls;
    const double seconds = Round(
        producers, calls, [&] { peer.logger->error("GetStatus() returned state {}", 5); },
        &latencies,
        [&] {
          while (sink->Count() < total) std::this_thread::yield();
        });
    state.SetIterationTime(seconds);
  }
  Percentiles(state, latencies, floor);
}

// ---- Drained throughput ----

constexpr int kThroughputEntries = 200000;

void ThroughputInletNull(benchmark::State& state, int producers) {
  platform::ScopedRegistry registry;
  CInletEventLogger logger("Bench");
  const int calls = kThroughputEntries / producers;
  for (auto _ : state) {
    const std::uint64_t before = bench::DiscardedEntries();
    const std::uint64_t target = before + static_cast<std::uint64_t>(producers) * calls;
    const double seconds = Round(
        producers, calls,
        [&] {
          logger.LogFormat(LogType::Error, LogLevel::Release, "GetStatus() returned state %d", 5);
        },
        nullptr, [&] { bench::WaitForDiscarded(target); });
    Checked(state, bench::DiscardedEntries() - before, target - before);
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * producers * calls);
}

void ThroughputPeerNull(benchmark::State& state, int producers) {
  const int calls = kThroughputEntries / producers;
  for (auto _ : state) {
    auto sink = std::make_shared<CountingSink>();
    PeerLogger peer(sink);
    const std::uint64_t expected = static_cast<std::uint64_t>(producers) * calls;
    const double seconds = Round(
        producers, calls, [&] { peer.logger->error("GetStatus() returned state {}", 5); }, nullptr,
        [&] { peer.Drain(); });
    Checked(state, sink->Count(), expected);
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * producers * calls);
}

// The file rounds create the logger in the round and end it with the drain: the last logger to
// go waits until its thread has delivered everything.
void FileInlet(benchmark::State& state, int producers, int entries) {
  const int calls = entries / producers;
  for (auto _ : state) {
    bench::TempFolder folder;
    platform::ScopedRegistry registry;
    const std::string file = folder.File("events.log");
    bench::FileEventLog log(file);
    auto logger = std::make_unique<CInletEventLogger>("Bench");
    const double seconds = Round(
        producers, calls,
        [&] {
          logger->LogFormat(LogType::Error, LogLevel::Release, "GetStatus() returned state %d", 5);
        },
        nullptr, [&] { logger.reset(); });
    Checked(state, bench::CountLines(file), static_cast<std::uint64_t>(producers) * calls);
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * producers * calls);
}

void FilePeer(benchmark::State& state, int producers, int entries) {
  const int calls = entries / producers;
  for (auto _ : state) {
    bench::TempFolder folder;
    const std::string file = folder.File("peer.log");
    PeerLogger peer(std::make_shared<spdlog::sinks::basic_file_sink_st>(file, true));
    const double seconds = Round(
        producers, calls, [&] { peer.logger->error("GetStatus() returned state {}", 5); }, nullptr,
        [&] { peer.Drain(); });
    Checked(state, bench::CountLines(file), static_cast<std::uint64_t>(producers) * calls);
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * producers * calls);
}

// ---- A call the thresholds reject ----

void BM_RejectedInlet(benchmark::State& state) {
  platform::ScopedRegistry registry;
  CInletEventLogger logger("Bench");
  for (auto _ : state) logger.Log(LogType::Information, LogLevel::Trace, "rejected");
}
void BM_RejectedFormatInlet(benchmark::State& state) {
  platform::ScopedRegistry registry;
  CInletEventLogger logger("Bench");
  for (auto _ : state) logger.LogFormat(LogType::Information, LogLevel::Trace, "value %d", 42);
}
void BM_RejectedPeer(benchmark::State& state) {
  PeerLogger peer(std::make_shared<CountingSink>());
  for (auto _ : state) peer.logger->trace("rejected");
}
// The least any queue shared by several producers costs a call: one compare-and-swap on the
// queue's tail, which each claim must take from the core that claimed last. Timed like the
// calls above, net of the timer.
void SharedTail(benchmark::State& state, int producers) {
  const double floor = TimerFloor(producers);
  alignas(64) std::atomic<std::uint64_t> tail{0};
  std::vector<float> latencies;
  for (auto _ : state) {
    const double seconds = Round(
        producers, 50000,
        [&] {
          std::uint64_t seen = tail.load(std::memory_order_relaxed);
          while (!tail.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed)) {
          }
        },
        &latencies, nullptr);
    state.SetIterationTime(seconds);
  }
  Percentiles(state, latencies, floor);
}

void BM_EmptyCall(benchmark::State& state) {
  for (auto _ : state) EmptyCall("rejected");
}

void Register() {
  for (int producers : {1, 4}) {
    for (bool sustained : {false, true}) {
      const std::string name = "Log/Latency/Null/Producers:" + std::to_string(producers) +
                               (sustained ? "/Sustained" : "/Burst");
      for (auto [who, fn] :
           {std::pair{"/inlet", &LatencyInlet}, std::pair{"/spdlog", &LatencyPeer}})
        benchmark::RegisterBenchmark((name + who).c_str(), fn, producers, sustained)
            ->UseManualTime()
            ->Iterations(sustained ? 1 : 20)
            ->Unit(benchmark::kMillisecond);
    }
    const std::string null = "Log/Throughput/Null/Producers:" + std::to_string(producers);
    benchmark::RegisterBenchmark((null + "/inlet").c_str(), ThroughputInletNull, producers)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((null + "/spdlog").c_str(), ThroughputPeerNull, producers)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    const std::string file = "Log/Throughput/File/Producers:" + std::to_string(producers);
    benchmark::RegisterBenchmark((file + "/inlet").c_str(), FileInlet, producers,
                                 kThroughputEntries)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((file + "/spdlog").c_str(), FilePeer, producers,
                                 kThroughputEntries)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Log/Million/File/inlet", FileInlet, 1, 1000000)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Log/Million/File/spdlog", FilePeer, 1, 1000000)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  for (int producers : {1, 4}) {
    benchmark::RegisterBenchmark(("Log/SharedTail/Producers:" + std::to_string(producers)).c_str(),
                                 SharedTail, producers)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Log/Rejected/inlet", BM_RejectedInlet);
  benchmark::RegisterBenchmark("Log/Rejected/spdlog", BM_RejectedPeer);
  benchmark::RegisterBenchmark("Log/Rejected/empty", BM_EmptyCall);
  benchmark::RegisterBenchmark("Log/RejectedFormat/inlet", BM_RejectedFormatInlet);
}

[[maybe_unused]] const int registered = (Register(), 0);

}  // namespace
