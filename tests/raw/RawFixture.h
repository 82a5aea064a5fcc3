#pragma once
// Raw data files of known content, written through the raw-data store as a run writes them, and
// the external readers the exports are checked with.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rawdata/SqliteRawDataStore.h"

namespace inlet_raw_test {

// What a fixture run holds: a UV channel with one peak, optionally a pressure readback channel
// and a spectral function whose spectra peak at the same time at one wavelength.
struct RunPlan {
  int uvPoints = 600;
  double uvRateHz = 2;      // point i at i / (rate * 60) minutes
  double peakTime = 2.0;    // minutes
  double peakHeight = 0.8;  // AU above the baseline
  bool pressure = true;     // a readback channel "Pressure" in bar, 1 point per second
  int scans = 300;          // spectra, 1 per second; 0: no spectral function
  int wavelengths = 21;     // from 200 nm in steps of 10 nm
  double peakWavelength = 250;
  std::vector<float> uvTimes;  // when not empty: the UV channel's times instead
  // Written, committed, and left open: a file whose run is still going on.
  bool leaveOpen = false;
};

struct Series {
  std::vector<float> times;
  std::vector<float> values;
};

// A run's raw file as the store writes it, and what was written into it.
class RawRun {
 public:
  // Writes `name` below `root` (a folder that exists).
  RawRun(const std::string& root, const std::string& name, const RunPlan& plan);
  ~RawRun();
  RawRun(const RawRun&) = delete;
  RawRun& operator=(const RawRun&) = delete;

  const std::string& path() const { return path_; }
  const RunPlan& plan() const { return plan_; }
  static constexpr const char* kUvName = " (1) UV 254 nm";
  Series uv;
  Series pressure;
  std::vector<float> scanTimes;
  std::vector<float> wavelengths;
  std::vector<std::vector<float>> spectra;  // per scan, per wavelength

  // With leaveOpen: more UV points written but not committed, so no reader may see them.
  void WriteUncommitted(int points);

 private:
  std::string path_;
  RunPlan plan_;
  std::unique_ptr<platform::SqliteRawDataStore> store_;
};

// One channel of a raw file written by WriteChannels: its group's kind, name, units and points.
struct ChannelSeries {
  ChannelSeries(platform::RawHandleKind kind, std::string name, std::string units)
      : kind(kind), name(std::move(name)), units(std::move(units)) {}
  platform::RawHandleKind kind;
  std::string name;
  std::string units;
  std::vector<float> times;  // minutes
  std::vector<float> values;
};

// Writes `name` below `root` with each channel in a group of its own, in the order given, every
// group closed; returns its path.
std::string WriteChannels(const std::string& root, const std::string& name,
                          const std::vector<ChannelSeries>& channels);

// An external program's exit status and what it printed on standard output.
struct CommandResult {
  int status = -1;
  std::string out;
};
CommandResult RunCommand(const std::string& command);

// A shell word for `text`.
std::string Quoted(const std::string& text);

// The Python that has the readers installed (Debian's, which a user's own Python in front of it
// on PATH may lack); empty when none has `module`.
std::string PythonWith(const std::string& module);
// Whether `program` is on PATH.
bool HasProgram(const std::string& program);

// The folder of the tests' Python helpers.
std::string HelperDir();

// inlet-raw run in this process.
struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};
ToolResult RawTool(const std::vector<std::string>& args);

// The names of the files in `folder`, sorted.
std::vector<std::string> FileNames(const std::string& folder);

// The values of a netCDF file's ordinate_values, read with the library's own C interface;
// empty when the file or variable cannot be read.
std::vector<float> Ordinates(const std::string& path);

}  // namespace inlet_raw_test
