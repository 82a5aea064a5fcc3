// Readback points and spectra through the raw-data manager into a raw file, from the first
// command to the final flush, beside bare sqlite3 loops that create a file of the same tables
// with the same pragmas and write the same rows with one prepared statement:
// - /sqlite3 commits exactly where the store committed in the last inlet round (the manager
//   commits when its queue runs dry and after at most 1000 commands, so where depends on the
//   round), and nowhere else;
// - OneTransaction/sqlite3 writes everything in one transaction.
// Items are points or scans; scripts/bench pairs the runs by name. Every run also reports the
// process's CPU time per round (cpu_ms: the manager's threads and SQLite's work, syncs aside),
// which moves less than the real time on a machine shared with other work; the spectra runs
// the bytes the file takes per scan and the overflow pages per scan (SQLite's dbstat).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/registry/Registry.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/SqliteRawDataStore.h"

namespace {

constexpr int kScanPoints = 211;  // a PDA scan, 190-400 nm

double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The process's CPU time from its construction to the end of the benchmark, per round.
class CpuCounter {
 public:
  CpuCounter() : start_(ProcessCpuMs()) {}
  void Report(benchmark::State& state) const {
    state.counters["cpu_ms"] =
        (ProcessCpuMs() - start_) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  }

 private:
  double start_;
};

float Time(int i) {
  return static_cast<float>(i) / 600.0f;
}
float Value(int i) {
  return 100.0f + static_cast<float>(i % 7);
}
std::vector<float> Wavelengths() {
  std::vector<float> x(kScanPoints);
  for (int i = 0; i < kScanPoints; ++i) x[static_cast<std::size_t>(i)] = 190.0f + i;
  return x;
}
void Absorbances(int scan, std::vector<float>* y) {
  y->resize(kScanPoints);
  for (int i = 0; i < kScanPoints; ++i)
    (*y)[static_cast<std::size_t>(i)] =
        0.001f * static_cast<float>((scan * 7 + i * 13) % 1000) + 1e-4f * static_cast<float>(i);
}

// The store the manager writes through, noting where it is asked to commit: the number of items
// (points or scans) written by then, for each commit that had something to commit. The commit a
// file's last close makes on its own is not noted; the loops make it at their close too.
class NotingStore final : public platform::RawDataStore {
 public:
  explicit NotingStore(std::vector<long long>* commits)
      : store_(std::make_shared<platform::SqliteRawDataStore>()), commits_(commits) {
    commits_->clear();
  }
  platform::RawStoreResult OpenFunction(platform::RawHandleId handle, const std::string& file,
                                        int range1, int range2) override {
    dirty_ = true;
    return store_->OpenFunction(handle, file, range1, range2);
  }
  platform::RawStoreResult OpenChannels(
      platform::RawHandleId handle, platform::RawHandleKind kind, int argument,
      const std::string& file, const std::vector<platform::RawChannelInfo>& channels) override {
    dirty_ = true;
    return store_->OpenChannels(handle, kind, argument, file, channels);
  }
  platform::RawStoreResult WriteScan(platform::RawHandleId handle, float time,
                                     std::span<const float> x, std::span<const float> y,
                                     BYTE flag) override {
    dirty_ = true;
    ++items_;
    return store_->WriteScan(handle, time, x, y, flag);
  }
  platform::RawStoreResult WriteChannelPoints(platform::RawHandleId handle, int channel,
                                              std::span<const float> times,
                                              std::span<const float> values) override {
    dirty_ = true;
    items_ += static_cast<long long>(times.size());
    return store_->WriteChannelPoints(handle, channel, times, values);
  }
  platform::RawStoreResult Close(platform::RawHandleId handle, BYTE flag) override {
    dirty_ = false;  // the file's last handle: the store commits as it closes the file
    return store_->Close(handle, flag);
  }
  platform::RawStoreResult Commit() override {
    if (dirty_) commits_->push_back(items_);
    dirty_ = false;
    return store_->Commit();
  }

