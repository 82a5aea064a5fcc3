// inlet-run's view of a raw file (ReadRawChannels) over inlet-raw's reader: the names as the
// controls wrote them, channels without points, functions without scans, the order, and a file
// its writer still has open.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "rawdata/SqliteRawDataStore.h"
#include "tests/support/TempDir.h"
#include "tools/host/RawChannels.h"

namespace {

using inlet_run::RawChannel;

// What a test looks at of one channel.
struct Expected {
  std::string openedBy;
  std::string name;
  int handleArgument;
  int channelNumber;
  long long points;
  double firstTime;
  double lastTime;
  bool closed;
  std::string openedFor;
  bool peakFound;
  double peakTime;
  double peakHeight;
  double peakX;
};

void ExpectChannels(const std::vector<RawChannel>& channels,
                    const std::vector<Expected>& expected) {
  ASSERT_EQ(channels.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const RawChannel& c = channels[i];
    const Expected& e = expected[i];
    SCOPED_TRACE("channel " + std::to_string(i) + " \"" + c.name + "\"");
    EXPECT_EQ(c.openedBy, e.openedBy);
    EXPECT_EQ(c.name, e.name);
    EXPECT_EQ(c.handleArgument, e.handleArgument);
    EXPECT_EQ(c.channelNumber, e.channelNumber);
    EXPECT_EQ(c.points, e.points);
    EXPECT_FLOAT_EQ(c.firstTime, e.firstTime);
    EXPECT_FLOAT_EQ(c.lastTime, e.lastTime);
    EXPECT_EQ(c.closed, e.closed);
    EXPECT_EQ(c.openedFor, e.openedFor);
    EXPECT_EQ(c.peak.found, e.peakFound);
    EXPECT_FLOAT_EQ(c.peak.time, e.peakTime);
    EXPECT_FLOAT_EQ(c.peak.height, e.peakHeight);
    EXPECT_FLOAT_EQ(c.peak.x, e.peakX);
  }
}

class RawChannels : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  std::string Root() const { return dir_.path().string(); }
  inlet_test::TempDir dir_{"inlet-raw-channels"};
};

// A detector's group of two channels (one named after an empty label, one that got no points),
// a readback group left open, a function with scans and one without: analog channels in the
// order opened, then the functions, each name as written.
TEST_F(RawChannels, ShowsEachChannelAsWritten) {
  {
    platform::SqliteRawDataStore store(Root());
    ASSERT_TRUE(store
                    .OpenChannels(1, platform::RawHandleKind::kAnalog, 4, "Run.raw",
                                  {{" (1) UV 254 nm", "AU", 1.0f, 3, 0, 1},
                                   {" (2) UV 280 nm ", "AU", 1.0f, 3, 0, 1}})
                    .ok);
    ASSERT_TRUE(store.NameOpener(1, "UV1").ok);
    const std::vector<float> times = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
    const std::vector<float> values = {1.0f, 6.0f, std::nanf(""), 2.0f, 1.5f};
    ASSERT_TRUE(store.WriteChannelPoints(1, 1, times, values).ok);
    ASSERT_TRUE(store
                    .OpenChannels(2, platform::RawHandleKind::kReadback, 0, "Run.raw",
                                  {{"Pressure", "bar", 1.0f, 0, 0, 0}})
                    .ok);
    const std::vector<float> pressure = {80.0f, 81.0f};
    ASSERT_TRUE(store.WriteChannelPoints(2, 1, {times.data(), 2}, pressure).ok);
    ASSERT_TRUE(store.OpenFunction(3, "Run.raw", 190, 400).ok);
    ASSERT_TRUE(store.NameOpener(3, "PDA1").ok);
    const std::vector<float> x = {250.0f, 260.0f, 270.0f};
    ASSERT_TRUE(store.WriteScan(3, 0.5f, x, std::vector<float>{1.0f, 2.0f, 1.0f}, 0).ok);
    ASSERT_TRUE(store.WriteScan(3, 0.6f, x, std::vector<float>{1.0f, 3.0f, 8.0f}, 0).ok);
    ASSERT_TRUE(store.WriteScan(3, 0.7f, x, std::vector<float>{4.0f, 2.0f, 1.0f}, 0).ok);
    ASSERT_TRUE(store.OpenFunction(4, "Run.raw", 200, 300).ok);
    ASSERT_TRUE(store.Close(1, 1).ok);
    ASSERT_TRUE(store.Close(3, 1).ok);
    ASSERT_TRUE(store.Close(4, 1).ok);
    ASSERT_TRUE(store.Commit().ok);
  }  // the readback group stays open: the store's end closes the file, not the handle

  std::vector<RawChannel> channels;
  std::string error;
  ASSERT_TRUE(inlet_run::ReadRawChannels(Path("Run.raw"), &channels, &error)) << error;
  // The NaN is no value: the median of 1, 6, 2, 1.5 is 2 (the upper middle).
  ExpectChannels(
      channels,
      {{"analog", " (1) UV 254 nm", 4, 1, 5, 0.0, 0.4, true, "UV1", true, 0.1, 4.0, 0},
       {"analog", " (2) UV 280 nm ", 4, 2, 0, 0, 0, true, "UV1", false, 0, 0, 0},
       {"readback", "Pressure", 0, 1, 2, 0.0, 0.1, false, "", true, 0.1, 0.0, 0},
       {"spectral", "Spectra 190-400", 0, 0, 3, 0.5, 0.7, true, "PDA1", true, 0.6, 4.0, 270.0},
       {"spectral", "Spectra 200-300", 0, 0, 0, 0, 0, true, "", false, 0, 0, 0}});
  EXPECT_EQ(channels[3].range1, 190);
  EXPECT_EQ(channels[3].range2, 400);
}

