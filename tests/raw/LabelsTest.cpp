// What the exports tell outside readers about each channel: the chromatogram type and unit in
// mzML, the separation and detection in ANDI, for every unit the simulated instruments write,
// read back by pymzml, ncdump, OpenMS FileInfo and msconvert (each skipped, with the reason,
// where it is not installed).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/raw/RawFixture.h"
#include "tests/support/TempDir.h"

namespace {

using inlet_raw_test::HasProgram;
using inlet_raw_test::HelperDir;
using inlet_raw_test::PythonWith;
using inlet_raw_test::Quoted;
using inlet_raw_test::RawTool;
using inlet_raw_test::RunCommand;
using Json = nlohmann::json;

// One channel as an instrument writes it: its group's kind, name and units, and how mzML
// carries it (no type: left out).
struct ChannelCase {
  platform::RawHandleKind kind;
  const char* name;
  const char* units;
  const char* mzmlType;   // by default
  bool readbackOnly;      // written only with --readbacks
  const char* array;      // the value array's name
  const char* arrayUnit;  // empty: no unit term
  double factor;          // to the array's unit
  const char* detection;  // ANDI's detection_method_name
};

// Every unit the simulators write: UV and PDA absorbance, the FID's current, the pump's
// pressure, flow and composition, the autosampler's tray temperature; and pascal, which differs
// from the FID's picoampere only in case.
const ChannelCase kLcChannels[] = {
    {platform::RawHandleKind::kAnalog, " (1) UV 254 nm", "AU", "absorption chromatogram", false,
     "intensity array", "absorbance unit", 1.0, "UV absorbance at 254 nm"},
    {platform::RawHandleKind::kReadback, "Pressure", "bar", "pressure chromatogram", true,
     "pressure array", "pascal", 1e5, "pressure"},
    {platform::RawHandleKind::kReadback, "Inlet", "Pa", "pressure chromatogram", true,
     "pressure array", "pascal", 1.0, "pressure"},
    {platform::RawHandleKind::kReadback, "Flow", "mL/min", "flow rate chromatogram", true,
     "flow rate array", "microliters per minute", 1e3, "flow rate"},
    {platform::RawHandleKind::kReadback, "%B", "%", nullptr, false, nullptr, nullptr, 1.0, ""},
    {platform::RawHandleKind::kReadback, "Tray Temperature",
     "\xc2\xb0"
     "C",
     nullptr, false, nullptr, nullptr, 1.0, ""},
};
const ChannelCase kGcChannels[] = {
    {platform::RawHandleKind::kAnalog, " (1) FID", "pA", "ion current chromatogram", false,
     "intensity array", "", 1.0, "ionisation current"},
};

float ValueAt(std::size_t channel, int i) {
  return static_cast<float>(10.0 * (channel + 1) + i);
}
constexpr int kPoints = 40;  // 1 per second

// A raw file holding the cases' channels, each in a group of its own.
std::string WriteRun(const std::string& root, const std::string& name,
                     const std::vector<ChannelCase>& cases) {
  std::vector<inlet_raw_test::ChannelSeries> channels;
  for (std::size_t c = 0; c < cases.size(); ++c) {
    inlet_raw_test::ChannelSeries& series = channels.emplace_back(
        inlet_raw_test::ChannelSeries{cases[c].kind, cases[c].name, cases[c].units});
    for (int i = 0; i < kPoints; ++i) {
      series.times.push_back(static_cast<float>(i / 60.0));
      series.values.push_back(ValueAt(c, i));
    }
  }
  return inlet_raw_test::WriteChannels(root, name, channels);
}

std::string Trimmed(const char* name) {
  std::string text = name;
  return text.substr(text.find_first_not_of(' '));
}

class Labels : public ::testing::Test {
 protected:
  void SetUp() override {
    lc_ = WriteRun(dir_.path().string(), "Lc.sqlite",
                   {std::begin(kLcChannels), std::end(kLcChannels)});
    gc_ = WriteRun(dir_.path().string(), "Gc.sqlite",
                   {std::begin(kGcChannels), std::end(kGcChannels)});
  }
  // The export's file, or empty; `err` what inlet-raw noted.
  std::string Export(const std::string& raw, const std::vector<std::string>& extra,
                     std::string* err = nullptr) {
    std::vector<std::string> args = {"export", raw, "--out", dir_.Path("out") + "/"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto result = RawTool(args);
    EXPECT_EQ(result.status, 0) << result.err;
    if (err) *err = result.err;
    return result.out.substr(0, result.out.find('\n'));
  }
  Json ReadMzml(const std::string& python, const std::string& file) {
    const auto read = RunCommand(python + " " + Quoted(HelperDir() + "/read_mzml.py") + " " +
                                 Quoted(file) + " 2>&1");
    EXPECT_EQ(read.status, 0) << read.out;
    return read.status == 0 ? Json::parse(read.out) : Json::object();
  }
  // pymzml's reading of every chromatogram of the export against the cases.
  void ExpectChromatograms(const std::string& python, const std::string& raw,
                           const std::vector<ChannelCase>& cases, bool readbacks) {
    std::vector<std::string> args = {"--format", "mzml", "--bits", "64"};
    if (readbacks) args.push_back("--readbacks");
    std::string notes;
    const Json read = ReadMzml(python, Export(raw, args, &notes));
    const Json& chromatograms = read["chromatograms"];
    std::size_t next = 0;
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const ChannelCase& expected = cases[c];
      const std::string name = Trimmed(expected.name);
      SCOPED_TRACE(name + (readbacks ? " with --readbacks" : ""));
      if (!expected.mzmlType || (expected.readbackOnly && !readbacks)) {
        EXPECT_NE(notes.find(name + " (" + expected.units + "): "), std::string::npos) << notes;
        continue;
      }
      ASSERT_LT(next, chromatograms.size());
      const Json& chromatogram = chromatograms[next++];
      EXPECT_EQ(chromatogram["id"], name);
      ASSERT_FALSE(chromatogram["types"].empty());
      EXPECT_EQ(chromatogram["types"][0], expected.mzmlType);
      EXPECT_EQ(chromatogram["user"]["raw file units"], expected.units);
      const Json& array = chromatogram["arrays"][expected.array];
      ASSERT_TRUE(array.is_object()) << chromatogram["arrays"];
      if (*expected.arrayUnit) {
        EXPECT_EQ(array["unit"], expected.arrayUnit);
      } else {
        EXPECT_TRUE(array["unit"].is_null()) << array["unit"];
      }
      ASSERT_EQ(array["values"].size(), std::size_t(kPoints));
      for (int i = 0; i < kPoints; ++i)
        ASSERT_NEAR(array["values"][i].get<double>(), ValueAt(c, i) * expected.factor,
                    1e-9 * expected.factor * ValueAt(c, i))
            << i;
      // pymzml's own chromatogram reading finds the signal of a detector.
      if (std::string(expected.array) == "intensity array") {
        EXPECT_EQ(chromatogram["values"].size(), std::size_t(kPoints));
      }
    }
    EXPECT_EQ(next, chromatograms.size());
  }

