#include "rawdata/SqliteRawDataStore.h"

#include <sqlite3.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/text/Text.h"
#include "rawdata/RawFilePath.h"

namespace platform {

namespace {

// NaN binds as NULL in SQLite, so the measured columns allow NULL.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS file_info(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS channel_group(
  id INTEGER PRIMARY KEY,
  opened_by TEXT NOT NULL,
  handle_argument INTEGER NOT NULL,
  channel_count INTEGER NOT NULL,
  opened_at TEXT NOT NULL,
  closed_at TEXT,
  close_flag INTEGER,
  opened_clock_ms INTEGER,
  closed_clock_ms INTEGER,
  opened_for TEXT);
CREATE TABLE IF NOT EXISTS analog_channel(
  id INTEGER PRIMARY KEY,
  group_id INTEGER NOT NULL REFERENCES channel_group(id),
  channel_number INTEGER NOT NULL,
  name TEXT NOT NULL,
  units TEXT NOT NULL,
  scale REAL,
  view_param1 INTEGER NOT NULL,
  view_param2 INTEGER NOT NULL,
  is_absorbance INTEGER NOT NULL,
  opened_by TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS analog_point(
  channel_id INTEGER NOT NULL REFERENCES analog_channel(id),
  seq INTEGER NOT NULL,
  time REAL,
  value REAL,
  PRIMARY KEY(channel_id, seq)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS spectral_function(
  id INTEGER PRIMARY KEY,
  range1 INTEGER NOT NULL,
  range2 INTEGER NOT NULL,
  opened_at TEXT NOT NULL,
  closed_at TEXT,
  close_flag INTEGER,
  opened_clock_ms INTEGER,
  closed_clock_ms INTEGER,
  opened_for TEXT,
  shared_x BLOB);
CREATE TABLE IF NOT EXISTS sample(key TEXT PRIMARY KEY, value TEXT);
)sql";

// The spectra of a file of the current format: y in one row per scan, x once per function
// (spectral_function.shared_x) where the scan's x are the function's, and the view the readers
// read, which gives every scan its x. A table with a rowid keeps a scan's row on its leaf page
// up to about 4 KB (an index page, as WITHOUT ROWID uses, only up to about 1 KB); the key
// (function_id, seq) is the small index beside it.
constexpr const char* kScanSchema = R"sql(
CREATE TABLE IF NOT EXISTS scan(
  function_id INTEGER NOT NULL REFERENCES spectral_function(id),
  seq INTEGER NOT NULL,
  scan_time REAL,
  flag INTEGER NOT NULL,
  point_count INTEGER NOT NULL,
  x BLOB,
  y BLOB NOT NULL,
  PRIMARY KEY(function_id, seq));
CREATE VIEW IF NOT EXISTS spectrum(function_id, seq, scan_time, flag, point_count, x, y) AS
  SELECT function_id, seq, scan_time, flag, point_count,
         coalesce(x, (SELECT f.shared_x FROM spectral_function f WHERE f.id = scan.function_id)),
         y
  FROM scan;
)sql";

// A file written before the current format keeps its spectrum table, x and y in every row, and
// goes on in that layout under this format name.
constexpr const char* kOldFormat = "inlet-raw-sqlite 3";
// Points go in this many to a statement: one statement of many rows costs about half as much a
// point as a statement a point (its cursor stays on the last leaf from row to row).
constexpr std::size_t kPointBatch = 64;

// Readers other than this process only wait this long (real time) for the file's lock.
constexpr int kBusyTimeoutMs = 2000;

// The tables that record when a handle opened and closed.
constexpr const char* kOpenCloseTables[] = {"channel_group", "spectral_function"};

// Audit time stamps are real UTC time, whatever the clock speed; the clock time beside them
// (ClockMs) is the instrument's run time and only good for intervals within one process.
std::string UtcTimeText() {
  using namespace std::chrono;
  const system_clock::time_point now = Clock::UtcNow();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return StrFormat("%s.%03dZ", text, static_cast<int>(millis));
}

sqlite3_int64 ClockMs() {
  return static_cast<sqlite3_int64>(Clock::MonotonicMs());
}

// The bytes of a float32 array as the files store it: little-endian IEEE-754, whatever the host's
// byte order. On a little-endian host those are the floats' own bytes, bound without a copy;
// elsewhere they are encoded into `scratch`.
std::span<const unsigned char> LittleEndianBytes(std::span<const float> values,
                                                 std::vector<unsigned char>* scratch) {
  if constexpr (std::endian::native == std::endian::little) {
    return {reinterpret_cast<const unsigned char*>(values.data()), values.size_bytes()};
  }
  scratch->resize(values.size() * 4);
  unsigned char* out = scratch->data();
  for (float value : values) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    *out++ = static_cast<unsigned char>(bits);
    *out++ = static_cast<unsigned char>(bits >> 8);
    *out++ = static_cast<unsigned char>(bits >> 16);
    *out++ = static_cast<unsigned char>(bits >> 24);
  }
  return {scratch->data(), scratch->size()};
}

