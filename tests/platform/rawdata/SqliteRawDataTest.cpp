// The manager writing real SQLite files below a scratch data root, read back with the C API.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

#include "logging/LogTypes.h"
#include "platform/clock/Clock.h"
#include "platform/registry/Registry.h"
#include "rawdata/InletRawDataManager.h"
#include "rawdata/RawFilePath.h"
#include "rawdata/SqliteRawDataStore.h"
#include "tests/platform/rawdata/RawDataFiles.h"
#include "tests/support/InletTestFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace CommonRawCommand;
using raw_test::RawFile;
using raw_test::Row;

// Flushes wait at most a minute of real time at the fixture's clock speed (1000): long enough
// for a sanitizer build, and a bound only on a test that has gone wrong.
constexpr unsigned long kFlushMs = 60UL * 1000 * 1000;

// A failed ASSERT in a void helper ends only the helper, not the test body that called it. The
// fixture builds manager_ before this runs, so the tests rely on the root being looked up no
// earlier than the first open.
void SetDataRoot(const std::string& root) {
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, platform::kRawDataSettingsKey,
                                          platform::kRawDataRootValue, root));
}

// Queues the open of one handle's channels and returns the manager's answer. A 1 means only that
// the command was accepted: the unwritable cases below also get 1, and their handle turns out
// closed after the flush. The views go in without a count, so there must be at least one per name.
int OpenChannels(CInletRawDataManager& manager, CRawHandleChannel& handle, const std::string& file,
                 const std::vector<std::string>& names,
                 const std::vector<CRawCommandViewParamData>& views) {
  RawCommandOpenChannelData open;
  // The command holds bare pointers to the handle and the names. Callers often pass braced
  // temporaries, which end with the calling statement, while the handle has to live on in the
  // test.
  open.handle = &handle;
  open.fileName = file;
  open.channelNames = &names;
  open.channelCount = static_cast<int>(names.size());
  return manager.AddOpenChannelCommand(open, views.data());
}

// Opens a single channel, for tests that care about the points or the file rather than the
// channel's description. It takes readback handles as well as analog ones.
int OpenAnalog(CInletRawDataManager& manager, CRawHandleChannel& handle, const std::string& file,
               const std::string& name = " (1) UV") {
  // The view's fields reach analog_channel as units, scale, view_param1, view_param2 and
  // is_absorbance, in that order; the first test checks each of them.
  return OpenChannels(manager, handle, file, {name}, {{"AU", 1.0f, 3, 0, 1}});
}

// Queues one packet for channel 1. The point count comes from times alone, so values must be at
// least as long.
int WritePoints(CInletRawDataManager& manager, CRawHandleChannel& handle,
                const std::vector<float>& times, const std::vector<float>& values) {
  RawCommandWriteChannelMultipleScansData write;
  write.handle = &handle;
  write.channel = 1;
  write.pointCount = static_cast<int>(times.size());
  write.times = times.data();
  write.values = values.data();
  return manager.AddWriteMultipleScansChannelCommand(write);
}

// Queues a single point. Channel numbers start at 1, in the order of the names given at the open.
int WritePoint(CInletRawDataManager& manager, CRawHandleChannel& handle, int channel, float time,
               float value) {
  return manager.AddWriteScanChannelCommand({&handle, channel, time, value});
}

// Takes the handle's base class, so one helper closes analog and readback handles. The flag ends
// up in the close_flag column of channel_group.
int CloseChannels(CInletRawDataManager& manager, CRawHandleBase& handle, BYTE flag) {
  return manager.AddCloseChannelCommand({&handle, flag});
}

// SQLite keeps a REAL as an 8-byte double, which holds any float exactly. Narrowing it back gives
// the float that was written, so the tests can compare with EXPECT_EQ instead of a tolerance.
float AsFloat(const raw_test::Cell& cell) {
  return static_cast<float>(cell.real);
}

class SqliteRawDataTest : public inlet_test::InletTest {
 protected:
  // A fatal failure here, also one inside SetDataRoot, keeps the test body from running, so no
  // test writes below a root that was not set up.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    SetDataRoot(dir_.path().string());
  }

  std::string FilePath(const std::string& relative) const { return dir_.Path(relative); }

  // Declared before manager_ and so destroyed after it: the manager still has its folder while its
  // destructor finishes queued work.
  inlet_test::TempDir dir_{"inlet-raw"};
  CInletRawDataManager manager_;  // SQLite below the registry's data root
};

