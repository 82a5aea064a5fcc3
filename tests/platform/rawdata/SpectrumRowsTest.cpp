// How the store lays spectra out in a file of the current format: x once per function where the
// scans share it, each scan's row on its page, and the spectrum view giving every scan its x.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rawdata/SqliteRawDataStore.h"
#include "tests/platform/rawdata/RawDataFiles.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

namespace {

using raw_test::DecodeFloats;
using raw_test::RawFile;
using raw_test::Row;

std::vector<float> Axis(std::size_t points) {
  std::vector<float> x(points);
  for (std::size_t i = 0; i < points; ++i) x[i] = 190.0f + static_cast<float>(i);
  return x;
}

std::vector<float> Values(std::size_t points, int scan) {
  std::vector<float> y(points);
  for (std::size_t i = 0; i < points; ++i)
    y[i] = 0.001f * static_cast<float>(scan) + 1e-5f * static_cast<float>(i);
  return y;
}

class SpectrumRows : public ::testing::Test {
 protected:
  std::string File() const { return dir_.Path("Run.raw"); }
  inlet_test::TempDir dir_{"inlet-raw-layout"};
  platform::SqliteRawDataStore store_{dir_.path().string()};
};

// The first scan with points sets the function's x; scans on it keep y alone, the others their
// own x, and readers of the view see each scan's x as written.
TEST_F(SpectrumRows, ScansOnTheSharedXKeepOnlyY) {
  const std::vector<float> axis = Axis(211);
  std::vector<float> other = axis;
  other[100] += 0.5f;
  const std::vector<float> shorter = Axis(100);
  const std::vector<float> none;
  struct Written {
    const std::vector<float>* x;
    bool ownX;
  };
  const std::vector<Written> scans = {{&none, true},  {&axis, false},   {&axis, false},
                                      {&other, true}, {&shorter, true}, {&none, true},
                                      {&axis, false}};
  ASSERT_TRUE(store_.OpenFunction(1, "Run.raw", 190, 400).ok);
  for (std::size_t s = 0; s < scans.size(); ++s) {
    const std::vector<float> y = Values(scans[s].x->size(), static_cast<int>(s));
    ASSERT_TRUE(store_.WriteScan(1, static_cast<float>(s), *scans[s].x, y, 0).ok);
  }
  ASSERT_TRUE(store_.Close(1, 1).ok);

  RawFile file(File());
  EXPECT_EQ(file.Text("SELECT value FROM file_info WHERE key = 'format'"),
            platform::SqliteRawDataStore::kFormat);
  const std::vector<Row> shared = file.Query("SELECT shared_x FROM spectral_function");
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(DecodeFloats(shared[0][0].blob), axis);
  const std::vector<Row> rows = file.Query("SELECT x IS NULL FROM scan ORDER BY seq");
  const std::vector<Row> seen =
      file.Query("SELECT seq, point_count, x, y FROM spectrum WHERE function_id = 1 ORDER BY seq");
  ASSERT_EQ(rows.size(), scans.size());
  ASSERT_EQ(seen.size(), scans.size());
  for (std::size_t s = 0; s < scans.size(); ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(rows[s][0].integer, scans[s].ownX ? 0 : 1);
    EXPECT_EQ(seen[s][0].integer, static_cast<std::int64_t>(s));
    EXPECT_EQ(seen[s][1].integer, static_cast<std::int64_t>(scans[s].x->size()));
    // An empty scan's arrays are empty BLOBs, not NULL.
    EXPECT_EQ(seen[s][2].type, SQLITE_BLOB);
    EXPECT_EQ(DecodeFloats(seen[s][2].blob), *scans[s].x);
    EXPECT_EQ(DecodeFloats(seen[s][3].blob), Values(scans[s].x->size(), static_cast<int>(s)));
  }
}

// Each function has its own x: a second function on other wavelengths, and a second open of
// the same handle, set theirs afresh.
TEST_F(SpectrumRows, EachFunctionSetsItsOwnX) {
  const std::vector<float> first = Axis(211), second = Axis(50);
  ASSERT_TRUE(store_.OpenFunction(1, "Run.raw", 190, 400).ok);
  ASSERT_TRUE(store_.OpenFunction(2, "Run.raw", 190, 240).ok);
  for (int s = 0; s < 3; ++s) {
    ASSERT_TRUE(store_.WriteScan(1, static_cast<float>(s), first, Values(211, s), 0).ok);
    ASSERT_TRUE(store_.WriteScan(2, static_cast<float>(s), second, Values(50, s), 0).ok);
  }
  ASSERT_TRUE(store_.Close(1, 0).ok);
  ASSERT_TRUE(store_.OpenFunction(1, "Run.raw", 190, 240).ok);
  ASSERT_TRUE(store_.WriteScan(1, 9.0f, second, Values(50, 9), 0).ok);
  ASSERT_TRUE(store_.Close(1, 0).ok);
  ASSERT_TRUE(store_.Close(2, 0).ok);

  RawFile file(File());
  EXPECT_EQ(file.Integer("SELECT count(*) FROM scan WHERE x IS NOT NULL"), 0);
  const std::vector<Row> functions =
      file.Query("SELECT id, length(shared_x) FROM spectral_function ORDER BY id");
  ASSERT_EQ(functions.size(), 3u);
  EXPECT_EQ(functions[0][1].integer, 211 * 4);
  EXPECT_EQ(functions[1][1].integer, 50 * 4);
  EXPECT_EQ(functions[2][1].integer, 50 * 4);
  for (const Row& row : file.Query("SELECT function_id, x FROM spectrum ORDER BY function_id, seq"))
    EXPECT_EQ(DecodeFloats(row[1].blob), row[0].integer == 1 ? first : second) << row[0].integer;
}

// A commit the full disk refuses takes the function's shared x with it: the next scans write it
// again, so that none of them reads back without its x.
TEST_F(SpectrumRows, SharedXLostWithAFailedCommitIsWrittenAgain) {
  const std::filesystem::path full = dir_.path() / "full";
  std::filesystem::create_directories(full);
  const auto outcome = inlet_test::RunOnSmallFileSystem(full.string(), 256 * 1024, [&] {
    std::string seen;
    {
      platform::SqliteRawDataStore store(full.string());
      const std::vector<float> x = Axis(211);
      seen += store.OpenFunction(1, "Run.raw", 190, 400).ok ? "open " : "no-open ";
      seen += store.Commit().ok ? "committed " : "not-committed ";
      // The rest of the disk taken by another file.
      const std::string filler = (full / "filler").string();
      const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const std::vector<char> block(4096, 'f');
      while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
      }
      if (fd >= 0) ::close(fd);
      for (int s = 0; s < 20; ++s)
        (void)store.WriteScan(1, static_cast<float>(s), x, Values(211, s), 0);
      seen += store.Commit().ok ? "committed-on-full " : "refused ";
      std::filesystem::remove(filler);
      for (int s = 20; s < 23; ++s)
        seen +=
            store.WriteScan(1, static_cast<float>(s), x, Values(211, s), 0).ok ? "" : "no-scan ";
      seen += store.Commit().ok ? "committed " : "not-committed ";
      seen += store.Close(1, 0).ok ? "closed" : "not-closed";
    }
    RawFile file((full / "Run.raw").string());
    return seen + " " + std::to_string(file.Integer("SELECT count(*) FROM spectrum")) + " " +
           std::to_string(file.Integer(
               "SELECT count(*) FROM spectrum WHERE x IS NULL OR length(x) != 844 OR seq < 20"));
  });
  if (outcome.outcome == inlet_test::SmallFileSystemRun::kUnavailable)
    GTEST_SKIP() << "no small file system to fill: " << outcome.text;
  ASSERT_EQ(outcome.outcome, inlet_test::SmallFileSystemRun::kRan) << outcome.text;
  EXPECT_EQ(outcome.text, "open committed refused committed closed 3 0");
}

