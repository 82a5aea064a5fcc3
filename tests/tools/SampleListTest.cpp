/*
 * Checks how the text of a sample list becomes samples that can be run. Parsing turns CSV text
 * into samples or a single error text, and resolving then works on those samples in place, turning
 * method and raw file names into full paths or refusing the list. Resolving needs parsed samples,
 * so its fixture first runs the parse helper on a fixed header plus the rows of the test. Refusals
 * are held in tables of cases whose messages are compared whole, so rewording a message means
 * changing its case too.
 */
#include "tools/host/SampleList.h"

#include <gtest/gtest.h>

#include <ostream>

namespace inlet_run {
namespace {

constexpr char kSource[] = "list.csv";

// A failed parse is recorded with EXPECT and does not end the test, so a caller that indexes the
// result should assert its size first.
std::vector<Sample> Parse(const std::string& text) {
  std::vector<Sample> samples;
  std::string error;
  EXPECT_TRUE(ParseSampleList(text, kSource, &samples, &error)) << error;
  return samples;
}

TEST(SampleList, ReadsColumnsInAnyOrder) {
  // The header mixes order and letter case, RAWFILE standing for RawFile, and the optional
  // SampleName and Description are present. The empty row between the samples is skipped.
  const auto samples = Parse(
      "method,RAWFILE,HplcMethod,InjectionVolume,Vial,SampleName,Description\n"
      "methods/Gradient,Run001,hplc/a.hplc,10,1,\"Blank, first\",\"a \"\"quoted\"\" note\"\n"
      "\n"
      "Iso,C:\\Data\\Run002.raw,,2.5e1,B:12,,\n");
  ASSERT_EQ(samples.size(), 2u);
  const Sample& first = samples[0];
  EXPECT_EQ(first.line, 2);
  EXPECT_EQ(first.data.rawFile, "Run001");
  EXPECT_EQ(first.data.vial, "1");
  EXPECT_FLOAT_EQ(first.data.injectionVolume, 10.0f);
  EXPECT_EQ(first.methodText, "methods/Gradient");
  EXPECT_EQ(first.hplcText, "hplc/a.hplc");
  EXPECT_EQ(first.data.sampleName, "Blank, first");
  // Inside a quoted field a doubled quote stands for one quote character, and a comma is plain
  // text.
  EXPECT_EQ(first.data.description, "a \"quoted\" note");
  const Sample& second = samples[1];
  // Line numbers are those of the text, header and blank lines included: header 1, first sample 2,
  // blank 3, second sample 4.
  EXPECT_EQ(second.line, 4);
  EXPECT_EQ(second.data.rawFile, "C:\\Data\\Run002.raw");
  // Exponent notation is accepted: 2.5e1 is 25.
  EXPECT_FLOAT_EQ(second.data.injectionVolume, 25.0f);
  EXPECT_EQ(second.hplcText, "");
}

struct ErrorCase {
  const char* name;
  std::string text;
  const char* error;

  // GoogleTest finds this by argument-dependent lookup and prints the case by its name, not as the
  // raw bytes of the struct.
  friend void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }
};

class SampleListErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SampleListErrors, NameTheLine) {
  std::vector<Sample> samples;
  std::string error;
  EXPECT_FALSE(ParseSampleList(GetParam().text, kSource, &samples, &error));
  // The whole text is compared, source name and line number included.
  EXPECT_EQ(error, GetParam().error);
}

constexpr char kHeader[] = "RawFile,Vial,InjectionVolume,Method,HplcMethod\n";

// An unquoted comma splits a field, so "a,b.hplc" makes six fields out of five. A raw file name of
// one space counts as empty. Column names match without regard to case, so "vial" repeats Vial,
// and the message uses the list's own spelling of the column. A list without samples or without a
// header is reported with no line number, as no single line is at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, SampleListErrors,
    ::testing::Values(
        ErrorCase{"TooManyFields", std::string(kHeader) + "R1,1,10,M,\nR2,1,10,M,,extra\n",
                  "list.csv:3: expected 5 fields, found 6"},
        ErrorCase{"TooFewFields", std::string(kHeader) + "R1,1,10,M\n",
                  "list.csv:2: expected 5 fields, found 4"},
        ErrorCase{"CommaInUnquotedName", std::string(kHeader) + "R1,1,10,M,a,b.hplc\n",
                  "list.csv:2: expected 5 fields, found 6"},
        ErrorCase{"BadNumber", std::string(kHeader) + "R1,1,ten,M,\n",
                  "list.csv:2: InjectionVolume \"ten\" is not a number of 0 or more"},
        ErrorCase{"DecimalComma", std::string(kHeader) + "R1,1,\"2,5\",M,\n",
                  "list.csv:2: InjectionVolume \"2,5\" is not a number of 0 or more"},
        ErrorCase{"NegativeVolume", std::string(kHeader) + "R1,1,-1,M,\n",
                  "list.csv:2: InjectionVolume \"-1\" is not a number of 0 or more"},
        ErrorCase{"EmptyVolume", std::string(kHeader) + "R1,1,,M,\n",
                  "list.csv:2: InjectionVolume \"\" is not a number of 0 or more"},
        ErrorCase{"EmptyRawFile", std::string(kHeader) + " ,1,1,M,\n",
                  "list.csv:2: RawFile is empty"},
        ErrorCase{"EmptyMethod", std::string(kHeader) + "R1,1,1,,\n",
                  "list.csv:2: Method is empty"},
        ErrorCase{"UnknownColumn", "RawFile,Vial,InjectionVolume,Method,HplcMethod,Colour\n",
                  "list.csv:1: unknown column \"Colour\""},
        ErrorCase{"RepeatedColumn", "RawFile,Vial,InjectionVolume,Method,HplcMethod,vial\n",
                  "list.csv:1: column Vial appears twice"},
        ErrorCase{"MissingColumn", "RawFile,Vial,Method,HplcMethod\nR1,1,M,\n",
                  "list.csv:1: missing column InjectionVolume"},
        ErrorCase{"BadQuoting", std::string(kHeader) + "R1,1,1,\"M\"x,\n",
                  "list.csv:2: text after the closing quote of a field"},
        ErrorCase{"NoSamples", std::string(kHeader) + "\n", "list.csv: no samples"},
        ErrorCase{"NoHeader", "", "list.csv: no header row"}),
    [](const auto& info) { return std::string(info.param.name); });