// An array as a BLOB; an empty one is an empty BLOB, not NULL.
void BindBytes(sqlite3_stmt* statement, int index, std::span<const unsigned char> bytes) {
  if (bytes.empty())
    sqlite3_bind_zeroblob(statement, index, 0);
  else
    sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_STATIC);
}

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// One open raw data file.
struct Database {
  std::string path;
  Connection db;  // declared before the statements, so it is closed after them
  Statement insertPoint;
  Statement insertPoints;  // kPointBatch rows
  Statement insertSpectrum;
  Statement setSharedX;  // files of the current format only
  Statement begin, commit;
  bool oldLayout = false;  // spectra go into the spectrum table of "inlet-raw-sqlite 3"
  int users = 0;
  bool inTransaction = false;
  std::uint64_t transaction = 0;    // the number of the transaction open or last opened
  std::uint64_t lastCommitted = 0;  // the number of the last transaction committed
  // Points written and not yet inserted: they go in batches, and before any other statement on
  // the file and every commit, so the file sees the calls in their order.
  struct Point {
    sqlite3_int64 channel;
    sqlite3_int64 seq;
    double time;
    double value;
  };
  std::vector<Point> points;

  std::string Error(const char* what) const {
    return StrFormat("%s in \"%s\": %s", what, path.c_str(), sqlite3_errmsg(db.get()));
  }

