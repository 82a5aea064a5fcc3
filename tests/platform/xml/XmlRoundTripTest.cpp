// What the writer produces, read back by a second, independent parser: every text and attribute
// value comes back as it was set, and what XML cannot carry comes back as U+FFFD, never cut.

#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"

namespace platform {
namespace {

// Element texts (the character data of each element, CDATA included) and attribute values,
// keyed by element name and by "element@attribute", as a conforming parser reports them.
using Reading = std::map<std::string, std::string>;

struct ExpatState {
  Reading reading;
  std::string current;  // the innermost open element
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ExpatState*>(data);
  state->current = name;
  state->reading[name];
  for (const XML_Char** a = attributes; *a; a += 2) {
    state->reading[std::string(name) + "@" + a[0]] = a[1];
  }
}

void OnEnd(void* data, const XML_Char*) {
  static_cast<ExpatState*>(data)->current.clear();
}

void OnText(void* data, const XML_Char* text, int length) {
  auto* state = static_cast<ExpatState*>(data);
  if (!state->current.empty()) {
    state->reading[state->current].append(text, static_cast<std::size_t>(length));
  }
}

// The document as expat reads it; nothing when expat refuses it.
std::optional<Reading> ReadWithExpat(const std::u16string& xml) {
  const std::string utf8 = ToUtf8(xml);
  ExpatState state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  if (!parser) {
    ADD_FAILURE() << "expat could not make a parser";
    return std::nullopt;
  }
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser, OnText);
  const bool ok = XML_Parse(parser, utf8.data(), static_cast<int>(utf8.size()), 1) == XML_STATUS_OK;
  if (!ok) {
    ADD_FAILURE() << "expat: " << XML_ErrorString(XML_GetErrorCode(parser)) << " in " << utf8;
  }
  XML_ParserFree(parser);
  return ok ? std::optional<Reading>(state.reading) : std::nullopt;
}

// A value the reading holds, empty when it holds none.
std::string At(const Reading& reading, const std::string& key) {
  const auto found = reading.find(key);
  return found == reading.end() ? std::string() : found->second;
}

constexpr char16_t kFffd = 0xFFFD;

struct TextCase {
  const char* name;
  std::u16string text;
  std::u16string readBack;  // the text after replacement
  std::size_t replaced;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class WrittenTextTest : public ::testing::TestWithParam<TextCase> {};

// The text goes in as an element's text and as an attribute value; both read back the same from
// expat and from the document's own parser.
TEST_P(WrittenTextTest, ReadsBackThroughAConformingParser) {
  const TextCase& c = GetParam();
  XmlDocument document;
  XmlNode root = document.AppendChild(document.CreateElement(u"r"));
  root.AppendElement(u"t").SetText(c.text);
  root.AppendElement(u"a").SetAttribute(u"v", c.text);
  EXPECT_EQ(document.ReplacedCharacters(), 2 * c.replaced);

  const std::u16string xml = document.GetXml();
  const std::optional<Reading> reading = ReadWithExpat(xml);
  ASSERT_TRUE(reading);
  EXPECT_EQ(At(*reading, "t"), ToUtf8(c.readBack));
  EXPECT_EQ(At(*reading, "a@v"), ToUtf8(c.readBack));

  XmlDocument reread;
  ASSERT_TRUE(reread.LoadXml(xml)) << ToUtf8(xml);
  EXPECT_EQ(reread.SelectSingleNode(u"/r/t").Text(), c.readBack);
  EXPECT_EQ(reread.SelectSingleNode(u"/r/a").GetAttribute(u"v"), c.readBack);
  EXPECT_EQ(reread.ReplacedCharacters(), 0u);
}

const std::u16string kNul(1, u'\0');

INSTANTIATE_TEST_SUITE_P(
    Texts, WrittenTextTest,
    ::testing::Values(TextCase{"CarriageReturn", u"a\rb", u"a\rb", 0},
                      TextCase{"CrLf", u"line 1\r\nline 2\r\n", u"line 1\r\nline 2\r\n", 0},
                      TextCase{"LineFeedAndTab", u"a\nb\tc", u"a\nb\tc", 0},
                      TextCase{"OnlyWhiteSpace", u" \r\n\t ", u" \r\n\t ", 0},
                      TextCase{"Reserved", u"<R&D> \"q\" 'a' ]]>", u"<R&D> \"q\" 'a' ]]>", 0},
                      TextCase{"ControlCharacter", u"A\u0015B", u"A\uFFFDB", 1},
                      TextCase{"Escape", u"\u001B[1m", u"\uFFFD[1m", 1},
                      TextCase{"Nul", u"before" + kNul + u"after", u"before\uFFFDafter", 1},
                      TextCase{"OnlyNuls", kNul + kNul, std::u16string(2, kFffd), 2},
                      TextCase{"NonCharacters", u"x\uFFFEy\uFFFFz", u"x\uFFFDy\uFFFDz", 2},
                      TextCase{"LoneHighSurrogate", std::u16string(u"a") + char16_t(0xD83D) + u"b",
                               u"a\uFFFDb", 1},
                      TextCase{"LoneLowSurrogate", std::u16string(u"a") + char16_t(0xDE00),
                               u"a\uFFFD", 1},
                      TextCase{"SurrogatePair", u"\U0001F600 \u00FC", u"\U0001F600 \u00FC", 0},
                      TextCase{"Delete", u"a\u007Fb\u0085", u"a\u007Fb\u0085", 0}),
    [](const auto& info) { return info.param.name; });

struct LoadCase {
  const char* name;
  std::u16string file;
  std::u16string text;       // of /m/t after loading
  std::u16string attribute;  // /m/t/@v
  std::size_t replaced;
  friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

class LoadedTextTest : public ::testing::TestWithParam<LoadCase> {};

// A file's texts read as the file means them, whole, and go out again so that expat reads the
// same.
TEST_P(LoadedTextTest, ReadsWholeAndWritesBackTheSameText) {
  const LoadCase& c = GetParam();
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml(c.file));
  const XmlNode t = document.SelectSingleNode(u"/m/t");
  EXPECT_EQ(t.Text(), c.text);
  EXPECT_EQ(t.GetAttribute(u"v"), c.attribute);
  EXPECT_EQ(document.ReplacedCharacters(), c.replaced);

