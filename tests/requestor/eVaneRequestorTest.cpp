/*
 * Checks the small XML record that carries a user, project, system and sample set, made either
 * through the class's setters or in one call of BuildRequestorXml. Layout and escaping are
 * compared as exact text, while awkward contents are parsed again and compared element by element.
 * The record comes out as UTF-16, so the helpers turn it into UTF-8 for comparison and back into
 * UTF-16 for the parser. No state is shared between the tests.
 */
#include "requestor/eVaneRequestor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"

namespace {

std::string Xml(const CeVaneRequestor& requestor) {
  std::u16string text;
  requestor.GetXml(text);
  return platform::ToUtf8(text);
}

// The requester text as a component reads it back.
platform::XmlDocument Parsed(const std::string& xml) {
  platform::XmlDocument document;
  EXPECT_TRUE(document.LoadXml(platform::ToUtf16(xml))) << xml;
  return document;
}

// Parses the text afresh on each call. The null check tells a missing element from one that is
// present but empty, for which this returns "".
std::string TextAt(const std::string& xml, const char16_t* path) {
  const platform::XmlDocument document = Parsed(xml);
  const platform::XmlNode node = document.SelectSingleNode(path);
  EXPECT_FALSE(node.IsNull()) << platform::ToUtf8(path);
  return platform::ToUtf8(node.Text());
}

// Elements that were never set are still written, so a reader that selects by path finds all five.
TEST(CeVaneRequestor, NewRecordHasTheFiveEmptyElementsInOrder) {
  const CeVaneRequestor requestor;
  EXPECT_EQ(Xml(requestor),
            "<Requestor><Database/><User/><Project/><System/><SampleSet/></Requestor>");
}

// The element order is the record's, not the order of the calls.
TEST(CeVaneRequestor, BuildFillsEachElement) {
  // The system is the second argument but the fourth element. Four different texts make any mix-up
  // of the two orders show.
  const std::string xml =
      platform::ToUtf8(BuildRequestorXml("analyst", "LAB-PC-07", "Stability.pro", "Batch 12.spl"));
  EXPECT_EQ(xml,
            "<Requestor><Database/><User>analyst</User><Project>Stability.pro</Project>"
            "<System>LAB-PC-07</System><SampleSet>Batch 12.spl</SampleSet></Requestor>");
  EXPECT_EQ(xml.find("<?xml"), std::string::npos);
}

TEST(CeVaneRequestor, DatabaseStaysEmpty) {
  // There is no argument for the database. Using its name as every text shows that none of them
  // ends up there and that text adds no elements.
  const std::string xml =
      platform::ToUtf8(BuildRequestorXml("Database", "Database", "Database", "Database"));
  const platform::XmlDocument document = Parsed(xml);
  const platform::XmlNode database = document.SelectSingleNode(u"/Requestor/Database");
  ASSERT_FALSE(database.IsNull());
  EXPECT_TRUE(database.Children().empty());
  std::vector<std::u16string> names;
  for (const platform::XmlNode& child : document.DocumentElement().Children()) {
    names.push_back(child.Name());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Database", u"User", u"Project", u"System",
                                                u"SampleSet"}));
}

// A setter replaces the text instead of adding to it, and setting "" brings back the same empty
// element as never setting it.
TEST(CeVaneRequestor, SettingAgainKeepsOnlyTheLastText) {
  CeVaneRequestor requestor;
  requestor.SetUser("first");
  requestor.SetUser("second");
  requestor.SetSampleSet("Default.spl");
  requestor.SetSampleSet("");
  EXPECT_EQ(Xml(requestor),
            "<Requestor><Database/><User>second</User><Project/><System/><SampleSet/>"
            "</Requestor>");
}

