/*
 * Writes small XML files to a temporary folder, loads them into the method container and checks
 * the text, run time and document it then offers. Load decides the state that everything else
 * depends on: before it there is no document, after an unusable file there is an empty one, and
 * after a good file there is the parsed method. Reading and writing the run time act on that one
 * document, and so do edits made by a device method. GetMethodXml hands out the document's current
 * state, so changes made in memory show up there.
 */
#include "core/CorvanGenPlugInMethod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"
#include "tests/support/TempDir.h"

namespace {

// Lets the tests reach the document the way a device method does.
class DeviceMethod : public CCorvanGenPlugInMethod {
 public:
  using CCorvanGenPlugInMethod::Document;
};

// Gives each test its own temporary folder. Write reuses "method.xml" unless told otherwise, so a
// test that needs two files at once has to name them.
class PlugInMethodTest : public ::testing::Test {
 protected:
  // Writes `contents` as a method file and returns its path.
  std::string Write(const std::string& contents, const std::string& name = "method.xml") {
    return folder_.Write(name, contents);
  }

  std::string Missing() const { return folder_.Path("missing.xml"); }

  // The loaded method's XML, or "<none>" when GetMethodXml reports no document.
  static std::string MethodXml(CCorvanGenPlugInMethod& method) {
    std::u16string xml = u"<untouched>";
    return method.GetMethodXml(xml) == 1 ? platform::ToUtf8(xml) : "<none>";
  }

  inlet_test::TempDir folder_{"inlet-method"};
};

// The name is used as the test name suffix and, through PrintTo, as the printed form of the case,
// so it has to be unique and alphanumeric.
struct RunTimeReadCase {
  const char* name;
  std::string xml;
  float runTime;
  friend void PrintTo(const RunTimeReadCase& c, std::ostream* os) { *os << c.name; }
};

class RunTimeReadTest : public PlugInMethodTest,
                        public ::testing::WithParamInterface<RunTimeReadCase> {};

TEST_P(RunTimeReadTest, ReadsTheLeadingNumberOfTheRootsRunTime) {
  DeviceMethod method;
  method.Load(Write(GetParam().xml));
  EXPECT_FLOAT_EQ(method.GetMethodRunTime(), GetParam().runTime);
}

// Leading blanks are skipped and reading stops at the first character that cannot belong to the
// number, so " 7.25 min" gives 7.25 and "1.5e1" gives 15. A text without a number, an empty
// element and a missing element all give 0, so 0 does not tell them apart. The root may have any
// name, but RunTime must be its direct child.
INSTANTIATE_TEST_SUITE_P(
    Documents, RunTimeReadTest,
    ::testing::Values(
        RunTimeReadCase{"Decimal", "<Method><RunTime>12.5</RunTime></Method>", 12.5f},
        RunTimeReadCase{"AnyRootName", "<GC><Oven/><RunTime>30</RunTime></GC>", 30.0f},
        RunTimeReadCase{"LeadingNumberOnly", "<M><RunTime> 7.25 min</RunTime></M>", 7.25f},
        RunTimeReadCase{"Negative", "<M><RunTime>-1.5</RunTime></M>", -1.5f},
        RunTimeReadCase{"Exponent", "<M><RunTime>1.5e1</RunTime></M>", 15.0f},
        RunTimeReadCase{"NoNumber", "<M><RunTime>abc</RunTime></M>", 0.0f},
        RunTimeReadCase{"EmptyText", "<M><RunTime/></M>", 0.0f},
        RunTimeReadCase{"FirstOfSeveral", "<M><RunTime>4</RunTime><RunTime>9</RunTime></M>", 4.0f},
        RunTimeReadCase{"OnlyGrandchild", "<Method><X><RunTime>4</RunTime></X></Method>", 0.0f},
        RunTimeReadCase{"None", "<Method><Flow>1</Flow></Method>", 0.0f}),
    [](const auto& info) { return info.param.name; });

// 1e300 is far above the largest float, about 3.4e38. The result is infinity rather than 0 or an
// error, so callers can receive a value that is not finite.
TEST_F(PlugInMethodTest, RunTimeBeyondFloatRangeIsInfinite) {
  DeviceMethod method;
  method.Load(Write("<M><RunTime>1e300</RunTime></M>"));
  EXPECT_TRUE(std::isinf(method.GetMethodRunTime()));
}

// The value set and readBack are separate because they can differ, through rounding or because the
// element written is not the one read.
struct RunTimeWriteCase {
  const char* name;
  std::string xml;
  float value;
  std::string written;  // the whole method text afterwards
  float readBack;
  friend void PrintTo(const RunTimeWriteCase& c, std::ostream* os) { *os << c.name; }
};

class RunTimeWriteTest : public PlugInMethodTest,
                         public ::testing::WithParamInterface<RunTimeWriteCase> {};

TEST_P(RunTimeWriteTest, WritesTheFirstRunTimeOfEitherPath) {
  DeviceMethod method;
  method.Load(Write(GetParam().xml));
  method.SetMethodRunTime(GetParam().value);
  EXPECT_EQ(MethodXml(method), GetParam().written);
  EXPECT_FLOAT_EQ(method.GetMethodRunTime(), GetParam().readBack);
}

// Values are written with three decimals, so 2.34567 is stored as 2.346 and reads back that way. A
// grandchild is written only under a root named Method, which is why the Pump document stays as it
// was. Where no RunTime exists none is added, and the document's whitespace is kept.
INSTANTIATE_TEST_SUITE_P(
    Documents, RunTimeWriteTest,
    ::testing::Values(
        RunTimeWriteCase{"Child", "<Method><RunTime>12.5</RunTime></Method>", 3.0f,
                         "<Method><RunTime>3.000</RunTime></Method>", 3.0f},
        RunTimeWriteCase{"Rounded", "<Pump><RunTime>1</RunTime></Pump>", 2.34567f,
                         "<Pump><RunTime>2.346</RunTime></Pump>", 2.346f},
        RunTimeWriteCase{"ReplacesMixedContent", "<M><RunTime>5<b>x</b></RunTime></M>", 1.0f,
                         "<M><RunTime>1.000</RunTime></M>", 1.0f},
        // Written but not read: the read path only knows children of the root.
        RunTimeWriteCase{"MethodGrandchild", "<Method><X><RunTime>9</RunTime></X></Method>", 2.5f,
                         "<Method><X><RunTime>2.500</RunTime></X></Method>", 0.0f},
        // The grandchild comes first in document order, so it is the one written.
        RunTimeWriteCase{"GrandchildBeforeChild",
                         "<Method><X><RunTime>1</RunTime></X><RunTime>2</RunTime></Method>", 5.0f,
                         "<Method><X><RunTime>5.000</RunTime></X><RunTime>2</RunTime></Method>",
                         2.0f},
        RunTimeWriteCase{"OtherRootsGrandchild", "<Pump><X><RunTime>1</RunTime></X></Pump>", 5.0f,
                         "<Pump><X><RunTime>1</RunTime></X></Pump>", 0.0f},
        RunTimeWriteCase{"NoRunTime", "<Method>\n  <Flow>1.0</Flow>\n</Method>", 5.0f,
                         "<Method>\n  <Flow>1.0</Flow>\n</Method>", 0.0f}),
    [](const auto& info) { return info.param.name; });

struct BadFileCase {
  const char* name;
  std::string contents;
  friend void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }
};