 private:
  std::shared_ptr<platform::SqliteRawDataStore> store_;
  std::vector<long long>* commits_;
  long long items_ = 0;
  bool dirty_ = false;
};

// Where the last inlet round committed, per benchmark argument; filled by the inlet runs.
std::vector<long long> g_pointCommits, g_scanCommits;

void UseDataRoot(const bench::TempFolder& folder) {
  platform::RegistrySetString(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings", "RawDataRoot",
                              folder.path().string());
}

// One readback channel of `points` points, one command per point.
bool ReadbackRound(const std::string& fileName, int points, std::vector<long long>* commits,
                   std::string* error) {
  CInletRawDataManager manager(std::make_shared<NotingStore>(commits));
  CRawHandleReadback handle(1);
  const std::vector<std::string> names = {"Pressure"};
  CommonRawCommand::CRawCommandViewParamData view;
  view.units = "bar";
  view.scale = 1.0f;
  view.viewParam1 = 3;
  CommonRawCommand::RawCommandOpenChannelData open;
  open.handle = &handle;
  open.fileName = fileName;
  open.channelNames = &names;
  open.channelCount = 1;
  manager.AddOpenChannelCommand(open, &view);
  for (int i = 0; i < points; ++i) {
    CommonRawCommand::RawCommandWriteChannelScanData write;
    write.handle = &handle;
    write.channel = 1;
    write.time = Time(i);
    write.value = Value(i);
    manager.AddWriteScanChannelCommand(write);
  }
  CommonRawCommand::RawCommandCloseData close;
  close.handle = &handle;
  manager.AddCloseChannelCommand(close);
  manager.WaitForFlush(0xFFFFFFFFu);
  if (manager.ErrorCount() != 0) *error = manager.LastError();
  return manager.ErrorCount() == 0;
}

// One spectral function of `scans` scans of 211 points on one x axis.
bool SpectraRound(const std::string& fileName, int scans, std::vector<long long>* commits,
                  std::string* error) {
  CInletRawDataManager manager(std::make_shared<NotingStore>(commits));
  CRawHandle handle;
  CommonRawCommand::RawCommandOpenData open;
  open.handle = &handle;
  open.fileName = fileName;
  open.range1 = 190;
  open.range2 = 400;
  manager.AddOpenCommand(open);
  const std::vector<float> x = Wavelengths();
  std::vector<float> y;
  for (int s = 0; s < scans; ++s) {
    Absorbances(s, &y);
    CommonRawCommand::RawCommandWriteScanData write;
    write.handle = &handle;
    write.scanTime = Time(s);
    write.pointCount = kScanPoints;
    write.x = x.data();
    write.y = y.data();
    manager.AddWriteScanCommand(write);
  }
  CommonRawCommand::RawCommandCloseData close;
  close.handle = &handle;
  manager.AddCloseCommand(close);
  manager.WaitForFlush(0xFFFFFFFFu);
  if (manager.ErrorCount() != 0) *error = manager.LastError();
  return manager.ErrorCount() == 0;
}

// Bytes of the file and overflow pages of its spectra, per scan.
void ReportLayout(benchmark::State& state, const std::string& path, int scans) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(path, ec);
  sqlite3* db = nullptr;
  double overflow = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM dbstat WHERE pagetype = 'overflow' AND name IN "
                           "('scan', 'spectrum')",
                           -1, &query, nullptr) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW)
      overflow = static_cast<double>(sqlite3_column_int64(query, 0));
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  state.counters["bytes_per_scan"] = ec ? -1.0 : static_cast<double>(bytes) / scans;
  state.counters["overflow_pages_per_scan"] = overflow < 0 ? -1.0 : overflow / scans;
}

void BM_ReadbackInlet(benchmark::State& state) {
  bench::TempFolder folder;
  platform::ScopedRegistry registry;
  UseDataRoot(folder);
  const int points = static_cast<int>(state.range(0));
  int file = 0;
  double commits = 0;
  const CpuCounter cpu;
  for (auto _ : state) {
    std::string error;
    if (!ReadbackRound("Run" + std::to_string(++file), points, &g_pointCommits, &error))
      state.SkipWithError(error.c_str());
    commits += static_cast<double>(g_pointCommits.size());
  }
  cpu.Report(state);
  state.counters["commits"] = commits / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * points);
}

void BM_SpectraInlet(benchmark::State& state) {
  bench::TempFolder folder;
  platform::ScopedRegistry registry;
  UseDataRoot(folder);
  const int scans = static_cast<int>(state.range(0));
  int file = 0;
  double commits = 0;
  const CpuCounter cpu;
  for (auto _ : state) {
    std::string error;
    if (!SpectraRound("Run" + std::to_string(++file), scans, &g_scanCommits, &error))
      state.SkipWithError(error.c_str());
    commits += static_cast<double>(g_scanCommits.size());
  }
  cpu.Report(state);
  ReportLayout(state, folder.File("Run" + std::to_string(file)), scans);
  state.counters["commits"] = commits / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * scans);
}

// The tables of a raw file as the store creates them (docs/raw-data.md), and the spectrum table
// of the earlier layout (x and y in every row), for the loop that shows what that cost.
constexpr const char* kSchema = R"sql(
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
  opened_clock_ms INTEGER, closed_clock_ms INTEGER, opened_for TEXT, shared_x BLOB);
