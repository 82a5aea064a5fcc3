/*
 * Checks CHPLCFile, which reads a text method made of a header line, Key = value lines and an
 * optional table of pump rows, and writes it back with ToText. Tests write a text into a temporary
 * folder, read it and compare what the getters return. Two parameterised suites cover failures:
 * bad contents are reported with path, line number and EINVAL, and unreadable files with the
 * system's error code. In both, ToText is taken before and after the failed read to show that the
 * object did not change.
 */
#include "platform/host/HplcFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>

#include "platform/host/FileException.h"
#include "tests/support/TempDir.h"

namespace {

// Sets each item to something other than its default, except CurveProgrammed, and mixes in awkward
// forms. A # at the start of a line makes a comment, but the one in "PREP column #2" belongs to
// the value. The rows are separated by spaces and tabs, and the last has blanks at both ends. The
// text ends inside the table, so a test can append further rows to it.
constexpr char kFullFile[] =
    "HPLC Method 1\n"
    "# every item\n"
    "RunTime = 12.5\n"
    "PumpTable = 1\n"
    "Column = PREP column #2\n"
    "SecondTable = -3\n"
    "FlowProgrammed = 1\n"
    "CurveProgrammed = 0\n"
    "ColumnTemperature = 40.25\n"
    "ColumnManagerValve = Column 3 (right)\n"
    "\n"
    "[PumpTimeTable]\n"
    "0 0.5 95 5 0 0 6\n"
    "2.5\t1.25\t40 30 20 10 -1\n"
    "  10 2 0.1 99.9 0 0 11  \n";

class HplcFileTest : public ::testing::Test {
 protected:
  // Returns the path to hand to Read. A test that needs two files at once gives one of them a name
  // of its own.
  std::string Write(const std::string& contents, const std::string& name = "method.hplc") {
    return folder_.Write(name, contents);
  }

  inlet_test::TempDir folder_{"inlet-hplc"};
};

void ExpectSameRows(const std::vector<HPLCPumpTimeTableLine>& a,
                    const std::vector<HPLCPumpTimeTableLine>& b) {
  // A fatal assertion leaves this function on different sizes, so the loop cannot index past the
  // shorter table. It does not end the calling test.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    // Floats are compared exactly, here and below. After a round trip this holds only if ToText
    // writes enough digits to bring back the same float.
    EXPECT_EQ(a[i].time, b[i].time);
    EXPECT_EQ(a[i].flow, b[i].flow);
    EXPECT_EQ(a[i].compositionA, b[i].compositionA);
    EXPECT_EQ(a[i].compositionB, b[i].compositionB);
    EXPECT_EQ(a[i].compositionC, b[i].compositionC);
    EXPECT_EQ(a[i].compositionD, b[i].compositionD);
    EXPECT_EQ(a[i].curve, b[i].curve);
  }
}

TEST_F(HplcFileTest, ReadsEveryItem) {
  CHPLCFile file;
  file.Read(Write(kFullFile));
  EXPECT_EQ(file.RunTime(), 12.5f);
  EXPECT_EQ(file.PumpTableFlag(), 1);
  EXPECT_EQ(file.ColumnText(), "PREP column #2");
  EXPECT_EQ(file.SecondTableFlag(), -3);
  EXPECT_EQ(file.FlowProgrammedFlag(), 1);
  EXPECT_EQ(file.CurveProgrammedFlag(), 0);
  EXPECT_EQ(file.ColumnTemperature(), 40.25f);
  EXPECT_EQ(file.ColumnManagerValve(), "Column 3 (right)");
  ExpectSameRows(file.PumpTimeTable(), {{0, 0.5f, 95, 5, 0, 0, 6},
                                        {2.5f, 1.25f, 40, 30, 20, 10, -1},
                                        {10, 2, 0.1f, 99.9f, 0, 0, 11}});
}

