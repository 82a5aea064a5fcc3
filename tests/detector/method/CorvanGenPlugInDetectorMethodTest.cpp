/*
 * Checks that importing an HPLC method file changes the run time of a detector method and nothing
 * else. The fixture writes a detector method to a temporary folder and loads it; its tests then
 * import a second file and look at the XML the method gives back, mostly as a whole, so a change
 * to another element would show. A last test imports into a method that was never loaded.
 */
#include "detector/CorvanGenPlugInDetectorMethod.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/host/FileException.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

namespace {

// Everything an HPLC method can hold; the detector takes only the run time.
const std::string kHplc =
    "HPLC Method 1\n"
    "RunTime = 12.5\n"
    "PumpTable = 1\n"
    "Column = Prep column 1\n"
    "SecondTable = 1\n"
    "FlowProgrammed = 1\n"
    "CurveProgrammed = 1\n"
    "ColumnTemperature = 40\n"
    "ColumnManagerValve = Column 2\n"
    "[PumpTimeTable]\n"
    "0 1 90 10 0 0 2\n"
    "5 2 50 30 15 5 3\n";

// A method that also holds what the pump and autosampler methods fill in, to show the detector
// leaves it alone.
const std::string kMethod =
    "<Detector><RunTime>1.000</RunTime><Lamp>On</Lamp>"
    "<GradientTable><GradientRow><Time>Initial</Time><Flow>1.5</Flow></GradientRow>"
    "</GradientTable><CFO><InitialValve1>x</InitialValve1></CFO>"
    "<ColumnTemperature>25</ColumnTemperature></Detector>";

class DetectorMethodTest : public ::testing::Test {
 protected:
  void SetUp() override { method_->Load(folder_.Write("method.dmt", kMethod)); }

  std::string Xml() {
    std::u16string xml;
    method_->GetMethodXml(xml);
    return platform::ToUtf8(xml);
  }

  std::string Hplc(const std::string& text = kHplc) { return folder_.Write("run.hplc", text); }

  // Declared before the method, so the folder is destroyed after it.
  inlet_test::TempDir folder_{"inlet-detector-method"};
  // Held as the container, as the controls hand methods around.
  std::unique_ptr<CCorvanGenPlugInMethod> method_ =
      std::make_unique<CCorvanGenPlugInDetectorMethod>();
};

TEST_F(DetectorMethodTest, ImportTakesOnlyTheRunTime) {
  const std::string before = Xml();
  // Without this text the find below would return npos and replace would throw instead of
  // reporting a clear failure.
  ASSERT_NE(before.find("<RunTime>1.000</RunTime>"), std::string::npos) << before;
  method_->ImportHplcMethod(Hplc());
  std::string expected = before;
  // Swaps the five characters of the first "1.000" for "12.500". The gradient flow of 1.5 does not
  // match the search, so only the run time differs in the expected text.
  expected.replace(expected.find("1.000"), 5, "12.500");
  EXPECT_EQ(Xml(), expected);
  EXPECT_FLOAT_EQ(method_->GetMethodRunTime(), 12.5f);
}

TEST_F(DetectorMethodTest, RunTimeIsWrittenWithThreeDecimals) {
  method_->ImportHplcMethod(Hplc("HPLC Method 1\nRunTime = 0.12345\n"));
  EXPECT_NE(Xml().find("<RunTime>0.123</RunTime>"), std::string::npos) << Xml();
  // A file without a run time gives 0.
  method_->ImportHplcMethod(Hplc("HPLC Method 1\n"));
  EXPECT_NE(Xml().find("<RunTime>0.000</RunTime>"), std::string::npos) << Xml();
}

TEST_F(DetectorMethodTest, EmptyNameLeavesTheMethodUnchanged) {
  const std::string before = Xml();
  method_->ImportHplcMethod("");
  EXPECT_EQ(Xml(), before);
}

TEST_F(DetectorMethodTest, TheOtherImportsTakeNothing) {
  const std::string before = Xml();
  method_->ImportHplcMethodType0(Hplc());
  method_->ImportHplcMethodType2(Hplc());
  EXPECT_EQ(Xml(), before);
}

TEST_F(DetectorMethodTest, MissingOrMalformedHplcFileThrowsAndChangesNothing) {
  const std::string before = Xml();
  EXPECT_THROW(method_->ImportHplcMethod(folder_.Path("missing.hplc")), platform::FileException);
  // The file exists but does not start with the "HPLC Method 1" line that the accepted files have.
  EXPECT_THROW(method_->ImportHplcMethod(Hplc("not an HPLC method\n")), platform::FileException);
  EXPECT_EQ(Xml(), before);
}

TEST(DetectorMethodWithoutDocument, ImportDoesNothing) {
  inlet_test::TempDir folder("inlet-detector-method");
  CCorvanGenPlugInDetectorMethod method;
  // The file is a valid one, so the unloaded method is the only reason for the import to have no
  // effect.
  method.ImportHplcMethod(folder.Write("run.hplc", kHplc));
  std::u16string xml = u"untouched";
  EXPECT_EQ(method.GetMethodXml(xml), 0);
  EXPECT_EQ(xml, u"untouched");
  EXPECT_EQ(method.GetMethodRunTime(), 0.0f);
}

}  // namespace