  RawStoreResult Exec(const char* sql, const char* what) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db.get(), sql, nullptr, nullptr, &message);
    std::string text = message != nullptr ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    SyncTransactionState();
    if (rc != SQLITE_OK)
      return RawStoreResult::Failure(
          StrFormat("%s in \"%s\": %s", what, path.c_str(), text.c_str()));
    return RawStoreResult::Success();
  }

  // Some errors (disk full, I/O) roll the transaction back on their own.
  void SyncTransactionState() { inTransaction = sqlite3_get_autocommit(db.get()) == 0; }

  // Whether what transaction `number` wrote is in the file or still on its way: it committed, or
  // it is the one open now. A transaction rolled back (by a failed commit, or by SQLite after a
  // disk error) took its writes with it.
  bool Kept(std::uint64_t number) const {
    return number <= lastCommitted || (inTransaction && number == transaction);
  }

  // BEGIN and COMMIT are prepared once: a run commits thousands of times.
  RawStoreResult Begin() {
    if (inTransaction) return RawStoreResult::Success();
    RawStoreResult result = begin ? StepKeepingBindings(begin.get(), "Cannot start a transaction")
                                  : Exec("BEGIN", "Cannot start a transaction");
    if (result.ok) ++transaction;
    return result;
  }

  // Inserts the points waiting. Those of a batch that fails are lost, as a failed write's are.
  RawStoreResult InsertPoints() {
    if (points.empty()) return RawStoreResult::Success();
    RawStoreResult result = Begin();
    std::size_t done = 0;
    while (result.ok && points.size() - done >= kPointBatch) {
      sqlite3_stmt* statement = insertPoints.get();
      for (std::size_t i = 0; i < kPointBatch; ++i) {
        const Point& point = points[done + i];
        const int at = static_cast<int>(4 * i);
        sqlite3_bind_int64(statement, at + 1, point.channel);
        sqlite3_bind_int64(statement, at + 2, point.seq);
        sqlite3_bind_double(statement, at + 3, point.time);
        sqlite3_bind_double(statement, at + 4, point.value);
      }
      result = StepKeepingBindings(statement, "Cannot write channel points");
      done += kPointBatch;
    }
    for (; result.ok && done < points.size(); ++done) {
      sqlite3_stmt* statement = insertPoint.get();
      const Point& point = points[done];
      sqlite3_bind_int64(statement, 1, point.channel);
      sqlite3_bind_int64(statement, 2, point.seq);
      sqlite3_bind_double(statement, 3, point.time);
      sqlite3_bind_double(statement, 4, point.value);
      result = StepKeepingBindings(statement, "Cannot write a channel point");
    }
    points.clear();
    return result;
  }

  // Begin for a statement other than a point's: the points waiting go first.
  RawStoreResult BeginInOrder() {
    RawStoreResult result = InsertPoints();
    return result.ok ? Begin() : result;
  }

  RawStoreResult CommitNow() {
    RawStoreResult inserted = InsertPoints();
    if (!inTransaction) return inserted;
    RawStoreResult result = commit ? StepKeepingBindings(commit.get(), "Cannot commit")
                                   : Exec("COMMIT", "Cannot commit");
    if (result.ok && !inTransaction) lastCommitted = transaction;
    if (!result.ok && inTransaction) {
      // Keeping a failed transaction open would hold every later write hostage.
      sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      SyncTransactionState();
    }
    return inserted.ok ? result : inserted;
  }

  // An open that fails half-way leaves no rows behind, while the transaction it shares with the
  // file's other handles goes on.
  RawStoreResult BeginOpen() {
    RawStoreResult result = BeginInOrder();
    if (result.ok) result = Exec("SAVEPOINT open_handle", "Cannot start the open");
    return result;
  }
  RawStoreResult EndOpen(RawStoreResult result) {
    if (result.ok) return Exec("RELEASE open_handle", "Cannot finish the open");
    if (inTransaction) {
      sqlite3_exec(db.get(), "ROLLBACK TO open_handle; RELEASE open_handle", nullptr, nullptr,
                   nullptr);
      SyncTransactionState();
    }
    return result;
  }

  // Runs a prepared statement once; the statement is reset for its next use either way.
  RawStoreResult Step(sqlite3_stmt* statement, const char* what) {
    RawStoreResult result = StepKeepingBindings(statement, what);
    sqlite3_clear_bindings(statement);
    return result;
  }
  // The same for a statement whose every parameter is bound again before its next run.
  RawStoreResult StepKeepingBindings(sqlite3_stmt* statement, const char* what) {
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    SyncTransactionState();
    if (rc != SQLITE_DONE) return RawStoreResult::Failure(Error(what));
    return RawStoreResult::Success();
  }

  // Whether `table` has a column named `column`; false also when the table cannot be read.
  bool HasColumn(const char* table, const char* column) {
    Statement info = Prepare(StrFormat("PRAGMA table_info(%s)", table).c_str());
    if (!info) return false;
    bool found = false;
    while (!found && sqlite3_step(info.get()) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(info.get(), 1);
      found = name != nullptr && std::string_view(reinterpret_cast<const char*>(name)) == column;
    }
    return found;
  }

  // Whether the file has a table (not a view) called `name`.
  bool HasTable(const char* name) {
    Statement statement = Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    if (!statement) return false;
    sqlite3_bind_text(statement.get(), 1, name, -1, SQLITE_STATIC);
    return sqlite3_step(statement.get()) == SQLITE_ROW;
  }

  // Creates the tables a file lacks. A file of an earlier format keeps its layout of spectra;
  // one written before the clock-time or opener columns existed gets them (NULL in its old rows)
  // and the format name of what it now holds; nothing else in it changes.
  RawStoreResult SetUpTables() {
    oldLayout = HasTable("spectrum");
    RawStoreResult result = Exec(kSchema, "Cannot create the tables");
    if (result.ok && !oldLayout) result = Exec(kScanSchema, "Cannot create the tables");
    if (!result.ok) return result;
    bool added = false;
    for (const char* table : kOpenCloseTables) {
      for (const char* column : {"opened_clock_ms", "closed_clock_ms", "opened_for", "shared_x"}) {
        const std::string_view name = column;
        if (name == "shared_x" && (oldLayout || table != std::string_view("spectral_function")))
          continue;
        if (HasColumn(table, column)) continue;
        const std::string sql = StrFormat("ALTER TABLE %s ADD COLUMN %s %s", table, column,
                                          name == "opened_for" ? "TEXT"
                                          : name == "shared_x" ? "BLOB"
                                                               : "INTEGER");
        result = Exec(sql.c_str(), "Cannot add a column");
        if (!result.ok) return result;
        added = true;
      }
    }
    if (oldLayout && !added) return RawStoreResult::Success();
    const std::string sql =
        StrFormat("UPDATE file_info SET value = '%s' WHERE key = 'format' AND value IS NOT '%s'",
                  Format(), Format());
    return Exec(sql.c_str(), "Cannot update the file information");
  }

  // The format name of what the file holds.
  const char* Format() const { return oldLayout ? kOldFormat : SqliteRawDataStore::kFormat; }

  Statement Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db.get(), sql, -1, &statement, nullptr);
    return Statement(statement);
  }

  void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
};