TEST_F(HplcFileTest, WrittenTextReadsBackAsTheSameObject) {
  CHPLCFile first;
  // The added row is hard to write back: a very small number, two that need eight significant
  // digits, and the largest 32-bit int as curve. Passed through a float, that curve would become
  // 2147483648.
  first.Read(Write(std::string(kFullFile) + "1e-7 123456.79 33.333332 0 0 0 2147483647\n"));
  CHPLCFile second;
  second.Read(Write(first.ToText(), "copy.hplc"));
  EXPECT_EQ(second.RunTime(), first.RunTime());
  EXPECT_EQ(second.PumpTableFlag(), first.PumpTableFlag());
  EXPECT_EQ(second.ColumnText(), first.ColumnText());
  EXPECT_EQ(second.SecondTableFlag(), first.SecondTableFlag());
  EXPECT_EQ(second.FlowProgrammedFlag(), first.FlowProgrammedFlag());
  EXPECT_EQ(second.CurveProgrammedFlag(), first.CurveProgrammedFlag());
  EXPECT_EQ(second.ColumnTemperature(), first.ColumnTemperature());
  EXPECT_EQ(second.ColumnManagerValve(), first.ColumnManagerValve());
  ExpectSameRows(second.PumpTimeTable(), first.PumpTimeTable());
  EXPECT_EQ(second.ToText(), first.ToText());
}

TEST_F(HplcFileTest, EmptyTextsRoundTrip) {
  CHPLCFile first;
  // One value is missing and the other is only blanks. Both are legal for a text and read as
  // empty, whereas an empty number is refused.
  first.Read(Write("HPLC Method 1\nColumn =\nColumnManagerValve =   \n"));
  EXPECT_EQ(first.ColumnText(), "");
  CHPLCFile second;
  second.Read(Write(first.ToText(), "copy.hplc"));
  EXPECT_EQ(second.ToText(), first.ToText());
}

TEST_F(HplcFileTest, ItemsLeftOutHaveTheirDefaults) {
  CHPLCFile file;
  // The header alone is a complete file; the other items are optional.
  file.Read(Write("HPLC Method 1\n"));
  EXPECT_EQ(file.RunTime(), 0.0f);
  EXPECT_EQ(file.PumpTableFlag(), 0);
  EXPECT_EQ(file.ColumnText(), "");
  EXPECT_EQ(file.SecondTableFlag(), 0);
  EXPECT_EQ(file.FlowProgrammedFlag(), 0);
  EXPECT_EQ(file.CurveProgrammedFlag(), 0);
  EXPECT_EQ(file.ColumnTemperature(), 0.0f);
  EXPECT_EQ(file.ColumnManagerValve(), "");
  EXPECT_TRUE(file.PumpTimeTable().empty());
}

TEST_F(HplcFileTest, AcceptsByteOrderMarkCrLfTabsAndComments) {
  CHPLCFile file;
  // The byte order mark must be skipped before the header is compared. H is not a hexadecimal
  // digit, so the \xBF escape ends in front of it. The comment between the section name and the
  // row must not count as a row, and the last row must be taken without a line break after it.
  file.Read(
      Write("\xEF\xBB\xBFHPLC Method 1\r\n"
            "\r\n"
            "   # indented comment\r\n"
            "\tRunTime\t=\t7\t\r\n"
            "[PumpTimeTable]\r\n"
            "# time flow A B C D curve\r\n"
            "1 2 3 4 5 6 7"));  // no final line break
  EXPECT_EQ(file.RunTime(), 7.0f);
  ExpectSameRows(file.PumpTimeTable(), {{1, 2, 3, 4, 5, 6, 7}});
}

TEST_F(HplcFileTest, ReadingAgainReplacesEverything) {
  CHPLCFile file;
  file.Read(Write(kFullFile));
  // The second file sets only RunTime. The column text and the three rows of the first file must
  // go back to their defaults instead of staying behind.
  file.Read(Write("HPLC Method 1\nRunTime = 3\n", "second.hplc"));
  EXPECT_EQ(file.RunTime(), 3.0f);
  EXPECT_EQ(file.ColumnText(), "");
  EXPECT_TRUE(file.PumpTimeTable().empty());
}

