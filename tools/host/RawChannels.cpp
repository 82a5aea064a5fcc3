#include "tools/host/RawChannels.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "tools/raw/RawFile.h"

namespace inlet_run {
namespace {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

constexpr char kQuery[] =
    "SELECT g.id, g.opened_by, g.handle_argument, c.channel_number, c.name, c.units,"
    " count(p.seq), coalesce(min(p.time), 0), coalesce(max(p.time), 0), g.closed_at IS NOT NULL"
    " FROM analog_channel c JOIN channel_group g ON g.id = c.group_id"
    " LEFT JOIN analog_point p ON p.channel_id = c.id"
    " GROUP BY c.id ORDER BY c.id";
constexpr char kPointsQuery[] =
    "SELECT p.time, p.value FROM analog_point p JOIN analog_channel c ON c.id = p.channel_id"
    " WHERE c.group_id = ?1 AND c.channel_number = ?2 ORDER BY p.seq";
constexpr char kFunctionsQuery[] =
    "SELECT f.id, f.range1, f.range2, f.closed_at IS NOT NULL, count(s.seq),"
    " coalesce(min(s.scan_time), 0), coalesce(max(s.scan_time), 0)"
    " FROM spectral_function f LEFT JOIN spectrum s ON s.function_id = f.id"
    " GROUP BY f.id ORDER BY f.id";
constexpr char kScansQuery[] =
    "SELECT scan_time, point_count, x, y FROM spectrum WHERE function_id = ?1 ORDER BY seq";

struct Apex {
  double time = 0;
  double value = 0;
  double x = 0;
};

LargestPeak PeakOf(const std::vector<Apex>& series) {
  LargestPeak peak;
  if (series.empty()) return peak;
  const auto apex = std::max_element(
      series.begin(), series.end(), [](const Apex& a, const Apex& b) { return a.value < b.value; });
  std::vector<double> values;
  values.reserve(series.size());
  for (const Apex& point : series) values.push_back(point.value);
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  peak.found = true;
  peak.time = apex->time;
  peak.height = apex->value - values[values.size() / 2];
  peak.x = apex->x;
  return peak;
}

std::string Text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// What each group or function of `table` was opened for, by id; nothing for files older than
// the record.
std::map<long long, std::string> Openers(sqlite3* db, const char* table) {
  std::map<long long, std::string> openers;
  const std::string sql =
      std::string("SELECT id, opened_for FROM ") + table + " WHERE opened_for IS NOT NULL";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return openers;
  }
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(raw);
  while (sqlite3_step(statement.get()) == SQLITE_ROW)
    openers[sqlite3_column_int64(statement.get(), 0)] = Text(statement.get(), 1);
  return openers;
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
  sqlite3* raw = nullptr;
  // Read-write without create, although nothing is written: the connection's close then
  // removes the write-ahead log files that a read-only one would leave behind.
  const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, CloseDatabase> db(raw);
  if (opened != SQLITE_OK) {
    *error = path + ": " + (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened));
    return false;
  }
  sqlite3_stmt* rawStatement = nullptr;
  if (sqlite3_prepare_v2(db.get(), kQuery, -1, &rawStatement, nullptr) != SQLITE_OK) {
    *error = path + ": not a raw data file (" + sqlite3_errmsg(db.get()) + ")";
    return false;
  }
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(rawStatement);
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
    RawChannel channel;
    channel.groupId = sqlite3_column_int64(statement.get(), 0);
    channel.openedBy = Text(statement.get(), 1);
    channel.handleArgument = sqlite3_column_int(statement.get(), 2);
    channel.channelNumber = sqlite3_column_int(statement.get(), 3);
    channel.name = Text(statement.get(), 4);
    channel.units = Text(statement.get(), 5);
    channel.points = sqlite3_column_int64(statement.get(), 6);
    channel.firstTime = sqlite3_column_double(statement.get(), 7);
    channel.lastTime = sqlite3_column_double(statement.get(), 8);
    channel.closed = sqlite3_column_int(statement.get(), 9) != 0;
    channels->push_back(std::move(channel));
  }
  if (step != SQLITE_DONE) {
    *error = path + ": " + sqlite3_errmsg(db.get());
    return false;
  }
  const std::map<long long, std::string> groupOpeners = Openers(db.get(), "channel_group");
  for (RawChannel& channel : *channels)
    if (auto found = groupOpeners.find(channel.groupId); found != groupOpeners.end())
      channel.openedFor = found->second;
  const std::map<long long, std::string> functionOpeners = Openers(db.get(), "spectral_function");

  // Each channel's points, for its largest peak.
  sqlite3_stmt* rawPoints = nullptr;
  if (sqlite3_prepare_v2(db.get(), kPointsQuery, -1, &rawPoints, nullptr) != SQLITE_OK) {
    *error = path + ": " + sqlite3_errmsg(db.get());
    return false;
  }
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> points(rawPoints);
  for (RawChannel& channel : *channels) {
    std::vector<Apex> series;
    sqlite3_reset(points.get());
    sqlite3_bind_int64(points.get(), 1, channel.groupId);
    sqlite3_bind_int(points.get(), 2, channel.channelNumber);
    while ((step = sqlite3_step(points.get())) == SQLITE_ROW)
      if (sqlite3_column_type(points.get(), 1) != SQLITE_NULL)
        series.push_back(
            {sqlite3_column_double(points.get(), 0), sqlite3_column_double(points.get(), 1), 0});
    if (step != SQLITE_DONE) {
      *error = path + ": " + sqlite3_errmsg(db.get());
      return false;
    }
    channel.peak = PeakOf(series);
  }

  // The spectral functions, with the largest value of each scan.
  sqlite3_stmt* rawFunctions = nullptr;
  sqlite3_stmt* rawScans = nullptr;
  if (sqlite3_prepare_v2(db.get(), kFunctionsQuery, -1, &rawFunctions, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db.get(), kScansQuery, -1, &rawScans, nullptr) != SQLITE_OK) {
    sqlite3_finalize(rawFunctions);
    *error = path + ": not a raw data file (" + sqlite3_errmsg(db.get()) + ")";
    return false;
  }
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> functions(rawFunctions);
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> scans(rawScans);
  while ((step = sqlite3_step(functions.get())) == SQLITE_ROW) {
    RawChannel function;
    function.groupId = sqlite3_column_int64(functions.get(), 0);
    function.openedBy = "spectral";
    function.range1 = sqlite3_column_int(functions.get(), 1);
    function.range2 = sqlite3_column_int(functions.get(), 2);
    function.name =
        "Spectra " + std::to_string(function.range1) + "-" + std::to_string(function.range2);
    function.closed = sqlite3_column_int(functions.get(), 3) != 0;
    function.points = sqlite3_column_int64(functions.get(), 4);
    function.firstTime = sqlite3_column_double(functions.get(), 5);
    function.lastTime = sqlite3_column_double(functions.get(), 6);
    std::vector<Apex> series;
    sqlite3_reset(scans.get());
    sqlite3_bind_int64(scans.get(), 1, function.groupId);
    int scanStep = SQLITE_ROW;
    while ((scanStep = sqlite3_step(scans.get())) == SQLITE_ROW) {
      const auto count = static_cast<std::size_t>(std::max(0, sqlite3_column_int(scans.get(), 1)));
      const void* x = sqlite3_column_blob(scans.get(), 2);
      const auto xBytes = static_cast<std::size_t>(sqlite3_column_bytes(scans.get(), 2));
      const void* y = sqlite3_column_blob(scans.get(), 3);
      const auto yBytes = static_cast<std::size_t>(sqlite3_column_bytes(scans.get(), 3));
      // A damaged row is not read past its arrays.
      const std::size_t n = std::min({count, xBytes / 4, yBytes / 4});
      Apex best{sqlite3_column_double(scans.get(), 0), 0, 0};
      bool any = false;
      for (std::size_t i = 0; i < n; ++i) {
        const float value = inlet_raw::LittleEndianFloat(y, i);
        if (!any || value > best.value) {
          best.value = value;
          best.x = inlet_raw::LittleEndianFloat(x, i);
          any = true;
        }
      }
      if (any) series.push_back(best);
    }
    if (scanStep != SQLITE_DONE) {
      *error = path + ": " + sqlite3_errmsg(db.get());
      return false;
    }
    function.peak = PeakOf(series);
    if (auto found = functionOpeners.find(function.groupId); found != functionOpeners.end())
      function.openedFor = found->second;
    channels->push_back(std::move(function));
  }
  if (step != SQLITE_DONE) {
    *error = path + ": " + sqlite3_errmsg(db.get());
    return false;
  }
  return true;
}

}  // namespace inlet_run
