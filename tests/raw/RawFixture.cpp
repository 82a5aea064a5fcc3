/*
 * Writes raw data files with known contents through SqliteRawDataStore and keeps the values of a
 * RawRun in memory, so a test can compare what a reader returns with what went in. RawRun
 * synthesizes a UV channel and, by plan, a pressure readback and spectra; WriteChannels stores
 * series the caller made. The other helpers run shell commands or the raw tool and read results
 * back. Store failures throw std::runtime_error, while the command and netCDF helpers report
 * failure in their return value.
 */
#include "tests/raw/RawFixture.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <netcdf.h>

#include "tools/raw/Cli.h"

namespace inlet_raw_test {
namespace {

// One store holds all three open at once, so the numbers must differ.
constexpr platform::RawHandleId kUvHandle = 1;
constexpr platform::RawHandleId kPressureHandle = 2;
constexpr platform::RawHandleId kSpectraHandle = 3;

// Throws because gtest's ASSERT macros can't be used in a constructor or in a function that
// returns a value.
void Check(const platform::RawStoreResult& result) {
  if (!result.ok) throw std::runtime_error("raw store: " + result.error);
}

// Peak of height 1 at the centre; one width away it is about 0.61. The width must not be 0.
double Gauss(double x, double centre, double width) {
  const double u = (x - centre) / width;
  return std::exp(-0.5 * u * u);
}

}  // namespace

RawRun::RawRun(const std::string& root, const std::string& name, const RunPlan& plan)
    : path_(root + "/" + name),
      plan_(plan),
      store_(std::make_unique<platform::SqliteRawDataStore>(root)) {
  Check(store_->OpenChannels(kUvHandle, platform::RawHandleKind::kAnalog, 1, name,
                             {{kUvName, "AU", 1.0f, 3, 0, 1}}));
  // Given times win over uvPoints and uvRateHz.
  if (!plan.uvTimes.empty()) {
    uv.times = plan.uvTimes;
  } else {
    // Times are in minutes: at 2 Hz, point 120 falls at 120 / (2 * 60) = 1.0.
    for (int i = 0; i < plan.uvPoints; ++i)
      uv.times.push_back(static_cast<float>(i / (plan.uvRateHz * 60.0)));
  }
  for (const float t : uv.times)
    uv.values.push_back(static_cast<float>(0.001 + plan.peakHeight * Gauss(t, plan.peakTime, 0.1)));
  Check(store_->WriteChannelPoints(kUvHandle, 1, uv.times, uv.values));

  if (plan.pressure) {
    Check(store_->OpenChannels(kPressureHandle, platform::RawHandleKind::kReadback, 1, name,
                               {{"Pressure", "bar", 1.0f, 3, 0, 0}}));
    // One reading a second from second 1 up to the last UV time: 0.5 minutes gives 30 readings.
    // Without UV points it runs for one minute.
    const double minutes = uv.times.empty() ? 1.0 : uv.times.back();
    for (int i = 1; i <= static_cast<int>(minutes * 60); ++i) {
      pressure.times.push_back(static_cast<float>(i / 60.0));
      pressure.values.push_back(static_cast<float>(100.0 + 5.0 * std::sin(i / 30.0)));
    }
    Check(store_->WriteChannelPoints(kPressureHandle, 1, pressure.times, pressure.values));
  }

  if (plan.scans > 0) {
    // The upper bound equals the last wavelength pushed below: 21 wavelengths span 200 to 400.
    Check(store_->OpenFunction(kSpectraHandle, name, 200, 200 + 10 * (plan.wavelengths - 1)));
    for (int w = 0; w < plan.wavelengths; ++w)
      wavelengths.push_back(static_cast<float>(200 + 10 * w));
    for (int s = 0; s < plan.scans; ++s) {
      const double t = s / 60.0;
      std::vector<float> y;
      for (const float w : wavelengths)
        y.push_back(static_cast<float>(0.002 + 1.2 * Gauss(t, plan.peakTime, 0.1) *
                                                   Gauss(w, plan.peakWavelength, 15)));
      scanTimes.push_back(static_cast<float>(t));
      Check(store_->WriteScan(kSpectraHandle, static_cast<float>(t), wavelengths, y, 0));
      spectra.push_back(std::move(y));
    }
  }
  // Commits ahead of the early return, so a run left open has its rows committed while its handles
  // stay open.
  Check(store_->Commit());
  if (plan.leaveOpen) return;
  Check(store_->Close(kUvHandle, 1));
  if (plan.pressure) Check(store_->Close(kPressureHandle, 1));
  if (plan.scans > 0) Check(store_->Close(kSpectraHandle, 1));
  Check(store_->Commit());
  // The null store is how WriteUncommitted knows that the run is closed.
  store_.reset();
}

RawRun::~RawRun() = default;

// Leaves out Commit and doesn't add the points to uv, which keeps describing the constructor's
// data. Needs at least one UV point, as times continue from the last one; a second call starts
// from that same time again.
void RawRun::WriteUncommitted(int points) {
  if (!store_) throw std::runtime_error("the run is closed");
  std::vector<float> times;
  std::vector<float> values;
  for (int i = 0; i < points; ++i) {
    times.push_back(uv.times.back() + static_cast<float>((i + 1) / (plan_.uvRateHz * 60.0)));
    values.push_back(0.5f);
  }
  Check(store_->WriteChannelPoints(kUvHandle, 1, times, values));
}

// Handles are index + 1, and every channel is opened before the first is closed.
std::string WriteChannels(const std::string& root, const std::string& name,
                          const std::vector<ChannelSeries>& channels) {
  platform::SqliteRawDataStore store(root);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    const auto handle = static_cast<platform::RawHandleId>(c + 1);
    Check(store.OpenChannels(handle, channels[c].kind, 1, name,
                             {{channels[c].name, channels[c].units, 1.0f, 3, 0, 1}}));
    Check(store.WriteChannelPoints(handle, 1, channels[c].times, channels[c].values));
  }
  for (std::size_t c = 0; c < channels.size(); ++c)
    Check(store.Close(static_cast<platform::RawHandleId>(c + 1), 1));
  Check(store.Commit());
  return root + "/" + name;
}

