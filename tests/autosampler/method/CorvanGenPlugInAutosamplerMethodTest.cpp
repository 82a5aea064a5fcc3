/*
 * Checks how an autosampler method, held as XML, takes run time, valve position and column
 * temperature from an HPLC method text, and how it answers whether to inject ahead. The fixture
 * writes both texts to a temporary folder, loads the XML, imports the other file and compares the
 * XML read back as UTF-8. Import edits the loaded document in place, so a test loads its own
 * method before importing. The two functions that turn a valve text and a temperature into node
 * text are tested directly at the end.
 */
#include "autosampler/CorvanGenPlugInAutosamplerMethod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/host/FileException.h"
#include "platform/text/Text.h"
#include "tests/support/TempDir.h"

namespace {

// Puts the heading line in front of the settings. The malformed-file test passes a text without
// this heading and expects an exception.
std::string HplcWith(const std::string& settings) {
  return "HPLC Method 1\n" + settings;
}

// Import turns these into node texts: 12.5 becomes "12.500", 40 becomes "40.0" and "Column 3
// (right)" becomes "ValvePosition_3".
const std::string kHplc = HplcWith(
    "RunTime = 12.5\n"
    "ColumnTemperature = 40\n"
    "ColumnManagerValve = Column 3 (right)\n");

// The autosampler's own settings next to the ones the HPLC method fills in.
const std::string kMethod =
    "<AutoSampler><RunTime>1.000</RunTime><InjectAhead>TRUE</InjectAhead>"
    "<ColumnManager><ValvePosition>ValvePosition_1</ValvePosition>"
    "<SetColumnTemperature>25.0</SetColumnTemperature></ColumnManager>"
    "<ColumnTemperature>25.0</ColumnTemperature><SyringeSpeed>3</SyringeSpeed></AutoSampler>";

class AutosamplerMethodTest : public ::testing::Test {
 protected:
  // The same file name is used on each call, so a loop over cases replaces both the file and the
  // document loaded from it.
  void LoadMethod(const std::string& xml) { method_.Load(folder_.Write("method.asm", xml)); }

  // The result of GetMethodXml is ignored here: with no document loaded it leaves the string
  // alone, and this returns an empty text.
  std::string Xml() {
    std::u16string xml;
    method_.GetMethodXml(xml);
    return platform::ToUtf8(xml);
  }

  // Returns the path of the written file, which is what the import methods take, not the text
  // itself.
  std::string Hplc(const std::string& text = kHplc) { return folder_.Write("run.hplc", text); }