// Follows one analog channel through its whole life, then checks each table it touched: file_info,
// analog_channel, analog_point and channel_group.
TEST_F(SqliteRawDataTest, AnalogChannelPointsAreReadBack) {
  CRawHandleAnalog handle(1);
  ASSERT_EQ(OpenChannels(manager_, handle, "C:\\Data\\Project\\Run001.raw", {" (1) UV 254"},
                         {{"AU", 0.5f, 3, 0, 1}}),
            1);
  // The open is carried out after the call has returned, so IsOpen means something only once the
  // queue has been flushed.
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(handle.IsOpen(), 1);

  const std::vector<float> times = {0.0f, 1.0f / 600, 2.0f / 600, 3.0f / 600, 4.0f / 600};
  // A negative, a very small, a very large and a zero value, and times such as 1/600 that have no
  // exact binary form: a detour through rounded text or a fixed scale would show.
  const std::vector<float> values = {0.25f, -1.5f, 3e-7f, 1e9f, 0.0f};
  // The five points go in as packets of three and two, so the seq check further down also proves
  // that numbering runs on across packets, 0 to 4, instead of restarting at 0.
  ASSERT_EQ(WritePoints(manager_, handle, {times.begin(), times.begin() + 3},
                        {values.begin(), values.begin() + 3}),
            1);
  ASSERT_EQ(WritePoints(manager_, handle, {times.begin() + 3, times.end()},
                        {values.begin() + 3, values.end()}),
            1);
  ASSERT_EQ(CloseChannels(manager_, handle, 1), 1);
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(handle.IsOpen(), 0);
  EXPECT_EQ(manager_.ErrorCount(), 0) << manager_.LastError();

  // The host name maps to a path below the data root: the drive is dropped and backslashes become
  // folders, so C:\Data\Project\Run001.raw is found at Data/Project/Run001.raw. The file_info row
  // keeps the host's own spelling.
  RawFile file(FilePath("Data/Project/Run001.raw"));
  EXPECT_EQ(file.Text("SELECT value FROM file_info WHERE key = 'host_name'"),
            "C:\\Data\\Project\\Run001.raw");
  EXPECT_EQ(file.Text("SELECT value FROM file_info WHERE key = 'format'"),
            platform::SqliteRawDataStore::kFormat);
  EXPECT_FALSE(file.Text("SELECT value FROM file_info WHERE key = 'created'").empty());

  const std::vector<Row> channels = file.Query(
      "SELECT name, units, scale, view_param1, view_param2, is_absorbance, opened_by, "
      "channel_number FROM analog_channel");
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0][0].text, " (1) UV 254");
  EXPECT_EQ(channels[0][1].text, "AU");
  EXPECT_EQ(AsFloat(channels[0][2]), 0.5f);
  EXPECT_EQ(channels[0][3].integer, 3);
  EXPECT_EQ(channels[0][4].integer, 0);
  EXPECT_EQ(channels[0][5].integer, 1);
  EXPECT_EQ(channels[0][6].text, "analog");
  EXPECT_EQ(channels[0][7].integer, 1);

  const std::vector<Row> points =
      file.Query("SELECT seq, time, value FROM analog_point ORDER BY seq");
  ASSERT_EQ(points.size(), times.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i][0].integer, static_cast<std::int64_t>(i));
    EXPECT_EQ(AsFloat(points[i][1]), times[i]);
    EXPECT_EQ(AsFloat(points[i][2]), values[i]);
  }

  const std::vector<Row> group =
      file.Query("SELECT handle_argument, channel_count, closed_at, close_flag FROM channel_group");
  ASSERT_EQ(group.size(), 1u);
  // handle_argument is the number given to the handle's constructor, 1 here.
  EXPECT_EQ(group[0][0].integer, 1);
  EXPECT_EQ(group[0][1].integer, 1);
  EXPECT_NE(group[0][2].type, SQLITE_NULL);
  EXPECT_EQ(group[0][3].integer, 1);
}

