#include "tools/raw/Andi.h"

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/Version.h"
#include "platform/text/Text.h"
#include "tools/raw/Export.h"
#include "tools/raw/Measurement.h"

namespace inlet_raw {
namespace {

// A netCDF file open for writing, closed (and so completed) once.
class NcFile {
 public:
  NcFile() = default;
  ~NcFile() {
    // Covers the early returns. The result of this close is lost, so the successful path has to
    // call Close itself.
    if (id_ >= 0) nc_close(id_);
  }
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;

  bool Create(const std::string& path) {
    // Classic format: what every chromatography reader of these files opens.
    status_ = nc_create(path.c_str(), NC_CLOBBER, &id_);
    // Keeps the destructor from closing a file that was never opened.
    if (status_ != NC_NOERR) id_ = -1;
    return Ok();
  }
  bool Ok() const { return status_ == NC_NOERR; }
  const char* ErrorText() const { return nc_strerror(status_); }
  int id() const { return id_; }

  int Dimension(const char* name, std::size_t length) {
    int dim = -1;
    if (Ok()) status_ = nc_def_dim(id_, name, length, &dim);
    return dim;
  }
  int Variable(const char* name, nc_type type, std::initializer_list<int> dims) {
    int var = -1;
    const std::vector<int> ids(dims);
    if (Ok()) status_ = nc_def_var(id_, name, type, static_cast<int>(ids.size()), ids.data(), &var);
    return var;
  }
  void Text(int var, const char* name, const std::string& value) {
    if (Ok()) status_ = nc_put_att_text(id_, var, name, value.size(), value.data());
  }
  void Float(int var, const char* name, float value) {
    if (Ok()) status_ = nc_put_att_float(id_, var, name, NC_FLOAT, 1, &value);
  }
  void EndDefinitions() {
    if (Ok()) status_ = nc_set_fill(id_, NC_NOFILL, nullptr);
    if (Ok()) status_ = nc_enddef(id_);
  }
  void Put(int var, float value) {
    if (Ok()) status_ = nc_put_var_float(id_, var, &value);
  }
  void PutText(int var, const std::string& value, std::size_t width) {
    std::string padded = value.substr(0, width);
    padded.resize(width, '\0');
    const std::size_t start[2] = {0, 0};
    const std::size_t count[2] = {1, width};
    if (Ok()) status_ = nc_put_vara_text(id_, var, start, count, padded.data());
  }
  void PutFloats(int var, std::size_t start, const std::vector<float>& values) {
    if (!Ok() || values.empty()) return;
    const std::size_t count = values.size();
    status_ = nc_put_vara_float(id_, var, &start, &count, values.data());
  }
  bool Close() {
    if (id_ >= 0) {
      const int closed = nc_close(id_);
      id_ = -1;
      if (Ok()) status_ = closed;
    }
    return Ok();
  }

