// inlet-raw on long PDA runs: the time an export or a picture takes, and the memory it needs.
// A run of H hours holds 3600 H scans of 106 wavelengths (1 scan/s) and a 20 Hz UV channel.
// peak_rss_MiB is the process's largest resident size so far: the same figure for a 4-hour run
// as for a 1-hour one means the work streams and does not grow with the run.
//
// The peers are the small programs a user would otherwise write: OpenMS (when its library is
// found, INLET_BENCH_OPENMS) reading the same raw file through RawFile into an experiment and
// storing it as mzML with the same 32-bit arrays, and Python's netCDF4 reading the channel's
// points with sqlite3 and writing the same ANDI variables. Each side's time runs from opening the
// raw file to its output on disk: the export syncs its files before it renames them, so the peers
// sync theirs too. The Python peer times itself after its imports (its start is not counted).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/SqliteRawDataStore.h"
#include "tools/raw/Export.h"
#include "tools/raw/Plot.h"
#include "tools/raw/RawFile.h"

#ifdef INLET_BENCH_OPENMS
#include <fcntl.h>
#include <unistd.h>

#include <OpenMS/FORMAT/MzMLFile.h>
#include <OpenMS/KERNEL/MSChromatogram.h>
#include <OpenMS/KERNEL/MSExperiment.h>
#endif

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

void BM_ExportCsv(benchmark::State& state) {
  Export(state, inlet_raw::Format::kCsv);
}

// Python's netCDF4 writing the channel's points as an ANDI file: the points read with sqlite3,
// those without a time or a value, or not later than the one before, left out (as the export
// does), then the same dimensions, variables and attributes. Prints the seconds it took.
constexpr char kAndiPeer[] = R"(import os, sqlite3, sys, time
import netCDF4, numpy as np
raw, channel, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
start = time.perf_counter()
db = sqlite3.connect("file:" + raw + "?mode=ro", uri=True)
info = dict(db.execute("SELECT key, value FROM file_info"))
name, units = db.execute("SELECT name, units FROM analog_channel WHERE id = ?", (channel,)).fetchone()
rows = db.execute("SELECT time, value FROM analog_point WHERE channel_id = ? ORDER BY seq",
                  (channel,)).fetchall()
db.close()
points = np.array(rows, dtype=np.float64).reshape(-1, 2)
t, v = points[:, 0], points[:, 1]
finite = np.isfinite(t) & np.isfinite(v)
before = np.maximum.accumulate(np.where(finite, t, -np.inf))
keep = finite & (t > np.concatenate(([-np.inf], before[:-1])))
t, v = t[keep], v[keep]
step = (t[-1] - t[0]) / (len(t) - 1) if len(t) > 1 else 0.0
nc = netCDF4.Dataset(out, "w", format="NETCDF3_CLASSIC")
nc.set_fill_off()
for dim, length in (("_2_byte_string", 2), ("_4_byte_string", 4), ("_8_byte_string", 8),
                    ("_16_byte_string", 16), ("_32_byte_string", 32), ("_64_byte_string", 64),
                    ("_128_byte_string", 128), ("_255_byte_string", 255), ("range", 2),
                    ("error_number", 1), ("point_number", len(v))):
    nc.createDimension(dim, length)
for key, value in (("dataset_completeness", "C1"), ("aia_template_revision", "1.0"),
                   ("netcdf_revision", netCDF4.getlibversion().split()[0]),
                   ("dataset_date_time_stamp", info.get("created", "")),
                   ("source_file_reference", raw), ("source_file_format", info.get("format", "")),
                   ("detector_name", name), ("detector_unit", units),
                   ("raw_data_table_name", name), ("retention_unit", "Seconds")):
    nc.setncattr(key, value)
log = nc.createVariable("error_log", "S1", ("error_number", "_64_byte_string"))
scalars = {n: nc.createVariable(n, "f4", ()) for n in (
    "detector_maximum_value", "detector_minimum_value", "actual_run_time_length",
    "actual_sampling_interval", "actual_delay_time")}
ordinate = nc.createVariable("ordinate_values", "f4", ("point_number",))
ordinate.uniform_sampling_flag = "Y"
ordinate.autosampling_flag = "Y"
ordinate.units = units
values = v.astype(np.float32)
ordinate[:] = values
scalars["detector_maximum_value"].assignValue(values.max())
scalars["detector_minimum_value"].assignValue(values.min())
scalars["actual_run_time_length"].assignValue((t[0] + step * len(t)) * 60)
scalars["actual_sampling_interval"].assignValue(step * 60)
scalars["actual_delay_time"].assignValue(t[0] * 60)
log[:] = netCDF4.stringtochar(np.array([""], dtype="S64"))
nc.close()
fd = os.open(out, os.O_RDONLY)
os.fsync(fd)
os.close(fd)
print(time.perf_counter() - start)
)";