  inlet_test::TempDir folder_{"inlet-autosampler-method"};
  CCorvanGenPlugInAutosamplerMethod method_;
};

TEST_F(AutosamplerMethodTest, ImportWritesRunTimeValveAndBothTemperatures) {
  LoadMethod(kMethod);
  // Through the container, as the control holds it.
  static_cast<CCorvanGenPlugInMethod&>(method_).ImportHplcMethod(Hplc());
  // Comparing the whole text also proves that InjectAhead and SyringeSpeed survive and that the
  // layout is not reformatted.
  EXPECT_EQ(Xml(),
            "<AutoSampler><RunTime>12.500</RunTime><InjectAhead>TRUE</InjectAhead>"
            "<ColumnManager><ValvePosition>ValvePosition_3</ValvePosition>"
            "<SetColumnTemperature>40.0</SetColumnTemperature></ColumnManager>"
            "<ColumnTemperature>40.0</ColumnTemperature><SyringeSpeed>3</SyringeSpeed>"
            "</AutoSampler>");
}

// Import fills nodes that exist and creates none. RunTime is found even below a nested element,
// while a ColumnManager has to sit directly under the root to be filled. An empty ValvePosition
// element still counts as present and receives its text.
TEST_F(AutosamplerMethodTest, EachNodeIsWrittenOnlyWhenTheMethodHasIt) {
  struct Case {
    const char* name;
    std::string method;
    std::string expected;
  };
  const Case cases[] = {
      {"no column manager: only the run time",
       "<AutoSampler><RunTime>1.000</RunTime><Volume>5</Volume></AutoSampler>",
       "<AutoSampler><RunTime>12.500</RunTime><Volume>5</Volume></AutoSampler>"},
      {"column manager without a temperature",
       "<A><RunTime>1</RunTime><ColumnManager><ValvePosition/></ColumnManager></A>",
       "<A><RunTime>12.500</RunTime><ColumnManager><ValvePosition>ValvePosition_3"
       "</ValvePosition></ColumnManager></A>"},
      {"only the top-level temperature", "<A><ColumnTemperature>1</ColumnTemperature></A>",
       "<A><ColumnTemperature>40.0</ColumnTemperature></A>"},
      {"run time one level down", "<Method><Sampler><RunTime>2</RunTime></Sampler></Method>",
       "<Method><Sampler><RunTime>12.500</RunTime></Sampler></Method>"},
      // The nodes are looked for below the root only.
      {"column manager nested deeper is not the method's",
       "<A><B><ColumnManager><ValvePosition>x</ValvePosition></ColumnManager></B></A>",
       "<A><B><ColumnManager><ValvePosition>x</ValvePosition></ColumnManager></B></A>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reloading is needed on each pass, because the previous import has changed the document.
    LoadMethod(c.method);
    method_.ImportHplcMethod(Hplc());
    EXPECT_EQ(Xml(), c.expected);
  }
}

TEST_F(AutosamplerMethodTest, HeaterTurnsOffForTemperaturesNotAboveZero) {
  for (const char* temperature : {"0", "-5"}) {
    SCOPED_TRACE(temperature);
    LoadMethod(kMethod);
    // This file holds a temperature and nothing else. The valve node is still written:
    // ValvePosition_1 from the loaded method turns into ValvePosition_-4.
    method_.ImportHplcMethod(Hplc(HplcWith(std::string("ColumnTemperature = ") + temperature)));
    const std::string xml = Xml();
    EXPECT_NE(xml.find("<SetColumnTemperature>HeaterOff_-1</SetColumnTemperature>"),
              std::string::npos)
        << xml;
    // The opening bracket matters: without it the search would also match inside the
    // SetColumnTemperature element and pass on the wrong node.
    EXPECT_NE(xml.find("<ColumnTemperature>HeaterOff_-1</ColumnTemperature>"), std::string::npos)
        << xml;
    // No valve text in the file: no change.
    EXPECT_NE(xml.find("<ValvePosition>ValvePosition_-4</ValvePosition>"), std::string::npos)
        << xml;
  }
}

// An empty name returns quietly, unlike the name of a file that does not exist, which throws.
TEST_F(AutosamplerMethodTest, EmptyNameLeavesTheMethodUntouched) {
  LoadMethod(kMethod);
  const std::string before = Xml();
  method_.ImportHplcMethod("");
  EXPECT_EQ(Xml(), before);
}

// The file is the one that changes four nodes through ImportHplcMethod, so an unchanged document
// shows that these two imports ignore it.
TEST_F(AutosamplerMethodTest, TheRunTypeImportsTakeNothing) {
  LoadMethod(kMethod);
  const std::string before = Xml();
  method_.ImportHplcMethodType0(Hplc());
  method_.ImportHplcMethodType2(Hplc());
  EXPECT_EQ(Xml(), before);
}

// Both failures must come before the first node is written, otherwise the method would be left
// half imported.
TEST_F(AutosamplerMethodTest, MissingOrMalformedHplcFileThrowsAndChangesNothing) {
  LoadMethod(kMethod);
  const std::string before = Xml();
  EXPECT_THROW(method_.ImportHplcMethod(folder_.Path("missing.hplc")), platform::FileException);
  EXPECT_THROW(method_.ImportHplcMethod(Hplc("not an HPLC method\n")), platform::FileException);
  EXPECT_EQ(Xml(), before);
}

// The text must equal "TRUE" or "true" exactly: mixed case, a leading space or "1" give 0. The
// element may sit at any depth, and an earlier nested one wins over a later one nearer the root.
// Text that is not XML loads without throwing and gives 0.
TEST_F(AutosamplerMethodTest, InjectAheadOnlyForExactTrueTexts) {
  struct Case {
    const char* method;
    unsigned char expected;
  };
  const Case cases[] = {
      {"<A><InjectAhead>TRUE</InjectAhead></A>", 1},
      {"<A><InjectAhead>true</InjectAhead></A>", 1},
      {"<A><B><C><InjectAhead>true</InjectAhead></C></B></A>", 1},
      {"<A><InjectAhead>True</InjectAhead></A>", 0},
      {"<A><InjectAhead> true</InjectAhead></A>", 0},
      {"<A><InjectAhead>1</InjectAhead></A>", 0},
      {"<A><InjectAhead/></A>", 0},
      {"<A><Other>true</Other></A>", 0},
      // The first in document order decides.
      {"<A><InjectAhead>false</InjectAhead><InjectAhead>true</InjectAhead></A>", 0},
      {"<A><B><InjectAhead>true</InjectAhead></B><InjectAhead>no</InjectAhead></A>", 1},
      {"not xml", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    LoadMethod(c.method);
    EXPECT_EQ(method_.GetInjectAhead(), c.expected);
  }
}

// With nothing loaded, import returns without throwing even though the HPLC file is valid.
TEST(AutosamplerMethodWithoutDocument, NothingIsImportedAndNoInjectAhead) {
  inlet_test::TempDir folder("inlet-autosampler-method");
  CCorvanGenPlugInAutosamplerMethod method;
  EXPECT_EQ(method.GetInjectAhead(), 0);
  method.ImportHplcMethod(folder.Write("run.hplc", kHplc));
  // The preset text shows that a failed read returns 0 without clearing the output.
  std::u16string xml = u"untouched";
  EXPECT_EQ(method.GetMethodXml(xml), 0);
  EXPECT_EQ(xml, u"untouched");
}

struct ValveCase {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  const char* text;
  const char* expected;
};

class AutosamplerValveTest : public ::testing::TestWithParam<ValveCase> {};

// The text is searched for known phrases without regard to case, in a fixed order, and the first
// phrase found decides.
TEST_P(AutosamplerValveTest, FirstRowContainedDecides) {
  EXPECT_EQ(AutosamplerValvePosition(GetParam().text), GetParam().expected);
}

// The order shows where a text holds two phrases: "waste or bypass" gives -2 because bypass is
// tried before waste, and "column 2, no change" gives -4 because no change comes first. Texts
// matching nothing, such as "Column3" without its space, also end at -4.
INSTANTIATE_TEST_SUITE_P(
    Texts, AutosamplerValveTest,
    ::testing::Values(ValveCase{"NoChange", "No Change", "ValvePosition_-4"},
                      ValveCase{"Bypass", "BYPASS", "ValvePosition_-2"},
                      ValveCase{"Waste", "to waste", "ValvePosition_-1"},
                      ValveCase{"Column1", "Column 1", "ValvePosition_1"},
                      ValveCase{"Column2", "column 2 (left)", "ValvePosition_2"},
                      ValveCase{"Column3Right", "Column 3 (right)", "ValvePosition_3"},
                      ValveCase{"Column4", "Column 4", "ValvePosition_4"},
                      ValveCase{"BypassBeforeWaste", "waste or bypass", "ValvePosition_-2"},
                      ValveCase{"NoChangeFirst", "column 2, no change", "ValvePosition_-4"},
                      ValveCase{"NoSpace", "Column3", "ValvePosition_-4"},
                      ValveCase{"Column5", "Column 5", "ValvePosition_-4"},
                      ValveCase{"Empty", "", "ValvePosition_-4"}),
    [](const ::testing::TestParamInfo<ValveCase>& info) { return std::string(info.param.name); });

// Temperatures above zero are written with one decimal, so 12.34 gives "12.3". NaN is not above
// zero by any comparison and therefore turns the heater off, as zero and negative values do.
TEST(AutosamplerColumnTemperature, TextPerTemperature) {
  struct Case {
    float temperature;
    const char* expected;
  };
  const Case cases[] = {
      {40.0f, "40.0"},         {37.5f, "37.5"},
      {12.34f, "12.3"},        {0.04f, "0.0"},  // above 0, so the heater stays on
      {0.0f, "HeaterOff_-1"},  {-0.0f, "HeaterOff_-1"},
      {-5.0f, "HeaterOff_-1"}, {std::numeric_limits<float>::quiet_NaN(), "HeaterOff_-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temperature);
    EXPECT_EQ(AutosamplerColumnTemperature(c.temperature), c.expected);
  }
}

}  // namespace
