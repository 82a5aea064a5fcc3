// inlet-raw on long PDA runs: the time an export or a picture takes, and the memory it needs.
// A run of H hours holds 3600 H scans of 106 wavelengths (1 scan/s) and a 20 Hz UV channel.
// peak_rss_MiB is the process's largest resident size so far: the same figure for a 4-hour run
// as for a 1-hour one means the work streams and does not grow with the run.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/SqliteRawDataStore.h"
#include "tools/raw/Export.h"
#include "tools/raw/Plot.h"

namespace {

namespace fs = std::filesystem;

// The raw files, made once per length and removed at exit.
class Runs {
 public:
  ~Runs() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  const std::string& Path(int hours) {
    if (root_.empty()) {
      char pattern[] = "/tmp/inlet-raw-bench-XXXXXX";
      root_ = mkdtemp(pattern) ? pattern : "/tmp";
    }
    auto found = paths_.find(hours);
    if (found != paths_.end()) return found->second;
    const std::string name = "Run" + std::to_string(hours) + "h.sqlite";
    platform::SqliteRawDataStore store(root_);
    (void)store.OpenChannels(1, platform::RawHandleKind::kAnalog, 1, name,
                             {{" (1) UV 254 nm", "AU", 1.0f, 3, 0, 1}});
    (void)store.OpenFunction(2, name, 190, 400);
    std::vector<float> x(106);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 190.0f + 2.0f * static_cast<float>(i);
    std::vector<float> y(x.size());
    std::vector<float> times(20);
    std::vector<float> values(20);
    for (int s = 0; s < 3600 * hours; ++s) {
      const double minutes = s / 60.0;
      // A peak every 5 minutes.
      const double peak = std::exp(-0.5 * std::pow(std::fmod(minutes, 5.0) - 2.5, 2) / 0.01);
      for (std::size_t i = 0; i < x.size(); ++i)
        y[i] = static_cast<float>(0.001 + peak * std::exp(-0.5 * std::pow((x[i] - 250) / 20, 2)));
      (void)store.WriteScan(2, static_cast<float>(minutes), x, y, 0);
      for (int k = 0; k < 20; ++k) {
        times[k] = static_cast<float>((s * 20 + k) / 1200.0);
        values[k] = static_cast<float>(0.001 + peak * 0.8);
      }
      (void)store.WriteChannelPoints(1, 1, times, values);
      if (s % 600 == 0) (void)store.Commit();
    }
    (void)store.Close(1, 1);
    (void)store.Close(2, 1);
    (void)store.Commit();
    return paths_.emplace(hours, root_ + "/" + name).first->second;
  }
  std::string Out(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
  std::map<int, std::string> paths_;
};

Runs& TheRuns() {
  static Runs runs;
  return runs;
}

double PeakRssMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Export(benchmark::State& state, inlet_raw::Format format) {
  const int hours = static_cast<int>(state.range(0));
  const std::string& raw = TheRuns().Path(hours);
  inlet_raw::ExportOptions options;
  options.format = format;
  options.out = TheRuns().Out(std::string("out-") + inlet_raw::FormatName(format) + "/");
  for (auto _ : state) {
    inlet_raw::ExportResult result;
    std::string error;
    if (!inlet_raw::ExportRawFile(raw, options, &result, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["peak_rss_MiB"] = PeakRssMiB();
  state.counters["scans"] = 3600.0 * hours;
}

void BM_ExportAndi(benchmark::State& state) {
  Export(state, inlet_raw::Format::kAndi);
}
void BM_ExportMzml(benchmark::State& state) {
  Export(state, inlet_raw::Format::kMzml);
}
void BM_ExportCsv(benchmark::State& state) {
  Export(state, inlet_raw::Format::kCsv);
}

void BM_Plot(benchmark::State& state) {
  const int hours = static_cast<int>(state.range(0));
  const std::string& raw = TheRuns().Path(hours);
  inlet_raw::PlotOptions options;
  options.out = TheRuns().Out("plot.png");
  for (auto _ : state) {
    inlet_raw::PlotResult result;
    std::string error;
    if (!inlet_raw::PlotRawFile(raw, options, &result, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}

BENCHMARK(BM_ExportAndi)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportMzml)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plot)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
