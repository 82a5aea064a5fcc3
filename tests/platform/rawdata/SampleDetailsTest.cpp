// What a raw file says about its sample and about which instrument opened each channel group
// and spectral function: written through the manager, in order with the data, read back with
// the C API; and the record's absence in files written before it.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/registry/Registry.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawDataOpener.h"
#include "rawdata/RawFilePath.h"
#include "rawdata/SqliteRawDataStore.h"
#include "tests/platform/rawdata/RawDataFiles.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace CommonRawCommand;
using raw_test::RawFile;
using raw_test::Row;

// An upper limit of 60,000,000 on the clock's own scale, so it only matters when the writer hangs;
// a flush that finishes returns at once.
constexpr unsigned long kFlushMs = 60UL * 1000 * 1000;

// Tests queue commands through manager_, wait in Flush, then read the finished file from dir_ with
// SQL. The manager is a member, so it is constructed before SetUp names the root folder; the
// setting only reaches files opened after that.
class SampleDetails : public inlet_test::InletTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, platform::kRawDataSettingsKey,
                                            platform::kRawDataRootValue, dir_.path().string()));
  }
  // Takes the common base of the readback and analog handles, so one helper opens both kinds of
  // group. names and view die on return while the command may still be queued, so nothing may keep
  // pointers to them; the handle belongs to the caller.
  int OpenAnalog(CRawHandleChannel& handle, const std::string& file) {
    const std::vector<std::string> names = {" (1) UV"};
    const CRawCommandViewParamData view{"AU", 1.0f, 3, 0, 1};
    RawCommandOpenChannelData open;
    open.handle = &handle;
    open.fileName = file;
    open.channelNames = &names;
    open.channelCount = 1;
    return manager_.AddOpenChannelCommand(open, &view);
  }
  int OpenSpectra(CRawHandle& handle, const std::string& file) {
    RawCommandOpenData open;
    open.handle = &handle;
    open.fileName = file;
    open.range1 = 190;
    open.range2 = 400;
    return manager_.AddOpenCommand(open);
  }
  // A flush can succeed although a write failed, hence the separate error count. The ASSERT leaves
  // only this helper, so the calling test runs on after a timeout.
  void Flush() {
    ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
    EXPECT_EQ(manager_.ErrorCount(), 0) << manager_.LastError();
  }

  // Declared before manager_, so it is destroyed after it and the folder outlasts the manager's
  // open files.
  inlet_test::TempDir dir_{"inlet-raw-sample"};
  CInletRawDataManager manager_;
};

// The name has to be taken when the command is added: by the time Flush returns every scope here
// has ended, and the writing happens apart from the threads that set the names.
TEST_F(SampleDetails, EachOpenRecordsTheOpenerOfTheThreadThatQueuedIt) {
  CRawHandleReadback readback(1);
  CRawHandleAnalog uv(1);
  CRawHandle spectra;
  CRawHandleAnalog unnamed(2);
  {
    const platform::ScopedRawDataOpener pump("Pump1");
    ASSERT_EQ(OpenAnalog(readback, "Run1.raw"), 1);
    {
      // Scopes nest, and the outer name comes back.
      const platform::ScopedRawDataOpener detector("UV1");
      ASSERT_EQ(OpenAnalog(uv, "Run1.raw"), 1);
    }
    EXPECT_EQ(platform::CurrentRawDataOpener(), "Pump1");
    // Another thread has names of its own.
    std::thread other([&] {
      const platform::ScopedRawDataOpener pda("PDA1");
      EXPECT_EQ(OpenSpectra(spectra, "Run1.raw"), 1);
    });
    // Joined inside the Pump1 scope, so both threads have a name set at once, and the spectral
    // open is queued before the flush.
    other.join();
  }
  EXPECT_EQ(platform::CurrentRawDataOpener(), "");
  // Queued with no scope left, so the current name is empty; the file stores that as NULL, not as
  // an empty text.
  ASSERT_EQ(OpenAnalog(unnamed, "Run1.raw"), 1);
  Flush();

  RawFile file(dir_.Path("Run1.raw"));
  // Ids follow the order of queueing: readback, uv, unnamed. The spectral open is missing here
  // because it has a table of its own.
  const std::vector<Row> groups =
      file.Query("SELECT opened_by, opened_for FROM channel_group ORDER BY id");
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0][1].text, "Pump1");
  EXPECT_EQ(groups[1][1].text, "UV1");
  EXPECT_EQ(groups[2][1].type, SQLITE_NULL);
  EXPECT_EQ(file.Text("SELECT opened_for FROM spectral_function"), "PDA1");
}