class BadFileTest : public PlugInMethodTest, public ::testing::WithParamInterface<BadFileCase> {};

// A method file that cannot be used gives an empty method, never an error.
TEST_P(BadFileTest, GivesAnEmptyMethod) {
  DeviceMethod method;
  method.Load(Write(GetParam().contents));
  EXPECT_EQ(MethodXml(method), "");
  EXPECT_EQ(method.GetMethodRunTime(), 0.0f);
  method.SetMethodRunTime(4.0f);
  EXPECT_EQ(MethodXml(method), "");
  ASSERT_NE(method.Document(), nullptr);
  EXPECT_TRUE(method.Document()->IsEmpty());
}

// Nothing is salvaged from a broken file: the truncated one already contains a run time of 1, yet
// the method reads 0. With two roots, the first is not kept either.
INSTANTIATE_TEST_SUITE_P(Files, BadFileTest,
                         ::testing::Values(BadFileCase{"Empty", ""},
                                           BadFileCase{"Truncated", "<Method><RunTime>1</Run"},
                                           BadFileCase{"NotXml", "RunTime=12.5\n"},
                                           BadFileCase{"TwoRoots", "<a/><b/>"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PlugInMethodTest, MissingFileGivesAnEmptyMethod) {
  DeviceMethod method;
  method.Load(Missing());
  EXPECT_EQ(MethodXml(method), "");
  EXPECT_EQ(method.GetMethodRunTime(), 0.0f);
}

// Without a Load there is no document at all, so Document returns null and device code has to
// check for that. Setting the run time does nothing here and does not create a document.
TEST_F(PlugInMethodTest, NeverLoadedHasNoDocument) {
  DeviceMethod method;
  EXPECT_EQ(MethodXml(method), "<none>");  // output untouched
  EXPECT_EQ(method.Document(), nullptr);
  EXPECT_EQ(method.GetMethodRunTime(), 0.0f);
  method.SetMethodRunTime(1.0f);
  EXPECT_EQ(MethodXml(method), "<none>");
}

TEST_F(PlugInMethodTest, EveryLoadReplacesTheDocument) {
  DeviceMethod method;
  method.Load(Write("<First><RunTime>1</RunTime></First>", "first.xml"));
  method.Load(Write("<Second><RunTime>2</RunTime></Second>", "second.xml"));
  EXPECT_EQ(MethodXml(method), "<Second><RunTime>2</RunTime></Second>");
  EXPECT_FLOAT_EQ(method.GetMethodRunTime(), 2.0f);

  // A failed load also discards the previous method. Nothing of second.xml remains, so a caller
  // cannot carry on with the old method by accident.
  method.Load(Missing());
  EXPECT_EQ(MethodXml(method), "");
  EXPECT_EQ(method.GetMethodRunTime(), 0.0f);
}

TEST_F(PlugInMethodTest, Utf8FileTextRoundTrips) {
  // The literal is split before the final C because a hex escape takes in as many hex digits as
  // follow it, and C is one. The last character needs four bytes in UTF-8 and a surrogate pair in
  // UTF-16, so the conversion is tested beyond single code units.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Method><Name>S\xC3\xA4ule \xE2\x80\x93 "
      "40 \xC2\xB0"
      "C \xF0\x9F\xA7\xAA</Name><RunTime>10</RunTime></Method>";
  DeviceMethod method;
  method.Load(Write(text));
  std::u16string xml;
  ASSERT_EQ(method.GetMethodXml(xml), 1);
  EXPECT_EQ(xml, platform::ToUtf16(text));
  EXPECT_EQ(method.Document()->SelectSingleNode(u"/Method/Name").Text(),
            u"S\u00E4ule \u2013 40 \u00B0C \U0001F9EA");
}

// What the method file says reaches the component as it says it: a CR given as a reference stays
// a CR, and a NUL reference, which XML cannot carry, becomes U+FFFD without cutting the text.
TEST_F(PlugInMethodTest, ReferencesInTheFileReachTheComponentWhole) {
  DeviceMethod method;
  method.Load(
      Write("<Method><Note a=\"x&#13;y\">line 1&#13;&#10;line 2 &#0; end</Note>"
            "<RunTime>5</RunTime></Method>"));
  std::u16string xml;
  ASSERT_EQ(method.GetMethodXml(xml), 1);
  // Parses the output again to see what a receiving parser would see. A raw CR would not survive
  // that: XML turns CR LF into LF in text and a bare CR into a space in an attribute. The check
  // passes only if the output still carries the CR as a reference.
  platform::XmlDocument component;
  ASSERT_TRUE(component.LoadXml(xml)) << platform::ToUtf8(xml);
  const platform::XmlNode note = component.SelectSingleNode(u"/Method/Note");
  EXPECT_EQ(note.Text(), u"line 1\r\nline 2 \uFFFD end");
  EXPECT_EQ(note.GetAttribute(u"a"), u"x\ry");
  // One character was replaced, the NUL; the CR references do not count. RunTime stands after the
  // NUL and is still read, so nothing was cut off there.
  EXPECT_EQ(method.Document()->ReplacedCharacters(), 1u);
  EXPECT_FLOAT_EQ(method.GetMethodRunTime(), 5.0f);
}

// Device methods edit the container's document; the edits are what GetMethodXml hands on.
TEST_F(PlugInMethodTest, DeviceMethodEditsTheDocument) {
  DeviceMethod method;
  const std::string path = Write("<Pump><GradientTable/></Pump>");
  method.Load(path);
  // The selected node refers to the document itself and is not a copy, so appending through the
  // temporary changes what GetMethodXml returns.
  method.Document()->SelectSingleNode(u"/Pump/GradientTable").AppendElement(u"GradientRow");
  // The file on disk still has no GradientRow. If one of these imports loaded it again, the edit
  // would be lost, so the comparison below shows that all three leave the document alone.
  method.ImportHplcMethod(path);
  method.ImportHplcMethodType0(path);
  method.ImportHplcMethodType2(path);
  EXPECT_EQ(MethodXml(method), "<Pump><GradientTable><GradientRow/></GradientTable></Pump>");
}

}  // namespace