CREATE TABLE sample(key TEXT PRIMARY KEY, value TEXT);
)sql";
constexpr const char* kScanSchema = R"sql(
CREATE TABLE scan(function_id INTEGER NOT NULL REFERENCES spectral_function(id),
  seq INTEGER NOT NULL, scan_time REAL, flag INTEGER NOT NULL, point_count INTEGER NOT NULL,
  x BLOB, y BLOB NOT NULL, PRIMARY KEY(function_id, seq));
CREATE VIEW spectrum(function_id, seq, scan_time, flag, point_count, x, y) AS
  SELECT function_id, seq, scan_time, flag, point_count,
    coalesce(x, (SELECT f.shared_x FROM spectral_function f WHERE f.id = scan.function_id)), y
  FROM scan;
)sql";
constexpr const char* kOldSpectrumSchema = R"sql(
CREATE TABLE spectrum(function_id INTEGER NOT NULL REFERENCES spectral_function(id),
  seq INTEGER NOT NULL, scan_time REAL, flag INTEGER NOT NULL, point_count INTEGER NOT NULL,
  x BLOB NOT NULL, y BLOB NOT NULL, PRIMARY KEY(function_id, seq)) WITHOUT ROWID;
)sql";

// A bare loop's file: created with the store's pragmas and tables and its file_info rows,
// committed once (as the store commits a new file before its first open), then a transaction
// open for the rows.
class PeerFile {
 public:
  PeerFile(const std::string& path, bool oldLayout) {
    ok_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                          nullptr) == SQLITE_OK;
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; BEGIN");
    Exec(kSchema);
    Exec(oldLayout ? kOldSpectrumSchema : kScanSchema);
    Exec(oldLayout ? "INSERT INTO file_info VALUES('host_name', 'Peer'), "
                     "('created', '2024-01-01T00:00:00.000Z'), ('format', 'inlet-raw-sqlite 3')"
                   : "INSERT INTO file_info VALUES('host_name', 'Peer'), "
                     "('created', '2024-01-01T00:00:00.000Z'), ('format', 'inlet-raw-sqlite 4')");
    Exec("COMMIT; BEGIN");
  }
  ~PeerFile() {
    for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
  }
  PeerFile(const PeerFile&) = delete;
  PeerFile& operator=(const PeerFile&) = delete;

  void Exec(const char* sql) {
    ok_ = ok_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  void Commit() { Exec("COMMIT; BEGIN"); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    ok_ = ok_ && sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) == SQLITE_OK;
    statements_.push_back(statement);
    return statement;
  }
  void Step(sqlite3_stmt* statement) {
    ok_ = ok_ && sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
  }
  // The close's update and the last commit.
  void Close(const char* sql) {
    Exec(sql);
    Exec("COMMIT");
  }
  bool ok() const { return ok_; }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  bool ok_ = false;
};

// Commits after the items the store committed after, item by item.
class CommitPlan {
 public:
  explicit CommitPlan(const std::vector<long long>* at) : at_(at) {}
  // Commits the rows written so far when the store committed after `written` items.
  void After(long long written, PeerFile& file) {
    while (at_ != nullptr && next_ < at_->size() && (*at_)[next_] <= written) {
      file.Commit();
      ++next_;
    }
  }

 private:
  const std::vector<long long>* at_;
  std::size_t next_ = 0;
};

// The readback loop: null `commits` writes it all in one transaction.
void BM_ReadbackPeer(benchmark::State& state, const std::vector<long long>* commits) {
  bench::TempFolder folder;
  const int points = static_cast<int>(state.range(0));
  if (commits != nullptr) {
    // Where to commit: where the store did in a round of the same points, just before.
    platform::ScopedRegistry registry;
    UseDataRoot(folder);
    std::string error;
    if (!ReadbackRound("Plan", points, &g_pointCommits, &error)) state.SkipWithError(error.c_str());
  }
  int file = 0;
  const CpuCounter cpu;
  for (auto _ : state) {
    PeerFile peer(folder.File("Peer" + std::to_string(++file)), false);
    CommitPlan plan(commits);
    peer.Exec(
        "INSERT INTO channel_group(opened_by, handle_argument, channel_count, opened_at, "
        "opened_clock_ms) VALUES('readback', 1, 1, '2024-01-01T00:00:00.000Z', 0)");
    peer.Exec(
        "INSERT INTO analog_channel(group_id, channel_number, name, units, scale, view_param1, "
        "view_param2, is_absorbance, opened_by) VALUES(1, 1, 'Pressure', 'bar', 1.0, 3, 0, 0, "
        "'readback')");
    plan.After(0, peer);
    sqlite3_stmt* insert =
        peer.Prepare("INSERT INTO analog_point(channel_id, seq, time, value) VALUES(?, ?, ?, ?)");
    for (int i = 0; peer.ok() && i < points; ++i) {
      sqlite3_bind_int64(insert, 1, 1);
      sqlite3_bind_int64(insert, 2, i);
      sqlite3_bind_double(insert, 3, Time(i));
      sqlite3_bind_double(insert, 4, Value(i));
      peer.Step(insert);
      plan.After(i + 1, peer);
    }
    peer.Close(
        "UPDATE channel_group SET closed_at = '2024-01-01T00:01:00.000Z', closed_clock_ms = 1, "
        "close_flag = 0 WHERE id = 1");
    if (!peer.ok()) state.SkipWithError("the peer's file could not be written");
  }
  cpu.Report(state);
  state.SetItemsProcessed(state.iterations() * points);
}