  inlet_test::TempDir dir_{"inlet-raw-labels"};
  std::string lc_, gc_;
};

TEST_F(Labels, MzmlGivesEachUnitItsChromatogramTypeAndMatchesUnitsExactly) {
  const std::string python = PythonWith("pymzml");
  if (python.empty()) GTEST_SKIP() << "pymzml is not installed (Debian: python3-pymzml)";
  for (const bool readbacks : {false, true}) {
    ExpectChromatograms(python, lc_, {std::begin(kLcChannels), std::end(kLcChannels)}, readbacks);
    ExpectChromatograms(python, gc_, {std::begin(kGcChannels), std::end(kGcChannels)}, readbacks);
  }
}

TEST_F(Labels, MzmlFileContentNamesWhatTheFileHolds) {
  const std::string python = PythonWith("pymzml");
  if (python.empty()) GTEST_SKIP() << "pymzml is not installed (Debian: python3-pymzml)";
  EXPECT_EQ(ReadMzml(python, Export(gc_, {"--format", "mzml"}))["file_content"],
            Json::array({"ion current chromatogram"}));
  EXPECT_EQ(ReadMzml(python, Export(lc_, {"--format", "mzml", "--channel",
                                          "(1) UV 254 nm"}))["file_content"],
            Json::array({"absorption chromatogram"}));
  // Pressure and flow rate chromatograms have no term for a file's content.
  EXPECT_EQ(
      ReadMzml(python, Export(lc_, {"--format", "mzml", "--channel", "Pressure"}))["file_content"],
      Json::array());
}

TEST_F(Labels, AndiNamesTheSeparationAndTheDetection) {
  if (!HasProgram("ncdump")) GTEST_SKIP() << "ncdump is not installed (Debian: netcdf-bin)";
  const struct {
    std::string raw;
    const char* channel;
    const char* separation;
    const char* detection;
  } kCases[] = {
      {gc_, "(1) FID", "gas chromatography", "ionisation current"},
      {lc_, "(1) UV 254 nm", "liquid chromatography", "UV absorbance at 254 nm"},
      {lc_, "Pressure", "liquid chromatography", "pressure"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.channel);
    const auto dump =
        RunCommand("ncdump -h " +
                   Quoted(Export(c.raw, {"--format", "andi", "--channel", c.channel})) + " 2>&1");
    ASSERT_EQ(dump.status, 0) << dump.out;
    for (const std::string& expected :
         {std::string(":separation_experiment_type = \"") + c.separation + "\" ;",
          std::string(":detection_method_name = \"") + c.detection + "\" ;",
          std::string(":detector_name = \"") + c.channel + "\" ;",
          std::string(":dataset_completeness = \"C1\" ;")})
      EXPECT_NE(dump.out.find(expected), std::string::npos) << expected << "\n" << dump.out;
  }
}

// Debian's msconvert predates the pressure and flow rate chromatogram terms; a default export
// must convert without an error all the same.
TEST_F(Labels, MsconvertConvertsDefaultExportsWithoutAnError) {
  if (!HasProgram("msconvert"))
    GTEST_SKIP() << "msconvert is not installed (Debian: libpwiz-tools)";
  for (const std::string& raw : {lc_, gc_}) {
    const std::string file = Export(raw, {"--format", "mzml"});
    const auto convert = RunCommand("msconvert " + Quoted(file) + " -o " +
                                    Quoted(dir_.Path("converted")) + " 2>&1 >/dev/null");
    EXPECT_EQ(convert.status, 0) << convert.out;
    EXPECT_EQ(convert.out.find("rror"), std::string::npos) << convert.out;
    EXPECT_EQ(convert.out.find("nvalid"), std::string::npos) << convert.out;
  }
}

TEST_F(Labels, OpenMsValidatesTheExportsOfBothSystems) {
  if (!HasProgram("FileInfo")) GTEST_SKIP() << "OpenMS FileInfo is not installed (Debian: topp)";
  const auto check = [&](const std::string& file) {
    return RunCommand("FileInfo -v -in " + Quoted(file) + " 2>&1").out;
  };
  const std::string lc = check(Export(lc_, {"--format", "mzml"}));
  EXPECT_NE(lc.find("Success - the file is semantically valid!"), std::string::npos) << lc;
  // Intensity arrays have units of counts and absorbance only, so the FID's picoampere cannot be
  // named by a unit term; that is the one complaint.
  const std::string gc = check(Export(gc_, {"--format", "mzml"}));
  EXPECT_NE(gc.find("Success - the file is valid!"), std::string::npos) << gc;
  std::size_t errors = 0;
  for (std::size_t at = gc.find("Error:"); at != std::string::npos; at = gc.find("Error:", at + 1))
    ++errors;
  EXPECT_EQ(errors, 1u) << gc;
  EXPECT_NE(gc.find("Error: CV term must have a unit: MS:1000515 - intensity array"),
            std::string::npos)
      << gc;
}

}  // namespace