// What a handle has open.
struct Binding {
  std::shared_ptr<Database> file;
  bool spectral = false;
  std::int64_t functionId = 0;  // spectral_function.id
  std::int64_t nextScan = 0;
  // The function's shared x (little-endian bytes), once a scan with points has set it, and the
  // transaction that wrote it to the file.
  std::vector<unsigned char> sharedX;
  bool hasSharedX = false;
  std::uint64_t sharedXTransaction = 0;
  std::int64_t groupId = 0;  // channel_group.id
  std::vector<std::int64_t> channelIds;
  std::vector<std::int64_t> nextPoint;  // per channel
};

}  // namespace

struct SqliteRawDataStore::Impl {
  std::optional<std::string> root;  // none: RawDataRoot() at each open

  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<Database>> files;  // by absolute path; guarded by mutex
  std::unordered_map<RawHandleId, Binding> bindings;       // guarded by mutex
  std::vector<unsigned char> xBytes, yBytes;               // reused; guarded by mutex

  ~Impl() {
    for (auto& [path, file] : files) (void)file->CommitNow();
  }

  // Finds the open file or opens (creating folders, database and tables) a new one.
  RawStoreResult Acquire(const std::string& hostFile, std::shared_ptr<Database>* out) {
    std::string path;
    std::string error;
    if (!MapRawFilePath(root ? *root : RawDataRoot(), hostFile, &path, &error))
      return RawStoreResult::Failure(error);

    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    const std::string key = absolute.lexically_normal().string();
    if (auto found = files.find(key); found != files.end()) {
      *out = found->second;
      return RawStoreResult::Success();
    }

    const std::filesystem::path folder = absolute.parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return RawStoreResult::Failure(StrFormat("Cannot create the folder \"%s\": %s",
                                               folder.string().c_str(), ec.message().c_str()));
    }
    if (std::filesystem::is_directory(absolute, ec)) {
      return RawStoreResult::Failure(
          StrFormat("Cannot create \"%s\": a folder of that name exists", key.c_str()));
    }

