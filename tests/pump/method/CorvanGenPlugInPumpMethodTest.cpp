/*
 * Tests the import of an HPLC method's run time, time table and column text into a pump method
 * held as XML. Each import test writes the HPLC text to a temporary folder, hands its path to the
 * full or the Type0 import, and reads the result back through GetMethodXml. Unless a test is about
 * a missing method, the XML is loaded first and the solvent count and label are set after it,
 * because the import depends on all three. Values in the method before the import differ from
 * those in the HPLC file, so an assertion can tell which source a result came from.
 */
#include "pump/CorvanGenPlugInPumpMethod.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/host/FileException.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"
#include "tests/support/TempDir.h"

namespace {

// An HPLC method as the host writes it; the defaults program everything.
struct HplcMethod {
  // Written as "10.000000" by std::to_string, while the import stores it in the method with three
  // decimals, as "10.000".
  float runTime = 10;
  int pumpTable = 1;
  std::string column = "none";
  // Off by default. The full import fills the gradient without it, but the Type0 import needs it
  // together with pumpTable.
  int secondTable = 0;
  int flowProgrammed = 1;
  int curveProgrammed = 1;
  // The fields are time, flow, four percentages and curve. The first percentage is what B, C and D
  // leave of 100, as in 50 + 30 + 15 + 5, and it has no element of its own in the gradient.
  std::vector<std::string> rows = {"0 1 90 10 0 0 2", "5 2 50 30 15 5 3", "10 3 0 60 25 15 4"};

  // Flags go out as 0 or 1 and the column text goes in unquoted, as the rest of its line. The time
  // table comes last, and with no rows the text ends at its heading.
  std::string Text() const {
    std::string text = "HPLC Method 1\n";
    text += "RunTime = " + std::to_string(runTime) + "\n";
    text += "PumpTable = " + std::to_string(pumpTable) + "\n";
    text += "Column = " + column + "\n";
    text += "SecondTable = " + std::to_string(secondTable) + "\n";
    text += "FlowProgrammed = " + std::to_string(flowProgrammed) + "\n";
    text += "CurveProgrammed = " + std::to_string(curveProgrammed) + "\n";
    text += "[PumpTimeTable]\n";
    for (const std::string& row : rows) text += row + "\n";
    return text;
  }
};

// Two rows before the import; the first one's flow is the method's flow.
const std::string kMethodGradient =
    "<GradientTable><GradientRow><Time>Initial</Time><Flow>1.5</Flow></GradientRow>"
    "<GradientRow><Time>3</Time><Flow>9</Flow></GradientRow></GradientTable>";
// The "x" is a value the import does not produce, so a valve that still reads "x" was left alone,
// while "No Change" means it was written.
const std::string kMethodValves =
    "<CFO><InitialValve1>x</InitialValve1><InitialValve2>x</InitialValve2>"
    "<InitialValve3>x</InitialValve3></CFO>";
// Must stay below the two strings it joins: globals in one source file are initialised in order of
// definition, so an earlier position would join empty strings.
const std::string kMethod =
    "<Pump><RunTime>1.000</RunTime>" + kMethodGradient + kMethodValves + "</Pump>";

class PumpMethodTest : public ::testing::Test {
 protected:
  // Takes the contents first and the name second, the reverse of the folder's own Write, and
  // returns the path that the load and the imports are given.
  std::string Write(const std::string& contents, const std::string& name) {
    return folder_.Write(name, contents);
  }

  // A pump method loaded from `xml` with the given solvent count and label.
  void LoadMethod(const std::string& xml = kMethod, int solventCount = 4,
                  const std::string& label = "Pump") {
    // The method is loaded before the pump info is set, and every test that loads one goes through
    // this order.
    method_.Load(Write(xml, "method.met"));
    method_.SetPumpInfo(solventCount, label);
  }

  std::string Hplc(const HplcMethod& hplc) { return Write(hplc.Text(), "run.hplc"); }

  // The whole document as one string, for tests that must prove nothing else in the method
  // changed.
  std::string Xml() {
    std::u16string xml;
    method_.GetMethodXml(xml);
    return platform::ToUtf8(xml);
  }

