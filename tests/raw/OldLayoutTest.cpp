// Files of the layout before "inlet-raw-sqlite 4" (x and y in every spectrum row) read through
// both readers, inlet-raw's RawFile and inlet-run's ReadRawChannels, the same as a file of the
// current layout that holds the same data; and the store going on in an old file's own layout.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rawdata/SqliteRawDataStore.h"
#include "tests/support/TempDir.h"
#include "tools/host/RawChannels.h"
#include "tools/raw/RawFile.h"

namespace {

constexpr const char* kOldFormat = "inlet-raw-sqlite 3";

// The tables of an "inlet-raw-sqlite 3" file as that version created them.
constexpr const char* kOldSchema = R"sql(
CREATE TABLE file_info(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE channel_group(id INTEGER PRIMARY KEY, opened_by TEXT NOT NULL,
  handle_argument INTEGER NOT NULL, channel_count INTEGER NOT NULL, opened_at TEXT NOT NULL,
  closed_at TEXT, close_flag INTEGER, opened_clock_ms INTEGER, closed_clock_ms INTEGER,
  opened_for TEXT);
CREATE TABLE analog_channel(id INTEGER PRIMARY KEY,
  group_id INTEGER NOT NULL REFERENCES channel_group(id), channel_number INTEGER NOT NULL,
  name TEXT NOT NULL, units TEXT NOT NULL, scale REAL, view_param1 INTEGER NOT NULL,
  view_param2 INTEGER NOT NULL, is_absorbance INTEGER NOT NULL, opened_by TEXT NOT NULL);
CREATE TABLE analog_point(channel_id INTEGER NOT NULL REFERENCES analog_channel(id),
  seq INTEGER NOT NULL, time REAL, value REAL, PRIMARY KEY(channel_id, seq)) WITHOUT ROWID;
CREATE TABLE spectral_function(id INTEGER PRIMARY KEY, range1 INTEGER NOT NULL,
  range2 INTEGER NOT NULL, opened_at TEXT NOT NULL, closed_at TEXT, close_flag INTEGER,
  opened_clock_ms INTEGER, closed_clock_ms INTEGER, opened_for TEXT);
CREATE TABLE spectrum(function_id INTEGER NOT NULL REFERENCES spectral_function(id),
  seq INTEGER NOT NULL, scan_time REAL, flag INTEGER NOT NULL, point_count INTEGER NOT NULL,
  x BLOB NOT NULL, y BLOB NOT NULL, PRIMARY KEY(function_id, seq)) WITHOUT ROWID;
CREATE TABLE sample(key TEXT PRIMARY KEY, value TEXT);
INSERT INTO file_info VALUES('host_name', 'Old.raw'), ('created', '2026-01-05T10:00:00.000Z'),
  ('format', 'inlet-raw-sqlite 3');
)sql";

struct Scan {
  float time;
  std::vector<float> x;
  std::vector<float> y;
};

// Scans as a PDA writes them (one x axis), with one on other x and an empty one among them.
std::vector<Scan> Scans() {
  std::vector<float> axis(211);
  for (std::size_t i = 0; i < axis.size(); ++i) axis[i] = 190.0f + static_cast<float>(i);
  std::vector<Scan> scans;
  for (int s = 0; s < 6; ++s) {
    Scan scan{static_cast<float>(s) / 60.0f, axis, std::vector<float>(axis.size())};
    for (std::size_t i = 0; i < axis.size(); ++i)
      scan.y[i] = 0.01f * static_cast<float>(s + 1) * static_cast<float>(i % 50);
    scans.push_back(std::move(scan));
  }
  scans[3].x[10] = 200.5f;  // other x
  scans[4].x.clear();       // no points
  scans[4].y.clear();
  return scans;
}

std::string Bytes(const std::vector<float>& values) {
  std::string bytes(values.size() * 4, '\0');
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());  // little-endian
  return bytes;
}

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
}