class ResolvedSamples : public ::testing::Test {
 protected:
  // Rows must parse; what is under test is the result of resolving. Relative method paths are
  // taken from /lists and raw files go below /out/raw.
  bool Resolve(const std::string& rows) {
    samples_ = Parse(std::string(kHeader) + rows);
    return ResolveSamples(&samples_, kSource, "/lists", "/out/raw", &error_);
  }

  std::vector<Sample> samples_;
  std::string error_;
};

TEST_F(ResolvedSamples, PathsBelowTheListFolderAndTheRawRoot) {
  ASSERT_TRUE(
      Resolve("Run001,1,10,methods/Gradient,hplc/../hplc/g.hplc\n"
              "C:\\Data\\Run002.raw,2,10,methods\\Iso.met,/abs/g.hplc\n"
              "Run003,3,10,/abs/methods/M,\n"))
      << error_;
  EXPECT_EQ(samples_[0].data.methodName, "/lists/methods/Gradient");
  // The path is normalised as well as joined: hplc/../hplc/g.hplc loses its detour.
  EXPECT_EQ(samples_[0].data.hplcMethod, "/lists/hplc/g.hplc");
  // A raw file name without an extension gets the one of the file's format.
  EXPECT_EQ(samples_[0].rawPath, "/out/raw/Run001.sqlite");
  // The added extension goes into the sample's data too, while rawText and name keep what the list
  // says.
  EXPECT_EQ(samples_[0].data.rawFile, "Run001.sqlite");
  EXPECT_EQ(samples_[0].rawText, "Run001");
  EXPECT_EQ(samples_[0].name, "Run001");
  // Backslashes in a relative method path act as folder separators, whatever platform the test
  // runs on.
  EXPECT_EQ(samples_[1].data.methodName, "/lists/methods/Iso.met");
  EXPECT_EQ(samples_[1].data.hplcMethod, "/abs/g.hplc");
  // The drive is dropped and the folders below it are kept under the raw root, so
  // C:\Data\Run002.raw lands in Data. Its own extension stays.
  EXPECT_EQ(samples_[1].rawPath, "/out/raw/Data/Run002.raw");
  EXPECT_EQ(samples_[1].data.rawFile, "C:\\Data\\Run002.raw");
  EXPECT_EQ(samples_[1].name, "Run002.raw");
  EXPECT_EQ(samples_[2].data.methodName, "/abs/methods/M");
  EXPECT_EQ(samples_[2].data.hplcMethod, "");  // no HPLC method stays none
  EXPECT_EQ(samples_[2].methodText, "/abs/methods/M");
}

TEST_F(ResolvedSamples, RefusesARawFileOutsideTheRoot) {
  EXPECT_FALSE(Resolve("Run001,1,10,M,\n..\\Run002,1,10,M,\n"));
  EXPECT_EQ(error_.rfind("list.csv:3: RawFile \"..\\Run002\": ", 0), 0u) << error_;
}

struct SameFileCase {
  const char* what;
  const char* rows;
  const char* error;
  friend void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.what; }
};

// The fixture already derives from Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class RawFilesWithOneFileName : public ResolvedSamples,
                                public ::testing::WithParamInterface<SameFileCase> {};

// The experiment records are named after the file name, and the raw data of both samples would go
// into one file: either way one run would overwrite or mix with the other.
TEST_P(RawFilesWithOneFileName, AreRefused) {
  EXPECT_FALSE(Resolve(GetParam().rows));
  EXPECT_EQ(error_, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RawFilesWithOneFileName,
    ::testing::Values(
        SameFileCase{"InOtherFolders", "A\\Run1,1,10,M,\nRun2,1,10,M,\nB\\Run1,1,10,M,\n",
                     "list.csv:4: RawFile \"B\\Run1\" has the file name of line 2's raw file"},
        // The extension added to the first names the second's file.
        SameFileCase{"OnceWithTheAddedExtension", "Run1,1,10,M,\nRun1.sqlite,2,10,M,\n",
                     "list.csv:3: RawFile \"Run1.sqlite\" has the file name of line 2's raw file"},
        SameFileCase{"TheExtensionGivenFirst", "Run1.sqlite,1,10,M,\nRun1,2,10,M,\n",
                     "list.csv:3: RawFile \"Run1\" has the file name of line 2's raw file"}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace inlet_run