  // The text of the first node an XPath selects in the method, or "<none>".
  std::string Select(const std::string& xpath) {
    platform::XmlDocument document;
    std::u16string xml;
    method_.GetMethodXml(xml);
    document.LoadXml(xml);
    const platform::XmlNode node = document.SelectSingleNode(platform::ToUtf16(xpath));
    return node.IsNull() ? "<none>" : platform::ToUtf8(node.Text());
  }

  // The path takes any root element, so it does not depend on the label, and the markup it returns
  // shows the order of the elements as well as their values.
  std::string GradientTable() {
    platform::XmlDocument document;
    std::u16string xml;
    method_.GetMethodXml(xml);
    document.LoadXml(xml);
    return platform::ToUtf8(document.SelectSingleNode(u"/*/GradientTable").GetXml());
  }

  inlet_test::TempDir folder_{"inlet-pump"};
  CCorvanGenPlugInPumpMethod method_;
};

// The row "0 1 90 10 0 0 2" has time 0, so both its time and its curve become "Initial" and the 2
// is dropped. The row at 5 keeps its curve 3. Numbers get six decimals, but the curve stays a
// whole number.
TEST_F(PumpMethodTest, TimeTableBecomesTheGradientWithInitialFirstRow) {
  LoadMethod();
  method_.ImportHplcMethod(Hplc({}));
  EXPECT_EQ(GradientTable(),
            "<GradientTable>"
            "<GradientRow><Time>Initial</Time><Flow>1.000000</Flow>"
            "<CompositionB>10.000000</CompositionB><CompositionC>0.000000</CompositionC>"
            "<CompositionD>0.000000</CompositionD><Curve>Initial</Curve></GradientRow>"
            "<GradientRow><Time>5.000000</Time><Flow>2.000000</Flow>"
            "<CompositionB>30.000000</CompositionB><CompositionC>15.000000</CompositionC>"
            "<CompositionD>5.000000</CompositionD><Curve>3</Curve></GradientRow>"
            "<GradientRow><Time>10.000000</Time><Flow>3.000000</Flow>"
            "<CompositionB>60.000000</CompositionB><CompositionC>25.000000</CompositionC>"
            "<CompositionD>15.000000</CompositionD><Curve>4</Curve></GradientRow>"
            "</GradientTable>");
}

struct SolventCase {
  int solventCount;
  // The expected child elements of a gradient row, in document order.
  std::vector<std::string> elements;
  friend void PrintTo(const SolventCase& c, std::ostream* os) {
    *os << "Solvents" << c.solventCount;
  }
};

class SolventCountTest : public PumpMethodTest,
                         public ::testing::WithParamInterface<SolventCase> {};

// The HPLC file has figures for B, C and D in every case, so the solvent count alone decides which
// of them are written.
TEST_P(SolventCountTest, RowsCarryOnlyTheCompositionsOfThePumpsSolvents) {
  LoadMethod(kMethod, GetParam().solventCount);
  method_.ImportHplcMethod(Hplc({}));
  platform::XmlDocument document;
  std::u16string xml;
  method_.GetMethodXml(xml);
  ASSERT_TRUE(document.LoadXml(xml));
  // Selects every child of the table, not just the rows, so a stray element would raise the count
  // above 3.
  const std::vector<platform::XmlNode> rows = document.SelectNodes(u"/Pump/GradientTable/*");
  ASSERT_EQ(rows.size(), 3u);
  for (const platform::XmlNode& row : rows) {
    EXPECT_EQ(platform::ToUtf8(row.Name()), "GradientRow");
    std::vector<std::string> names;
    for (const platform::XmlNode& child : row.Children()) {
      names.push_back(platform::ToUtf8(child.Name()));
    }
    EXPECT_EQ(names, GetParam().elements);
  }
}

// B is written even for a count of 0, C from 3 solvents on and D from 4. A count of 6 adds nothing
// beyond D.
INSTANTIATE_TEST_SUITE_P(
    Counts, SolventCountTest,
    ::testing::Values(
        SolventCase{0, {"Time", "Flow", "CompositionB", "Curve"}},
        SolventCase{2, {"Time", "Flow", "CompositionB", "Curve"}},
        SolventCase{3, {"Time", "Flow", "CompositionB", "CompositionC", "Curve"}},
        SolventCase{4, {"Time", "Flow", "CompositionB", "CompositionC", "CompositionD", "Curve"}},
        SolventCase{6, {"Time", "Flow", "CompositionB", "CompositionC", "CompositionD", "Curve"}}),
    [](const auto& info) { return "Solvents" + std::to_string(info.param.solventCount); });

// The file's curves 3 and 4 are replaced by 6 in the later rows, but the first row is at time 0
// and stays "Initial" whatever the flag says.
TEST_F(PumpMethodTest, WithoutProgrammedCurvesEveryRowTakesCurveSix) {
  LoadMethod();
  HplcMethod hplc;
  hplc.curveProgrammed = 0;
  method_.ImportHplcMethod(Hplc(hplc));
  EXPECT_EQ(Select("/Pump/GradientTable/GradientRow[1]/Curve"), "Initial");
  EXPECT_EQ(Select("/Pump/GradientTable/GradientRow[2]/Curve"), "6");
  EXPECT_EQ(Select("/Pump/GradientTable/GradientRow[3]/Curve"), "6");
}

// "Initial" depends on the time and not on the position: the first row, at time 2, keeps its curve
// 2, and the second, at time 0, loses its curve 3. The rows also stay in file order, without
// sorting by time.
TEST_F(PumpMethodTest, ARowAtTimeZeroLaterInTheTableIsAlsoInitial) {
  LoadMethod();
  HplcMethod hplc;
  hplc.rows = {"2 1 0 0 0 0 2", "0 1 0 0 0 0 3"};
  method_.ImportHplcMethod(Hplc(hplc));
  EXPECT_EQ(Select("/Pump/GradientTable/GradientRow[1]/Curve"), "2");
  EXPECT_EQ(Select("/Pump/GradientTable/GradientRow[2]/Time"), "Initial");
  EXPECT_EQ(Select("/Pump/GradientTable/GradientRow[2]/Curve"), "Initial");
}

struct FlowCase {
  const char* name;
  std::string gradient;  // the method's gradient table before the import
  std::string flow;      // every row's flow afterwards
  friend void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }
};

