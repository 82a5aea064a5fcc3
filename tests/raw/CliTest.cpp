// inlet-raw's command line as people who use git, sqlite3 and ncdump expect it: - for standard
// output, the format from the output's name, several raw files or a run's folder at once, JSON
// of what was written, and a completion script from the options.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/raw/RawFixture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using inlet_raw_test::FileNames;
using inlet_raw_test::RawRun;
using inlet_raw_test::RawTool;
using inlet_raw_test::RunPlan;
using Json = nlohmann::json;

// Runs the inlet-raw tool as a command and judges it by exit status, standard output, standard
// error and the files it leaves. Each test starts from a fresh run folder with two small raw files
// under raw/, so a test can name one file, both files or the folder above them. Where output goes
// to a file, standard output carries the written paths, or JSON with --json; with a dash it
// carries the file's own bytes.
class RawCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A run's output folder: its raw files in raw/.
    fs::create_directories(dir_.Path("run/raw"));
    RunPlan plan;
    plan.scans = 20;
    first_ = std::make_unique<RawRun>(dir_.Path("run/raw"), "Run1.sqlite", plan);
    second_ = std::make_unique<RawRun>(dir_.Path("run/raw"), "Run2.sqlite", plan);
  }
  // Declared before the two runs and so destroyed after them: the folder outlives the objects that
  // wrote into it.
  inlet_test::TempDir dir_{"inlet-raw-cli"};
  std::unique_ptr<RawRun> first_, second_;
};

TEST_F(RawCli, ADashWritesTheOneFileToStandardOutput) {
  const auto mzml = RawTool({"export", first_->path(), "--format", "mzml", "--out", "-"});
  ASSERT_EQ(mzml.status, 0) << mzml.err;
  // rfind with position 0 looks only at the start, so this means "begins with".
  EXPECT_EQ(mzml.out.rfind("<?xml", 0), 0u);
  // The closing tag shows that the stream was written to its end.
  EXPECT_NE(mzml.out.find("</indexedmzML>\n"), std::string::npos);
  EXPECT_FALSE(fs::exists("-"));
  EXPECT_EQ(FileNames(dir_.Path("run/raw")),
            (std::vector<std::string>{"Run1.sqlite", "Run2.sqlite"}));

  // A picture too, zero bytes and all.
  const auto png = RawTool({"plot", first_->path(), "--out", "-"});
  ASSERT_EQ(png.status, 0) << png.err;
  // The length is given so that all 8 bytes of the PNG signature are compared.
  EXPECT_EQ(png.out.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_NE(png.out.find('\0'), std::string::npos);

  // An export of several files cannot share one stream.
  const auto andi = RawTool({"export", first_->path(), "--format", "andi", "--out", "-"});
  EXPECT_EQ(andi.status, 1);
  EXPECT_NE(andi.err.find("standard output"), std::string::npos) << andi.err;
  // The refusal must come before any byte is sent, or a reader of the pipe would take a fragment
  // for the export.
  EXPECT_EQ(andi.out, "");
}

TEST_F(RawCli, TheFormatComesFromTheOutputsName) {
  const struct {
    const char* name;
    std::vector<std::string> extra;
  } kCases[] = {{"one.mzML", {}},
                {"one.cdf", {"--channel", "(1) UV 254 nm"}},
                {"one.csv", {"--channel", "Pressure"}}};
  // No case passes --format. The .cdf and .csv cases pick one channel because a single name can
  // take only one file, while mzML holds the whole run in one.
  for (const auto& c : kCases) {
    std::vector<std::string> args = {"export", first_->path(), "--out", dir_.Path(c.name)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto result = RawTool(args);
    EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, dir_.Path(c.name) + "\n");
  }
  EXPECT_EQ(dir_.Read("one.csv").rfind("time (min),Pressure (bar)\n", 0), 0u);
}

TEST_F(RawCli, ARunsFolderStandsForItsRawFiles) {
  // The folder given is run, not run/raw. The slash at the end of --out marks a folder, which is
  // needed for several raw files and lets it be made.
  const auto result = RawTool({"export", dir_.Path("run"), "--format", "mzml", "--out",
                               dir_.Path("exports") + "/", "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const Json listing = Json::parse(result.out);
  // One entry for each raw file, in the order of their names.
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0]["raw_file"], first_->path());
  EXPECT_EQ(listing[0]["files"], Json::array({dir_.Path("exports/Run1.mzML")}));
  EXPECT_EQ(listing[1]["files"], Json::array({dir_.Path("exports/Run2.mzML")}));
  EXPECT_TRUE(listing[0]["notes"].is_array());
  EXPECT_EQ(FileNames(dir_.Path("exports")), (std::vector<std::string>{"Run1.mzML", "Run2.mzML"}));

  const auto pictures =
      RawTool({"plot", first_->path(), second_->path(), "--out", dir_.Path("pictures") + "/"});
  ASSERT_EQ(pictures.status, 0) << pictures.err;
  EXPECT_EQ(FileNames(dir_.Path("pictures")), (std::vector<std::string>{"Run1.png", "Run2.png"}));
  EXPECT_EQ(RawTool({"info", dir_.Path("run")}).status, 0);
}

TEST_F(RawCli, TheCompletionScriptOffersEverySubcommandAndOption) {
  const auto result = RawTool({"--bash-completion"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The fragments cover the subcommand list, options of export and of plot, and the line that
  // registers the function with bash.
  for (const char* expected : {"info export plot", "--readbacks", "--json", "--sample-name",
                               "--width", "complete -o filenames -F _inlet_raw inlet-raw"})
    EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "\n" << result.out;
  // bash reads it without a syntax error.
  const std::string script = dir_.Path("completion.bash");
  dir_.Write("completion.bash", result.out);
  // With -n bash only parses the script and runs none of it.
  EXPECT_EQ(inlet_raw_test::RunCommand("bash -n " + inlet_raw_test::Quoted(script)).status, 0);
}

}  // namespace