// An "inlet-raw-sqlite 3" file as that version wrote it: a UV channel of 5 points and a
// closed spectral function with Scans(), through SQL alone.
void WriteOldFile(const std::string& path) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  Exec(raw, "PRAGMA journal_mode=WAL");
  Exec(raw, kOldSchema);
  Exec(raw, R"sql(
    INSERT INTO channel_group VALUES(1, 'analog', 1, 1, '2026-01-05T10:00:00.000Z',
      '2026-01-05T10:05:00.000Z', 1, 0, 300000, 'UV1');
    INSERT INTO analog_channel VALUES(1, 1, 1, ' (1) UV 254', 'AU', 1.0, 3, 0, 1, 'analog');
    INSERT INTO analog_point VALUES(1, 0, 0.0, 0.5), (1, 1, 0.1, 2.5), (1, 2, 0.2, 1.0),
      (1, 3, 0.3, NULL), (1, 4, 0.4, 0.25);
    INSERT INTO spectral_function VALUES(1, 190, 400, '2026-01-05T10:00:00.000Z',
      '2026-01-05T10:05:00.000Z', 1, 0, 300000, 'PDA1');
  )sql");
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "INSERT INTO spectrum VALUES(1, ?, ?, 0, ?, ?, ?)", -1, &insert,
                               nullptr),
            SQLITE_OK);
  const std::vector<Scan> scans = Scans();
  for (std::size_t s = 0; s < scans.size(); ++s) {
    const std::string x = Bytes(scans[s].x), y = Bytes(scans[s].y);
    sqlite3_bind_int64(insert, 1, static_cast<sqlite3_int64>(s));
    sqlite3_bind_double(insert, 2, scans[s].time);
    sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(scans[s].x.size()));
    sqlite3_bind_blob(insert, 4, x.data(), static_cast<int>(x.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 5, y.data(), static_cast<int>(y.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(raw);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
}

// The same data written by the store into `hostFile` below `root` (a new file, or an old one
// it goes on in).
void WriteWithStore(const std::string& root, const std::string& hostFile) {
  platform::SqliteRawDataStore store(root);
  ASSERT_TRUE(store
                  .OpenChannels(1, platform::RawHandleKind::kAnalog, 1, hostFile,
                                {{" (1) UV 254", "AU", 1.0f, 3, 0, 1}})
                  .ok);
  ASSERT_TRUE(store.NameOpener(1, "UV1").ok);
  const std::vector<float> times = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
  const std::vector<float> values = {0.5f, 2.5f, 1.0f, std::nanf(""), 0.25f};
  ASSERT_TRUE(store.WriteChannelPoints(1, 1, times, values).ok);
  ASSERT_TRUE(store.OpenFunction(2, hostFile, 190, 400).ok);
  ASSERT_TRUE(store.NameOpener(2, "PDA1").ok);
  for (const Scan& scan : Scans()) ASSERT_TRUE(store.WriteScan(2, scan.time, scan.x, scan.y, 0).ok);
  ASSERT_TRUE(store.Close(1, 1).ok);
  ASSERT_TRUE(store.Close(2, 1).ok);
}

// What both readers see of a file, with the times of the opens and closes left out.
struct Seen {
  std::vector<std::string> facts;  // one line per channel, function and scan
};

void Describe(const std::string& path, Seen* seen) {
  std::string error;
  const std::unique_ptr<inlet_raw::RawFile> file = inlet_raw::RawFile::Open(path, &error);
  ASSERT_NE(file, nullptr) << error;
  const inlet_raw::FileFacts& facts = file->facts();
  for (const inlet_raw::Channel& c : facts.channels) {
    seen->facts.push_back("channel " + c.name + " " + c.units + " " + std::to_string(c.points) +
                          " " + std::to_string(c.values) + " " + std::to_string(c.minValue) + " " +
                          std::to_string(c.maxValue) + " " + c.openedFor);
    std::string points;
    ASSERT_TRUE(file->ForEachPoint(
        c,
        [&](double t, double v) {
          points += std::to_string(t) + ":" + std::to_string(v) + " ";
          return true;
        },
        &error))
        << error;
    seen->facts.push_back(points);
  }
  for (const inlet_raw::Function& f : facts.functions) {
    seen->facts.push_back("function " + f.name + " " + std::to_string(f.scans) + " " +
                          std::to_string(f.maxPoints) + " " + std::to_string(f.minWavelength) +
                          " " + std::to_string(f.maxWavelength) + " " + std::to_string(f.maxValue) +
                          " " + f.openedFor + (f.closed ? " closed" : " open"));
    ASSERT_TRUE(file->ForEachScan(
        f,
        [&](const inlet_raw::Scan& scan) {
          std::string line = "scan " + std::to_string(scan.seq) + " " + std::to_string(scan.time) +
                             " " + std::to_string(scan.x.size());
          for (std::size_t i = 0; i < scan.x.size(); ++i)
            line += " " + std::to_string(scan.x[i]) + "=" + std::to_string(scan.y[i]);
          seen->facts.push_back(line);
          return true;
        },
        &error))
        << error;
  }
  std::vector<inlet_run::RawChannel> channels;
  ASSERT_TRUE(inlet_run::ReadRawChannels(path, &channels, &error)) << error;
  for (const inlet_run::RawChannel& c : channels)
    seen->facts.push_back("host " + c.openedBy + " " + c.name + " " + std::to_string(c.points) +
                          " " + std::to_string(c.firstTime) + " " + std::to_string(c.lastTime) +
                          " " + c.openedFor + " peak " + std::to_string(c.peak.time) + " " +
                          std::to_string(c.peak.height) + " " + std::to_string(c.peak.x));
}

std::string Format(const std::string& path) {
  std::string error;
  const std::unique_ptr<inlet_raw::RawFile> file = inlet_raw::RawFile::Open(path, &error);
  return file ? file->facts().format : error;
}

std::int64_t Count(const std::string& path, const char* sql) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  sqlite3_stmt* statement = nullptr;
  std::int64_t count = -1;
  if (sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    count = sqlite3_column_int64(statement, 0);
  else
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(raw);
  sqlite3_finalize(statement);
  return count;
}

class OldLayout : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  inlet_test::TempDir dir_{"inlet-raw-layout"};
};

// Both readers see an old file exactly as they see the store's file of the same data.
TEST_F(OldLayout, ReadsAsTheCurrentLayoutOfTheSameData) {
  WriteOldFile(Path("Old.raw"));
  WriteWithStore(dir_.path().string(), "New.raw");
  ASSERT_EQ(Format(Path("Old.raw")), kOldFormat);
  ASSERT_EQ(Format(Path("New.raw")), platform::SqliteRawDataStore::kFormat);
  // The new file keeps the shared x once: only the scans on other x (or none) hold their own.
  EXPECT_EQ(Count(Path("New.raw"), "SELECT count(*) FROM scan WHERE x IS NOT NULL"), 2);

  Seen old, current;
  Describe(Path("Old.raw"), &old);
  Describe(Path("New.raw"), &current);
  ASSERT_FALSE(old.facts.empty());
  EXPECT_EQ(old.facts, current.facts);
}

// The store goes on in an old file in its own layout: the old rows stay as they were, the new
// ones are in the same table, and the file still says what it is.
TEST_F(OldLayout, StoreAddsToAnOldFileInItsLayout) {
  WriteOldFile(Path("Old.raw"));
  WriteWithStore(dir_.path().string(), "Old.raw");
  EXPECT_EQ(Format(Path("Old.raw")), kOldFormat);
  EXPECT_EQ(Count(Path("Old.raw"), "SELECT count(*) FROM sqlite_master WHERE name = 'scan'"), 0);
  EXPECT_EQ(Count(Path("Old.raw"), "SELECT count(*) FROM spectrum WHERE function_id = 2"), 6);

  Seen seen;
  Describe(Path("Old.raw"), &seen);
  std::vector<std::string> scans;
  for (const std::string& line : seen.facts)
    if (line.rfind("scan ", 0) == 0) scans.push_back(line);
  // The second function's scans read as the first's.
  ASSERT_EQ(scans.size(), 12u);
  for (std::size_t s = 0; s < 6; ++s) EXPECT_EQ(scans[s], scans[s + 6]) << s;
}

}  // namespace