class FlowReplacementTest : public PumpMethodTest,
                            public ::testing::WithParamInterface<FlowCase> {};

// The flow comes from the gradient that the import replaces, so it has to be read before the old
// rows are removed. The file's own flows are 1, 2 and 3, so none of the expected values can come
// from there.
TEST_P(FlowReplacementTest, WithoutProgrammedFlowsEveryRowRunsAtTheMethodsFlow) {
  LoadMethod("<Pump>" + GetParam().gradient + "</Pump>");
  HplcMethod hplc;
  hplc.flowProgrammed = 0;
  method_.ImportHplcMethod(Hplc(hplc));
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(Select("/Pump/GradientTable/GradientRow[" + std::to_string(row) + "]/Flow"),
              GetParam().flow)
        << "row " << row;
  }
}

// In the first case the second row's flow of 9 must not be picked. Leading spaces and trailing
// text are passed over, so " 0.75 mL/min" gives 0.75. A table without rows and a flow that does
// not start with a number both give 0.
INSTANTIATE_TEST_SUITE_P(
    Methods, FlowReplacementTest,
    ::testing::Values(
        FlowCase{"FirstRowsFlow", kMethodGradient, "1.500000"},
        FlowCase{"LeadingNumber",
                 "<GradientTable><GradientRow><Flow> 0.75 mL/min</Flow></GradientRow>"
                 "</GradientTable>",
                 "0.750000"},
        // The first row that has a flow.
        FlowCase{"FirstRowWithoutFlow",
                 "<GradientTable><GradientRow><Time>0</Time></GradientRow>"
                 "<GradientRow><Flow>2.25</Flow></GradientRow></GradientTable>",
                 "2.250000"},
        FlowCase{"NoRows", "<GradientTable/>", "0.000000"},
        FlowCase{"NotANumber",
                 "<GradientTable><GradientRow><Flow>fast</Flow></GradientRow></GradientTable>",
                 "0.000000"}),
    [](const auto& info) { return info.param.name; });

// Row 2 has flow 2 in the file, against 1.5 and 9 in the method, so 2.000000 shows that the file's
// value was used.
TEST_F(PumpMethodTest, ProgrammedFlowsAreKept) {
  LoadMethod();
  method_.ImportHplcMethod(Hplc({}));
  EXPECT_EQ(Select("/Pump/GradientTable/GradientRow[2]/Flow"), "2.000000");
}

