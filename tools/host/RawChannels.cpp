#include "tools/host/RawChannels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "tools/raw/RawFile.h"

namespace inlet_run {
namespace {

struct Apex {
  double time = 0;
  double value = 0;
  double x = 0;
};

LargestPeak PeakOf(const std::vector<Apex>& series) {
  LargestPeak peak;
  if (series.empty()) return peak;
  // Of equal maxima the first is taken, so a flat top is timed at its start.
  const auto apex = std::max_element(
      series.begin(), series.end(), [](const Apex& a, const Apex& b) { return a.value < b.value; });
  std::vector<double> values;
  values.reserve(series.size());
  for (const Apex& point : series) values.push_back(point.value);
  // Works on a copy because nth_element reorders, while `series` must keep its time order. Values
  // 1, 1, 9, 2, 1 have the median 1 and give a height of 8. An even count takes the upper of the
  // two middle values: 1, 2, 3, 10 gives 10 - 3 = 7.
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  peak.found = true;
  peak.time = apex->time;
  peak.height = apex->value - values[values.size() / 2];
  peak.x = apex->x;
  return peak;
}

// A time the file holds none of (NULL, read as NaN) counts as 0 at an apex.
double TimeOrZero(double time) {
  return std::isnan(time) ? 0 : time;
}

bool ReadChannels(const inlet_raw::RawFile& file, std::vector<RawChannel>* channels,
                  std::string* error) {
  const inlet_raw::FileFacts& facts = file.facts();
  for (const inlet_raw::Channel& read : facts.channels) {
    // A channel is its group's: one that names no group of the file is not a channel of a run.
    const auto group =
        std::find_if(facts.groups.begin(), facts.groups.end(),
                     [&](const inlet_raw::ChannelGroup& g) { return g.id == read.groupId; });
    if (group == facts.groups.end()) continue;
    RawChannel channel;
    channel.groupId = read.groupId;
    channel.openedBy = group->openedBy;
    channel.handleArgument = group->handleArgument;
    channel.channelNumber = read.channelNumber;
    // The name as the control wrote it: detectors tell their channels by its leading " (n)".
    channel.name = read.rawName;
    channel.units = read.units;
    channel.points = read.points;
    channel.firstTime = read.firstTime;
    channel.lastTime = read.lastTime;
    channel.closed = group->closed;
    channel.openedFor = group->openedFor;
    std::vector<Apex> series;
    const bool points = file.ForEachPoint(
        read,
        [&](double time, double value) {
          if (!std::isnan(value)) series.push_back({TimeOrZero(time), value, 0});
          return true;
        },
        error);
    if (!points) return false;
    channel.peak = PeakOf(series);
    channels->push_back(std::move(channel));
  }
  return true;
}

// The spectral functions, with the largest value of each scan.
bool ReadFunctions(const inlet_raw::RawFile& file, std::vector<RawChannel>* channels,
                   std::string* error) {
  for (const inlet_raw::Function& read : file.facts().functions) {
    RawChannel function;
    function.groupId = read.id;
    function.openedBy = "spectral";
    function.range1 = read.range1;
    function.range2 = read.range2;
    function.name = read.name;
    function.closed = read.closed;
    function.openedFor = read.openedFor;
    // The scan count and times over every row, as the summary has always counted them: a time
    // the file holds none of is left out, any other (infinite too) is taken.
    bool anyTime = false;
    std::vector<Apex> series;
    const bool scans = file.ForEachScan(
        read,
        [&](const inlet_raw::Scan& scan) {
          ++function.points;
          if (!std::isnan(scan.time)) {
            function.firstTime = anyTime ? std::min(function.firstTime, scan.time) : scan.time;
            function.lastTime = anyTime ? std::max(function.lastTime, scan.time) : scan.time;
            anyTime = true;
          }
          Apex best{TimeOrZero(scan.time), 0, 0};
          bool any = false;
          for (std::size_t i = 0; i < scan.y.size(); ++i) {
            const float value = scan.y[i];
            if (!any || value > best.value) {
              best.value = value;
              best.x = scan.x[i];
              any = true;
            }
          }
          if (any) series.push_back(best);
          return true;
        },
        error);
    if (!scans) return false;
    function.peak = PeakOf(series);
    channels->push_back(std::move(function));
  }
  return true;
}

}  // namespace

bool ReadRawChannels(const std::string& path, std::vector<RawChannel>* channels,
                     std::string* error) {
  channels->clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    *error = path + ": no raw data file";
    return false;
  }
  // RawFile opens read-write without create, as the host always read its files: the close of the
  // file's last connection then removes the write-ahead log files a read-only one would leave
  // beside it, while a writer that still has the file open keeps them, and its data, as they are.
  const std::unique_ptr<inlet_raw::RawFile> file = inlet_raw::RawFile::Open(path, error);
  if (!file) return false;
  std::vector<RawChannel> read;
  if (!ReadChannels(*file, &read, error) || !ReadFunctions(*file, &read, error)) return false;
  *channels = std::move(read);
  return true;
}

}  // namespace inlet_run