// Three channels on one handle get their points in turn, to show that each point lands under its
// own channel number.
TEST_F(SqliteRawDataTest, ReadbackChannelsKeepTheirNumbersAndViewParameters) {
  CRawHandleReadback handle(1);
  ASSERT_EQ(
      OpenChannels(manager_, handle, "Run002", {"Pressure", "Flow", "%B"},
                   {{"bar", 400.0f, 3, 0, 0}, {"mL/min", 10.0f, 3, 0, 0}, {"AU", 100.0f, 3, 0, 1}}),
      1);
  // Point i goes to channel i % 3 + 1 with value 100 + i, so channel 2 gets i = 1, 4, 7, 10 and
  // the values 101, 104, 107, 110. The results are not checked here; a lost point shows in the
  // count of four per channel below.
  for (int i = 0; i < 12; ++i) WritePoint(manager_, handle, i % 3 + 1, i / 600.0f, 100.0f + i);
  ASSERT_EQ(CloseChannels(manager_, handle, 0), 1);
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(manager_.ErrorCount(), 0) << manager_.LastError();

  RawFile file(FilePath("Run002"));
  const std::vector<Row> channels = file.Query(
      "SELECT channel_number, name, units, scale, is_absorbance, opened_by FROM analog_channel "
      "ORDER BY channel_number");
  ASSERT_EQ(channels.size(), 3u);
  const char* names[] = {"Pressure", "Flow", "%B"};
  const char* units[] = {"bar", "mL/min", "AU"};
  const float scales[] = {400.0f, 10.0f, 100.0f};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(channels[c][0].integer, c + 1);
    EXPECT_EQ(channels[c][1].text, names[c]);
    EXPECT_EQ(channels[c][2].text, units[c]);
    EXPECT_EQ(AsFloat(channels[c][3]), scales[c]);
    // Only the third view, %B, was opened with the absorbance field set to 1.
    EXPECT_EQ(channels[c][4].integer, c == 2 ? 1 : 0);
    EXPECT_EQ(channels[c][5].text, "readback");

    const std::vector<Row> points = file.Query(
        "SELECT p.value FROM analog_point p JOIN analog_channel c ON c.id = p.channel_id "
        "WHERE c.channel_number = " +
        std::to_string(c + 1) + " ORDER BY p.seq");
    ASSERT_EQ(points.size(), 4u);
    // The k-th point of channel c + 1 was written as i = c + 3k, hence 100 + c + 3k.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(AsFloat(points[k][0]), 100.0f + c + 3 * k);
  }
  EXPECT_EQ(file.Integer("SELECT close_flag FROM channel_group"), 0);
}

// Writes spectra of different lengths through one spectral handle and compares both arrays bit for
// bit after decoding the blobs.
TEST_F(SqliteRawDataTest, SpectraKeepTheirArrays) {
  CRawHandle handle;
  RawCommandOpenData open;
  open.handle = &handle;
  open.fileName = "C:\\Data\\Run003.raw";
  open.range1 = 190;
  open.range2 = 400;
  ASSERT_EQ(manager_.AddOpenCommand(open), 1);

  // Lengths 3, 0 and 5: the length may change from scan to scan, and a spectrum without points
  // still has to get its row and its seq.
  const std::vector<std::vector<float>> xs = {{190, 192, 194}, {}, {200, 201, 202, 203, 204}};
  const std::vector<std::vector<float>> ys = {{0.5f, -0.25f, 1e-6f}, {}, {1, 2, 3, 4, 5}};
  for (std::size_t s = 0; s < xs.size(); ++s) {
    RawCommandWriteScanData scan;
    scan.handle = &handle;
    scan.scanTime = 0.01f * static_cast<float>(s + 1);
    scan.pointCount = static_cast<int>(xs[s].size());
    // For the empty spectrum data() may be a null pointer, so pointCount, not the pointer, has to
    // say that there is nothing to read.
    scan.x = xs[s].data();
    scan.y = ys[s].data();
    scan.flag = 1;
    ASSERT_EQ(manager_.AddWriteScanCommand(scan), 1);
  }
  ASSERT_EQ(manager_.AddCloseCommand({&handle, 1}), 1);
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(manager_.ErrorCount(), 0) << manager_.LastError();
  EXPECT_EQ(handle.IsOpen(), 0);

  RawFile file(FilePath("Data/Run003.raw"));
  const std::vector<Row> function =
      file.Query("SELECT range1, range2, close_flag FROM spectral_function");
  ASSERT_EQ(function.size(), 1u);
  EXPECT_EQ(function[0][0].integer, 190);
  EXPECT_EQ(function[0][1].integer, 400);
  EXPECT_EQ(function[0][2].integer, 1);

  const std::vector<Row> spectra =
      file.Query("SELECT seq, scan_time, flag, point_count, x, y FROM spectrum ORDER BY seq");
  ASSERT_EQ(spectra.size(), xs.size());
  for (std::size_t s = 0; s < xs.size(); ++s) {
    EXPECT_EQ(spectra[s][0].integer, static_cast<std::int64_t>(s));
    EXPECT_EQ(AsFloat(spectra[s][1]), 0.01f * static_cast<float>(s + 1));
    EXPECT_EQ(spectra[s][2].integer, 1);
    EXPECT_EQ(spectra[s][3].integer, static_cast<std::int64_t>(xs[s].size()));
    EXPECT_EQ(spectra[s][4].type, SQLITE_BLOB);  // empty arrays too, never NULL
    EXPECT_EQ(raw_test::DecodeFloats(spectra[s][4].blob), xs[s]);
    EXPECT_EQ(raw_test::DecodeFloats(spectra[s][5].blob), ys[s]);
  }
}

