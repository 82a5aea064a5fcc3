// inlet-raw info and export on raw files of known content: what they report and write, files
// still being written, uneven sampling, and bad input.

#include <gtest/gtest.h>
#include <netcdf.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/raw/RawFixture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using inlet_raw_test::FileNames;
using inlet_raw_test::Ordinates;
using inlet_raw_test::RawRun;
using inlet_raw_test::RawTool;
using inlet_raw_test::RunPlan;
using Json = nlohmann::json;

// Writes a raw file with RawRun, runs inlet-raw on it as a command, and reads the result back with
// the small readers here or with Ordinates. RawRun keeps the times and values it wrote, and these
// are the expected data, so most comparisons are exact to the last bit of a float; only resampled
// values get a tolerance. A reader that finds no file or variable returns NaN or an empty list,
// which makes the test's own check fail instead of stopping the program.
float Scalar(const std::string& path, const char* name) {
  int id = -1;
  float value = std::nanf("");
  int var = -1;
  if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR) return value;
  if (nc_inq_varid(id, name, &var) == NC_NOERR) nc_get_var_float(id, var, &value);
  nc_close(id);
  return value;
}

// A file that cannot be opened gives no lines, so callers check the size before they index.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at every comma and knows no quoting, which is enough as long as no channel name holds a
// comma. An empty field at the end of a line is dropped: "1,2," gives two fields, so a missing
// last value shows up as a wrong count.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
  return fields;
}

class RawExport : public ::testing::Test {
 protected:
  inlet_test::TempDir dir_{"inlet-raw"};
};

TEST_F(RawExport, InfoReportsEveryChannelAndFunction) {
  RawRun run(dir_.path().string(), "Run1.sqlite", RunPlan{});
  const auto result = RawTool({"info", "--json", run.path()});
  ASSERT_EQ(result.status, 0) << result.err;
  // The JSON form is an array with one entry for each raw file given, even when there is only one.
  const Json info = Json::parse(result.out).at(0);
  EXPECT_EQ(info["host_name"], "Run1.sqlite");
  EXPECT_EQ(info["format"], "inlet-raw-sqlite 4");
  EXPECT_TRUE(info["complete"]);
  // One group for the analog channels and one for the readbacks; the checks below rely on that
  // order.
  ASSERT_EQ(info["channel_groups"].size(), 2u);
  const Json& uv = info["channel_groups"][0]["channels"][0];
  // The raw file's name without the blank an empty instrument label leaves in front.
  EXPECT_EQ(uv["name"], "(1) UV 254 nm");
  EXPECT_EQ(uv["units"], "AU");
  EXPECT_EQ(uv["points"], run.uv.times.size());
  // Numbers as the instrument wrote them: 32-bit floats.
  const auto single = [](const Json& number) { return static_cast<float>(number.get<double>()); };
  // Compared exactly: the JSON number is read as a double and narrowed to float, which gives back
  // the value written as long as enough digits were printed. Nine significant digits are enough
  // for a 32-bit float.
  EXPECT_EQ(single(uv["time_range_min"][0]), run.uv.times.front());
  EXPECT_EQ(single(uv["time_range_min"][1]), run.uv.times.back());
  EXPECT_EQ(single(uv["value_range"][0]),
            *std::min_element(run.uv.values.begin(), run.uv.values.end()));
  EXPECT_EQ(single(uv["value_range"][1]),
            *std::max_element(run.uv.values.begin(), run.uv.values.end()));
  EXPECT_EQ(info["channel_groups"][1]["opened_by"], "readback");
  EXPECT_EQ(info["channel_groups"][1]["channels"][0]["units"], "bar");
  const Json& spectra = info["spectral_functions"][0];
  EXPECT_EQ(spectra["name"], "Spectra 200-400");
  EXPECT_EQ(spectra["scans"], run.scanTimes.size());
  EXPECT_EQ(spectra["wavelength_range_nm"], Json::array({200.0, 400.0}));
  EXPECT_TRUE(spectra["complete"]);

  // The text form names the same.
  const auto text = RawTool({"info", run.path()});
  ASSERT_EQ(text.status, 0) << text.err;
  // 600 points and 300 scans are what a default RunPlan writes, so a change of its defaults has to
  // be followed here.
  for (const char* expected : {"host name: Run1.sqlite", "\"(1) UV 254 nm\"", "600 points",
                               "Spectra 200-400", "300 scans", "complete:  yes"})
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n" << text.out;
}

