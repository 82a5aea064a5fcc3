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