// Three handles of different kinds open the same run. The file must be opened once, stay open
// until the last of them closes, and hold the rows of all three.
TEST_F(SqliteRawDataTest, TheHandlesOfOneRunShareOneFile) {
  // The test makes the store itself, with the root passed in directly, so that it can ask for
  // OpenFileCount while the manager uses it.
  auto store = std::make_shared<platform::SqliteRawDataStore>(dir_.path().string());
  CInletRawDataManager manager(store);
  CRawHandleAnalog analog(1);
  CRawHandle spectral;
  CRawHandleReadback readback(1);
  const std::string run = "C:\\Data\\Run004.raw";

  ASSERT_EQ(OpenAnalog(manager, analog, run), 1);
  RawCommandOpenData open;
  open.handle = &spectral;
  open.fileName = "c:/Data/Run004.raw";  // the same file, written differently
  ASSERT_EQ(manager.AddOpenCommand(open), 1);
  ASSERT_EQ(OpenChannels(manager, readback, run, {"Pressure", "Flow"},
                         {{"bar", 1.0f, 3, 0, 0}, {"mL/min", 1.0f, 3, 0, 0}}),
            1);
  ASSERT_EQ(manager.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(store->OpenFileCount(), 1);

  WritePoints(manager, analog, {0.0f}, {1.0f});
  // Goes to the second readback channel; the first stays empty but still counts as a channel row
  // below.
  WritePoint(manager, readback, 2, 0.0f, 2.0f);
  const float x[] = {1.0f}, y[] = {3.0f};
  manager.AddWriteScanCommand({&spectral, 0.0f, 1, x, y, 1});
  CloseChannels(manager, analog, 1);
  manager.AddCloseCommand({&spectral, 1});
  ASSERT_EQ(manager.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(store->OpenFileCount(), 1);  // the readback handle still writes into it
  CloseChannels(manager, readback, 0);
  ASSERT_EQ(manager.WaitForFlush(kFlushMs), 1);
  // The readback close was the last user's, so the count falls from 1 to 0 only now.
  EXPECT_EQ(store->OpenFileCount(), 0);
  EXPECT_EQ(manager.ErrorCount(), 0) << manager.LastError();

  RawFile file(FilePath("Data/Run004.raw"));
  // One group per channel handle, analog and readback. The spectral handle has its row in
  // spectral_function instead. The three channels are one analog plus two readback, and the two
  // points are one from each handle.
  EXPECT_EQ(file.Integer("SELECT count(*) FROM channel_group"), 2);
  EXPECT_EQ(file.Integer("SELECT count(*) FROM analog_channel"), 3);
  EXPECT_EQ(file.Integer("SELECT count(*) FROM analog_point"), 2);
  EXPECT_EQ(file.Integer("SELECT count(*) FROM spectral_function"), 1);
  EXPECT_EQ(file.Integer("SELECT count(*) FROM spectrum"), 1);
  // The first open named the file.
  EXPECT_EQ(file.Text("SELECT value FROM file_info WHERE key = 'host_name'"), run);
}

// Opens, writes and closes the same file twice with one handle. The second round must add a group
// to the file, not replace it.
TEST_F(SqliteRawDataTest, AFileOpenedAgainKeepsWhatItHad) {
  CRawHandleReadback handle(1);
  for (int load = 0; load < 2; ++load) {
    ASSERT_EQ(OpenAnalog(manager_, handle, "Run005", "Pressure"), 1);
    // The value is the round's number, so the query ordered by group_id must give 0 and then 1.
    WritePoint(manager_, handle, 1, 0.0f, static_cast<float>(load));
    CloseChannels(manager_, handle, 0);
  }
  // The only flush of the test: the second open is queued right behind the first close, so the
  // commands must be carried out in the order they were queued.
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  RawFile file(FilePath("Run005"));
  EXPECT_EQ(file.Integer("SELECT count(*) FROM channel_group"), 2);
  const std::vector<Row> points = file.Query(
      "SELECT p.value FROM analog_point p JOIN analog_channel c ON c.id = p.channel_id "
      "ORDER BY c.group_id");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(AsFloat(points[0][0]), 0.0f);
  EXPECT_EQ(AsFloat(points[1][0]), 1.0f);
}

// Reads through a second connection while the manager still has the file open, so WaitForFlush
// must have committed the points, not just handed them to SQLite.
TEST_F(SqliteRawDataTest, PointsAreInTheFileAfterWaitForFlushWhileItStaysOpen) {
  CRawHandleAnalog handle(1);
  ASSERT_EQ(OpenAnalog(manager_, handle, "Run006"), 1);
  WritePoints(manager_, handle, {0.0f, 0.1f, 0.2f}, {1.0f, 2.0f, 3.0f});
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  {
    // The inner block ends the reading connection before the close is queued.
    RawFile file(FilePath("Run006"));
    EXPECT_EQ(file.Integer("SELECT count(*) FROM analog_point"), 3);
  }
  CloseChannels(manager_, handle, 1);
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
}

// Queues 5000 single writes and the close without waiting in between; the close must not overtake
// or cut off the writes ahead of it.
TEST_F(SqliteRawDataTest, EveryPointQueuedBeforeACloseIsInTheFile) {
  constexpr int kPoints = 5000;
  CRawHandleReadback handle(1);
  ASSERT_EQ(OpenAnalog(manager_, handle, "Run007", "Pressure"), 1);
  for (int i = 0; i < kPoints; ++i) WritePoint(manager_, handle, 1, i / 600.0f, float(i));
  CloseChannels(manager_, handle, 0);
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);

  RawFile file(FilePath("Run007"));
  EXPECT_EQ(file.Integer("SELECT count(*) FROM analog_point"), kPoints);
  // Each value is its own index. Whole numbers up to 4999 are exact as floats, so value = seq
  // finds a point that is lost, doubled or out of order, which the count alone could miss.
  EXPECT_EQ(file.Integer("SELECT count(*) FROM analog_point WHERE value = seq"), kPoints);
}

TEST_F(SqliteRawDataTest, DestroyingTheManagerWritesWhatWasQueuedAndClosesOpenHandles) {
  // Declared outside the block so that it outlives the manager and can be asked for its state
  // afterwards.
  CRawHandleReadback handle(1);
  {
    // No close and no flush before the block ends: the destructor alone has to write the 100
    // points, close the handle and stamp closed_at.
    CInletRawDataManager manager;
    ASSERT_EQ(OpenAnalog(manager, handle, "Run008", "Pressure"), 1);
    for (int i = 0; i < 100; ++i) WritePoint(manager, handle, 1, i / 600.0f, float(i));
  }
  EXPECT_EQ(handle.IsOpen(), 0);
  RawFile file(FilePath("Run008"));
  EXPECT_EQ(file.Integer("SELECT count(*) FROM analog_point"), 100);
  EXPECT_EQ(file.Integer("SELECT count(*) FROM channel_group WHERE closed_at IS NOT NULL"), 1);
}

// "2026-12-22T15:32:34.125Z" as a time point; the epoch when the text is not such a time.
std::chrono::system_clock::time_point ParseUtc(const std::string& text) {
  std::tm parts{};
  int millis = 0;
  char zone = 0;
  // All eight conversions must succeed, the last being the zone letter. The fraction is read as a
  // whole number of milliseconds, so .125 gives 125; this holds because the text has three digits.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &millis,
                  &zone) != 8 ||
      zone != 'Z') {
    ADD_FAILURE() << "not a UTC time: " << text;
    return {};
  }
  // A tm counts years from 1900 and months from 0, so 2026-12 becomes 126 and 11.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // timegm takes the fields as UTC, where mktime would apply the machine's local zone and shift
  // the result. A time_t has whole seconds, so the milliseconds are added afterwards.
  return std::chrono::system_clock::from_time_t(timegm(&parts)) + std::chrono::milliseconds(millis);
}

