// Every export read back by programs written elsewhere: ncdump and Python's netCDF4 for the
// ANDI files, OpenMS FileInfo (schema and vocabulary validation) and pymzml for mzML. Skipped,
// with the reason, where a reader is not installed (scripts/deps.sh installs them).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "tests/raw/RawFixture.h"
#include "tests/support/TempDir.h"

namespace {

using inlet_raw_test::HasProgram;
using inlet_raw_test::HelperDir;
using inlet_raw_test::PythonWith;
using inlet_raw_test::Quoted;
using inlet_raw_test::RawRun;
using inlet_raw_test::RawTool;
using inlet_raw_test::RunCommand;
using inlet_raw_test::RunPlan;
using Json = nlohmann::json;

// Exports one raw file of known content, hands the result to independent readers as shell
// commands, and compares what they report with the vectors that RawRun kept while writing it.
// SetUp writes a fresh run into the test's own folder, Export returns the paths the tool printed,
// and ReadWith turns a Python helper's output into JSON. Series that the export copies are
// compared exactly, while computed or converted numbers get a tolerance. The mzML tests build on
// the same fixture and run once per float width.
class Readers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The literal numbers in the tests rest on RunPlan's defaults: 600 UV points at 2 a second, a
    // pressure channel, and 300 spectra of 21 wavelengths. Changing a default there means changing
    // them here.
    run_ = std::make_unique<RawRun>(dir_.path().string(), "Run1.sqlite", RunPlan{});
  }
  // Exports and returns the files written.
  std::vector<std::string> Export(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"export", run_->path()};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto result = RawTool(args);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in
    // functions that return void.
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> files;
    // The tool prints one path per line, so "a\nb\n" gives a and b. Text after the last newline is
    // dropped and empty output gives an empty vector, which is why callers assert the count before
    // they index.
    for (std::size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos;
         at = end + 1)
      files.push_back(result.out.substr(at, end - at));
    return files;
  }
  Json ReadWith(const std::string& python, const char* helper, const std::string& file) {
    // Standard error joins the same stream so that a Python traceback appears in the failure
    // message. The helper must therefore print nothing but its JSON on success, because everything
    // it prints reaches the parser.
    const auto read = RunCommand(python + " " + Quoted(HelperDir() + "/" + helper) + " " +
                                 Quoted(file) + " 2>&1");
    EXPECT_EQ(read.status, 0) << read.out;
    return read.status == 0 ? Json::parse(read.out) : Json::object();
  }

  // Declared before run_ and so destroyed after it: the run lets go of its store while the folder
  // object still exists.
  inlet_test::TempDir dir_{"inlet-raw"};
  std::unique_ptr<RawRun> run_;
};