TEST_F(RawExport, EachAnalogChannelGetsItsAndiFileBesideTheRawFile) {
  RawRun run(dir_.path().string(), "Run1.sqlite", RunPlan{});
  const auto result = RawTool({"export", run.path(), "--format", "andi"});
  ASSERT_EQ(result.status, 0) << result.err;
  // File names are made from channel names: "(1) UV 254 nm" loses its parentheses and gets hyphens
  // for blanks, which gives 1-UV-254-nm after the raw file's own name.
  EXPECT_EQ(FileNames(dir_.path().string()),
            (std::vector<std::string>{"Run1.1-UV-254-nm.cdf", "Run1.Pressure.cdf", "Run1.sqlite"}));
  // The points are evenly spaced, so nothing is resampled and the stored floats must be the very
  // ones written.
  EXPECT_EQ(Ordinates(dir_.Path("Run1.1-UV-254-nm.cdf")), run.uv.values);
  EXPECT_EQ(Ordinates(dir_.Path("Run1.Pressure.cdf")), run.pressure.values);
  // Evenly spaced and complete: only the spectra, which ANDI cannot hold, are noted.
  EXPECT_EQ(result.err,
            "inlet-raw: note: Spectra 200-400: spectra have no ANDI chromatography file; left out "
            "(--format mzml or csv writes them)\n");

  // Into a folder, which is made when the name ends in a slash.
  const auto into =
      RawTool({"export", run.path(), "--format", "andi", "--out", dir_.Path("andi") + "/"});
  ASSERT_EQ(into.status, 0) << into.err;
  EXPECT_EQ(FileNames(dir_.Path("andi")),
            (std::vector<std::string>{"Run1.1-UV-254-nm.cdf", "Run1.Pressure.cdf"}));
}

TEST_F(RawExport, UnevenlySpacedPointsAreResampledOntoAUniformGrid) {
  RunPlan plan;
  // Without spectra and pressure the export gives a single file, so --out can name it directly.
  plan.scans = 0;
  plan.pressure = false;
  // Half a second apart, then a second apart: the grid has as many points over the same span.
  for (int i = 0; i < 240; ++i) plan.uvTimes.push_back(static_cast<float>(i / 120.0));
  // Starts at 2.0 min, half a second after the last point of the first part at 239/120 min, so
  // that times keep rising without a repeat. The series has 360 points and ends at 2 + 119/60 min,
  // which is 239 s.
  for (int i = 0; i < 120; ++i) plan.uvTimes.push_back(static_cast<float>(2.0 + i / 60.0));
  RawRun run(dir_.path().string(), "Run1.sqlite", plan);
  const std::string out = dir_.Path("uv.cdf");
  const auto result = RawTool({"export", run.path(), "--format", "andi", "--out", out});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("resampled: the points are not uniformly spaced"), std::string::npos)
      << result.err;

  const std::vector<float> values = Ordinates(out);
  const std::vector<float>& t = run.uv.times;
  const std::vector<float>& v = run.uv.values;
  ASSERT_EQ(values.size(), t.size());
  // 360 points span 359 intervals: 239 s / 359 is about 0.6657 s between grid points, which lies
  // between the two spacings of the data. The division is done in double, since float rounding
  // would add up over the grid.
  const double step = (double(t.back()) - t.front()) / double(t.size() - 1);
  // The raw file counts in minutes and the ANDI file in seconds, hence the factor 60 here and in
  // the next checks.
  EXPECT_NEAR(Scalar(out, "actual_sampling_interval"), step * 60, 1e-4);
  EXPECT_NEAR(Scalar(out, "actual_delay_time"), t.front() * 60.0, 1e-6);
  // Each grid point stands for one interval.
  EXPECT_NEAR(Scalar(out, "actual_run_time_length"), (t.front() + step * double(t.size())) * 60.0,
              1e-3);
  // k is the raw point at the left of the current grid time. Grid times only rise, so k never has
  // to go back and one pass over the data is enough.
  std::size_t k = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The last grid point takes the last raw time itself, because t.front() plus 359 rounded steps
    // could fall just beside it.
    const double at = i + 1 == values.size() ? double(t.back()) : t.front() + step * double(i);
    while (k + 1 < t.size() && t[k + 1] < at) ++k;
    // Linear interpolation between the raw points on either side. Grid point 1 lies at 0.6657 s,
    // between the raw points at 0.5 s and 1 s, so it takes v[1] plus about 0.33 of the way to
    // v[2]. The other branch keeps k + 1 from running past the end.
    const double expected = k + 1 < t.size()
                                ? v[k] + (v[k + 1] - v[k]) * (at - t[k]) / (double(t[k + 1]) - t[k])
                                : v.back();
    ASSERT_NEAR(values[i], expected, 1e-5) << "grid point " << i << " at " << at << " min";
  }
}