TEST_F(HplcFileTest, TheExampleIsAFiveMinuteGradient) {
  // Goes up three levels from the folder of this source file, so the source tree must be present
  // when the test runs. If the compiler was given a relative path, the test must also run from the
  // directory where it was compiled.
  const std::filesystem::path example =
      std::filesystem::path(__FILE__).parent_path() / "../../../examples/hplc/gradient.hplc";
  CHPLCFile file;
  file.Read(example.string());
  EXPECT_EQ(file.RunTime(), 5.0f);
  EXPECT_NE(file.PumpTableFlag(), 0);
  ASSERT_GE(file.PumpTimeTable().size(), 2u);
  EXPECT_EQ(file.PumpTimeTable().front().time, 0.0f);
  // The table may stop before the run does, but no later.
  EXPECT_LE(file.PumpTimeTable().back().time, file.RunTime());
  for (const HPLCPumpTimeTableLine& row : file.PumpTimeTable()) {
    // Allows for rounding in the sum, since fractional percentages need not add up to exactly 100
    // in float.
    EXPECT_FLOAT_EQ(row.compositionA + row.compositionB + row.compositionC + row.compositionD,
                    100.0f);
  }
}

struct MalformedCase {
  const char* name;
  // Also becomes the end of the test's name, so it must be unique within the suite and made of
  // letters and digits.
  std::string text;
  int line;
  std::string problem;
  // Lets GoogleTest show the case by its name instead of dumping the bytes of the struct.
  friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

class MalformedFileTest : public HplcFileTest,
                          public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedFileTest, IsRefusedWithItsLineAndLeavesTheObjectAsItWas) {
  CHPLCFile file;
  // Loads a full method first, so that a reader which filled the object while parsing would leave
  // visible traces after the failure.
  file.Read(Write(kFullFile, "good.hplc"));
  const std::string before = file.ToText();
  const std::string path = Write(GetParam().text);
  try {
    file.Read(path);
    FAIL() << "no exception";
  } catch (const platform::FileException& error) {
    // The whole message is compared, for example the path followed by :3: unknown key "RunTme".
    EXPECT_EQ(std::string(error.what()),
              path + ":" + std::to_string(GetParam().line) + ": " + GetParam().problem);
    EXPECT_EQ(error.ErrorCode(), EINVAL);
  }
  EXPECT_EQ(file.ToText(), before);
}