// Five pairs go in under four keys: the second command replaces vial 3 with 4, adds injected_at
// and leaves the name and volume of the first alone.
TEST_F(SampleDetails, AreWrittenInOrderAndTheLatestValueOfAKeyStays) {
  CRawHandleAnalog uv(1);
  ASSERT_EQ(OpenAnalog(uv, "Run2.raw"), 1);
  ASSERT_EQ(
      manager_.AddSampleDetailsCommand(
          "Run2.raw", {{"name", "Standard mid"}, {"vial", "3"}, {"injection_volume_ul", "10"}}),
      1);
  ASSERT_EQ(manager_.AddSampleDetailsCommand("Run2.raw", {{"vial", "4"}, {"injected_at", "x"}}), 1);
  ASSERT_EQ(manager_.AddCloseChannelCommand({&uv, 1}), 1);
  Flush();
  RawFile file(dir_.Path("Run2.raw"));
  // Sorted by key, injected_at comes before injection_volume_ul, since they first differ at "e"
  // against "i".
  const std::vector<Row> rows = file.Query("SELECT key, value FROM sample ORDER BY key");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][0].text + "=" + rows[0][1].text, "injected_at=x");
  EXPECT_EQ(rows[1][0].text + "=" + rows[1][1].text, "injection_volume_ul=10");
  EXPECT_EQ(rows[2][0].text + "=" + rows[2][1].text, "name=Standard mid");
  EXPECT_EQ(rows[3][0].text + "=" + rows[3][1].text, "vial=4");
}

// Calls the store directly, with no manager or queue, so each result is known on return. The count
// of 0 shows that the file opened for the write was not kept.
TEST_F(SampleDetails, AFileNoHandleHasOpenIsOpenedForThemAndClosedAgain) {
  auto store = std::make_shared<platform::SqliteRawDataStore>(dir_.path().string());
  ASSERT_TRUE(store->WriteSampleDetails("Run3.raw", {{"name", "Blank"}}).ok);
  EXPECT_EQ(store->OpenFileCount(), 0);
  RawFile file(dir_.Path("Run3.raw"));
  EXPECT_EQ(file.Text("SELECT value FROM sample WHERE key = 'name'"), "Blank");
  EXPECT_EQ(file.Text("SELECT value FROM file_info WHERE key = 'format'"),
            platform::SqliteRawDataStore::kFormat);
  // A handle that is not open has no opener to record.
  EXPECT_FALSE(store->NameOpener(42, "Pump1").ok);
}

// A file of the format before: it opens, keeps its rows and gains the opener column and the
// sample table.
TEST_F(SampleDetails, AnOlderFileGainsTheRecord) {
  {
    // This block ends before anything is queued, so the hand-made file is closed when the manager
    // opens it.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.Path("Old.raw").c_str(), &raw), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    // The old layout has no opened_for column and no sample table, and one finished group with id
    // 1 to show that existing rows survive.
    ASSERT_EQ(sqlite3_exec(raw, R"sql(
      CREATE TABLE file_info(key TEXT PRIMARY KEY, value TEXT);
      INSERT INTO file_info VALUES('host_name', 'Old.raw'), ('format', 'inlet-raw-sqlite 2');
      CREATE TABLE channel_group(id INTEGER PRIMARY KEY, opened_by TEXT NOT NULL,
        handle_argument INTEGER NOT NULL, channel_count INTEGER NOT NULL,
        opened_at TEXT NOT NULL, closed_at TEXT, close_flag INTEGER, opened_clock_ms INTEGER,
        closed_clock_ms INTEGER);
      INSERT INTO channel_group VALUES(1, 'analog', 1, 0, '2020-01-01T00:00:00.000Z',
        '2020-01-01T00:01:00.000Z', 1, 0, 60000);
      CREATE TABLE spectral_function(id INTEGER PRIMARY KEY, range1 INTEGER NOT NULL,
        range2 INTEGER NOT NULL, opened_at TEXT NOT NULL, closed_at TEXT, close_flag INTEGER,
        opened_clock_ms INTEGER, closed_clock_ms INTEGER);
    )sql",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
  }
  CRawHandleAnalog handle(1);
  {
    const platform::ScopedRawDataOpener uv("UV1");
    ASSERT_EQ(OpenAnalog(handle, "Old.raw"), 1);
  }
  ASSERT_EQ(manager_.AddSampleDetailsCommand("Old.raw", {{"name", "Old"}}), 1);
  ASSERT_EQ(manager_.AddCloseChannelCommand({&handle, 0}), 1);
  Flush();
  RawFile file(dir_.Path("Old.raw"));
  // Opening the old file also moves its format entry on to the current one.
  EXPECT_EQ(file.Text("SELECT value FROM file_info WHERE key = 'format'"),
            platform::SqliteRawDataStore::kFormat);
  const std::vector<Row> groups = file.Query("SELECT opened_for FROM channel_group ORDER BY id");
  ASSERT_EQ(groups.size(), 2u);
  // The old group's opener was never recorded, so it stays NULL; only the group opened now carries
  // a name.
  EXPECT_EQ(groups[0][0].type, SQLITE_NULL);
  EXPECT_EQ(groups[1][0].text, "UV1");
  EXPECT_EQ(file.Text("SELECT value FROM sample WHERE key = 'name'"), "Old");
}

}  // namespace