// No scan row spills onto overflow pages: a PDA's 211 points with the shared x or with x of
// their own, and 1000 points on the shared x.
struct PageCase {
  std::size_t points;
  bool ownX;
};
class SpectrumPages : public SpectrumRows, public ::testing::WithParamInterface<PageCase> {};

TEST_P(SpectrumPages, ScanRowsStayOnTheirPage) {
  const PageCase c = GetParam();
  ASSERT_TRUE(store_.OpenFunction(1, "Run.raw", 190, 400).ok);
  std::vector<float> x = Axis(c.points);
  for (int s = 0; s < 40; ++s) {
    if (c.ownX) x[0] = static_cast<float>(s);
    ASSERT_TRUE(store_.WriteScan(1, static_cast<float>(s), x, Values(c.points, s), 0).ok);
  }
  ASSERT_TRUE(store_.Close(1, 0).ok);

  RawFile file(File());
  EXPECT_EQ(file.Integer("SELECT count(*) FROM scan WHERE x IS NOT NULL"), c.ownX ? 39 : 0);
  EXPECT_EQ(file.Integer("SELECT count(*) FROM dbstat WHERE name = 'scan' AND "
                         "pagetype = 'overflow'"),
            0);
  EXPECT_GT(file.Integer("SELECT count(*) FROM dbstat WHERE name = 'scan'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Scans, SpectrumPages,
                         ::testing::Values(PageCase{211, false}, PageCase{211, true},
                                           PageCase{1000, false}));

}  // namespace