    auto file = std::make_shared<Database>();
    file->path = key;
    sqlite3* raw = nullptr;
    // The store's own mutex serialises every use of the connection, so SQLite need not lock it
    // again on each call.
    const int rc =
        sqlite3_open_v2(key.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    file->db.reset(raw);
    if (rc != SQLITE_OK) {
      return RawStoreResult::Failure(
          StrFormat("Cannot open \"%s\": %s", key.c_str(),
                    raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);

    // Write-ahead logging lets readers look at a file while a run goes on.
    RawStoreResult result = file->Exec("PRAGMA journal_mode=WAL", "Cannot set up");
    if (result.ok) result = file->Exec("PRAGMA synchronous=NORMAL", "Cannot set up");
    // A checkpoint (the log copied into the database, both synced) after 4096 pages of log
    // instead of SQLite's 1000: a run of small commits syncs a quarter as often, and a page that
    // several commits rewrote is copied once. What a commit promises is unchanged: it is in the
    // file for every reader and survives a crash of the process; a power failure may take back
    // the commits since the last checkpoint (now up to 16 MiB of log) but never the file's
    // soundness, as with synchronous=NORMAL before.
    if (result.ok) result = file->Exec("PRAGMA wal_autocheckpoint=4096", "Cannot set up");
    if (result.ok) result = file->Begin();
    if (result.ok) result = file->SetUpTables();
    if (result.ok) {
      Statement info = file->Prepare("INSERT OR IGNORE INTO file_info(key, value) VALUES(?, ?)");
      const std::pair<const char*, std::string> rows[] = {
          {"host_name", hostFile}, {"created", UtcTimeText()}, {"format", file->Format()}};
      if (!info) result = RawStoreResult::Failure(file->Error("Cannot prepare"));
      for (const auto& [name, value] : rows) {
        if (!result.ok) break;
        sqlite3_bind_text(info.get(), 1, name, -1, SQLITE_STATIC);
        file->BindText(info.get(), 2, value);
        result = file->Step(info.get(), "Cannot write the file information");
      }
    }
    if (result.ok) result = file->CommitNow();
    if (result.ok) {
      file->insertPoint = file->Prepare(
          "INSERT INTO analog_point(channel_id, seq, time, value) VALUES(?, ?, ?, ?)");
      std::string batch = "INSERT INTO analog_point(channel_id, seq, time, value) VALUES";
      for (std::size_t i = 0; i < kPointBatch; ++i)
        batch += i == 0 ? "(?, ?, ?, ?)" : ", (?, ?, ?, ?)";
      file->insertPoints = file->Prepare(batch.c_str());
      file->insertSpectrum = file->Prepare(
          file->oldLayout ? "INSERT INTO spectrum(function_id, seq, scan_time, flag, point_count, "
                            "x, y) VALUES(?, ?, ?, ?, ?, ?, ?)"
                          : "INSERT INTO scan(function_id, seq, scan_time, flag, point_count, x, "
                            "y) VALUES(?, ?, ?, ?, ?, ?, ?)");
      if (!file->oldLayout)
        file->setSharedX = file->Prepare("UPDATE spectral_function SET shared_x = ? WHERE id = ?");
      file->begin = file->Prepare("BEGIN");
      file->commit = file->Prepare("COMMIT");
      if (!file->insertPoint || !file->insertPoints || !file->insertSpectrum || !file->begin ||
          !file->commit || (!file->oldLayout && !file->setSharedX))
        result = RawStoreResult::Failure(file->Error("Cannot prepare"));
    }
    if (!result.ok) return result;
    files.emplace(key, file);
    *out = std::move(file);
    return RawStoreResult::Success();
  }

  // Closes the file once no handle uses it.
  RawStoreResult Release(const std::shared_ptr<Database>& file) {
    if (file->users > 0) return RawStoreResult::Success();
    RawStoreResult result = file->CommitNow();
    files.erase(file->path);
    return result;
  }

  // Prepares, binds and runs a statement used once per open or close.
  RawStoreResult Run(Database& file, const char* sql, const char* what,
                     const std::function<void(sqlite3_stmt*)>& bind, std::int64_t* id) {
    Statement statement = file.Prepare(sql);
    if (!statement) return RawStoreResult::Failure(file.Error("Cannot prepare"));
    bind(statement.get());
    RawStoreResult result = file.Step(statement.get(), what);
    if (result.ok && id != nullptr) *id = sqlite3_last_insert_rowid(file.db.get());
    return result;
  }

  Binding* Find(RawHandleId handle) {
    auto found = bindings.find(handle);
    return found == bindings.end() ? nullptr : &found->second;
  }
};

SqliteRawDataStore::SqliteRawDataStore() : impl_(std::make_unique<Impl>()) {}

SqliteRawDataStore::SqliteRawDataStore(std::string root) : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(root);
}

SqliteRawDataStore::~SqliteRawDataStore() = default;

RawStoreResult SqliteRawDataStore::OpenFunction(RawHandleId handle, const std::string& hostFile,
                                                int range1, int range2) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->Find(handle) != nullptr) return RawStoreResult::Failure("The handle is already open");
  std::shared_ptr<Database> file;
  RawStoreResult result = impl_->Acquire(hostFile, &file);
  if (!result.ok) return result;

  Binding binding;
  binding.file = file;
  binding.spectral = true;
  result = file->BeginOpen();
  if (result.ok) {
    result = impl_->Run(
        *file,
        "INSERT INTO spectral_function(range1, range2, opened_at, opened_clock_ms) "
        "VALUES(?, ?, ?, ?)",
        "Cannot add the spectral function",
        [&](sqlite3_stmt* statement) {
          sqlite3_bind_int(statement, 1, range1);
          sqlite3_bind_int(statement, 2, range2);
          file->BindText(statement, 3, UtcTimeText());
          sqlite3_bind_int64(statement, 4, ClockMs());
        },
        &binding.functionId);
  }
  result = file->EndOpen(std::move(result));
  if (!result.ok) {
    (void)impl_->Release(file);
    return result;
  }
  ++file->users;
  impl_->bindings.emplace(handle, std::move(binding));
  return result;
}