// Equality is exact because widening a float to double loses nothing. A reader that gave 0.1 for
// the float 0.1f, which is 0.10000000149 as a double, would fail. The sizes are asserted first to
// keep read[i] in range. A failed ASSERT leaves only this helper, and the calling test goes on.
void ExpectSeries(const Json& read, const std::vector<float>& expected, const std::string& what) {
  ASSERT_EQ(read.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(read[i].get<double>(), double(expected[i])) << what << " [" << i << "]";
}

TEST_F(Readers, NcdumpFindsEveryRequiredVariableAndAttribute) {
  if (!HasProgram("ncdump")) GTEST_SKIP() << "ncdump is not installed (Debian: netcdf-bin)";
  // The channel is asked for without the leading blank that kUvName has, and the detector_name
  // expected below lacks it too.
  const auto files = Export({"--format", "andi", "--channel", "(1) UV 254 nm", "--sample-name",
                             "Standard mid", "--operator", "A. Chemist"});
  ASSERT_EQ(files.size(), 1u);
  const auto dump = RunCommand("ncdump -h " + Quoted(files[0]) + " 2>&1");
  ASSERT_EQ(dump.status, 0) << dump.out;
  // These are pieces of ncdump's own text, where a leading colon marks a global attribute. The
  // revisions and the two time stamps are cut off before their values, since those vary.
  for (const char* expected :
       {"point_number = 600 ;", "float ordinate_values(point_number) ;",
        "float actual_sampling_interval ;", "float actual_delay_time ;",
        "float actual_run_time_length ;", ":dataset_completeness = \"C1\" ;",
        ":separation_experiment_type = \"liquid chromatography\" ;",
        ":detection_method_name = \"UV absorbance at 254 nm\" ;",
        ":aia_template_revision = ", ":netcdf_revision = ", ":retention_unit = \"Seconds\" ;",
        ":operator_name = \"A. Chemist\" ;", ":detector_name = \"(1) UV 254 nm\" ;",
        ":detector_unit = \"AU\" ;", ":sample_name = \"Standard mid\" ;",
        ":injection_date_time_stamp = \"", ":dataset_date_time_stamp = \""})
    EXPECT_NE(dump.out.find(expected), std::string::npos) << expected << "\n" << dump.out;
  // Classic netCDF, which every chromatography reader opens.
  const auto kind = RunCommand("ncdump -k " + Quoted(files[0]));
  EXPECT_EQ(kind.out, "classic\n");
}

TEST_F(Readers, NetCdf4ReadsTheValuesOfTheRawFile) {
  const std::string python = PythonWith("netCDF4");
  if (python.empty()) GTEST_SKIP() << "Python's netCDF4 is not installed (Debian: python3-netcdf4)";
  // With no channel named, each channel gets a file of its own, UV first and pressure second. The
  // spectra add no file, hence two.
  const auto files = Export({"--format", "andi"});
  ASSERT_EQ(files.size(), 2u);
  const Json uv = ReadWith(python, "read_andi.py", files[0]);
  EXPECT_EQ(uv["format"], "NETCDF3_CLASSIC");
  EXPECT_EQ(uv["dimensions"]["point_number"], 600);
  const Json& attributes = uv["attributes"];
  EXPECT_EQ(attributes["retention_unit"], "Seconds");
  EXPECT_EQ(attributes["detector_unit"], "AU");
  EXPECT_EQ(attributes["sample_name"], "Run1");  // no name given: the raw file's
  // Nineteen characters are fourteen digits from year to second plus the five of "+0000".
  for (const char* stamp : {"injection_date_time_stamp", "dataset_date_time_stamp"})
    EXPECT_TRUE(std::string(attributes[stamp]).size() == 19 &&
                std::string(attributes[stamp]).ends_with("+0000"))
        << attributes[stamp];
  const Json& variables = uv["variables"];
  EXPECT_EQ(variables["ordinate_values"]["type"], "float32");
  // Only the ordinates are stored point by point. The times are covered by the interval and the
  // delay checked next.
  ExpectSeries(variables["ordinate_values"]["values"], run_->uv.values, "UV");
  // 2 points a second from 0: seconds, as the retention unit says.
  EXPECT_NEAR(variables["actual_sampling_interval"]["values"].get<double>(), 0.5, 1e-6);
  EXPECT_NEAR(variables["actual_delay_time"]["values"].get<double>(), 0.0, 1e-9);
  // 600 points of half a second each: the run lasted 300 s, though its last point is at 299.5 s.
  EXPECT_NEAR(variables["actual_run_time_length"]["values"].get<double>(), 300.0, 1e-3);

  const Json pressure = ReadWith(python, "read_andi.py", files[1]);
  EXPECT_EQ(pressure["attributes"]["detector_unit"], "bar");
  ExpectSeries(pressure["variables"]["ordinate_values"]["values"], run_->pressure.values,
               "pressure");
  // The first readback is one second into the run. Its time is kept as a 32-bit fraction of a
  // minute, so turning it back into seconds needs a wider tolerance than the UV channel's zero.
  EXPECT_NEAR(pressure["variables"]["actual_delay_time"]["values"].get<double>(), 1.0, 1e-5);
}

// The parameter is the value given to --bits. SetUp runs again for each one, so no file is shared
// between the widths.
class MzmlReaders : public Readers, public ::testing::WithParamInterface<int> {};

TEST_P(MzmlReaders, OpenMsValidatesTheFile) {
  if (!HasProgram("FileInfo")) GTEST_SKIP() << "OpenMS FileInfo is not installed (Debian: topp)";
  const auto files = Export({"--format", "mzml", "--bits", std::to_string(GetParam())});
  ASSERT_EQ(files.size(), 1u);
  const auto check = RunCommand("FileInfo -v -in " + Quoted(files[0]) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
  // FileInfo reports the schema check and the vocabulary check in separate messages, so both are
  // looked for besides the exit status.
  EXPECT_NE(check.out.find("Success - the file is valid!"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("Success - the file is semantically valid!"), std::string::npos)
      << check.out;
}

TEST_P(MzmlReaders, PymzmlReadsTheSpectraAndChromatograms) {
  const std::string python = PythonWith("pymzml");
  if (python.empty()) GTEST_SKIP() << "pymzml is not installed (Debian: python3-pymzml)";
  const auto files =
      Export({"--format", "mzml", "--bits", std::to_string(GetParam()), "--readbacks"});
  // Unlike ANDI, mzML holds the spectra and all the exported channels in one file.
  ASSERT_EQ(files.size(), 1u);
  const Json read = ReadWith(python, "read_mzml.py", files[0]);
  EXPECT_TRUE(read["checksum_ok"]);
  EXPECT_TRUE(read["offsets_ok"]);
  const Json& spectra = read["spectra"];
  ASSERT_EQ(spectra.size(), run_->scanTimes.size());
  for (std::size_t s = 0; s < spectra.size(); ++s) {
    // Written as the shortest text of the 32-bit time.
    EXPECT_EQ(static_cast<float>(spectra[s]["time"].get<double>()), run_->scanTimes[s]) << s;
    EXPECT_EQ(spectra[s]["time_unit"], "minute");
    // Every scan repeats the same axis of 21 wavelengths, which the fixture keeps only once.
    ExpectSeries(spectra[s]["wavelengths"], run_->wavelengths, "wavelengths");
    ExpectSeries(spectra[s]["intensities"], run_->spectra[s], "scan " + std::to_string(s));
  }
  // The total absorption, then the channels (pressure in pascal).
  const Json& chromatograms = read["chromatograms"];
  ASSERT_EQ(chromatograms.size(), 3u);
  // The range in the id comes from the plan: 200 nm plus 20 steps of 10 nm is 400 nm.
  EXPECT_EQ(chromatograms[0]["id"], "TAC Spectra 200-400");
  EXPECT_EQ(chromatograms[0]["types"],
            Json::array({"absorption chromatogram", "lowest observed wavelength",
                         "highest observed wavelength"}));
  ExpectSeries(chromatograms[0]["time"], run_->scanTimes, "TAC times");
  for (std::size_t s = 0; s < run_->spectra.size(); ++s) {
    // Summed in double, as the 64-bit file is held to 1e-12. The 32-bit file stores the sum
    // rounded to a float, so it gets 1e-6.
    double sum = 0;
    for (const float y : run_->spectra[s]) sum += y;
    // This name hides the outer read inside the loop, but chromatograms still refers to the outer
    // document.
    const double read = chromatograms[0]["values"][s].get<double>();
    EXPECT_NEAR(read, sum, GetParam() == 64 ? 1e-12 : 1e-6) << s;
  }
  EXPECT_EQ(chromatograms[1]["id"], "(1) UV 254 nm");
  EXPECT_EQ(chromatograms[1]["types"],
            Json::array({"absorption chromatogram", "lowest observed wavelength",
                         "highest observed wavelength"}));
  ExpectSeries(chromatograms[1]["time"], run_->uv.times, "UV times");
  ExpectSeries(chromatograms[1]["values"], run_->uv.values, "UV values");
  EXPECT_EQ(chromatograms[2]["id"], "Pressure");
  EXPECT_EQ(chromatograms[2]["types"], Json::array({"pressure chromatogram"}));
  // Pressure is not an intensity, so its numbers are found under the name of their own array and
  // not under "values" as for the two absorption chromatograms.
  const Json& pascal = chromatograms[2]["arrays"]["pressure array"];
  EXPECT_EQ(pascal["unit"], "pascal");
  ASSERT_EQ(pascal["values"].size(), run_->pressure.values.size());
  // One bar is 1e5 Pa. At 100 bar the value is 1e7 Pa, where neighbouring 32-bit floats lie 1 Pa
  // apart, so the 32-bit file cannot be held to a tolerance much below that.
  for (std::size_t i = 0; i < run_->pressure.values.size(); ++i)
    ASSERT_NEAR(pascal["values"][i].get<double>(), run_->pressure.values[i] * 1e5,
                GetParam() == 64 ? 1e-6 : 1.0)
        << i;
  ExpectSeries(chromatograms[2]["arrays"]["time array"]["values"], run_->pressure.times,
               "pressure times");
}

// The suffix names the cases 32Bit and 64Bit in place of an index. GoogleTest accepts only
// letters, digits and underscores there, and the names must differ.
INSTANTIATE_TEST_SUITE_P(Floats, MzmlReaders, ::testing::Values(32, 64),
                         [](const auto& info) { return std::to_string(info.param) + "Bit"; });

}  // namespace