TEST_F(RawExport, AFileStillBeingWrittenIsExportedAsFarAsCommitted) {
  RunPlan plan;
  plan.leaveOpen = true;
  plan.uvPoints = 200;
  RawRun run(dir_.path().string(), "Run1.sqlite", plan);
  // 50 more points are written but not committed, so a reader of the file must not see them.
  run.WriteUncommitted(50);

  const auto info = RawTool({"info", "--json", run.path()});
  ASSERT_EQ(info.status, 0) << info.err;
  // The channels were left open, and that alone makes the file incomplete.
  EXPECT_FALSE(Json::parse(info.out).at(0)["complete"]);

  const std::string out = dir_.Path("uv.cdf");
  const auto result = RawTool(
      {"export", run.path(), "--format", "andi", "--channel", "(1) UV 254 nm", "--out", out});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("was still being written: exported the 200 points committed so far"),
            std::string::npos)
      << result.err;
  // run.uv has to hold just the 200 committed values for this to match; one uncommitted point in
  // the export would make the lengths differ.
  EXPECT_EQ(Ordinates(out), run.uv.values);

  // The spectra were left open too, and mzML, unlike ANDI, can hold them, so the same kind of note
  // is expected for their scans.
  const auto mzml = RawTool({"export", run.path(), "--format", "mzml"});
  ASSERT_EQ(mzml.status, 0) << mzml.err;
  EXPECT_NE(mzml.err.find("Spectra 200-400 was still being written: exported the 300 scans"),
            std::string::npos)
      << mzml.err;
}

TEST_F(RawExport, CsvNamesItsUnitsAndCarriesEveryValue) {
  RunPlan plan;
  plan.pressure = false;
  RawRun run(dir_.path().string(), "Run1.sqlite", plan);
  const auto result = RawTool({"export", run.path(), "--format", "csv"});
  ASSERT_EQ(result.status, 0) << result.err;

  const auto uv = Lines(dir_.Path("Run1.1-UV-254-nm.csv"));
  // One header line and one line for each point. The size is asserted first because the loop below
  // indexes by point.
  ASSERT_EQ(uv.size(), run.uv.times.size() + 1);
  EXPECT_EQ(uv[0], "time (min),(1) UV 254 nm (AU)");
  for (std::size_t i = 0; i < run.uv.times.size(); ++i) {
    const auto fields = Fields(uv[i + 1]);
    ASSERT_EQ(fields.size(), 2u) << uv[i + 1];
    // Exact equality after stof means that the text carries enough digits to restore each float; a
    // shorter number format would fail here.
    ASSERT_EQ(std::stof(fields[0]), run.uv.times[i]) << uv[i + 1];
    ASSERT_EQ(std::stof(fields[1]), run.uv.values[i]) << uv[i + 1];
  }

  const auto spectra = Lines(dir_.Path("Run1.Spectra-200-400.csv"));
  ASSERT_EQ(spectra.size(), run.scanTimes.size() + 1);
  const auto header = Fields(spectra[0]);
  // One column for the time and one for each wavelength, so wavelength w stands in field w + 1.
  ASSERT_EQ(header.size(), run.wavelengths.size() + 1);
  EXPECT_EQ(header[0], "time (min)");
  EXPECT_EQ(header[1], "200 nm (AU)");
  EXPECT_EQ(header.back(), "400 nm (AU)");
  for (std::size_t s = 0; s < run.scanTimes.size(); ++s) {
    const auto fields = Fields(spectra[s + 1]);
    ASSERT_EQ(fields.size(), run.wavelengths.size() + 1);
    ASSERT_EQ(std::stof(fields[0]), run.scanTimes[s]);
    // Checks every cell, so values shifted by one column or one scan cannot go unnoticed.
    for (std::size_t w = 0; w < run.wavelengths.size(); ++w)
      ASSERT_EQ(std::stof(fields[w + 1]), run.spectra[s][w]) << "scan " << s << " column " << w;
  }
}

