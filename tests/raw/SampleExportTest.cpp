// The sample a raw file records, carried into every export in the fields its format has, and
// files without the record exported as before.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/raw/RawFixture.h"
#include "tests/support/TempDir.h"

namespace {

using inlet_raw_test::HasProgram;
using inlet_raw_test::Quoted;
using inlet_raw_test::RawRun;
using inlet_raw_test::RawTool;
using inlet_raw_test::RunCommand;
using inlet_raw_test::RunPlan;

// Adds a sample record to a finished raw file with the sqlite3 program, exports the file, and
// looks for each recorded value in the netCDF header or the mzML text. Record is a separate step
// that must come before the export, so a test that leaves it out sees the fallbacks. Dump exports
// the UV channel to one fixed path and returns the header as ncdump prints it, while the mzML test
// reads its file directly.
class SampleExport : public ::testing::Test {
 protected:
  void SetUp() override {
    RunPlan plan;
    // Few spectra are enough, since the tests here look at the description of the run and not at
    // its data.
    plan.scans = 20;
    run_ = std::make_unique<RawRun>(dir_.path().string(), "Run7.sqlite", plan);
  }
  // The sample as inlet-run records it.
  void Record() {
    // The SQL stands between the shell's double quotes, so its own strings must use single quotes.
    // Each row is a key and its value, and the part after "method:" names the instrument. The
    // UPDATE ties the analog channel's group to UV1, which the export then reports as "instrument
    // UV1".
    const auto done =
        RunCommand("sqlite3 " + Quoted(run_->path()) +
                   " \"INSERT INTO sample VALUES"
                   "('name', 'Standard mid'), ('sample_id', 'S-7'), ('vial', '1:A3'),"
                   "('injection_volume_ul', '12.5'), ('method:UV1', '/m/Gradient.uvm'),"
                   "('method:Pump1', '/m/Gradient.met'), ('operator', 'A. Chemist'),"
                   "('injected_at', '2026-12-31T10:20:30.400Z');"
                   "UPDATE channel_group SET opened_for = 'UV1' WHERE opened_by = 'analog';\"");
    ASSERT_EQ(done.status, 0) << done.out;
  }
  // The extra arguments follow the fixed ones. A test may call this twice, and the second export
  // must then replace the first uv.cdf, or the old header would be read again.
  std::string Dump(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"export",    run_->path(),    "--format", "andi",
                                     "--channel", "(1) UV 254 nm", "--out",    dir_.Path("uv.cdf")};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto result = RawTool(args);
    EXPECT_EQ(result.status, 0) << result.err;
    return RunCommand("ncdump -h " + Quoted(dir_.Path("uv.cdf"))).out;
  }

  inlet_test::TempDir dir_{"inlet-raw-sample"};
  std::unique_ptr<RawRun> run_;
};

TEST_F(SampleExport, AndiCarriesTheRecordedSample) {
  if (!HasProgram("ncdump")) GTEST_SKIP() << "ncdump is not installed (Debian: netcdf-bin)";
  Record();
  const std::string dump = Dump({});
  // The recorded time loses its milliseconds and punctuation: 2026-12-31T10:20:30.400Z becomes
  // 20261231102030+0000. Both methods go into one attribute, joined by a semicolon, and the f
  // after 12.5 is ncdump's mark for a 32-bit float.
  for (const char* expected :
       {":sample_name = \"Standard mid\" ;", ":experiment_title = \"Standard mid\" ;",
        ":sample_id = \"S-7\" ;", ":sample_id_comments = \"vial 1:A3\" ;",
        ":sample_injection_volume = 12.5f ;",
        ":company_method_name = \"/m/Gradient.uvm; /m/Gradient.met\" ;",
        ":operator_name = \"A. Chemist\" ;",
        ":injection_date_time_stamp = \"20261231102030+0000\" ;",
        ":detection_method_comments = \"instrument UV1\" ;"})
    EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
  // What the user gives overrides what was recorded.
  const std::string given = Dump({"--sample-name", "Std 2", "--operator", "B"});
  EXPECT_NE(given.find(":sample_name = \"Std 2\" ;"), std::string::npos) << given;
  EXPECT_NE(given.find(":operator_name = \"B\" ;"), std::string::npos) << given;
}

TEST_F(SampleExport, AFileWithoutTheRecordIsNamedAfterItself) {
  if (!HasProgram("ncdump")) GTEST_SKIP() << "ncdump is not installed (Debian: netcdf-bin)";
  const std::string dump = Dump({});
  EXPECT_NE(dump.find(":sample_name = \"Run7\" ;"), std::string::npos) << dump;
  // An unknown volume is left out altogether, so that no reader takes a zero for a measured value.
  EXPECT_EQ(dump.find(":sample_injection_volume"), std::string::npos) << dump;
}

TEST_F(SampleExport, MzmlHasASampleListAndNamesItsSource) {
  Record();
  const auto result =
      RawTool({"export", run_->path(), "--format", "mzml", "--out", dir_.Path("run.mzML")});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string mzml = dir_.Read("run.mzML");
  // The volume is recorded in microlitres and written in millilitres: 12.5 / 1000 = 0.0125. The
  // last text has no closing quote, so more may follow the format's name.
  for (const char* expected :
       {"<sampleList count=\"1\">", "<sample id=\"sample_1\" name=\"Standard mid\">",
        "name=\"sample name\" value=\"Standard mid\"", "name=\"sample number\" value=\"S-7\"",
        "name=\"sample volume\" value=\"0.0125\" unitCvRef=\"UO\" unitAccession=\"UO:0000098\"",
        "<userParam name=\"vial\" value=\"1:A3\"",
        // An id is an XML name: the blank of the sample's name cannot stand in it.
        "<run id=\"Standard_mid\"", "sampleRef=\"sample_1\"",
        "<userParam name=\"source file format\" value=\"inlet-raw-sqlite"})
    EXPECT_NE(mzml.find(expected), std::string::npos) << expected;
  EXPECT_NE(mzml.find("<userParam name=\"source file\" value=\"file://"), std::string::npos);
  // Asked only here, so that the text checks above still run, and can still fail the test, where
  // OpenMS is not installed.
  if (!HasProgram("FileInfo")) GTEST_SKIP() << "OpenMS FileInfo is not installed (Debian: topp)";
  const auto check = RunCommand("FileInfo -v -in " + Quoted(dir_.Path("run.mzML")) + " 2>&1");
  EXPECT_NE(check.out.find("Success - the file is semantically valid!"), std::string::npos)
      << check.out;
}

}  // namespace
