// Readback points through the raw-data manager into a raw file, from the first command to the
// final flush, beside a bare sqlite3 loop that creates a file of the same schema and inserts the
// same points with one prepared statement in one transaction. Items are points; names end in
// /inlet or /sqlite3 and scripts/bench pairs them.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/registry/Registry.h"
#include "rawdata/InletRawDataManager.h"

namespace {

float Time(int i) {
  return static_cast<float>(i) / 600.0f;
}
float Value(int i) {
  return 100.0f + static_cast<float>(i % 7);
}

void BM_ReadbackInlet(benchmark::State& state) {
  bench::TempFolder folder;
  platform::ScopedRegistry registry;
  platform::RegistrySetString(HKEY_LOCAL_MACHINE,
                              "SOFTWARE\\Brisolant\\Inlets\\InletKernel\\Settings", "RawDataRoot",
                              folder.path().string());
  const int points = static_cast<int>(state.range(0));
  int file = 0;
  for (auto _ : state) {
    CInletRawDataManager manager;
    CRawHandleReadback handle(1);
    const std::vector<std::string> names = {"Pressure"};
    CommonRawCommand::CRawCommandViewParamData view;
    view.units = "bar";
    view.scale = 1.0f;
    view.viewParam1 = 3;
    CommonRawCommand::RawCommandOpenChannelData open;
    open.handle = &handle;
    open.fileName = "Run" + std::to_string(++file);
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
    if (manager.ErrorCount() != 0) state.SkipWithError(manager.LastError().c_str());
  }
  state.SetItemsProcessed(state.iterations() * points);
}

// The raw file's tables for readback points, as the store creates them.
constexpr const char* kSchema = R"sql(
CREATE TABLE file_info(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE channel_group(id INTEGER PRIMARY KEY, opened_by TEXT NOT NULL,
  handle_argument INTEGER NOT NULL, channel_count INTEGER NOT NULL, opened_at TEXT NOT NULL,
  closed_at TEXT, close_flag INTEGER, opened_clock_ms INTEGER, closed_clock_ms INTEGER);
CREATE TABLE analog_channel(id INTEGER PRIMARY KEY,
  group_id INTEGER NOT NULL REFERENCES channel_group(id), channel_number INTEGER NOT NULL,
  name TEXT NOT NULL, units TEXT NOT NULL, scale REAL, view_param1 INTEGER NOT NULL,
  view_param2 INTEGER NOT NULL, is_absorbance INTEGER NOT NULL, opened_by TEXT NOT NULL);
CREATE TABLE analog_point(channel_id INTEGER NOT NULL REFERENCES analog_channel(id),
  seq INTEGER NOT NULL, time REAL, value REAL, PRIMARY KEY(channel_id, seq)) WITHOUT ROWID;
INSERT INTO channel_group VALUES(1, 'Readback', 1, 1, '2024-01-01T00:00:00.000Z', NULL, NULL, 0,
  NULL);
INSERT INTO analog_channel VALUES(1, 1, 1, 'Pressure', 'bar', 1.0, 3, 0, 0, 'Readback');
)sql";

void BM_ReadbackPeer(benchmark::State& state) {
  bench::TempFolder folder;
  const int points = static_cast<int>(state.range(0));
  int file = 0;
  for (auto _ : state) {
    const std::string path = folder.File("Peer" + std::to_string(++file) + ".sqlite");
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr,
                            nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "INSERT INTO analog_point(channel_id, seq, time, value) "
                                  "VALUES(?, ?, ?, ?)",
                                  -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < points; ++i) {
      sqlite3_bind_int64(insert, 1, 1);
      sqlite3_bind_int64(insert, 2, i);
      sqlite3_bind_double(insert, 3, Time(i));
      sqlite3_bind_double(insert, 4, Value(i));
      ok = sqlite3_step(insert) == SQLITE_DONE;
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close_v2(db);
    if (!ok) state.SkipWithError("the peer's file could not be written");
  }
  state.SetItemsProcessed(state.iterations() * points);
}

BENCHMARK(BM_ReadbackInlet)
    ->Name("Raw/Readback/inlet")
    ->ArgName("points")
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadbackPeer)
    ->Name("Raw/Readback/sqlite3")
    ->ArgName("points")
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