// Hours of clock time pass between open and close; the audit times stay real UTC times and
// the clock-time columns carry the run time.
TEST_F(SqliteRawDataTest, TimeStampsAreRealUtcAndClockTimeIsKeptApart) {
  constexpr std::int64_t kRunMs = 3 * 3600 * 1000;
  // A second of slack on either side, here and at after, absorbs rounding in the stored times yet
  // is tiny against the three hours of clock time.
  const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
  CRawHandleAnalog analog(1);
  CRawHandle spectral;
  ASSERT_EQ(OpenAnalog(manager_, analog, "Run010"), 1);
  RawCommandOpenData open;
  open.handle = &spectral;
  open.fileName = "Run010";
  ASSERT_EQ(manager_.AddOpenCommand(open), 1);
  // Both opens must be done before the clock is sped up; one still queued would get its clock time
  // during or after the sleep, and the difference checked below could fall short.
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  {
    // At a speed of 1e6 the 10,800,000 clock milliseconds pass in about 11 ms of real time. The
    // speed applies to this block only.
    platform::ScopedClockSpeed fast(1e6);
    platform::Clock::SleepMs(static_cast<DWORD>(kRunMs));
  }
  CloseChannels(manager_, analog, 1);
  manager_.AddCloseCommand({&spectral, 1});
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(manager_.ErrorCount(), 0) << manager_.LastError();
  const auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);

  RawFile file(FilePath("Run010"));
  const std::string created = file.Text("SELECT value FROM file_info WHERE key = 'created'");
  EXPECT_GE(ParseUtc(created), before) << created;
  EXPECT_LE(ParseUtc(created), after) << created;
  // Both tables carry the same four time columns, so one query and one set of checks serves the
  // channel handle and the spectral one.
  for (const char* table : {"channel_group", "spectral_function"}) {
    SCOPED_TRACE(table);
    const std::vector<Row> rows = file.Query(
        std::string("SELECT opened_at, closed_at, opened_clock_ms, closed_clock_ms FROM ") + table);
    ASSERT_EQ(rows.size(), 1u);
    for (const raw_test::Cell& cell : {rows[0][0], rows[0][1]}) {
      EXPECT_GE(ParseUtc(cell.text), before) << cell.text;
      // A closed_at taken from the sped-up clock would lie hours past after and fail here.
      EXPECT_LE(ParseUtc(cell.text), after) << cell.text;
    }
    ASSERT_EQ(rows[0][2].type, SQLITE_INTEGER);
    ASSERT_EQ(rows[0][3].type, SQLITE_INTEGER);
    EXPECT_GE(rows[0][3].integer - rows[0][2].integer, kRunMs);
  }
}