// The name becomes the test's suffix, so it must be unique and hold only letters and digits.
// PrintTo shows it in place of the raw text.
struct TextCase {
  const char* name;
  std::string text;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class RequestorTextTest : public ::testing::TestWithParam<TextCase> {};

// Whatever the names hold, the text stays XML and every element reads back as it was set.
TEST_P(RequestorTextTest, EveryElementReadsBackUnchanged) {
  const std::string& text = GetParam().text;
  const std::string xml = platform::ToUtf8(BuildRequestorXml(text, text, text, text));
  for (const char16_t* path :
       {u"/Requestor/User", u"/Requestor/Project", u"/Requestor/System", u"/Requestor/SampleSet"}) {
    EXPECT_EQ(TextAt(xml, path), text) << platform::ToUtf8(path);
  }
  EXPECT_EQ(TextAt(xml, u"/Requestor/Database"), "");
}

// Some cases need more than escaping of markup. XML parsers turn a literal CR or CR LF into LF, so
// a CR survives only as a character reference. "&amp;" must come back as those five characters,
// and padding must not be trimmed.
INSTANTIATE_TEST_SUITE_P(
    Texts, RequestorTextTest,
    ::testing::Values(TextCase{"Ampersand", "R&D Lab"}, TextCase{"AngleBrackets", "<admin>"},
                      TextCase{"Quotes", "O'Brien \"QA\""}, TextCase{"Markup", "</User><User>x"},
                      TextCase{"EntityLookalike", "&amp; &#38;"},
                      TextCase{"Backslashes", "C:\\Projects\\Stability\\Default.pro"},
                      TextCase{"NonAscii", "J\xC3\xBCrgen M\xC3\xBCller \xE2\x82\xAC"},
                      TextCase{"Spaces", "  padded  "},
                      TextCase{"LineBreaks", "line 1\r\nline 2\rline 3\n"},
                      TextCase{"Tab", "a\tb"}),
    [](const auto& info) { return info.param.name; });

// A name holding what XML cannot carry still makes a record every component reads; only those
// characters become U+FFFD, and the text is never cut short.
TEST(CeVaneRequestor, UncarriableCharactersBecomeReplacementCharacters) {
  // The explicit lengths keep the NUL characters, at which a plain literal would end. The split
  // literal stops the hex escape from taking the 7 as another digit.
  const std::string xml = platform::ToUtf8(BuildRequestorXml(std::string("an\0alyst", 8),
                                                             "PC\x15"
                                                             "7",
                                                             "P\x1B[1m", std::string("S\0", 2)));
  // EF BF BD is U+FFFD in UTF-8: one replacement for one character, with the rest of the name
  // kept.
  EXPECT_EQ(TextAt(xml, u"/Requestor/User"),
            "an\xEF\xBF\xBD"
            "alyst");
  EXPECT_EQ(TextAt(xml, u"/Requestor/System"),
            "PC\xEF\xBF\xBD"
            "7");
  EXPECT_EQ(TextAt(xml, u"/Requestor/Project"), "P\xEF\xBF\xBD[1m");
  EXPECT_EQ(TextAt(xml, u"/Requestor/SampleSet"), "S\xEF\xBF\xBD");
  // 21 is 0x15 in decimal. XML 1.0 forbids that character even as a reference, so escaping it
  // would not help.
  EXPECT_EQ(xml.find("&#21;"), std::string::npos) << xml;
}

TEST(CeVaneRequestor, ReservedCharactersAreEscaped) {
  const std::string xml = platform::ToUtf8(BuildRequestorXml("R&D <QA>", "PC", "P", "S"));
  EXPECT_NE(xml.find("<User>R&amp;D &lt;QA&gt;</User>"), std::string::npos) << xml;
}

// Extracting the file name from a host path is the caller's business.
TEST(CeVaneRequestor, PathTextsArePassedWhole) {
  const std::string xml = platform::ToUtf8(
      BuildRequestorXml("u", "s", "D:\\Data\\Study.pro", "\\\\server\\share\\Run 1.spl"));
  EXPECT_EQ(TextAt(xml, u"/Requestor/Project"), "D:\\Data\\Study.pro");
  EXPECT_EQ(TextAt(xml, u"/Requestor/SampleSet"), "\\\\server\\share\\Run 1.spl");
}

}  // namespace