RawStoreResult SqliteRawDataStore::OpenChannels(RawHandleId handle, RawHandleKind kind,
                                                int argument, const std::string& hostFile,
                                                const std::vector<RawChannelInfo>& channels) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->Find(handle) != nullptr) return RawStoreResult::Failure("The handle is already open");
  std::shared_ptr<Database> file;
  RawStoreResult result = impl_->Acquire(hostFile, &file);
  if (!result.ok) return result;

  Binding binding;
  binding.file = file;
  const std::string openedBy = RawHandleKindName(kind);
  result = file->BeginOpen();
  if (result.ok) {
    result = impl_->Run(
        *file,
        "INSERT INTO channel_group(opened_by, handle_argument, channel_count, opened_at, "
        "opened_clock_ms) VALUES(?, ?, ?, ?, ?)",
        "Cannot add the channels",
        [&](sqlite3_stmt* statement) {
          file->BindText(statement, 1, openedBy);
          sqlite3_bind_int(statement, 2, argument);
          sqlite3_bind_int64(statement, 3, static_cast<sqlite3_int64>(channels.size()));
          file->BindText(statement, 4, UtcTimeText());
          sqlite3_bind_int64(statement, 5, ClockMs());
        },
        &binding.groupId);
  }
  for (std::size_t i = 0; i < channels.size() && result.ok; ++i) {
    const RawChannelInfo& channel = channels[i];
    std::int64_t id = 0;
    result = impl_->Run(
        *file,
        "INSERT INTO analog_channel(group_id, channel_number, name, units, scale, view_param1, "
        "view_param2, is_absorbance, opened_by) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
        "Cannot add a channel",
        [&](sqlite3_stmt* statement) {
          sqlite3_bind_int64(statement, 1, binding.groupId);
          sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(i + 1));
          file->BindText(statement, 3, channel.name);
          file->BindText(statement, 4, channel.units);
          sqlite3_bind_double(statement, 5, channel.scale);
          sqlite3_bind_int(statement, 6, channel.viewParam1);
          sqlite3_bind_int(statement, 7, channel.viewParam2);
          sqlite3_bind_int(statement, 8, channel.isAbsorbance);
          file->BindText(statement, 9, openedBy);
        },
        &id);
    binding.channelIds.push_back(id);
  }
  result = file->EndOpen(std::move(result));
  if (!result.ok) {
    (void)impl_->Release(file);
    return result;
  }
  binding.nextPoint.assign(binding.channelIds.size(), 0);
  ++file->users;
  impl_->bindings.emplace(handle, std::move(binding));
  return result;
}