void AndiPeer(benchmark::State& state) {
  const int hours = static_cast<int>(state.range(0));
  const std::string& raw = TheRuns().Path(hours);
  const std::string script = TheRuns().Out("andi-peer.py");
  std::ofstream(script) << kAndiPeer;
  const std::string out = TheRuns().Out("peer.cdf");
  // The folder is ours (mkdtemp), its name free of anything a shell would read.
  const std::string command = "/usr/bin/python3 " + script + " " + raw + " 1 " + out;
  for (auto _ : state) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[64] = {};
    if (!pipe || !std::fgets(line, sizeof line, pipe.get())) {
      state.SkipWithError("python3 with netCDF4 and numpy did not run (python3-netcdf4)");
      return;
    }
    char* end = nullptr;
    const double seconds = std::strtod(line, &end);
    if (end == line) {
      state.SkipWithError("the netCDF4 peer printed no time");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["scans"] = 3600.0 * hours;
}

#ifdef INLET_BENCH_OPENMS
// OpenMS writing the same arrays: every scan a spectrum (wavelength as m/z), each function's total
// absorption and each channel a chromatogram, 32-bit floats, uncompressed, indexed.
void MzmlPeer(benchmark::State& state) {
  const int hours = static_cast<int>(state.range(0));
  const std::string& raw = TheRuns().Path(hours);
  const std::string out = TheRuns().Out("peer.mzML");
  for (auto _ : state) {
    std::string error;
    const auto file = inlet_raw::RawFile::Open(raw, &error);
    if (!file) {
      state.SkipWithError(error.c_str());
      return;
    }
    OpenMS::PeakMap experiment;
    bool read = true;
    for (const inlet_raw::Function& function : file->facts().functions) {
      OpenMS::MSChromatogram total;
      total.setNativeID("TAC " + function.name);
      read = read && file->ForEachScan(
                         function,
                         [&](const inlet_raw::Scan& scan) {
                           if (!std::isfinite(scan.time)) return true;
                           OpenMS::MSSpectrum spectrum;
                           spectrum.setRT(scan.time * 60);
                           spectrum.setNativeID("function=" + std::to_string(function.id) +
                                                " scan=" + std::to_string(scan.seq + 1));
                           spectrum.reserve(scan.x.size());
                           double sum = 0;
                           for (std::size_t i = 0; i < scan.x.size(); ++i) {
                             spectrum.push_back(OpenMS::Peak1D(scan.x[i], scan.y[i]));
                             if (std::isfinite(scan.y[i])) sum += scan.y[i];
                           }
                           experiment.addSpectrum(std::move(spectrum));
                           total.push_back(OpenMS::ChromatogramPeak(scan.time * 60, sum));
                           return true;
                         },
                         &error);
      experiment.addChromatogram(std::move(total));
    }
    for (const inlet_raw::Channel& channel : file->facts().channels) {
      OpenMS::MSChromatogram chromatogram;
      chromatogram.setNativeID(channel.name);
      chromatogram.reserve(static_cast<std::size_t>(channel.values));
      read = read && file->ForEachPoint(
                         channel,
                         [&](double time, double value) {
                           if (std::isfinite(time) && std::isfinite(value))
                             chromatogram.push_back(OpenMS::ChromatogramPeak(time * 60, value));
                           return true;
                         },
                         &error);
      experiment.addChromatogram(std::move(chromatogram));
    }
    if (!read) {
      state.SkipWithError(error.c_str());
      return;
    }
    OpenMS::MzMLFile mzml;
    OpenMS::PeakFileOptions options = mzml.getOptions();
    options.setMz32Bit(true);
    options.setIntensity32Bit(true);
    options.setCompression(false);
    mzml.setOptions(options);
    mzml.store(out, experiment);
    const int fd = ::open(out.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("the OpenMS file cannot be synced");
    if (fd >= 0) ::close(fd);
  }
  state.counters["scans"] = 3600.0 * hours;
}
#endif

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

BENCHMARK_CAPTURE(Export, andi, inlet_raw::Format::kAndi)
    ->Name("Raw/Export/Andi/inlet")
    ->ArgName("hours")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AndiPeer)
    ->Name("Raw/Export/Andi/netcdf4")
    ->ArgName("hours")
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Export, mzml, inlet_raw::Format::kMzml)
    ->Name("Raw/Export/Mzml/inlet")
    ->ArgName("hours")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
#ifdef INLET_BENCH_OPENMS
BENCHMARK(MzmlPeer)
    ->Name("Raw/Export/Mzml/openms")
    ->ArgName("hours")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_ExportCsv)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plot)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