struct ValveCase {
  const char* name;
  std::string column;
  std::string valve1, valve2, valve3;
  friend void PrintTo(const ValveCase& c, std::ostream* os) { *os << c.name; }
};

class ValveTest : public PumpMethodTest, public ::testing::WithParamInterface<ValveCase> {};

// Valve 1 takes the kind of column, valve 2 the analytical column and valve 3 the prep column. A
// valve without a match is still written, as "No Change".
TEST_P(ValveTest, ColumnTextChoosesTheInitialValves) {
  LoadMethod();
  HplcMethod hplc;
  hplc.column = GetParam().column;
  method_.ImportHplcMethod(Hplc(hplc));
  EXPECT_EQ(Select("/Pump/CFO/InitialValve1"), GetParam().valve1);
  EXPECT_EQ(Select("/Pump/CFO/InitialValve2"), GetParam().valve2);
  EXPECT_EQ(Select("/Pump/CFO/InitialValve3"), GetParam().valve3);
}

// Letter case does not matter, and "analytic" is enough for the analytical rule. Digits count only
// beside a known word: "C18 column 1" sets nothing. Prep columns go up to 2, so "Prep 3" sets
// valve 1 alone, while analytical columns go up to 3. In "prep/analytical 2" the one digit serves
// both valve 2 and valve 3.
INSTANTIATE_TEST_SUITE_P(
    Columns, ValveTest,
    ::testing::Values(
        ValveCase{"Prep2", "PREP column 2", "Prep", "No Change", "Prep Column 2"},
        ValveCase{"Prep1", "prep 1", "Prep", "No Change", "Prep Column 1"},
        ValveCase{"Prep3", "Prep 3", "Prep", "No Change", "No Change"},
        ValveCase{"Analytical3", "analytical 3", "Analytical", "Analytic Column 3", "No Change"},
        ValveCase{"Analytical1", "Analytical 1", "Analytical", "Analytic Column 1", "No Change"},
        ValveCase{"Analytical2", "ANALYTIC COLUMN 2", "Analytical", "Analytic Column 2",
                  "No Change"},
        ValveCase{"AnalyticalWithoutNumber", "Analytical", "Analytical", "No Change", "No Change"},
        // 1 is looked for before 2 and 3.
        ValveCase{"LowestDigitRuleWins", "analytical 32 1", "Analytical", "Analytic Column 1",
                  "No Change"},
        // Prep wins valve 1; each of the other valves follows its own word.
        ValveCase{"PrepAndAnalytical", "prep/analytical 2", "Prep", "Analytic Column 2",
                  "Prep Column 2"},
        ValveCase{"NeitherWord", "C18 column 1", "No Change", "No Change", "No Change"},
        ValveCase{"Empty", "", "No Change", "No Change", "No Change"}),
    [](const auto& info) { return info.param.name; });

// The column text matches all three valves, yet only valve 2 has a node. The others are not added,
// and neither is a run time or a gradient.
TEST_F(PumpMethodTest, OnlyValveNodesThatExistAreWritten) {
  LoadMethod("<Pump><CFO><InitialValve2>x</InitialValve2></CFO></Pump>");
  HplcMethod hplc;
  hplc.column = "prep analytical 1";
  method_.ImportHplcMethod(Hplc(hplc));
  EXPECT_EQ(Xml(), "<Pump><CFO><InitialValve2>Analytic Column 1</InitialValve2></CFO></Pump>");
}

// 5.25 has an exact binary form, so the expected text does not hang on float rounding.
TEST_F(PumpMethodTest, ImportTakesTheRunTime) {
  LoadMethod();
  HplcMethod hplc;
  hplc.runTime = 5.25f;
  method_.ImportHplcMethod(Hplc(hplc));
  EXPECT_EQ(Select("/Pump/RunTime"), "5.250");
}

// The default rows are still in the file here, so an unchanged gradient shows that the flag, and
// not a lack of rows, held them back.
TEST_F(PumpMethodTest, WithoutThePumpTableFlagOnlyRunTimeAndValvesAreTaken) {
  LoadMethod();
  HplcMethod hplc;
  hplc.pumpTable = 0;
  hplc.runTime = 2;
  hplc.column = "prep 1";
  method_.ImportHplcMethod(Hplc(hplc));
  EXPECT_EQ(Xml(), "<Pump><RunTime>2.000</RunTime>" + kMethodGradient +
                       "<CFO><InitialValve1>Prep</InitialValve1><InitialValve2>No "
                       "Change</InitialValve2><InitialValve3>Prep Column 1</InitialValve3></CFO>"
                       "</Pump>");
}