const std::string kHead = "HPLC Method 1\n";

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedFileTest,
    ::testing::Values(
        MalformedCase{"Empty", "", 1, "expected \"HPLC Method 1\""},
        MalformedCase{"NoHeader", "RunTime = 5\n", 1, "expected \"HPLC Method 1\""},
        MalformedCase{"OtherVersion", "HPLC Method 2\n", 1, "expected \"HPLC Method 1\""},
        MalformedCase{"CommentBeforeHeader", "# method\nHPLC Method 1\n", 1,
                      "expected \"HPLC Method 1\""},
        MalformedCase{"UnknownKey", kHead + "RunTime = 5\nRunTme = 5\n", 3,
                      "unknown key \"RunTme\""},
        MalformedCase{"KeysAreCaseSensitive", kHead + "runtime = 5\n", 2,
                      "unknown key \"runtime\""},
        MalformedCase{"DuplicatedKey", kHead + "PumpTable = 1\n\n# again\nPumpTable = 1\n", 5,
                      "duplicated key \"PumpTable\""},
        MalformedCase{"DuplicatedTextKey", kHead + "Column = a\nColumn = b\n", 3,
                      "duplicated key \"Column\""},
        MalformedCase{"NoEquals", kHead + "RunTime 5\n", 2, "expected Key = value"},
        MalformedCase{"NoKey", kHead + " = 5\n", 2, "expected Key = value"},
        MalformedCase{"DecimalComma", kHead + "RunTime = 5,5\n", 2,
                      "bad number \"5,5\" for RunTime"},
        MalformedCase{"TrailingText", kHead + "RunTime = 5 min\n", 2,
                      "bad number \"5 min\" for RunTime"},
        MalformedCase{"EmptyNumber", kHead + "ColumnTemperature =\n", 2,
                      "bad number \"\" for ColumnTemperature"},
        MalformedCase{"PlusSign", kHead + "RunTime = +5\n", 2, "bad number \"+5\" for RunTime"},
        MalformedCase{"Infinity", kHead + "RunTime = inf\n", 2, "bad number \"inf\" for RunTime"},
        MalformedCase{"NotANumber", kHead + "RunTime = nan\n", 2, "bad number \"nan\" for RunTime"},
        MalformedCase{"BeyondFloat", kHead + "RunTime = 1e39\n", 2,
                      "bad number \"1e39\" for RunTime"},
        MalformedCase{"FractionalFlag", kHead + "PumpTable = 1.0\n", 2,
                      "bad number \"1.0\" for PumpTable"},
        MalformedCase{"FlagBeyond32Bits", kHead + "SecondTable = 4294967296\n", 2,
                      "bad number \"4294967296\" for SecondTable"},
        MalformedCase{"UnknownSection", kHead + "[Detector]\n", 2, "unknown section [Detector]"},
        MalformedCase{"DuplicatedSection",
                      kHead + "[PumpTimeTable]\n0 1 2 3 4 5 6\n[PumpTimeTable]\n", 4,
                      "duplicated section [PumpTimeTable]"},
        MalformedCase{"RowTooShort", kHead + "[PumpTimeTable]\n0 1 2 3 4 5 6\n1 2 3 4 5 6\n", 4,
                      "expected 7 values (time flow A B C D curve), found 6"},
        MalformedCase{"RowTooLong", kHead + "[PumpTimeTable]\n0 1 2 3 4 5 6 7\n", 3,
                      "expected 7 values (time flow A B C D curve), found 8"},
        MalformedCase{"KeyAfterTable", kHead + "[PumpTimeTable]\nRunTime = 5\n", 3,
                      "expected 7 values (time flow A B C D curve), found 3"},
        MalformedCase{"BadTime", kHead + "[PumpTimeTable]\nx 1 2 3 4 5 6\n", 3, "bad time \"x\""},
        MalformedCase{"BadFlow", kHead + "[PumpTimeTable]\n0 fast 2 3 4 5 6\n", 3,
                      "bad flow \"fast\""},
        MalformedCase{"BadComposition", kHead + "[PumpTimeTable]\n0 1 2 3 4 nan 6\n", 3,
                      "bad D \"nan\""},
        MalformedCase{"FractionalCurve", kHead + "[PumpTimeTable]\n0 1 2 3 4 5 6.5\n", 3,
                      "bad curve \"6.5\""},
        MalformedCase{"NotUtf8", kHead + "Column = \xFF\xFE\n", 2, "not UTF-8 text"},
        MalformedCase{"LinesCountedWithCrLf", "HPLC Method 1\r\n\r\n# c\r\nRunTime = x\r\n", 4,
                      "bad number \"x\" for RunTime"}),
    [](const auto& info) { return info.param.name; });

struct UnreadableCase {
  const char* name;
  const char* file;  // below the test folder; "" for the folder itself
  int errorCode;
  // Names the step that failed, then gives the system's own text for the error code, so it depends
  // on the wording of the C library.
  const char* reason;
  friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadableFileTest : public HplcFileTest,
                           public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableFileTest, IsRefusedWithTheSystemError) {
  CHPLCFile file;
  file.Read(Write(kFullFile, "good.hplc"));
  const std::string before = file.ToText();
  const std::string path = folder_.Path(GetParam().file);
  try {
    file.Read(path);
    FAIL() << "no exception";
  } catch (const platform::FileException& error) {
    EXPECT_EQ(error.ErrorCode(), GetParam().errorCode);
    // There is no line number here, because the failure is not tied to any line of the contents.
    EXPECT_EQ(std::string(error.what()), path + ": " + GetParam().reason);
  }
  EXPECT_EQ(file.ToText(), before);
}

// A missing file fails when it is opened. A folder can be opened for reading and fails only at the
// first read, hence the different step in its message.
INSTANTIATE_TEST_SUITE_P(Files, UnreadableFileTest,
                         ::testing::Values(UnreadableCase{"Missing", "missing.hplc", ENOENT,
                                                          "cannot open: No such file or directory"},
                                           UnreadableCase{"Folder", "", EISDIR,
                                                          "cannot read: Is a directory"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