  const std::optional<Reading> reading = ReadWithExpat(document.GetXml());
  ASSERT_TRUE(reading);
  EXPECT_EQ(At(*reading, "t"), ToUtf8(c.text));
  EXPECT_EQ(At(*reading, "t@v"), ToUtf8(c.attribute));
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadedTextTest,
    ::testing::Values(LoadCase{"CarriageReturnReference",
                               u"<m><t v=\"1&#13;2\">a&#13;b&#xD;</t></m>", u"a\rb\r", u"1\r2", 0},
                      LoadCase{"AttributeWhiteSpaceReferences", u"<m><t v=\"&#9;&#10;&#13;\"/></m>",
                               u"", u"\t\n\r", 0},
                      LoadCase{"RawWhiteSpaceIsNormalised",
                               u"<m><t v=\"1\t2\n3\">a\r\nb\rc</t></m>", u"a\nb\nc", u"1 2 3", 0},
                      LoadCase{"NulReference", u"<m><t v=\"x&#0;y\">RunTime &#0; 12.5</t></m>",
                               u"RunTime \uFFFD 12.5", u"x\uFFFDy", 2},
                      LoadCase{"NulReferenceForms", u"<m><t>&#00;&#x0;&#x00000;</t></m>",
                               u"\uFFFD\uFFFD\uFFFD", u"", 3},
                      LoadCase{"ControlReference", u"<m><t>A&#21;B&#x1b;</t></m>",
                               u"A\uFFFDB\uFFFD", u"", 2},
                      LoadCase{"SurrogateAndNonCharacterReferences",
                               u"<m><t>&#xD800;&#xFFFE;&#xFFFF;&#x110000;&#99999999999999;</t></m>",
                               u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", u"", 5},
                      LoadCase{"RawNulAndControl", u"<m><t>a" + kNul + u"b\u0015c</t></m>",
                               u"a\uFFFDb\uFFFDc", u"", 2},
                      LoadCase{"GoodReferencesStay", u"<m><t>&#65;&#x42;&#x1F600;</t></m>",
                               u"AB\U0001F600", u"", 0},
                      LoadCase{"ReferenceInCommentIsPlainText",
                               u"<m><!-- &#0; --><t><![CDATA[&#0;]]></t></m>", u"&#0;", u"", 0}),
    [](const auto& info) { return info.param.name; });

// A CDATA section cannot hold a reference, so a CR closes the section around one.
TEST(XmlCdata, CarriageReturnSurvivesInASection) {
  XmlDocument document;
  ASSERT_TRUE(document.LoadXml(u"<m><t><![CDATA[x]]></t></m>"));
  document.SelectSingleNode(u"/m/t/text()").SetText(u"a\r\nb ]]> c\r");
  const std::u16string xml = document.GetXml();
  const std::optional<Reading> reading = ReadWithExpat(xml);
  ASSERT_TRUE(reading);
  EXPECT_EQ(At(*reading, "t"), "a\r\nb ]]> c\r") << ToUtf8(xml);
  XmlDocument reread;
  ASSERT_TRUE(reread.LoadXml(xml));
  EXPECT_EQ(reread.SelectSingleNode(u"/m/t").Text(), u"a\r\nb ]]> c\r");
}

// Comments and instructions hold no references; what they cannot carry still goes out as
// U+FFFD, and the document stays readable.
TEST(XmlVerbatim, CommentAndInstructionStayWellFormed) {
  XmlDocument document;
  XmlNode root = document.AppendChild(document.CreateElement(u"m"));
  const XmlNode pi = root.AppendChild(document.CreateProcessingInstruction(u"p", u"a\u0001b"));
  ASSERT_FALSE(pi.IsNull());
  EXPECT_EQ(pi.Text(), u"a\uFFFDb");
  ASSERT_TRUE(document.LoadXml(u"<m><!--x--></m>"));
  document.SelectSingleNode(u"/m/comment()").SetText(u"a" + kNul + u"b--");
  EXPECT_EQ(document.ReplacedCharacters(), 1u);
  const std::u16string xml = document.GetXml();
  EXPECT_EQ(ToUtf8(xml),
            "<m><!--a\xEF\xBF\xBD"
            "b- - --></m>");
  EXPECT_TRUE(ReadWithExpat(xml));
}

TEST(XmlReplacement, CountsForTheWholeProcess) {
  const std::uint64_t before = XmlReplacedCharactersInProcess();
  XmlDocument document;
  document.AppendChild(document.CreateElement(u"r")).SetText(u"\u0001\u0002");
  EXPECT_EQ(XmlReplacedCharactersInProcess(), before + 2);
  // Loading starts the document's own count again.
  ASSERT_TRUE(document.LoadXml(u"<r>&#1;</r>"));
  EXPECT_EQ(document.ReplacedCharacters(), 1u);
  EXPECT_EQ(XmlReplacedCharactersInProcess(), before + 3);
}

}  // namespace
}  // namespace platform