// A file from before the clock-time columns: it opens, keeps its rows and gains the columns.
TEST_F(SqliteRawDataTest, AnOlderFileGainsTheClockColumns) {
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(FilePath("Old.raw").c_str(), &raw), SQLITE_OK);
    // Takes over the connection, so it is closed when the block ends and the manager finds a
    // finished file with no other user.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    // Builds the older layout by hand, with one closed group to be kept. There is no
    // analog_channel or analog_point table either, so the open below must also cope with tables
    // that are absent.
    ASSERT_EQ(sqlite3_exec(raw, R"sql(
      CREATE TABLE file_info(key TEXT PRIMARY KEY, value TEXT);
      INSERT INTO file_info VALUES('host_name', 'Old.raw'), ('format', 'inlet-raw-sqlite 1');
      CREATE TABLE channel_group(id INTEGER PRIMARY KEY, opened_by TEXT NOT NULL,
        handle_argument INTEGER NOT NULL, channel_count INTEGER NOT NULL,
        opened_at TEXT NOT NULL, closed_at TEXT, close_flag INTEGER);
      INSERT INTO channel_group VALUES(1, 'analog', 1, 0, '2020-01-01T00:00:00.000Z',
        '2020-01-01T00:01:00.000Z', 1);
      CREATE TABLE spectral_function(id INTEGER PRIMARY KEY, range1 INTEGER NOT NULL,
        range2 INTEGER NOT NULL, opened_at TEXT NOT NULL, closed_at TEXT, close_flag INTEGER);
    )sql",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
  }
  CRawHandleAnalog handle(1);
  ASSERT_EQ(OpenAnalog(manager_, handle, "Old.raw"), 1);
  CloseChannels(manager_, handle, 0);
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(manager_.ErrorCount(), 0) << manager_.LastError();

  RawFile file(FilePath("Old.raw"));
  // The old file's format entry must now read as the store's current one.
  EXPECT_EQ(file.Text("SELECT value FROM file_info WHERE key = 'format'"),
            platform::SqliteRawDataStore::kFormat);
  const std::vector<Row> groups = file.Query(
      "SELECT opened_at, opened_clock_ms, closed_clock_ms FROM channel_group ORDER BY id");
  ASSERT_EQ(groups.size(), 2u);
  // The group written by hand comes first, since its id is 1. Its opened_at is untouched and its
  // clock columns are NULL, as no clock time was ever recorded for it; the group just written has
  // integers in both.
  EXPECT_EQ(groups[0][0].text, "2020-01-01T00:00:00.000Z");
  EXPECT_EQ(groups[0][1].type, SQLITE_NULL);
  EXPECT_EQ(groups[0][2].type, SQLITE_NULL);
  EXPECT_EQ(groups[1][1].type, SQLITE_INTEGER);
  EXPECT_EQ(groups[1][2].type, SQLITE_INTEGER);
  // The spectral table must gain its two columns as well, though no spectral handle was opened
  // here.
  EXPECT_EQ(file.Integer("SELECT count(*) FROM pragma_table_info('spectral_function') "
                         "WHERE name IN ('opened_clock_ms', 'closed_clock_ms')"),
            2);
}