// The full import takes an empty table at its word and keeps the bare element. The Type0 import
// leaves the gradient alone in the same situation.
TEST_F(PumpMethodTest, AnEmptyTimeTableEmptiesTheGradient) {
  LoadMethod();
  HplcMethod hplc;
  hplc.rows = {};
  method_.ImportHplcMethod(Hplc(hplc));
  EXPECT_EQ(GradientTable(), "<GradientTable/>");
}

// The label names the document element. Labels that are not element names, or that would be
// XPath syntax if pasted into a path, must not reach any gradient table.
struct LabelCase {
  const char* name;
  const char* label;
  friend void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
};

class LabelTest : public PumpMethodTest, public ::testing::WithParamInterface<LabelCase> {};

// Run time and valves are still imported, so they do not depend on the label. The second gradient,
// under Other, is there to catch a label that leads the path to another table.
TEST_P(LabelTest, LabelNotNamingTheRootLeavesEveryGradientAlone) {
  const std::string xml = "<Pump><RunTime>1.000</RunTime>" + kMethodGradient + "<Other>" +
                          kMethodGradient + "</Other>" + kMethodValves + "</Pump>";
  LoadMethod(xml, 4, GetParam().label);
  HplcMethod hplc;
  hplc.runTime = 4;
  hplc.column = "analytical 2";
  method_.ImportHplcMethod(Hplc(hplc));
  EXPECT_EQ(Xml(), "<Pump><RunTime>4.000</RunTime>" + kMethodGradient + "<Other>" +
                       kMethodGradient + "</Other>" +
                       "<CFO><InitialValve1>Analytical</InitialValve1><InitialValve2>Analytic "
                       "Column 2</InitialValve2><InitialValve3>No Change</InitialValve3></CFO>"
                       "</Pump>");
}

// Pasted into a path, "*", "node()" and "Pump[1]" would match the root, and the union would reach
// the table under Other. "pump" fails because XML names are case-sensitive, and "1Pump" because a
// name cannot start with a digit.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelTest,
    ::testing::Values(LabelCase{"Empty", ""}, LabelCase{"WithSpace", "Pump 1"},
                      LabelCase{"Wildcard", "*"}, LabelCase{"Union", "Pump|/Pump/Other"},
                      LabelCase{"NodeTest", "node()"}, LabelCase{"Path", "Pump/Other"},
                      LabelCase{"Predicate", "Pump[1]"}, LabelCase{"OtherCase", "pump"},
                      LabelCase{"OtherElement", "Other"}, LabelCase{"LeadingDigit", "1Pump"}),
    [](const auto& info) { return info.param.name; });

// Hyphens, dots and digits are legal in an XML name after its first character, so a check for
// letters alone would wrongly refuse this label.
TEST_F(PumpMethodTest, ALabelWithPunctuationThatIsAValidNameWorks) {
  LoadMethod("<Quat-Pump.2>" + kMethodGradient + "</Quat-Pump.2>", 2, "Quat-Pump.2");
  method_.ImportHplcMethod(Hplc({}));
  EXPECT_EQ(Select("/*/GradientTable/GradientRow[3]/Time"), "10.000000");
}

// With the flow flag off the import also has to look for the method's flow, and it must cope with
// there being no table. The row under Other is neither used as a table nor changed.
TEST_F(PumpMethodTest, WithoutAGradientTableNothingIsCreated) {
  const std::string xml =
      "<Pump><RunTime>1.000</RunTime><Other><GradientRow><Flow>1</Flow></GradientRow></Other>"
      "</Pump>";
  LoadMethod(xml);
  HplcMethod hplc;
  hplc.flowProgrammed = 0;
  method_.ImportHplcMethod(Hplc(hplc));
  EXPECT_EQ(Xml(),
            "<Pump><RunTime>10.000</RunTime><Other><GradientRow><Flow>1</Flow></GradientRow>"
            "</Other></Pump>");
}