 private:
  int id_ = -1;
  // The first failure stays here and turns the later definitions and writes into no-ops, so a
  // caller may make many calls and check Ok once.
  int status_ = NC_NOERR;
};

// The points a chromatogram keeps: a time and a value, later in time than the one before.
struct Pass {
  long long count = 0;
  long long skipped = 0;
  double first = 0;
  double last = 0;
  // Starts at infinity so that the first interval replaces it.
  double minStep = std::numeric_limits<double>::infinity();
  double maxStep = 0;
};

std::string Seconds(double seconds) {
  return platform::StrFormat("%.6g s", seconds);
}

constexpr std::size_t kChunk = 8192;

// The vial and what else the run recorded of the sample that the format has no field for.
std::string SampleComments(const FileFacts& facts) {
  std::string text;
  for (const char* key : {"vial", "description"}) {
    const std::string value = facts.SampleDetail(key);
    if (!value.empty()) text += (text.empty() ? "" : "; ") + std::string(key) + " " + value;
  }
  return text;
}

// The method files the sample ran with, each device's.
std::string MethodNames(const FileFacts& facts) {
  std::string text;
  for (const auto& [key, value] : facts.sample)
    if (key.rfind("method", 0) == 0 && !value.empty()) text += (text.empty() ? "" : "; ") + value;
  return text;
}

// What a channel's detector measured, in words: "UV absorbance at 254 nm".
std::string DetectionMethod(const Channel& channel) {
  switch (MeasurementOf(channel).quantity) {
    case Quantity::kAbsorbance:
      if (const std::optional<double> nm = WavelengthOf(channel))
        return platform::StrFormat("UV absorbance at %g nm", *nm);
      return "UV absorbance";
    case Quantity::kIonCurrent:
      return "ionisation current";
    case Quantity::kLightScattering:
      return "light scattering";
    case Quantity::kPressure:
      return "pressure";
    case Quantity::kFlowRate:
      return "flow rate";
    case Quantity::kOther:
      break;
  }
  return "";
}

// Times are 32-bit floats in minutes: late in a long run their rounding alone moves a point by
// a few tenths of a millisecond, a small part of any sampling interval.
bool Uniform(const Pass& pass, double step) {
  return pass.count < 2 || pass.maxStep - pass.minStep <= 0.1 * step;
}

// Takes the point at `time` into `pass` when it has a time and a value and is later than the
// last one taken; false when it is left out.
bool Take(Pass* pass, double* previous, double time, double value) {
  if (!std::isfinite(time) || !std::isfinite(value) || time <= *previous) {
    ++pass->skipped;
    return false;
  }
  if (pass->count == 0) pass->first = time;
  if (pass->count > 0) {
    pass->minStep = std::min(pass->minStep, time - *previous);
    pass->maxStep = std::max(pass->maxStep, time - *previous);
  }
  *previous = pass->last = time;
  ++pass->count;
  return true;
}

// The file, from the counts the raw file gives (`assumed`: every point has a time and a value,
// later than the one before, on one grid) or from a first pass over the points. With `assumed`
// the points are checked as they are written; `*recount` is set (and nothing reported) when they
// are not as assumed, for the caller to write the file again from a first pass.
bool WriteFile(const RawFile& file, const Channel& channel, const AndiDetails& details,
               const std::string& path, bool assumed, bool* recount,
               std::vector<std::string>* notes, std::string* error) {
  Pass pass;
  double previous = -std::numeric_limits<double>::infinity();
  if (assumed) {
    pass.count = channel.values;
    pass.first = channel.firstTime;
    pass.last = channel.lastTime;
    pass.minStep = pass.maxStep = 0;
  } else if (!file.ForEachPoint(
                 channel,
                 [&](double time, double value) {
                   (void)Take(&pass, &previous, time, value);
                   return true;
                 },
                 error)) {
    return false;
  }
  if (pass.count == 0) {
    *error = "channel " + channel.name + " holds no points with a time and a value";
    return false;
  }
  const double step = pass.count > 1 ? (pass.last - pass.first) / double(pass.count - 1) : 0.0;
  const bool uniform = Uniform(pass, step);
  if (pass.skipped > 0)
    notes->push_back(platform::StrFormat(
        "%s: %lld points left out (no value, no time, or not later than the point before)",
        channel.name.c_str(), pass.skipped));
  std::string comment;
  if (!uniform) {
    comment = platform::StrFormat(
        "resampled: the points are not uniformly spaced (intervals from %s to %s); %lld points "
        "linearly interpolated onto a uniform grid of %s",
        Seconds(pass.minStep * 60).c_str(), Seconds(pass.maxStep * 60).c_str(), pass.count,
        Seconds(step * 60).c_str());
    notes->push_back(channel.name + ": " + comment);
  }
  if (!channel.closed) {
    const std::string incomplete =
        "the raw file was still being written: the points committed so far";
    comment += (comment.empty() ? "" : "; ") + incomplete;
  }

  NcFile nc;
  if (!nc.Create(path)) {
    *error = path + ": " + nc.ErrorText();
    return false;
  }
  // The string dimensions and the error log the template defines.
  for (const auto& [name, length] :
       {std::pair{"_2_byte_string", 2}, std::pair{"_4_byte_string", 4},
        std::pair{"_8_byte_string", 8}, std::pair{"_16_byte_string", 16},
        std::pair{"_32_byte_string", 32}, std::pair{"_64_byte_string", 64},
        std::pair{"_128_byte_string", 128}, std::pair{"_255_byte_string", 255},
        std::pair{"range", 2}})
    nc.Dimension(name, static_cast<std::size_t>(length));
  const int errorNumber = nc.Dimension("error_number", 1);
  const int pointNumber = nc.Dimension("point_number", static_cast<std::size_t>(pass.count));
  int string64 = -1;
  if (nc.Ok()) nc_inq_dimid(nc.id(), "_64_byte_string", &string64);

  const std::string sampleName =
      details.sampleName.empty() ? DefaultSampleName(details.sourcePath) : details.sampleName;
  // The injection as the run recorded it, else when the channel opened (the acquisition's start).
  const std::string injectedAt = file.facts().SampleDetail("injected_at");
  const std::string injection = AndiTimestamp(injectedAt.empty() ? channel.openedAt : injectedAt);
  const std::string created = AndiTimestamp(file.facts().created);
  std::string netcdfRevision = nc_inq_libvers();
  netcdfRevision = netcdfRevision.substr(0, netcdfRevision.find(' '));
  const std::vector<std::pair<const char*, std::string>> globals = {
      // Raw data only: no peak table.
      {"dataset_completeness", "C1"},
      {"aia_template_revision", "1.0"},
      {"protocol_template_revision", "1.0"},
      {"netcdf_revision", netcdfRevision},
      {"languages", "English"},
      {"administrative_comments", comment},
      {"dataset_origin", std::string("inlet ") + platform::InletVersion()},
      {"dataset_date_time_stamp", created.empty() ? injection : created},
      {"injection_date_time_stamp", injection.empty() ? created : injection},
      {"experiment_title", sampleName},
      {"operator_name", details.operatorName},
      {"separation_experiment_type", SeparationType(file.facts())},
      {"source_file_reference", details.sourcePath},
      {"source_file_format", file.facts().format},
      {"sample_name", sampleName},
      {"sample_id", file.facts().SampleDetail("sample_id")},
      {"sample_id_comments", SampleComments(file.facts())},
      {"company_method_name", MethodNames(file.facts())},
      {"detection_method_comments",
       channel.openedFor.empty() ? std::string() : "instrument " + channel.openedFor},
      {"detector_name", channel.name},
      {"detection_method_name", DetectionMethod(channel)},
      {"detector_unit", channel.units},
      {"raw_data_table_name", channel.name},
      {"retention_unit", "Seconds"},
  };
  for (const auto& [name, value] : globals) nc.Text(NC_GLOBAL, name, value);
  if (const std::optional<double> volume = InjectionVolume(file.facts()))
    nc.Float(NC_GLOBAL, "sample_injection_volume", static_cast<float>(*volume));

  const int errorLog = nc.Variable("error_log", NC_CHAR, {errorNumber, string64});
  const int maximum = nc.Variable("detector_maximum_value", NC_FLOAT, {});
  const int minimum = nc.Variable("detector_minimum_value", NC_FLOAT, {});
  const int runLength = nc.Variable("actual_run_time_length", NC_FLOAT, {});
  const int interval = nc.Variable("actual_sampling_interval", NC_FLOAT, {});
  const int delay = nc.Variable("actual_delay_time", NC_FLOAT, {});
  const int ordinate = nc.Variable("ordinate_values", NC_FLOAT, {pointNumber});
  nc.Text(ordinate, "uniform_sampling_flag", "Y");
  nc.Text(ordinate, "autosampling_flag", "Y");
  nc.Text(ordinate, "units", channel.units);
  nc.EndDefinitions();
  if (!nc.Ok()) {
    *error = path + ": " + nc.ErrorText();
    return false;
  }

  // Second pass: the values, as they are or on the grid, a chunk at a time.
  std::vector<float> chunk;
  chunk.reserve(kChunk);
  std::size_t written = 0;
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  const auto emit = [&](float value) {
    low = std::min(low, double(value));
    high = std::max(high, double(value));
    chunk.push_back(value);
    if (chunk.size() == kChunk) {
      nc.PutFloats(ordinate, written, chunk);
      written += chunk.size();
      chunk.clear();
    }
  };
  previous = -std::numeric_limits<double>::infinity();
  long long next = 0;  // the grid point to fill
  double t0 = 0, v0 = 0;
  const auto count = pass.count;
  Pass seen;  // what the points are, checked against what was assumed
  if (!file.ForEachPoint(
          channel,
          [&](double time, double value) {
            if (assumed) {
              if (!Take(&seen, &previous, time, value) || seen.count > count) {
                *recount = true;
                return false;
              }
              emit(static_cast<float>(value));
              return nc.Ok();
            }
            if (!std::isfinite(time) || !std::isfinite(value) || time <= previous) return true;
            const bool firstPoint = previous == -std::numeric_limits<double>::infinity();
            previous = time;
            if (uniform) {
              emit(static_cast<float>(value));
              return nc.Ok();
            }
            // Every grid point up to this point's time lies between the last point and this.
            while (next < count) {
              const double at = next == count - 1 ? pass.last : pass.first + step * double(next);
              if (at > time) break;
              const double v =
                  firstPoint || time == t0 ? value : v0 + (value - v0) * (at - t0) / (time - t0);
              emit(static_cast<float>(v));
              ++next;
            }
            t0 = time;
            v0 = value;
            return nc.Ok();
          },
          error))
    return false;
  if (assumed && !*recount && nc.Ok())
    *recount = seen.count != count || seen.first != pass.first || seen.last != pass.last ||
               !Uniform(seen, step);
  if (*recount) return false;
  nc.PutFloats(ordinate, written, chunk);
  written += chunk.size();
  if (nc.Ok() && written != static_cast<std::size_t>(count)) {
    *error = path + ": " + channel.name + " changed while it was read";
    return false;
  }
  nc.Put(maximum, static_cast<float>(high));
  nc.Put(minimum, static_cast<float>(low));
  // The span the points sample: each stands for one interval, so a run of 7800 points at 0.05 s
  // lasts 390 s, not the 389.95 s of its last point.
  nc.Put(runLength, static_cast<float>((pass.first + step * double(count)) * 60.0));
  nc.Put(interval, static_cast<float>(step * 60.0));
  nc.Put(delay, static_cast<float>(pass.first * 60.0));
  nc.PutText(errorLog, "", 64);
  if (!nc.Close()) {
    *error = path + ": " + nc.ErrorText();
    return false;
  }
  return true;
}

}  // namespace

bool WriteAndi(const RawFile& file, const Channel& channel, const AndiDetails& details,
               const std::string& path, std::vector<std::string>* notes, std::string* error) {
  // Most channels hold a point with a value for each row, on one grid: then the counts the raw
  // file gives are the file's, and one pass over the points writes it.
  bool recount = false;
  if (channel.values > 0 && channel.values == channel.points) {
    std::vector<std::string> assumedNotes;
    if (WriteFile(file, channel, details, path, true, &recount, &assumedNotes, error)) {
      notes->insert(notes->end(), assumedNotes.begin(), assumedNotes.end());
      return true;
    }
    if (!recount) return false;
  }
  recount = false;
  return WriteFile(file, channel, details, path, false, &recount, notes, error);
}

}  // namespace inlet_raw