// The spectra loop, in the store's layout (y per scan, x once) or the earlier one.
void BM_SpectraPeer(benchmark::State& state, const std::vector<long long>* commits,
                    bool oldLayout) {
  bench::TempFolder folder;
  const int scans = static_cast<int>(state.range(0));
  if (commits != nullptr) {
    platform::ScopedRegistry registry;
    UseDataRoot(folder);
    std::string error;
    if (!SpectraRound("Plan", scans, &g_scanCommits, &error)) state.SkipWithError(error.c_str());
  }
  const std::vector<float> x = Wavelengths();
  std::vector<float> y;
  int file = 0;
  const CpuCounter cpu;
  for (auto _ : state) {
    PeerFile peer(folder.File("Peer" + std::to_string(++file)), oldLayout);
    CommitPlan plan(commits);
    peer.Exec(
        "INSERT INTO spectral_function(range1, range2, opened_at, opened_clock_ms) "
        "VALUES(190, 400, '2024-01-01T00:00:00.000Z', 0)");
    plan.After(0, peer);
    sqlite3_stmt* insert =
        peer.Prepare(oldLayout ? "INSERT INTO spectrum(function_id, seq, scan_time, flag, "
                                 "point_count, x, y) VALUES(1, ?, ?, 0, ?, ?, ?)"
                               : "INSERT INTO scan(function_id, seq, scan_time, flag, "
                                 "point_count, x, y) VALUES(1, ?, ?, 0, ?, ?, ?)");
    sqlite3_stmt* axis = peer.Prepare("UPDATE spectral_function SET shared_x = ? WHERE id = 1");
    for (int s = 0; peer.ok() && s < scans; ++s) {
      Absorbances(s, &y);
      if (!oldLayout && s == 0) {
        sqlite3_bind_blob(axis, 1, x.data(), static_cast<int>(x.size() * 4), SQLITE_STATIC);
        peer.Step(axis);
      }
      sqlite3_bind_int64(insert, 1, s);
      sqlite3_bind_double(insert, 2, Time(s));
      sqlite3_bind_int(insert, 3, kScanPoints);
      if (oldLayout)
        sqlite3_bind_blob(insert, 4, x.data(), static_cast<int>(x.size() * 4), SQLITE_STATIC);
      else
        sqlite3_bind_null(insert, 4);
      sqlite3_bind_blob(insert, 5, y.data(), static_cast<int>(y.size() * 4), SQLITE_STATIC);
      peer.Step(insert);
      plan.After(s + 1, peer);
    }
    peer.Close(
        "UPDATE spectral_function SET closed_at = '2024-01-01T00:01:00.000Z', "
        "closed_clock_ms = 1, close_flag = 0 WHERE id = 1");
    if (!peer.ok()) state.SkipWithError("the peer's file could not be written");
  }
  cpu.Report(state);
  ReportLayout(state, folder.File("Peer" + std::to_string(file)), scans);
  state.SetItemsProcessed(state.iterations() * scans);
}

BENCHMARK(BM_ReadbackInlet)
    ->Name("Raw/Readback/inlet")
    ->ArgName("points")
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadbackPeer, commits, &g_pointCommits)
    ->Name("Raw/Readback/sqlite3")
    ->ArgName("points")
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadbackPeer, once, nullptr)
    ->Name("Raw/ReadbackOneTransaction/sqlite3")
    ->ArgName("points")
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectraInlet)
    ->Name("Raw/Spectra/inlet")
    ->ArgName("scans")
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SpectraPeer, commits, &g_scanCommits, false)
    ->Name("Raw/Spectra/sqlite3")
    ->ArgName("scans")
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SpectraPeer, once, nullptr, false)
    ->Name("Raw/SpectraOneTransaction/sqlite3")
    ->ArgName("scans")
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SpectraPeer, old_layout, nullptr, true)
    ->Name("Raw/SpectraOldLayout/sqlite3")
    ->ArgName("scans")
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
