// inlet-run --export: each sample's raw file exported at the end of its run, the files listed in
// the summary, and a failed export failing its sample.

#include <gtest/gtest.h>
#include <netcdf.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/raw/RawFixture.h"
#include "tests/support/TempDir.h"
#include "tools/raw/Export.h"

namespace {

namespace fs = std::filesystem;
using inlet_raw_test::FileNames;
using inlet_raw_test::Quoted;
using inlet_raw_test::RunCommand;
using Json = nlohmann::json;

const fs::path kExamples = fs::path(INLET_SOURCE_DIR) / "examples";
// A 5-minute method in half a second; slow enough for an instrumented build's polls.
constexpr char kSpeed[] = "600";

std::string GlobalText(const std::string& path, const char* name) {
  int id = -1;
  if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR) return "(cannot open)";
  std::size_t length = 0;
  std::string text;
  if (nc_inq_attlen(id, NC_GLOBAL, name, &length) == NC_NOERR) {
    text.resize(length);
    if (nc_get_att_text(id, NC_GLOBAL, name, text.data()) != NC_NOERR) text = "(unreadable)";
  }
  nc_close(id);
  return text;
}

class InletRunExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // One sample of the example list, with the methods it names beside it.
    fs::copy(kExamples / "methods", dir_.path() / "methods", fs::copy_options::recursive);
    fs::copy(kExamples / "hplc", dir_.path() / "hplc", fs::copy_options::recursive);
    dir_.Write("samples.csv",
               "RawFile,Vial,InjectionVolume,Method,HplcMethod,SampleName\n"
               "Run1,3,10,methods/Gradient,hplc/gradient.hplc,Standard mid\n");
    out_ = dir_.path() / "out";
  }
  inlet_raw_test::CommandResult Run(const std::string& exports) {
    return RunCommand(Quoted(INLET_RUN_PATH) + " --samples " + Quoted(dir_.Path("samples.csv")) +
                      " --out " + Quoted(out_.string()) + " --speed " + kSpeed +
                      " --quiet --export " + exports + " 2>&1");
  }
  Json Summary() const {
    std::ifstream in(out_ / "summary.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }

  inlet_test::TempDir dir_{"inlet-run-export"};
  fs::path out_;
};

TEST_F(InletRunExport, EachSampleIsExportedAndItsFilesListed) {
  const auto run = Run("andi,mzml");
  ASSERT_EQ(run.status, 0) << run.out;
  const Json sample = Summary()["samples"][0];
  EXPECT_EQ(sample["status"], "ok");
  std::vector<std::string> listed;
  for (const Json& file : sample["exports"]) listed.push_back(file);
  // An ANDI file for each analog channel (the detector's and the pump's readbacks), one mzML.
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back(), "raw/Run1.mzML");
  EXPECT_NE(std::find(listed.begin(), listed.end(), "raw/Run1.1-UV-254-nm.cdf"), listed.end());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "raw/Run1.Pressure.cdf"), listed.end());
  // The raw file and the manifest that marks the set complete.
  std::vector<std::string> expected = {".Run1.exports", "Run1.sqlite"};
  for (const std::string& file : listed) {
    EXPECT_TRUE(fs::is_regular_file(out_ / file)) << file;
    expected.push_back(fs::path(file).filename().string());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FileNames((out_ / "raw").string()), expected);  // nothing else, no temporary file
  EXPECT_EQ(GlobalText((out_ / "raw/Run1.1-UV-254-nm.cdf").string(), "sample_name"),
            "Standard mid");

  if (!inlet_raw_test::HasProgram("FileInfo")) GTEST_SKIP() << "OpenMS FileInfo is not installed";
  const auto check =
      RunCommand("FileInfo -v -in " + Quoted((out_ / "raw/Run1.mzML").string()) + " 2>&1");
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST_F(InletRunExport, AFailedExportFailsTheSample) {
  // A folder where the mzML file should go.
  fs::create_directories(out_ / "raw" / "Run1.mzML");
  const auto run = Run("mzml");
  EXPECT_EQ(run.status, 1) << run.out;
  const Json sample = Summary()["samples"][0];
  EXPECT_EQ(sample["status"], "failed");
  const std::string error = sample["error"];
  EXPECT_NE(error.find("mzml export: "), std::string::npos) << error;
  EXPECT_NE(error.find("Run1.mzML: cannot be written: a folder of that name is in the way"),
            std::string::npos)
      << error;
  EXPECT_EQ(sample["exports"], Json::array());
}

TEST_F(InletRunExport, AnUnknownFormatIsABadArgument) {
  const auto run = Run("andi,pdf");
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("--export: \"pdf\" is not one of andi, mzml, csv"), std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists(out_));
}

}  // namespace

namespace {

// The raw file keeps the sample and which instrument opened what; an export made later from the
// file alone names the sample and its details, not the file.
TEST_F(InletRunExport, TheRawFileRecordsTheSampleAndEachGroupsInstrument) {
  const auto run = Run("andi");
  ASSERT_EQ(run.status, 0) << run.out;
  const fs::path raw = out_ / "raw" / "Run1.sqlite";
  const auto query = [&](const char* sql) {
    return RunCommand("sqlite3 " + Quoted(raw.string()) + " " + Quoted(sql)).out;
  };
  // Readbacks of the autosampler and the pump, the UV's two channels, the PDA's spectra.
  EXPECT_EQ(query("SELECT opened_by || ' ' || opened_for FROM channel_group ORDER BY id"),
            "readback AS1\nreadback Pump1\nanalog UV1\nanalog UV1\n");
  EXPECT_EQ(query("SELECT opened_for FROM spectral_function"), "PDA1\n");
  const std::string sample = query("SELECT key || '=' || value FROM sample");
  for (const std::string& expected : std::vector<std::string>{
           "name=Standard mid\n", "number=1\n", "vial=3\n", "injection_volume_ul=10\n",
           "instrument:Pump1=LCPump (pump)\n", "method:UV1=" + dir_.Path("methods/Gradient.uvm"),
           "injected_at=20"})
    EXPECT_NE(sample.find(expected), std::string::npos) << expected << "\n" << sample;

  const auto later =
      inlet_raw_test::RawTool({"export", raw.string(), "--format", "andi", "--channel",
                               "(1) UV 254 nm", "--out", dir_.Path("later.cdf")});
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(GlobalText(dir_.Path("later.cdf"), "sample_name"), "Standard mid");
  EXPECT_EQ(GlobalText(dir_.Path("later.cdf"), "sample_id_comments"), "vial 3");
  EXPECT_EQ(GlobalText(dir_.Path("later.cdf"), "detection_method_comments"), "instrument UV1");
  EXPECT_NE(GlobalText(dir_.Path("later.cdf"), "company_method_name").find("Gradient.uvm"),
            std::string::npos);
  // The injection as recorded, not the channel's opening.
  const std::string injected = query("SELECT value FROM sample WHERE key = 'injected_at'");
  ASSERT_GE(injected.size(), 19u);
  EXPECT_EQ(GlobalText(dir_.Path("later.cdf"), "injection_date_time_stamp"),
            inlet_raw::AndiTimestamp(injected.substr(0, injected.size() - 1)));
}

}  // namespace