RawStoreResult SqliteRawDataStore::WriteScan(RawHandleId handle, float scanTime,
                                             std::span<const float> x, std::span<const float> y,
                                             BYTE flag) {
  std::lock_guard lock(impl_->mutex);
  Binding* binding = impl_->Find(handle);
  if (binding == nullptr || !binding->spectral)
    return RawStoreResult::Failure("The handle has no spectral function open");
  if (x.size() != y.size()) return RawStoreResult::Failure("x and y differ in length");
  Database& file = *binding->file;
  RawStoreResult result = file.BeginInOrder();
  if (!result.ok) return result;

  const std::span<const unsigned char> xBytes = LittleEndianBytes(x, &impl_->xBytes);
  const std::span<const unsigned char> yBytes = LittleEndianBytes(y, &impl_->yBytes);
  // In a file of the current format the first scan with points sets the function's x; a scan
  // with the same x stores y alone, one with other x (or none) its own.
  bool ownX = true;
  if (!file.oldLayout) {
    // A transaction rolled back took the shared x with it: the next scan writes it again.
    if (binding->hasSharedX && !file.Kept(binding->sharedXTransaction)) binding->hasSharedX = false;
    if (!binding->hasSharedX && !x.empty()) {
      sqlite3_stmt* update = file.setSharedX.get();
      BindBytes(update, 1, xBytes);
      sqlite3_bind_int64(update, 2, binding->functionId);
      result = file.Step(update, "Cannot write the x values of a spectrum");
      if (!result.ok) return result;
      binding->sharedX.assign(xBytes.begin(), xBytes.end());
      binding->hasSharedX = true;
      binding->sharedXTransaction = file.transaction;
    }
    ownX = !binding->hasSharedX || binding->sharedX.size() != xBytes.size() ||
           std::memcmp(binding->sharedX.data(), xBytes.data(), xBytes.size()) != 0;
  }
  sqlite3_stmt* statement = file.insertSpectrum.get();
  sqlite3_bind_int64(statement, 1, binding->functionId);
  sqlite3_bind_int64(statement, 2, binding->nextScan);
  sqlite3_bind_double(statement, 3, scanTime);
  sqlite3_bind_int(statement, 4, flag);
  sqlite3_bind_int64(statement, 5, static_cast<sqlite3_int64>(x.size()));
  if (ownX)
    BindBytes(statement, 6, xBytes);
  else
    sqlite3_bind_null(statement, 6);
  BindBytes(statement, 7, yBytes);
  result = file.Step(statement, "Cannot write a spectrum");
  if (result.ok) ++binding->nextScan;
  return result;
}

RawStoreResult SqliteRawDataStore::WriteChannelPoints(RawHandleId handle, int channel,
                                                      std::span<const float> times,
                                                      std::span<const float> values) {
  std::lock_guard lock(impl_->mutex);
  Binding* binding = impl_->Find(handle);
  if (binding == nullptr || binding->spectral)
    return RawStoreResult::Failure("The handle has no channels open");
  if (channel < 1 || static_cast<std::size_t>(channel) > binding->channelIds.size())
    return RawStoreResult::Failure(StrFormat("The handle has no channel %d", channel));
  if (times.size() != values.size())
    return RawStoreResult::Failure("times and values differ in length");
  Database& file = *binding->file;
  const std::size_t index = static_cast<std::size_t>(channel - 1);
  RawStoreResult result = RawStoreResult::Success();
  for (std::size_t i = 0; i < times.size() && result.ok; ++i) {
    file.points.push_back(
        {binding->channelIds[index], binding->nextPoint[index]++, times[i], values[i]});
    if (file.points.size() >= kPointBatch) result = file.InsertPoints();
  }
  return result;
}