// An empty path is no error: both imports return without throwing, unlike a path to a missing
// file.
TEST_F(PumpMethodTest, AnEmptyPathImportsNothing) {
  LoadMethod();
  method_.ImportHplcMethod("");
  method_.ImportHplcMethodType0("");
  EXPECT_EQ(Xml(), kMethod);
}

// Covers a file that is not there and one whose run time is not a number. The method is compared
// after all four attempts, so nothing may be written to it before the file has been read
// successfully.
TEST_F(PumpMethodTest, AnUnreadableHplcFileThrowsAndLeavesTheMethod) {
  LoadMethod();
  const std::string malformed = Write("HPLC Method 1\nRunTime = soon\n", "bad.hplc");
  for (const std::string& path : {folder_.Path("missing.hplc"), malformed}) {
    EXPECT_THROW(method_.ImportHplcMethod(path), platform::FileException) << path;
    EXPECT_THROW(method_.ImportHplcMethodType0(path), platform::FileException) << path;
  }
  EXPECT_EQ(Xml(), kMethod);
}

// The label and solvent count are set, so the missing document is the one thing that stops the
// imports. GetMethodXml returning 0 shows that they did not create one.
TEST_F(PumpMethodTest, WithoutALoadedMethodTheImportChangesNothing) {
  method_.SetPumpInfo(4, "Pump");
  method_.ImportHplcMethod(Hplc({}));
  method_.ImportHplcMethodType0(Hplc({}));
  std::u16string xml = u"untouched";
  EXPECT_EQ(method_.GetMethodXml(xml), 0);
}

struct Type0Case {
  const char* name;
  int pumpTable;
  int secondTable;
  std::vector<std::string> rows;
  // Whether the gradient is expected to be replaced.
  bool imports;
  friend void PrintTo(const Type0Case& c, std::ostream* os) { *os << c.name; }
};

class Type0Test : public PumpMethodTest, public ::testing::WithParamInterface<Type0Case> {};

// The time of row 2 tells the sources apart: 0.5 comes from the file and 3 from the method. Run
// time 7 and column "prep 1" would show up as "7.000" and "Prep" if this import took them.
TEST_P(Type0Test, ImportsOnlyTheGradientAndOnlyWithBothFlagsAndRows) {
  LoadMethod();
  HplcMethod hplc;
  hplc.pumpTable = GetParam().pumpTable;
  hplc.secondTable = GetParam().secondTable;
  hplc.rows = GetParam().rows;
  hplc.runTime = 7;
  hplc.column = "prep 1";
  method_.ImportHplcMethodType0(Hplc(hplc));
  EXPECT_EQ(Select("/Pump/RunTime"), "1.000");
  EXPECT_EQ(Select("/Pump/CFO/InitialValve1"), "x");
  EXPECT_EQ(Select("/Pump/GradientTable/GradientRow[2]/Time"),
            GetParam().imports ? "0.500000" : "3");
}

INSTANTIATE_TEST_SUITE_P(
    Flags, Type0Test,
    ::testing::Values(Type0Case{"BothFlags", 1, 1, {"0 1 0 0 0 0 1", "0.5 1 0 0 0 0 1"}, true},
                      Type0Case{"OnlyPumpTable", 1, 0, {"0 1 0 0 0 0 1", "0.5 1 0 0 0 0 1"}, false},
                      Type0Case{
                          "OnlySecondTable", 0, 1, {"0 1 0 0 0 0 1", "0.5 1 0 0 0 0 1"}, false},
                      // An empty table would otherwise wipe the method's gradient.
                      Type0Case{"NoRows", 1, 1, {}, false}),
    [](const auto& info) { return info.param.name; });

// The text of a row is that of its children run together: time 10.000000, flow 1.500000 from the
// method, B 60.000000 and curve 6. With two solvents there is no C or D in between.
TEST_F(PumpMethodTest, Type0HonoursTheCurveAndFlowFlags) {
  LoadMethod(kMethod, 2);
  HplcMethod hplc;
  hplc.secondTable = 1;
  hplc.flowProgrammed = 0;
  hplc.curveProgrammed = 0;
  method_.ImportHplcMethodType0(Hplc(hplc));
  EXPECT_EQ(Select("/Pump/GradientTable/GradientRow[3]"), "10.0000001.50000060.0000006");
}

}  // namespace
