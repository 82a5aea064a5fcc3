/*
 * Reads a raw run file, an SQLite database, into a set of facts and streams its points and spectra
 * on request. Open checks the path, opens the database, begins one transaction and has ReadFacts
 * fill the facts, which later calls only read. ReadFacts also prepares the two statements that
 * ForEachPoint and ForEachScan rebind and step for each call, so a visitor must not start another
 * pass of the same kind on the same file. Failures come back as false or null with a message in
 * the error string.
 */
#include "tools/raw/RawFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>

namespace inlet_raw {
namespace {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// The trailing blank is part of the match: a format without it is refused, while whatever follows
// it is accepted unchecked.
constexpr char kFormatPrefix[] = "inlet-raw-sqlite ";

constexpr char kGroupsQuery[] =
    "SELECT id, opened_by, handle_argument, channel_count, opened_at, coalesce(closed_at, '')"
    " FROM channel_group ORDER BY id";
// The LEFT JOIN keeps channels that have no points. Such a channel still yields one joined row of
// NULLs, so counting p.seq gives 0 where count(*) would give 1. Counting p.value leaves out points
// stored without a value, and the coalesced ranges read 0 when there is nothing to measure, so
// check the counts before trusting them.
constexpr char kChannelsQuery[] =
    "SELECT c.id, c.group_id, c.opened_by, c.channel_number, c.name, c.units,"
    " count(p.seq), count(p.value), coalesce(min(p.time), 0), coalesce(max(p.time), 0),"
    " coalesce(min(p.value), 0), coalesce(max(p.value), 0)"
    " FROM analog_channel c LEFT JOIN analog_point p ON p.channel_id = c.id"
    " GROUP BY c.id ORDER BY c.id";
constexpr char kFunctionsQuery[] =
    "SELECT id, range1, range2, opened_at, closed_at IS NOT NULL FROM spectral_function"
    " ORDER BY id";
constexpr char kPointsQuery[] =
    "SELECT time, value FROM analog_point WHERE channel_id = ?1 ORDER BY seq";
constexpr char kScansQuery[] =
    "SELECT seq, scan_time, flag, point_count, x, y FROM spectrum WHERE function_id = ?1"
    " ORDER BY seq";

// Copies the text, because SQLite's pointer is good only until the next step, reset or finalize.
// NULL becomes the empty string.
std::string Text(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

// SQLite converts NULL to 0.0, which would pass for a real reading; NaN lets visitors tell a gap
// from a zero.
double NumberOrNaN(sqlite3_stmt* statement, int column) {
  return sqlite3_column_type(statement, column) == SQLITE_NULL
             ? std::numeric_limits<double>::quiet_NaN()
             : sqlite3_column_double(statement, column);
}

// Blanks inside the text stay: " (1) FID" has its first non-blank at 1 and its last at 7, so 7
// characters are kept, "(1) FID". Text of blanks alone gives the empty string.
std::string TrimBlanks(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

// Assembles the value byte by byte, so the result does not depend on the machine's byte order: 00
// 00 80 3F becomes 0x3F800000, which is 1.0. The memcpy calls also allow an unaligned blob. The
// caller must make sure that the blob holds at least 4 * (index + 1) bytes.
float LittleEndianFloat(const void* blob, std::size_t index) {
  unsigned char bytes[4];
  std::memcpy(bytes, static_cast<const unsigned char*>(blob) + 4 * index, 4);
  const std::uint32_t bits =
      static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
      static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The first entry wins if a key occurs twice. A missing key and an empty value both give the empty
// string.
std::string FileFacts::SampleDetail(const std::string& key) const {
  for (const auto& [name, value] : sample)
    if (name == key) return value;
  return "";
}

// The whole text must be a number: "5.0" gives 5, while "5 ul", " 5" and an empty or missing entry
// give nothing. from_chars also accepts "inf" and "nan", hence the finite test; negative volumes
// are refused too, but 0 is allowed.
std::optional<double> InjectionVolume(const FileFacts& facts) {
  const std::string text = facts.SampleDetail("injection_volume_ul");
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value) || value < 0)
    return std::nullopt;
  return value;
}

// A file with no groups and no functions counts as complete, since all_of is true for an empty
// range.
bool FileFacts::Complete() const {
  return std::all_of(groups.begin(), groups.end(), [](const auto& g) { return g.closed; }) &&
         std::all_of(functions.begin(), functions.end(), [](const auto& f) { return f.closed; });
}

// Members are destroyed in reverse order, so the statements are finalized before the connection
// closes. Keep db declared first: sqlite3_close refuses to close a connection that still has
// statements.
struct RawFile::Impl {
  Database db;
  FileFacts facts;
  Statement points;
  Statement scans;
  // Decoding buffers shared by every pass over the scans and reused from row to row, so they grow
  // only to the largest spectrum. Mutable because the const method Scans fills them.
  mutable std::vector<float> x;
  mutable std::vector<float> y;

  // Appends the connection's latest SQLite message, so call it right after the failure, before
  // another call on the connection replaces that message.
  std::string Error(const std::string& what) const {
    return facts.path + ": " + what +
           (db ? std::string(" (") + sqlite3_errmsg(db.get()) + ")" : "");
  }

  // A failed query also counts as no table. SQLITE_STATIC makes SQLite keep the caller's pointer
  // without copying; that holds here because the statement ends with this method.
  bool HasTable(const char* table) const {
    Statement statement;
    std::string ignored;
    if (!Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", &statement,
                 &ignored))
      return false;
    sqlite3_bind_text(statement.get(), 1, table, -1, SQLITE_STATIC);
    return sqlite3_step(statement.get()) == SQLITE_ROW;
  }

  bool HasColumn(const char* table, const char* column) const {
    Statement statement;
    std::string ignored;
    if (!Prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2", &statement, &ignored))
      return false;
    sqlite3_bind_text(statement.get(), 1, table, -1, SQLITE_STATIC);
    sqlite3_bind_text(statement.get(), 2, column, -1, SQLITE_STATIC);
    return sqlite3_step(statement.get()) == SQLITE_ROW;
  }

  // On success the new statement replaces the old one, which is finalized, so ReadFacts can use
  // one variable for query after query. On failure the old statement stays in place.
  bool Prepare(const char* sql, Statement* statement, std::string* error) const {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
      *error = Error("not a raw data file");
      return false;
    }
    statement->reset(raw);
    return true;
  }

  // Visits each scan with its arrays decoded; a damaged row is not read past its BLOBs.
  bool Scans(long long functionId, const std::function<bool(const Scan&)>& visit,
             std::string* error) const {
    sqlite3_stmt* s = scans.get();
    // Parameters can be bound only on a statement that is not in mid-run, so the reset comes
    // before the bind.
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, functionId);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
      Scan scan;
      scan.seq = sqlite3_column_int64(s, 0);
      scan.time = NumberOrNaN(s, 1);
      scan.flag = sqlite3_column_int(s, 2);
      // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
      // unsigned number.
      const auto count = static_cast<std::size_t>(std::max(0, sqlite3_column_int(s, 3)));
      const void* xBlob = sqlite3_column_blob(s, 4);
      const auto xBytes = static_cast<std::size_t>(sqlite3_column_bytes(s, 4));
      const void* yBlob = sqlite3_column_blob(s, 5);
      const auto yBytes = static_cast<std::size_t>(sqlite3_column_bytes(s, 5));
      // The shortest of the three decides: a count of 100 with 400 bytes of x and 398 bytes of y
      // gives min(100, 100, 99) = 99 pairs. With an empty or NULL BLOB n is 0, so its null pointer
      // is never read.
      const std::size_t n = std::min({count, xBytes / 4, yBytes / 4});
      x.resize(n);
      y.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        x[i] = LittleEndianFloat(xBlob, i);
        y[i] = LittleEndianFloat(yBlob, i);
      }
      // The spans point into the shared buffers and hold only during this visit; a visitor that
      // wants to keep the arrays must copy them.
      scan.x = std::span<const float>(x.data(), n);
      scan.y = std::span<const float>(y.data(), n);
      // A visitor that returns false ends the pass early, which is a success and not an error. The
      // reset keeps the statement from staying open in the middle of its rows.
      if (!visit(scan)) {
        sqlite3_reset(s);
        return true;
      }
    }
    sqlite3_reset(s);
    if (step != SQLITE_DONE) {
      *error = Error("cannot read the spectra");
      return false;
    }
    return true;
  }

  bool ReadFacts(std::string* error) {
    Statement statement;
    if (!Prepare("SELECT key, value FROM file_info", &statement, error)) return false;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
      const std::string key = Text(statement.get(), 0);
      if (key == "host_name") facts.hostName = Text(statement.get(), 1);
      if (key == "created") facts.created = Text(statement.get(), 1);
      if (key == "format") facts.format = Text(statement.get(), 1);
    }
    if (step != SQLITE_DONE) {
      *error = Error("cannot read file_info");
      return false;
    }
    // rfind from position 0 tests only the start of the text. The message is built without Error
    // because no SQLite call has failed, so its message would mislead.
    if (facts.format.rfind(kFormatPrefix, 0) != 0) {
      *error = facts.path + ": not a raw data file (file_info names no format \"" + kFormatPrefix +
               "N\")";
      return false;
    }

    // What each group and function was opened for, in files that record it.
    std::map<long long, std::string> groupOpeners, functionOpeners;
    // Older layouts without the column are skipped and leave the maps empty. The table name is
    // joined into the SQL because an identifier cannot be bound; it comes only from the two
    // literals here.
    for (auto [table, openers] : {std::pair{"channel_group", &groupOpeners},
                                  std::pair{"spectral_function", &functionOpeners}}) {
      if (!HasColumn(table, "opened_for")) continue;
      const std::string sql =
          std::string("SELECT id, opened_for FROM ") + table + " WHERE opened_for IS NOT NULL";
      if (!Prepare(sql.c_str(), &statement, error)) return false;
      while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
        (*openers)[sqlite3_column_int64(statement.get(), 0)] = Text(statement.get(), 1);
    }
    // The sample, in files that record it.
    if (HasTable("sample")) {
      if (!Prepare("SELECT key, value FROM sample ORDER BY rowid", &statement, error)) return false;
      while ((step = sqlite3_step(statement.get())) == SQLITE_ROW)
        facts.sample.emplace_back(Text(statement.get(), 0), Text(statement.get(), 1));
      if (step != SQLITE_DONE) {
        *error = Error("cannot read the sample");
        return false;
      }
    }

    // Groups are read before channels because each channel copies its closed state, opening time
    // and purpose from its group in facts.groups.
    if (!Prepare(kGroupsQuery, &statement, error)) return false;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
      ChannelGroup group;
      group.id = sqlite3_column_int64(statement.get(), 0);
      group.openedBy = Text(statement.get(), 1);
      group.handleArgument = sqlite3_column_int(statement.get(), 2);
      group.channelCount = sqlite3_column_int(statement.get(), 3);
      group.openedAt = Text(statement.get(), 4);
      group.closedAt = Text(statement.get(), 5);
      group.closed = !group.closedAt.empty();
      if (auto found = groupOpeners.find(group.id); found != groupOpeners.end())
        group.openedFor = found->second;
      facts.groups.push_back(std::move(group));
    }
    if (step != SQLITE_DONE) {
      *error = Error("cannot read the channel groups");
      return false;
    }

    if (!Prepare(kChannelsQuery, &statement, error)) return false;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
      Channel channel;
      sqlite3_stmt* s = statement.get();
      channel.id = sqlite3_column_int64(s, 0);
      channel.groupId = sqlite3_column_int64(s, 1);
      channel.openedBy = Text(s, 2);
      channel.channelNumber = sqlite3_column_int(s, 3);
      // A control names a channel after an instrument label that may be empty (" (1) FID"):
      // readers are shown the name without the blanks around it.
      channel.rawName = Text(s, 4);
      channel.name = TrimBlanks(channel.rawName);
      channel.units = Text(s, 5);
      channel.points = sqlite3_column_int64(s, 6);
      channel.values = sqlite3_column_int64(s, 7);
      channel.firstTime = sqlite3_column_double(s, 8);
      channel.lastTime = sqlite3_column_double(s, 9);
      channel.minValue = sqlite3_column_double(s, 10);
      channel.maxValue = sqlite3_column_double(s, 11);
      // A channel whose group id matches no group keeps the defaults of these fields.
      for (const ChannelGroup& group : facts.groups) {
        if (group.id != channel.groupId) continue;
        channel.closed = group.closed;
        channel.openedAt = group.openedAt;
        channel.openedFor = group.openedFor;
      }
      facts.channels.push_back(std::move(channel));
    }
    if (step != SQLITE_DONE) {
      *error = Error("cannot read the analog channels");
      return false;
    }

    if (!Prepare(kFunctionsQuery, &statement, error)) return false;
    while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
      Function function;
      function.id = sqlite3_column_int64(statement.get(), 0);
      function.range1 = sqlite3_column_int(statement.get(), 1);
      function.range2 = sqlite3_column_int(statement.get(), 2);
      function.openedAt = Text(statement.get(), 3);
      function.closed = sqlite3_column_int(statement.get(), 4) != 0;
      // Ranges 210 and 400 give "Spectra 210-400".
      function.name =
          "Spectra " + std::to_string(function.range1) + "-" + std::to_string(function.range2);
      if (auto found = functionOpeners.find(function.id); found != functionOpeners.end())
        function.openedFor = found->second;
      facts.functions.push_back(std::move(function));
    }
    if (step != SQLITE_DONE) {
      *error = Error("cannot read the spectral functions");
      return false;
    }
    // Both statements must be ready before the loop below, which already runs Scans.
    if (!Prepare(kPointsQuery, &points, error) || !Prepare(kScansQuery, &scans, error))
      return false;

    // The spectra's ranges come from their arrays: one pass over each function.
    for (Function& function : facts.functions) {
      // Scans without a finite time are still counted but do not touch the time range; the first
      // finite time starts it.
      bool anyTime = false;
      const bool read = Scans(
          function.id,
          [&](const Scan& scan) {
            ++function.scans;
            if (std::isfinite(scan.time)) {
              function.firstTime = anyTime ? std::min(function.firstTime, scan.time) : scan.time;
              function.lastTime = anyTime ? std::max(function.lastTime, scan.time) : scan.time;
              anyTime = true;
            }
            function.maxPoints =
                std::max(function.maxPoints, static_cast<long long>(scan.x.size()));
            for (std::size_t i = 0; i < scan.x.size(); ++i) {
              const double w = scan.x[i];
              const double v = scan.y[i];
              // A pair counts only if both halves are finite, so the value and wavelength ranges
              // describe the same points.
              if (!std::isfinite(w) || !std::isfinite(v)) continue;
              // The first good pair seeds both ranges. Values of -3 and -1 thus give a maximum of
              // -1, not a default that never occurred in the data.
              if (!function.hasValues) {
                function.minValue = function.maxValue = v;
                function.minWavelength = function.maxWavelength = w;
                function.hasValues = true;
              }
              function.minValue = std::min(function.minValue, v);
              function.maxValue = std::max(function.maxValue, v);
              function.minWavelength = std::min(function.minWavelength, w);
              function.maxWavelength = std::max(function.maxWavelength, w);
            }
            return true;
          },
          error);
      if (!read) return false;
    }
    return true;
  }
};