RawStoreResult SqliteRawDataStore::Close(RawHandleId handle, BYTE flag) {
  std::lock_guard lock(impl_->mutex);
  auto found = impl_->bindings.find(handle);
  if (found == impl_->bindings.end()) return RawStoreResult::Failure("The handle is not open");
  Binding binding = std::move(found->second);
  impl_->bindings.erase(found);
  Database& file = *binding.file;

  RawStoreResult result = file.BeginInOrder();
  if (result.ok) {
    const char* sql = binding.spectral
                          ? "UPDATE spectral_function SET closed_at = ?, closed_clock_ms = ?, "
                            "close_flag = ? WHERE id = ?"
                          : "UPDATE channel_group SET closed_at = ?, closed_clock_ms = ?, "
                            "close_flag = ? WHERE id = ?";
    result = impl_->Run(
        file, sql, "Cannot record the close",
        [&](sqlite3_stmt* statement) {
          file.BindText(statement, 1, UtcTimeText());
          sqlite3_bind_int64(statement, 2, ClockMs());
          sqlite3_bind_int(statement, 3, flag);
          sqlite3_bind_int64(statement, 4, binding.spectral ? binding.functionId : binding.groupId);
        },
        nullptr);
  }
  --file.users;
  RawStoreResult released = impl_->Release(binding.file);
  return result.ok ? released : result;
}

RawStoreResult SqliteRawDataStore::NameOpener(RawHandleId handle, const std::string& opener) {
  std::lock_guard lock(impl_->mutex);
  Binding* binding = impl_->Find(handle);
  if (binding == nullptr) return RawStoreResult::Failure("The handle is not open");
  Database& file = *binding->file;
  RawStoreResult result = file.BeginInOrder();
  if (!result.ok) return result;
  return impl_->Run(
      file,
      binding->spectral ? "UPDATE spectral_function SET opened_for = ? WHERE id = ?"
                        : "UPDATE channel_group SET opened_for = ? WHERE id = ?",
      "Cannot record what the handle was opened for",
      [&](sqlite3_stmt* statement) {
        file.BindText(statement, 1, opener);
        sqlite3_bind_int64(statement, 2,
                           binding->spectral ? binding->functionId : binding->groupId);
      },
      nullptr);
}

RawStoreResult SqliteRawDataStore::WriteSampleDetails(
    const std::string& hostFile, const std::vector<std::pair<std::string, std::string>>& details) {
  std::lock_guard lock(impl_->mutex);
  std::shared_ptr<Database> file;
  RawStoreResult result = impl_->Acquire(hostFile, &file);
  if (!result.ok) return result;
  result = file->BeginInOrder();
  for (const auto& detail : details) {
    if (!result.ok) break;
    result = impl_->Run(
        *file, "INSERT OR REPLACE INTO sample(key, value) VALUES(?, ?)", "Cannot record the sample",
        [&](sqlite3_stmt* statement) {
          file->BindText(statement, 1, detail.first);
          file->BindText(statement, 2, detail.second);
        },
        nullptr);
  }
  // A file no handle has open is committed and closed again at once.
  RawStoreResult released = impl_->Release(file);
  return result.ok ? released : result;
}

RawStoreResult SqliteRawDataStore::Commit() {
  std::lock_guard lock(impl_->mutex);
  RawStoreResult first = RawStoreResult::Success();
  for (auto& [path, file] : impl_->files) {
    RawStoreResult result = file->CommitNow();
    if (!result.ok && first.ok) first = std::move(result);
  }
  return first;
}

int SqliteRawDataStore::OpenFileCount() const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<int>(impl_->files.size());
}

}  // namespace platform
