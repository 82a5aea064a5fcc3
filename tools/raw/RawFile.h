#pragma once
// A raw data file (docs/raw-data.md) opened for reading. Everything is read in one read
// transaction, so a file another process is still writing is seen as it stood at the open: the
// points committed by then, and no more. Points and scans are streamed from SQLite one at a
// time; nothing holds a whole channel in memory.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace inlet_raw {

struct ChannelGroup {
  long long id = 0;
  std::string openedBy;  // "analog", "readback", "channel"
  int handleArgument = 0;
  int channelCount = 0;
  std::string openedAt;  // UTC, ISO 8601
  std::string closedAt;  // empty while open
  bool closed = false;
  std::string openedFor;  // the instrument whose control opened it; empty where not recorded
};

// An analog channel: a series of (time, value) points.
struct Channel {
  long long id = 0;
  long long groupId = 0;
  std::string openedBy;
  int channelNumber = 0;
  std::string name;     // without the blanks around it
  std::string rawName;  // as written, blanks and all (inlet-run's summary shows it so)
  std::string units;
  long long points = 0;  // rows, with or without a value
  long long values = 0;  // rows with a value (a NaN is stored as no value)
  double firstTime = 0;  // minutes; 0 without points
  double lastTime = 0;
  double minValue = 0;  // 0 without values
  double maxValue = 0;
  bool closed = false;  // its group was closed: every point is in the file
  std::string openedAt;
  std::string openedFor;  // its group's
};

// A spectral function: a series of scans.
struct Function {
  long long id = 0;
  int range1 = 0;
  int range2 = 0;
  std::string name;  // "Spectra <range1>-<range2>", as inlet-run names it
  long long scans = 0;
  double firstTime = 0;  // minutes
  double lastTime = 0;
  bool hasValues = false;  // some scan holds a point
  double minValue = 0;
  double maxValue = 0;
  double minWavelength = 0;
  double maxWavelength = 0;
  long long maxPoints = 0;  // the most points a scan holds
  bool closed = false;
  std::string openedAt;
  std::string openedFor;
};

struct FileFacts {
  std::string path;
  std::string hostName;
  std::string created;
  std::string format;
  std::vector<ChannelGroup> groups;
  std::vector<Channel> channels;
  std::vector<Function> functions;
  // What the host recorded of the sample (docs/raw-data.md), in the order written: "name",
  // "vial", "injection_volume_ul", "injected_at" ...; empty for files that hold none.
  std::vector<std::pair<std::string, std::string>> sample;
  // The value of a sample detail, empty when not recorded.
  std::string SampleDetail(const std::string& key) const;
  // Every channel group and function was closed: the file holds all its run wrote.
  bool Complete() const;
};

// One scan as it is streamed: the arrays are valid only during the callback.
struct Scan {
  long long seq = 0;
  double time = 0;  // minutes
  int flag = 0;
  std::span<const float> x;  // wavelengths, nm
  std::span<const float> y;
};

class RawFile {
 public:
  // Opens `path` and reads what it holds (counts, time and value ranges). Null with the reason
  // when it is missing, unreadable or not a raw data file.
  static std::unique_ptr<RawFile> Open(const std::string& path, std::string* error);
  ~RawFile();
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  struct Impl;
  explicit RawFile(std::unique_ptr<Impl> impl);  // through Open

  const FileFacts& facts() const;

  // Every point of the channel in the order written; the value is NaN where none was stored.
  // The callback returns false to stop. False with the reason on a read error.
  [[nodiscard]] bool ForEachPoint(const Channel& channel,
                                  const std::function<bool(double time, double value)>& visit,
                                  std::string* error) const;
  // Every scan of the function in the order written.
  [[nodiscard]] bool ForEachScan(const Function& function,
                                 const std::function<bool(const Scan&)>& visit,
                                 std::string* error) const;

 private:
  std::unique_ptr<Impl> impl_;
};

// The sample's injection volume in microlitres, when the file records one.
std::optional<double> InjectionVolume(const FileFacts& facts);

// The little-endian IEEE-754 single at `index` of a BLOB.
float LittleEndianFloat(const void* blob, std::size_t index);

}  // namespace inlet_raw