RawFile::RawFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The statements go first, then the rollback ends the read transaction held since Open, and the
// connection closes when impl_ is destroyed.
RawFile::~RawFile() {
  if (impl_ && impl_->db) {
    impl_->points.reset();
    impl_->scans.reset();
    sqlite3_exec(impl_->db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

// Success here means that all facts have been read, including one full pass over the spectra, so
// opening takes longer the more spectra a file holds.
std::unique_ptr<RawFile> RawFile::Open(const std::string& path, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    *error = path + ": no such file";
    return nullptr;
  }
  if (!std::filesystem::is_regular_file(path, ec)) {
    *error = path + ": not a raw data file (not a regular file)";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->facts.path = path;
  // Read-write without create, although nothing is written: the last connection's close then
  // removes the write-ahead log files a read-only one would leave. A file that may not be
  // written is read read-only.
  for (const int flags : {SQLITE_OPEN_READWRITE, SQLITE_OPEN_READONLY}) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a connection even when opening fails. Taking ownership before the
    // check closes it in either case and keeps it alive for the error message.
    Database db(raw);
    if (opened == SQLITE_OK) {
      impl->db = std::move(db);
      break;
    }
    *error = path + ": " + (db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened));
  }
  if (!impl->db) return nullptr;
  // A writer holds its lock only for the moment of a commit.
  sqlite3_busy_timeout(impl->db.get(), 5000);
  // One snapshot for everything read: counts and points agree even while a run goes on.
  if (sqlite3_exec(impl->db.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    *error = impl->Error("cannot read");
    return nullptr;
  }
  if (!impl->ReadFacts(error)) return nullptr;
  return std::make_unique<RawFile>(std::move(impl));
}

const FileFacts& RawFile::facts() const {
  return impl_->facts;
}

// Visits points in seq order, with NaN for a missing time or value. A visitor that returns false
// stops the pass and the result is still true; a channel without points gives true with no visits.
bool RawFile::ForEachPoint(const Channel& channel,
                           const std::function<bool(double time, double value)>& visit,
                           std::string* error) const {
  sqlite3_stmt* s = impl_->points.get();
  sqlite3_reset(s);
  sqlite3_bind_int64(s, 1, channel.id);
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(s)) == SQLITE_ROW) {
    if (!visit(NumberOrNaN(s, 0), NumberOrNaN(s, 1))) {
      sqlite3_reset(s);
      return true;
    }
  }
  sqlite3_reset(s);
  if (step != SQLITE_DONE) {
    *error = impl_->Error("cannot read the points of " + channel.name);
    return false;
  }
  return true;
}

bool RawFile::ForEachScan(const Function& function, const std::function<bool(const Scan&)>& visit,
                          std::string* error) const {
  return impl_->Scans(function.id, visit, error);
}

}  // namespace inlet_raw