// Captures standard output only. A command that did not exit normally, such as one killed by a
// signal, gives status -1.
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single-quotes text for the shell; an inner quote closes, escapes and reopens, so it's becomes
// 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Returns the first interpreter that can import the module, or an empty string if neither can.
std::string PythonWith(const std::string& module) {
  for (const std::string python : {"/usr/bin/python3", "python3"})
    if (RunCommand(python + " -c " + Quoted("import " + module) + " >/dev/null 2>&1").status == 0)
      return python;
  return "";
}

bool HasProgram(const std::string& program) {
  return RunCommand("command -v " + Quoted(program) + " >/dev/null 2>&1").status == 0;
}

std::string HelperDir() {
  return INLET_RAW_TEST_DIR;
}

// Runs in this process without a shell, so arguments need no quoting.
ToolResult RawTool(const std::vector<std::string>& args) {
  ToolResult result;
  result.status = inlet_raw::RunRawTool(args, &result.out, &result.err);
  return result;
}

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

// An empty result means either no points or a failed read.
std::vector<float> Ordinates(const std::string& path) {
  int id = -1;
  if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR) return {};
  int var = -1;
  int dim = -1;
  std::size_t length = 0;
  std::vector<float> values;
  if (nc_inq_varid(id, "ordinate_values", &var) == NC_NOERR &&
      nc_inq_dimid(id, "point_number", &dim) == NC_NOERR &&
      nc_inq_dimlen(id, dim, &length) == NC_NOERR) {
    values.resize(length);
    if (nc_get_var_float(id, var, values.data()) != NC_NOERR) values.clear();
  }
  nc_close(id);
  return values;
}

}  // namespace inlet_raw_test

// Fontconfig, which cairo's text goes through, keeps its font cache until the process ends and
// never frees it: not a leak of ours, and LeakSanitizer is told so.
extern "C" const char* __lsan_default_suppressions() {
  // Matched against the frames of a leak's stack, so leaks that don't pass through this library
  // are still reported.
  return "leak:libfontconfig.so\n";
}