// Producers on two threads at once, into one file or into two.
class SqliteConcurrentWriters : public SqliteRawDataTest,
                                public ::testing::WithParamInterface<bool> {};

// Each writer sends 100 packets of 10 points on its own handle and channel. Afterwards each
// channel must hold exactly its own values 0 to 999 in order, whatever way the threads
// interleaved.
TEST_P(SqliteConcurrentWriters, EachChannelGetsAllItsPointsInOrder) {
  const bool sameFile = GetParam();
  constexpr int kPackets = 100;
  constexpr int kPerPacket = 10;
  // Runs on both threads and ignores the results of its calls; a refused command shows later in
  // the error count or in the points that were read back.
  auto produce = [&](int writer) {
    CRawHandleAnalog handle(1);
    const std::string file = sameFile ? "Shared.raw" : "Run" + std::to_string(writer) + ".raw";
    OpenAnalog(manager_, handle, file, "writer " + std::to_string(writer));
    std::vector<float> times(kPerPacket), values(kPerPacket);
    for (int p = 0; p < kPackets; ++p) {
      for (int j = 0; j < kPerPacket; ++j) {
        times[j] = static_cast<float>(p * kPerPacket + j) / 600.0f;
        // The value is the point's index within its writer, so packet 3, slot 4 carries 34.
        values[j] = static_cast<float>(p * kPerPacket + j);
      }
      // Both vectors are filled again for the next packet, so a queued write still looking at them
      // would leave wrong values in the file.
      WritePoints(manager_, handle, times, values);
    }
    CloseChannels(manager_, handle, 1);
  };
  std::thread first(produce, 0);
  std::thread second(produce, 1);
  first.join();
  second.join();
  // Only after both joins is every command in the queue, so this flush covers the work of both
  // writers.
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(manager_.ErrorCount(), 0) << manager_.LastError();

  for (int writer = 0; writer < 2; ++writer) {
    RawFile file(FilePath(sameFile ? "Shared.raw" : "Run" + std::to_string(writer) + ".raw"));
    // Joining on the channel name separates the two writers when they share a file; seq counts
    // within a channel, so each one starts at 0.
    const std::vector<Row> points = file.Query(
        "SELECT p.seq, p.value FROM analog_point p JOIN analog_channel c ON c.id = p.channel_id "
        "WHERE c.name = 'writer " +
        std::to_string(writer) + "' ORDER BY p.seq");
    ASSERT_EQ(points.size(), static_cast<std::size_t>(kPackets * kPerPacket));
    for (std::size_t i = 0; i < points.size(); ++i)
      ASSERT_EQ(AsFloat(points[i][1]), static_cast<float>(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SqliteConcurrentWriters, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OneFile" : "TwoFiles"; });

// Files that cannot be created: the open fails, is reported, nothing is written, and later
// writes go nowhere.
struct UnwritableCase {
  // Becomes the last part of the test's name, where gtest allows only letters, digits and
  // underscores.
  const char* name;
  const char* root;  // below the scratch folder
  // The file name given to the open, which the error message must quote.
  const char* hostText;
  const char* folder;  // created below the scratch folder before the open, or null
  const char* file;    // created below the scratch folder before the open, or null
  friend void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }
};

// Adds a snapshot of the scratch folder, so a test can show that a failed open left nothing behind
// and changed nothing.
class SqliteUnwritableFile : public SqliteRawDataTest,
                             public ::testing::WithParamInterface<UnwritableCase> {
 protected:
  // Everything below the scratch folder, as relative paths with their file contents.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      std::string text;
      if (entry.is_regular_file()) {
        std::ifstream in(entry.path());
        text.assign(std::istreambuf_iterator<char>(in), {});
      }
      // A folder is recorded with empty text, so a stray new folder makes two snapshots differ
      // just as a new or altered file does.
      found[std::filesystem::relative(entry.path(), dir_.path()).string()] = text;
    }
    return found;
  }
};

TEST_P(SqliteUnwritableFile, OpenFailsAndLaterWritesAreDropped) {
  const UnwritableCase& c = GetParam();
  // The folder comes first because an ofstream does not create the folders above its file.
  if (c.folder != nullptr) std::filesystem::create_directories(FilePath(c.folder));
  if (c.file != nullptr) std::ofstream(FilePath(c.file)) << "not a database";
  // Replaces the root from SetUp with one a level deeper, before the first open. Contents still
  // covers the whole scratch folder, so a file that landed beside the root would be noticed.
  SetDataRoot(FilePath(c.root));
  const std::map<std::string, std::string> before = Contents();

  CRawHandleAnalog handle(1);
  ASSERT_EQ(OpenAnalog(manager_, handle, c.hostText), 1);
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  EXPECT_EQ(handle.IsOpen(), 0);
  EXPECT_EQ(manager_.ErrorCount(), 1);
  // The name is looked for with its quotes, so even the empty name has something to match: a pair
  // of quotes.
  EXPECT_NE(manager_.LastError().find(std::string("\"") + c.hostText + "\""), std::string::npos)
      << manager_.LastError();

  WritePoints(manager_, handle, {0.0f}, {1.0f});
  WritePoint(manager_, handle, 1, 0.0f, 1.0f);
  CloseChannels(manager_, handle, 1);
  ASSERT_EQ(manager_.WaitForFlush(kFlushMs), 1);
  // Two write commands of one point each were dropped. The close is not counted, and dropping adds
  // no further error, so one failed open is reported once however much is sent after it.
  EXPECT_EQ(manager_.DroppedWriteCount(), 2);
  EXPECT_EQ(manager_.ErrorCount(), 1);
  EXPECT_EQ(handle.IsOpen(), 0);
  EXPECT_EQ(Contents(), before);

  // The entry may reach the log after the flush has returned, so the test waits for it before
  // reading.
  ASSERT_TRUE(eventLog_.WaitForCount(1));
  const inlet_test::DeliveredEntry entry = eventLog_.Entries().front();
  EXPECT_EQ(entry.component, "CInletRawDataManager");
  EXPECT_EQ(entry.type, LogType::Error);
  EXPECT_EQ(entry.text, manager_.LastError());
}

// In turn: the root is a plain file; Data, needed as a folder, is a file; Run1 is already a
// folder; Run1 exists but holds other text, which must survive; a name that climbs out of the
// root; a name with a current-folder part, refused although it would stay inside; and no name at
// all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqliteUnwritableFile,
    ::testing::Values(UnwritableCase{"RootIsAFile", "root", "Run1", nullptr, "root"},
                      UnwritableCase{"PathUnderAFile", "root", "C:\\Data\\Run1", "root",
                                     "root/Data"},
                      UnwritableCase{"FolderOfThatName", "root", "Run1", "root/Run1", nullptr},
                      UnwritableCase{"NotADatabase", "root", "Run1", "root", "root/Run1"},
                      UnwritableCase{"EscapesTheRoot", "root", "..\\Run1", "root", nullptr},
                      UnwritableCase{"CurrentFolderPart", "root", ".\\Run1", "root", nullptr},
                      UnwritableCase{"EmptyName", "root", "", "root", nullptr}),
    [](const auto& info) { return info.param.name; });

}  // namespace