// All or nothing: when a later file of an export cannot be written, the earlier ones are not
// left behind either, nor any temporary file.
TEST_F(RawExport, AFailedFileTakesTheWholeExportWithIt) {
  RawRun run(dir_.path().string(), "Run1.sqlite", RunPlan{});
  // A folder bearing the name of the second output file blocks it, while the first, for the UV
  // channel, could be written.
  fs::create_directory(dir_.path() / "Run1.Pressure.cdf");
  const auto result = RawTool({"export", run.path(), "--format", "andi"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("Run1.Pressure.cdf: cannot be written: a folder of that name is in "
                            "the way"),
            std::string::npos)
      << result.err;
  // What remains is the planted folder and the raw file. Run1.1-UV-254-nm.cdf must be missing
  // although nothing stood in its way.
  EXPECT_EQ(FileNames(dir_.path().string()),
            (std::vector<std::string>{"Run1.Pressure.cdf", "Run1.sqlite"}));
}

// One command line that must be refused, with its exit status and a part of its message. The
// placeholders are needed because the folder's path is known only when the test runs.
struct BadInput {
  const char* name;
  std::vector<std::string> args;  // {raw}, {dir} and {text} stand for the paths
  // 2 where the arguments alone show the mistake, such as an unknown format; 1 where the tool had
  // to look at files first, such as a channel the raw file does not hold.
  int status;
  std::string error;  // expected in standard error
};

// Gives each case a folder of its own, so that the listings before and after show the effect of
// one command only.
class RawExportInput : public ::testing::TestWithParam<BadInput> {
 protected:
  inlet_test::TempDir dir_{"inlet-raw"};
};

// A clear error, and not a file written, not even half of one.
TEST_P(RawExportInput, IsRefusedWithNothingWritten) {
  const BadInput& c = GetParam();
  RawRun run(dir_.path().string(), "Run1.sqlite", RunPlan{});
  dir_.Write("notes.txt", "not a database\n");
  std::filesystem::create_directory(dir_.Path("empty"));
  // A real SQLite database without the tables of a raw file. It opens without error, unlike
  // notes.txt, and so has to be refused at a later step. Making it needs the sqlite3 command.
  ASSERT_EQ(
      inlet_raw_test::RunCommand("sqlite3 " + inlet_raw_test::Quoted(dir_.Path("other.sqlite")) +
                                 " 'CREATE TABLE t(x)'")
          .status,
      0);
  // Taken after all the inputs are in place, so that any difference at the end comes from the
  // tool.
  const auto before = FileNames(dir_.path().string());
  // Puts the real paths in for the placeholders, {other} being the database of other tables:
  // "{dir}/empty" becomes the path of the empty folder. Text without a placeholder comes back
  // unchanged.
  const auto expand = [&](std::string text) {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{raw}", run.path()},
                                     {"{dir}", dir_.path().string()},
                                     {"{text}", dir_.Path("notes.txt")},
                                     {"{other}", dir_.Path("other.sqlite")}}) {
      // Searches from the start again after each replacement, so a placeholder may occur more than
      // once. The loop ends only because no path contains its own placeholder.
      for (std::size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    }
    return text;
  };
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(expand(arg));
  const auto result = RawTool(args);
  EXPECT_EQ(result.status, c.status);
  // The expected text is expanded as well, since messages name the real paths. It is searched for
  // as a part, so whatever else the tool prints does not matter.
  EXPECT_NE(result.err.find(expand(c.error)), std::string::npos) << result.err;
  EXPECT_EQ(FileNames(dir_.path().string()), before);
}

