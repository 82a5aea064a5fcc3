// Exports of raw files whose own counts are not the export's: a point without a value or a time,
// an infinite value, a point at the time of the one before, a scan without a time. The exports
// first trust the raw file's counts and write again from a counting pass when the data say
// otherwise; what they write must be what the data hold.

#include <gtest/gtest.h>
#include <netcdf.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rawdata/SqliteRawDataStore.h"
#include "tests/raw/RawFixture.h"
#include "tests/support/TempDir.h"

namespace {

using inlet_raw_test::ChannelSeries;
using inlet_raw_test::HelperDir;
using inlet_raw_test::Ordinates;
using inlet_raw_test::PythonWith;
using inlet_raw_test::Quoted;
using inlet_raw_test::RawTool;
using inlet_raw_test::RunCommand;
using inlet_raw_test::WriteChannels;
using Json = nlohmann::json;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

Json ReadMzml(const std::string& python, const std::string& file) {
  const auto read = RunCommand(python + " " + Quoted(HelperDir() + "/read_mzml.py") + " " +
                               Quoted(file) + " 2>&1");
  EXPECT_EQ(read.status, 0) << read.out;
  return read.status == 0 ? Json::parse(read.out) : Json::object();
}

// One point of a uniform 1 Hz series of 40 (values 1 + 2 t, t in minutes) changed.
struct Flaw {
  const char* name;
  int at = -1;  // the point changed; -1: none
  float value = 0;
  bool noTime = false;
  bool timeOfTheOneBefore = false;
};

class ExportRecount : public ::testing::TestWithParam<Flaw> {
 protected:
  inlet_test::TempDir dir_{"inlet-raw"};
};

TEST_P(ExportRecount, ExportsWriteWhatTheDataHold) {
  const Flaw& flaw = GetParam();
  ChannelSeries uv(platform::RawHandleKind::kAnalog, "UV", "AU");
  for (int i = 0; i < 40; ++i) {
    const float t = static_cast<float>(i / 60.0);
    uv.times.push_back(t);
    uv.values.push_back(1.0f + 2.0f * t);
  }
  const bool clean = flaw.at < 0;
  if (!clean) {
    uv.values[flaw.at] = flaw.value;
    if (flaw.noTime) uv.times[flaw.at] = kNaN;
    if (flaw.timeOfTheOneBefore) uv.times[flaw.at] = uv.times[flaw.at - 1];
  }
  const std::string raw = WriteChannels(dir_.path().string(), "Run1.sqlite", {uv});

  // mzML: the points with a time and a finite value, no more and no fewer.
  std::vector<float> times;
  std::vector<float> values;
  for (std::size_t i = 0; i < uv.times.size(); ++i) {
    if (!std::isfinite(uv.times[i]) || !std::isfinite(uv.values[i])) continue;
    times.push_back(uv.times[i]);
    values.push_back(uv.values[i]);
  }
  const std::string mzml = dir_.Path("Run1.mzML");
  const auto written = RawTool({"export", raw, "--format", "mzml", "--out", mzml});
  ASSERT_EQ(written.status, 0) << written.err;
  const std::string python = PythonWith("pymzml");
  if (!python.empty()) {
    const Json read = ReadMzml(python, mzml);
    EXPECT_TRUE(read.value("checksum_ok", false));
    EXPECT_TRUE(read.value("offsets_ok", false));
    ASSERT_EQ(read["chromatograms"].size(), 1u);
    const Json& arrays = read["chromatograms"][0]["arrays"];
    ASSERT_EQ(arrays["time array"]["values"].size(), times.size());
    ASSERT_EQ(arrays["intensity array"]["values"].size(), values.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      EXPECT_EQ(arrays["time array"]["values"][i].get<double>(), double(times[i])) << i;
      EXPECT_EQ(arrays["intensity array"]["values"][i].get<double>(), double(values[i])) << i;
    }
  }

  // ANDI: 39 points (40 unflawed) on a uniform grid over the same span; the series is a line,
  // so resampled or not each value is 1 + 2 t at its grid time.
  const std::string cdf = dir_.Path("Run1.cdf");
  const auto andi = RawTool({"export", raw, "--format", "andi", "--out", cdf});
  ASSERT_EQ(andi.status, 0) << andi.err;
  EXPECT_EQ(andi.err.find("points left out") == std::string::npos, clean) << andi.err;
  const std::vector<float> ordinates = Ordinates(cdf);
  ASSERT_EQ(ordinates.size(), clean ? 40u : 39u);
  const double first = flaw.at == 0 && !clean ? 1 / 60.0 : 0.0;
  const double last = 39 / 60.0;
  const double step = (last - first) / double(ordinates.size() - 1);
  for (std::size_t i = 0; i < ordinates.size(); ++i)
    EXPECT_NEAR(ordinates[i], 1 + 2 * (first + step * double(i)), 1e-5) << i;
}

INSTANTIATE_TEST_SUITE_P(Flaws, ExportRecount,
                         ::testing::Values(Flaw{"none"}, Flaw{"a point without a value", 7, kNaN},
                                           Flaw{"a point without a time", 12, 1.4f, true},
                                           Flaw{"an infinite value", 20, kInfinity},
                                           Flaw{"the first point without a time", 0, 1.0f, true},
                                           Flaw{"a point at the time of the one before", 30,
                                                1.0f + 2.0f * 29 / 60, false, true}),
                         [](const ::testing::TestParamInfo<Flaw>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// A scan without a time is left out of the spectra and the total absorption, and said so.
TEST(ExportRecountScans, AScanWithoutATimeIsLeftOut) {
  inlet_test::TempDir dir{"inlet-raw"};
  {
    platform::SqliteRawDataStore store(dir.path().string());
    ASSERT_TRUE(store.OpenFunction(1, "Run1.sqlite", 200, 220).ok);
    const std::vector<float> x = {200, 210, 220};
    for (int s = 0; s < 6; ++s) {
      const std::vector<float> y = {0.1f * s, 0.2f, 0.3f};
      const float time = s == 3 ? kNaN : static_cast<float>(s / 60.0);
      ASSERT_TRUE(store.WriteScan(1, time, x, y, 0).ok);
    }
    ASSERT_TRUE(store.Close(1, 1).ok);
    ASSERT_TRUE(store.Commit().ok);
  }
  const std::string mzml = dir.Path("Run1.mzML");
  const auto written =
      RawTool({"export", dir.Path("Run1.sqlite"), "--format", "mzml", "--out", mzml});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_NE(written.err.find("1 scans without a time left out"), std::string::npos) << written.err;
  EXPECT_EQ(written.err.find("scans without a time left out"),
            written.err.rfind("scans without a time left out"))
      << "said once: " << written.err;
  const std::string python = PythonWith("pymzml");
  if (python.empty()) GTEST_SKIP() << "pymzml is not installed (Debian: python3-pymzml)";
  const Json read = ReadMzml(python, mzml);
  EXPECT_TRUE(read.value("checksum_ok", false));
  EXPECT_TRUE(read.value("offsets_ok", false));
  ASSERT_EQ(read["spectra"].size(), 5u);
  EXPECT_EQ(read["spectra"][3]["id"], "function=1 scan=5");
  ASSERT_EQ(read["chromatograms"].size(), 1u);
  const Json& sums = read["chromatograms"][0]["arrays"]["intensity array"]["values"];
  ASSERT_EQ(sums.size(), 5u);
  EXPECT_NEAR(sums[3].get<double>(), 0.4 + 0.5, 1e-6);
}

}  // namespace