struct ErrorCase {
  const char* name;
  const char* file;      // below the test's folder
  const char* contents;  // nullptr: no file; "/": a folder
  const char* error;     // after the path
};

class RawChannelsError : public RawChannels, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RawChannelsError, SaysWhyNothingIsRead) {
  const ErrorCase& c = GetParam();
  const std::string path = Path(c.file);
  if (c.contents && std::string(c.contents) == "/")
    std::filesystem::create_directory(path);
  else if (c.contents)
    dir_.Write(c.file, c.contents);
  std::vector<RawChannel> channels(1);
  std::string error;
  EXPECT_FALSE(inlet_run::ReadRawChannels(path, &channels, &error));
  EXPECT_EQ(error, path + ": " + c.error);
  EXPECT_TRUE(channels.empty());
  // Nothing was made where nothing was.
  if (!c.contents) {
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RawChannelsError,
    ::testing::Values(ErrorCase{"Missing", "Run9.raw", nullptr, "no raw data file"},
                      ErrorCase{"Folder", "raw", "/", "no raw data file"},
                      ErrorCase{"Text", "notes.txt", "some notes, and more of them\n",
                                "not a raw data file (file is not a database)"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Reading a file its writer still has open leaves the writer's log, and what it goes on to
// write, as they are; once the writer has closed it, a read leaves no log files beside it.
TEST_F(RawChannels, ReadsWithoutDisturbingTheWriter) {
  const std::string path = Path("Run.raw");
  const std::vector<float> times = {0.0f, 0.1f, 0.2f};
  const std::vector<float> values = {1.0f, 3.0f, 2.0f};
  std::vector<RawChannel> channels;
  std::string error;
  {
    platform::SqliteRawDataStore store(Root());
    ASSERT_TRUE(store
                    .OpenChannels(1, platform::RawHandleKind::kAnalog, 1, "Run.raw",
                                  {{" (1) FID", "pA", 1.0f, 3, 0, 0}})
                    .ok);
    ASSERT_TRUE(store.WriteChannelPoints(1, 1, times, values).ok);
    ASSERT_TRUE(store.Commit().ok);
    ASSERT_TRUE(std::filesystem::exists(path + "-wal"));

    ASSERT_TRUE(inlet_run::ReadRawChannels(path, &channels, &error)) << error;
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0].points, 3);
    EXPECT_FALSE(channels[0].closed);
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));

    ASSERT_TRUE(store.WriteChannelPoints(1, 1, times, values).ok);
    ASSERT_TRUE(store.Close(1, 1).ok);
    ASSERT_TRUE(store.Commit().ok);
  }
  ASSERT_TRUE(inlet_run::ReadRawChannels(path, &channels, &error)) << error;
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].points, 6);
  EXPECT_TRUE(channels[0].closed);
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
}

}  // namespace