// The name of a case becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores. The /proc case names a folder that exists but takes no new files, even
// from root, so it does not depend on who runs the tests.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawExportInput,
    ::testing::Values(
        BadInput{"NotADatabase",
                 {"export", "{text}", "--format", "mzml"},
                 1,
                 "{text}: not a raw data file"},
        BadInput{"ADatabaseOfOtherTables",
                 {"export", "{other}", "--format", "csv"},
                 1,
                 "{other}: not a raw data file (no such table: file_info)"},
        BadInput{"NoSuchFile",
                 {"export", "{dir}/Run9.sqlite", "--format", "andi"},
                 1,
                 "{dir}/Run9.sqlite: no such file"},
        BadInput{"AFolderWithoutRawFiles",
                 {"info", "{dir}/empty"},
                 1,
                 "{dir}/empty: a folder without raw files (*.sqlite), in it or in its raw/ folder"},
        BadInput{"UnknownChannel",
                 {"export", "{raw}", "--format", "andi", "--channel", "UV 999"},
                 1,
                 "no channel \"UV 999\"; the file holds: (1) UV 254 nm, Pressure, Spectra "
                 "200-400"},
        BadInput{"SpectraAsAndi",
                 {"export", "{raw}", "--format", "andi", "--channel", "Spectra 200-400"},
                 1,
                 "Spectra 200-400 is a spectral function: ANDI chromatography files hold analog "
                 "channels"},
        BadInput{"NoSuchOutputFolder",
                 {"export", "{raw}", "--format", "mzml", "--out", "{dir}/none/Run1.mzML"},
                 1,
                 "{dir}/none/Run1.mzML: cannot be written: no folder {dir}/none"},
        BadInput{"OutputPathNotWritable",
                 {"export", "{raw}", "--format", "mzml", "--out", "/proc/Run1.mzML"},
                 1,
                 "/proc/Run1.mzML: cannot be written"},
        BadInput{"SeveralFilesOneName",
                 {"export", "{raw}", "--format", "andi", "--out", "{dir}/Run1.cdf"},
                 1,
                 "the export gives 2 files, so --out must name a folder"},
        BadInput{"PlotOfNoPictureType",
                 {"plot", "{raw}", "--out", "{dir}/Run1.jpg"},
                 2,
                 "{dir}/Run1.jpg: the picture's name must end in .png or .svg"},
        BadInput{"PlotIntoNoFolder",
                 {"plot", "{raw}", "--out", "{dir}/none/Run1.png"},
                 1,
                 "cannot be written: no folder {dir}/none"},
        BadInput{"UnknownFormat",
                 {"export", "{raw}", "--format", "pdf"},
                 2,
                 "--format: \"pdf\" is not one of andi, mzml, csv"},
        BadInput{"NoCommand", {}, 2, "a subcommand is required: info, export or plot"},
        BadInput{"UnknownSubcommand",
                 {"exprt", "{raw}"},
                 2,
                 "unknown subcommand \"exprt\"; the subcommands are info, export and plot"},
        BadInput{"NoFormatAndAnOutOfNoKnownExtension",
                 {"export", "{raw}", "--out", "{dir}/Run1.dat"},
                 2,
                 "--format: give andi, mzml or csv, or an --out name ending in .cdf, .mzML or "
                 ".csv"},
        BadInput{"OneSampleNameForSeveralFiles",
                 {"export", "{raw}", "{raw}", "--format", "csv", "--sample-name", "S"},
                 2,
                 "--sample-name names one sample; it takes one raw file"},
        BadInput{"OneFileForSeveralRawFiles",
                 {"plot", "{raw}", "{raw}", "--out", "{dir}/both.png"},
                 2,
                 "--out must name a folder (ending in /) for several raw files"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
