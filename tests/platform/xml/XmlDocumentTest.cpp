/*
 * Checks XML loading, selection, editing and serialisation through XmlDocument, XmlNode and
 * XmlPathSet. Many tests load a short literal through Loaded, act on nodes found in it and compare
 * the resulting XML or text as UTF-8. Nodes act as handles into their document's tree: a change
 * through one shows in the document, and a handle follows its node when that is appended elsewhere
 * or the document is moved. Failures show as false, null nodes or empty results, and a failed load
 * empties the document. Plain child paths are checked against the XPath engine, and path sets
 * against SelectSingleNode.
 */
#include "platform/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/Text.h"

namespace platform {
namespace {

// gtest prints u16string as code units; the 8-bit form reads better in failures.
std::string U8(const std::u16string& text) {
  return ToUtf8(text);
}

XmlDocument Loaded(const std::u16string& text) {
  XmlDocument document;
  // A fatal gtest assertion needs a function that returns void, so a failed load is only recorded
  // here and the caller goes on with an empty document.
  EXPECT_TRUE(document.LoadXml(text)) << U8(text);
  return document;
}

struct RoundTripCase {
  const char* name;
  std::u16string text;
  // gtest finds PrintTo by argument-dependent lookup and uses it to describe the parameter, so a
  // failure shows the case's name instead of raw bytes.
  friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }
};

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// What goes to a component is the file's own text, so loading and serialising changes nothing.
TEST_P(RoundTripTest, SerialisesTheLoadedText) {
  EXPECT_EQ(U8(Loaded(GetParam().text).GetXml()), U8(GetParam().text));
}

// The texts are already spelt the way the serialiser writes them: short form for empty elements,
// double quotes around attributes, and the closing angle bracket escaped in text. A different
// spelling of the same content need not come back unchanged, as the single-quoted declaration in
// BuildsDeclarationRootAndChildren shows.
INSTANTIATE_TEST_SUITE_P(
    Documents, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"Plain", u"<Method><RunTime>12.5</RunTime><Empty/></Method>"},
        RoundTripCase{"Declaration", u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>1</a>"},
        RoundTripCase{"InstructionsAndComments", u"<?style x?><!--c--><a><?p d?><!--n-->t</a>"},
        RoundTripCase{"Indentation", u"<a>\n  <b>1</b>\n\t<c x=\"y\"/>\n</a>"},
        RoundTripCase{"Escapes", u"<a k=\"&quot;&amp;&lt;\">&amp;&lt;&gt;\"'</a>"},
        RoundTripCase{"NonAscii", u"<Säule name=\"Druck µbar\">Temperatur 40 °C – ✓ 😀</Säule>"},
        RoundTripCase{"Cdata", u"<a><![CDATA[x < y & z]]></a>"}),
    [](const auto& info) { return info.param.name; });

TEST(XmlDocumentLoad, NoDeclarationIsAdded) {
  EXPECT_EQ(U8(Loaded(u"<a/>").GetXml()), "<a/>");
}

// The mark is not content: it neither makes the load fail nor comes back from GetXml.
TEST(XmlDocumentLoad, LeadingByteOrderMarkIsSkipped) {
  EXPECT_EQ(U8(Loaded(u"\uFEFF<a>1</a>").GetXml()), "<a>1</a>");
}

struct BadTextCase {
  const char* name;
  std::u16string text;
  friend void PrintTo(const BadTextCase& c, std::ostream* os) { *os << c.name; }
};

class BadTextTest : public ::testing::TestWithParam<BadTextCase> {};

// A failed load never keeps the part read before the error, nor the previous document.
TEST_P(BadTextTest, LeavesTheDocumentEmpty) {
  // A good load first gives the document something to lose, so the emptiness below shows that the
  // failed load dropped it.
  XmlDocument document = Loaded(u"<Previous>1</Previous>");
  EXPECT_FALSE(document.LoadXml(GetParam().text));
  EXPECT_TRUE(document.IsEmpty());
  EXPECT_EQ(document.GetXml(), u"");
  EXPECT_TRUE(document.DocumentElement().IsNull());
  // The broadest element path finds nothing, so neither the old root nor a half-read one can be
  // reached.
  EXPECT_TRUE(document.SelectSingleNode(u"//*").IsNull());
}

// The cases cover texts with nothing to parse, elements left open or crossed, content without a
// root element, and parts in a place XML forbids, such as a second root or a declaration after the
// root. TruncatedTag breaks off inside a closing tag.
INSTANTIATE_TEST_SUITE_P(Texts, BadTextTest,
                         ::testing::Values(BadTextCase{"Empty", u""}, BadTextCase{"Blank", u"  \n"},
                                           BadTextCase{"Unclosed", u"<a><b>1</b>"},
                                           BadTextCase{"Mismatched", u"<a><b></a></b>"},
                                           BadTextCase{"TextOnly", u"just text"},
                                           BadTextCase{"CommentOnly", u"<!-- nothing -->"},
                                           BadTextCase{"BadAttribute", u"<a x=1/>"},
                                           BadTextCase{"TwoRoots", u"<a/><b/>"},
                                           BadTextCase{"LateDeclaration",
                                                       u"<a/><?xml version=\"1.0\"?>"},
                                           BadTextCase{"LateDoctype", u"<a/><!DOCTYPE a>"},
                                           BadTextCase{"TruncatedTag", u"<Method><RunTime>1</Run"}),
                         [](const auto& info) { return info.param.name; });

// The document order of the sample below: a/RunTime(1), a/X/RunTime(2), a/RunTime(3).
constexpr char16_t kOrdered[] =
    u"<Method><RunTime>1</RunTime><X><RunTime>2</RunTime></X><RunTime>3</RunTime></Method>";

struct SelectCase {
  const char* name;
  std::u16string xpath;
  std::u16string text;  // of the selected node; empty for none
  friend void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }
};

class SelectTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectTest, SelectsTheFirstInDocumentOrder) {
  const XmlDocument document = Loaded(kOrdered);
  const XmlNode node = document.SelectSingleNode(GetParam().xpath);
  // An empty expected text stands for no node at all, so a case here cannot expect an element
  // whose own text is empty.
  EXPECT_EQ(node.IsNull(), GetParam().text.empty());
  EXPECT_EQ(U8(node.Text()), U8(GetParam().text));
}

// UnionOfLaterNodes shows that the order comes from the document and not from the path: the left
// side selects the RunTime holding 3, the right side the one holding 2, and 2 stands earlier.
// EmbeddedNul gives its length, 7 for /Method, 1 for the NUL and 4 for junk, 12 in all, because a
// path read only up to the NUL would select the root.
INSTANTIATE_TEST_SUITE_P(
    Paths, SelectTest,
    ::testing::Values(SelectCase{"Child", u"/*/RunTime", u"1"},
                      SelectCase{"Grandchild", u"/Method/*/RunTime", u"2"},
                      SelectCase{"Union", u"/*/RunTime|/Method/*/RunTime", u"1"},
                      SelectCase{"UnionReversed", u"/Method/*/RunTime|/*/RunTime", u"1"},
                      SelectCase{"UnionOfLaterNodes", u"/*/RunTime[2]|/*/X/RunTime", u"2"},
                      SelectCase{"Anywhere", u"//RunTime", u"1"},
                      SelectCase{"WrongRoot", u"/Other/RunTime", u""},
                      SelectCase{"TooDeep", u"/*/*/*/RunTime", u""},
                      SelectCase{"Attribute", u"/Method/@none", u""},
                      // Invalid, or valid XPath whose value is not a set of nodes.
                      SelectCase{"EmptyPath", u"", u""}, SelectCase{"Unclosed", u"/Method[", u""},
                      SelectCase{"DanglingUnion", u"/*/RunTime|", u""},
                      SelectCase{"BadName", u"/Pump A/GradientTable", u""},
                      SelectCase{"Number", u"count(//RunTime)", u""},
                      SelectCase{"String", u"string(/*)", u""},
                      SelectCase{"EmbeddedNul", std::u16string(u"/Method\0junk", 12), u""}),
    [](const auto& info) { return info.param.name; });

TEST(XmlDocumentSelect, SelectNodesGivesDocumentOrder) {
  const XmlDocument document = Loaded(kOrdered);
  std::vector<std::string> texts;
  // The union names the deeper path first, yet the result is 1, 2, 3; a list built one side after
  // the other would begin with 2.
  for (const XmlNode& node : document.SelectNodes(u"/Method/*/RunTime|/*/RunTime")) {
    texts.push_back(U8(node.Text()));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3"}));
  // An invalid path and a path that yields a number both give an empty list.
  EXPECT_TRUE(document.SelectNodes(u"/Method[").empty());
  EXPECT_TRUE(document.SelectNodes(u"count(/*)").empty());
}

TEST(XmlDocumentSelect, RelativeSelectionStartsAtTheNode) {
  const XmlDocument document =
      Loaded(u"<GC><Oven><OvenTemp>40</OvenTemp></Oven><OvenTemp>9</OvenTemp></GC>");
  const XmlNode oven = document.SelectSingleNode(u"/GC/Oven");
  // Without a leading slash the path starts at the children of the context node: 40 below Oven, 9
  // below the root element.
  EXPECT_EQ(U8(oven.SelectSingleNode(u"OvenTemp").Text()), "40");
  EXPECT_EQ(U8(document.DocumentElement().SelectSingleNode(u"OvenTemp").Text()), "9");
  // The two steps before OvenTemp reach only the one inside Oven; the other stands one level
  // higher.
  EXPECT_EQ(U8(document.SelectSingleNode(u"/*/*/OvenTemp").Text()), "40");
  EXPECT_EQ(oven.SelectSingleNode(u"..").Name(), u"GC");
  // A leading slash starts at the document even when the call is made on a nested node.
  EXPECT_EQ(U8(oven.SelectSingleNode(u"/GC/OvenTemp").Text()), "9");
}

// Plain child paths are answered by walking the children; the same path spelt with explicit
// axes goes through the XPath engine. Both must select the same nodes in the same order.
struct ChildPathCase {
  const char* name;
  const char16_t* context;  // where the selection starts: an XPath from the document
  const char16_t* path;     // a plain child path
  const char16_t* spelt;    // the same with explicit axes
  friend void PrintTo(const ChildPathCase& c, std::ostream* os) { *os << c.name; }
};

class XmlChildPathTest : public ::testing::TestWithParam<ChildPathCase> {};

// Flow occurs as an instruction target, as comment text and as an element at two depths, so a walk
// that ignored node kind or depth would pick extra nodes. Column0Flow ends in the same word, which
// would expose matching on part of a name.
constexpr const char16_t* kChildPathDocument =
    u"<?Flow a processing instruction, not an element?><S><Flow>1</Flow><?Flow pi?>"
    u"<Inlet><Column0Flow>2</Column0Flow><Flow>3</Flow></Inlet><Flow>4</Flow>"
    u"<Oven><Flow>5</Flow><x-y.z>6</x-y.z></Oven><!--Flow--><Flow a=\"b\">7</Flow></S>";

TEST_P(XmlChildPathTest, SelectsWhatTheEngineSelects) {
  const ChildPathCase& c = GetParam();
  const XmlDocument document = Loaded(kChildPathDocument);
  // An empty context stands for the document itself; the empty vector leads to the branch below
  // that selects from the document.
  const std::vector<XmlNode> contexts =
      c.context[0] == u'\0' ? std::vector<XmlNode>{} : document.SelectNodes(c.context);
  const auto texts = [](const std::vector<XmlNode>& nodes) {
    std::vector<std::string> out;
    // Joins name and text, as in Flow=1, so a right text under a wrong name still shows as a
    // difference.
    for (const XmlNode& node : nodes) out.push_back(U8(node.Name() + u"=" + node.Text()));
    return out;
  };
  if (contexts.empty()) {
    EXPECT_EQ(texts(document.SelectNodes(c.path)), texts(document.SelectNodes(c.spelt)));
    // Compares the nodes themselves, since two different nodes could have the same name and text.
    EXPECT_EQ(document.SelectSingleNode(c.path), document.SelectSingleNode(c.spelt));
    return;
  }
  // One context path may select several starting nodes: FromText starts from the three texts 1, 4
  // and 7.
  for (const XmlNode& context : contexts) {
    EXPECT_EQ(texts(context.SelectNodes(c.path)), texts(context.SelectNodes(c.spelt)));
    EXPECT_EQ(context.SelectSingleNode(c.path), context.SelectSingleNode(c.spelt));
  }
}

// From /S the path Flow gives 1, 4 and 7: the instruction of that name is skipped, and 3 and 5 lie
// one level too deep. Attributes and texts have no children, so relative paths find nothing there,
// while an absolute path still starts at the document.
INSTANTIATE_TEST_SUITE_P(
    Paths, XmlChildPathTest,
    ::testing::Values(
        ChildPathCase{"ElementsNotInstructions", u"/S", u"Flow", u"child::Flow"},
        ChildPathCase{"FromTheDocument", u"", u"S", u"child::S"},
        ChildPathCase{"AbsoluteGrandchildren", u"", u"/*/*/Flow",
                      u"/child::*/child::*/child::Flow"},
        ChildPathCase{"AbsoluteFromANestedNode", u"/S/Inlet", u"/*/Flow", u"/child::*/child::Flow"},
        ChildPathCase{"AnyElement", u"/S", u"*", u"child::*"},
        ChildPathCase{"NameWithPunctuation", u"/S", u"Oven/x-y.z", u"child::Oven/child::x-y.z"},
        ChildPathCase{"Missing", u"/S", u"Inlet/Pressure", u"child::Inlet/child::Pressure"},
        ChildPathCase{"FromAnAttribute", u"/S/Flow/@a", u"Flow", u"child::Flow"},
        ChildPathCase{"AbsoluteFromAnAttribute", u"/S/Flow/@a", u"/S/Oven",
                      u"/child::S/child::Oven"},
        ChildPathCase{"FromText", u"/S/Flow/text()", u"*", u"child::*"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XmlDocumentSelect, SelectionSeesTheDocumentAsItIsNow) {
  // A compiled path is kept between calls; what it finds must follow the document's changes.
  XmlDocument document = Loaded(u"<S><Flow>1</Flow></S>");
  EXPECT_EQ(U8(document.SelectSingleNode(u"/S/Flow").Text()), "1");
  // The new text puts Flow second instead of first, so a remembered node or position would give
  // the wrong answer.
  ASSERT_TRUE(document.LoadXml(u"<S><Pressure>2</Pressure><Flow>3</Flow></S>"));
  EXPECT_EQ(U8(document.SelectSingleNode(u"/S/Flow").Text()), "3");
  document.DocumentElement().AppendElement(u"Flow").SetText(u"4");
  // Counts the Flow from the load, holding 3, and the one appended since, holding 4.
  EXPECT_EQ(document.SelectNodes(u"/S/Flow").size(), 2u);
}

TEST(XmlDocumentLoad, Utf8TextLoadsAsItsUtf16Form) {
  XmlDocument fromUtf8;
  // The first three bytes are the byte order mark in UTF-8; C3 A9 and E2 82 AC are the same
  // characters as U+00E9 and U+20AC in the UTF-16 text it is compared with.
  ASSERT_TRUE(fromUtf8.LoadXmlUtf8("\xEF\xBB\xBF<a b=\"\xC3\xA9\">\xE2\x82\xAC</a>"));
  EXPECT_EQ(fromUtf8.GetXml(), Loaded(u"\uFEFF<a b=\"\u00E9\">\u20AC</a>").GetXml());
  EXPECT_FALSE(fromUtf8.LoadXmlUtf8("<a>"));
  EXPECT_TRUE(fromUtf8.IsEmpty());
}

TEST(XmlDocumentSelect, AttributeNodesReadAndWrite) {
  XmlDocument document = Loaded(u"<BedLayout version=\"1.0\"/>");
  XmlNode version = document.SelectSingleNode(u"/BedLayout/@version");
  ASSERT_FALSE(version.IsNull());
  EXPECT_EQ(version.Name(), u"version");
  EXPECT_EQ(version.Text(), u"1.0");
  // The attribute is a node of its own, and writing to it changes the element in the document.
  version.SetText(u"2.0");
  EXPECT_EQ(U8(document.GetXml()), "<BedLayout version=\"2.0\"/>");
  // The XML of an attribute node is its name and quoted value, without the element around it.
  EXPECT_EQ(U8(version.GetXml()), "version=\"2.0\"");
  EXPECT_EQ(version.Parent(), document.DocumentElement());
}

TEST(XmlNodeText, ConcatenatesDescendantTexts) {
  const XmlDocument document =
      Loaded(u"<a>x<b>y<c>z</c></b><!--not text--><?p not text?><![CDATA[<w>]]>v</a>");
  // Text gathers x, y, z, the CDATA content and v from all depths in document order. The comment
  // and the instruction add nothing, and the CDATA content comes without its wrapper.
  EXPECT_EQ(U8(document.DocumentElement().Text()), "xyz<w>v");
  EXPECT_EQ(U8(document.SelectSingleNode(u"/a/b").Text()), "yz");
  // text() selects single text nodes, so this gives only y and not the z inside c.
  EXPECT_EQ(U8(document.SelectSingleNode(u"/a/b/text()").Text()), "y");
}

TEST(XmlNodeText, SetTextReplacesEveryChild) {
  XmlDocument document = Loaded(u"<a><b>1<c>2</c><!--x--></b><d/></a>");
  XmlNode b = document.SelectSingleNode(u"/a/b");
  // The text, the element c and the comment all go, and one text node takes their place; the
  // sibling d is untouched.
  b.SetText(u"new");
  EXPECT_EQ(U8(document.GetXml()), "<a><b>new</b><d/></a>");
  EXPECT_TRUE(document.SelectSingleNode(u"//c").IsNull());
  ASSERT_EQ(b.Children().size(), 1u);
  EXPECT_EQ(b.Children()[0].Name(), u"#text");

  // An empty text leaves no text node behind, so the element is written in its short form.
  b.SetText(u"");
  EXPECT_EQ(U8(document.GetXml()), "<a><b/><d/></a>");
  EXPECT_TRUE(b.Children().empty());
}

struct EscapeCase {
  const char* name;
  std::u16string text;
  std::string element;  // GetXml of <v> holding the text
  friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// Serialisation escapes what XML reserves, so the text reads back unchanged.
TEST_P(EscapeTest, EscapesAndReadsBack) {
  XmlDocument document;
  XmlNode v = document.AppendChild(document.CreateElement(u"v"));
  v.SetText(GetParam().text);
  // v is the root and no declaration is added, so the XML of the document is exactly that of the
  // element.
  EXPECT_EQ(U8(document.GetXml()), GetParam().element);

  // Parses the output again, because text escaped too little or twice would read back differently.
  const XmlDocument reread = Loaded(document.GetXml());
  EXPECT_EQ(U8(reread.DocumentElement().Text()), U8(GetParam().text));
}

// LooksLikeEntity holds five literal characters, so its ampersand must be escaped once more; left
// alone, the text would read back as a single ampersand. CdataEnd is the sequence that XML does
// not allow unescaped in text. Quotes stay as they are, since they only matter inside attribute
// values.
INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeTest,
    ::testing::Values(EscapeCase{"Ampersand", u"Smith & Sons", "<v>Smith &amp; Sons</v>"},
                      EscapeCase{"AngleBrackets", u"<b>bold</b>", "<v>&lt;b&gt;bold&lt;/b&gt;</v>"},
                      EscapeCase{"Quotes", u"\"q\" 'a'", "<v>\"q\" 'a'</v>"},
                      EscapeCase{"LooksLikeEntity", u"&amp;", "<v>&amp;amp;</v>"},
                      EscapeCase{"CdataEnd", u"]]>", "<v>]]&gt;</v>"},
                      EscapeCase{"NonAscii", u"Müller €", "<v>Müller €</v>"}),
    [](const auto& info) { return info.param.name; });

TEST(XmlNodeAttributes, SetEscapesAndReadsBack) {
  XmlDocument document;
  XmlNode root = document.AppendChild(document.CreateElement(u"r"));
  // The value holds the quote that would end the attribute and characters reserved for markup, so
  // it survives the reload below only if they are escaped.
  root.SetAttribute(u"k", u"a\"b&c<d>");
  EXPECT_TRUE(root.HasAttribute(u"k"));
  EXPECT_FALSE(root.HasAttribute(u"missing"));
  // A missing attribute reads as an empty string, so only HasAttribute tells it apart from one
  // that is set but empty.
  EXPECT_EQ(root.GetAttribute(u"missing"), u"");
  // A name with a space is not an XML name, and the call must leave the element without such an
  // attribute.
  root.SetAttribute(u"bad name", u"x");
  EXPECT_FALSE(root.HasAttribute(u"bad name"));

  const XmlDocument reread = Loaded(document.GetXml());
  EXPECT_EQ(U8(reread.DocumentElement().GetAttribute(u"k")), "a\"b&c<d>");
}

TEST(XmlDocumentBuild, BuildsDeclarationRootAndChildren) {
  XmlDocument document;
  // The declaration is created like an instruction with the target xml, and it is appended before
  // the root because it is refused afterwards, as RefusesMisplacedNodes shows. Its data is taken
  // apart into version and encoding, so the single quotes given here come out as double quotes.
  ASSERT_FALSE(document
                   .AppendChild(document.CreateProcessingInstruction(
                       u"xml", u"version='1.0' encoding='UTF-16'"))
                   .IsNull());
  XmlNode root = document.AppendChild(document.CreateElement(u"BedLayout"));
  root.SetAttribute(u"version", u"1.0");
  XmlNode plates = root.AppendElement(u"Plates");
  // AppendElement returns the new child, so one statement can build a branch downwards; plates
  // itself still refers to the upper element.
  plates.AppendElement(u"Plate").AppendElement(u"Position").SetText(u"1");
  root.AppendChild(document.CreateProcessingInstruction(u"note", u"kept"));

  EXPECT_EQ(U8(document.GetXml()),
            "<?xml version=\"1.0\" encoding=\"UTF-16\"?><BedLayout version=\"1.0\"><Plates><Plate>"
            "<Position>1</Position></Plate></Plates><?note kept?></BedLayout>");
  // The declaration stands first in the document, but DocumentElement skips it and gives the root
  // element.
  EXPECT_EQ(document.DocumentElement(), root);
  EXPECT_EQ(U8(plates.GetXml()), "<Plates><Plate><Position>1</Position></Plate></Plates>");
}

// A created node is one node before and after it is appended, with everything built below it.
TEST(XmlDocumentBuild, CreatedNodeHandlesFollowTheAppendedNode) {
  XmlDocument document;
  XmlNode root = document.CreateElement(u"Requestor");
  XmlNode user = root.AppendElement(u"User");
  // Until root is appended it has no parent and the document stays empty, yet a tree can already
  // be built below it and serialised.
  EXPECT_TRUE(root.Parent().IsNull());
  EXPECT_TRUE(document.IsEmpty());
  EXPECT_EQ(U8(root.GetXml()), "<Requestor><User/></Requestor>");

  const XmlNode appended = document.AppendChild(root);
  // AppendChild returns the same node and not a copy, so root and user, both obtained before the
  // append, go on changing the attached tree.
  EXPECT_EQ(appended, root);
  user.SetText(u"after");
  root.SetAttribute(u"a", u"1");
  EXPECT_EQ(U8(document.GetXml()), "<Requestor a=\"1\"><User>after</User></Requestor>");
  EXPECT_EQ(user.Parent(), appended);
  EXPECT_EQ(document.SelectSingleNode(u"/Requestor/User"), user);
}

TEST(XmlDocumentBuild, CreatedChildOfCreatedNodeMovesOnce) {
  XmlDocument document;
  XmlNode root = document.AppendChild(document.CreateElement(u"r"));
  XmlNode holder = document.CreateElement(u"holder");
  XmlNode item = holder.AppendElement(u"item");
  root.AppendChild(item);  // leaves holder
  // item has already moved to the root, so holder arrives empty; if it had kept item, that element
  // would appear twice in the result.
  root.AppendChild(holder);
  EXPECT_EQ(U8(document.GetXml()), "<r><item/><holder/></r>");
}

TEST(XmlDocumentBuild, AppendingAnExistingNodeMovesIt) {
  XmlDocument document = Loaded(u"<r><a><x/></a><b/></r>");
  XmlNode x = document.SelectSingleNode(u"//x");
  // No removal is needed first: appending takes x out of a, and the handle follows it to b.
  document.SelectSingleNode(u"/r/b").AppendChild(x);
  EXPECT_EQ(U8(document.GetXml()), "<r><a/><b><x/></b></r>");
  EXPECT_EQ(x.Parent().Name(), u"b");
}

TEST(XmlDocumentBuild, RefusesMisplacedNodes) {
  XmlDocument document;
  XmlDocument other;
  XmlNode root = document.AppendChild(document.CreateElement(u"r"));
  XmlNode child = root.AppendElement(u"c");

  // A document takes one root element; the second is refused and does not replace r.
  EXPECT_TRUE(document.AppendChild(document.CreateElement(u"second")).IsNull());
  // The declaration may only stand at the very start, so it is refused after the root and, below,
  // inside an element.
  EXPECT_TRUE(document.AppendChild(document.CreateProcessingInstruction(u"xml", u"version='1.0'"))
                  .IsNull());
  EXPECT_TRUE(
      root.AppendChild(document.CreateProcessingInstruction(u"xml", u"version='1.0'")).IsNull());
  // A node belongs to the document that created it and cannot be appended in another one.
  EXPECT_TRUE(root.AppendChild(other.CreateElement(u"foreign")).IsNull());
  // Placing an ancestor below its descendant, or a node below itself, would make a loop in the
  // tree.
  EXPECT_TRUE(child.AppendChild(root).IsNull());
  EXPECT_TRUE(child.AppendChild(child).IsNull());
  // An attached node can move within the tree, but not out into an element that has not been
  // appended itself.
  EXPECT_TRUE(document.CreateElement(u"loose").AppendChild(child).IsNull());
  EXPECT_TRUE(document.AppendChild(XmlNode()).IsNull());
  // Shows that none of the refused calls changed the tree: child is still below r and nothing was
  // added.
  EXPECT_EQ(U8(document.GetXml()), "<r><c/></r>");
}

struct NameCase {
  const char* name;
  std::u16string text;
  bool valid;
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class ElementNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ElementNameTest, CreatesOnlyXmlNames) {
  XmlDocument document;
  XmlNode root = document.AppendChild(document.CreateElement(u"r"));
  // Both ways of making an element apply the same rule and answer an invalid name with a null
  // node.
  EXPECT_EQ(document.CreateElement(GetParam().text).IsNull(), !GetParam().valid);
  EXPECT_EQ(root.AppendElement(GetParam().text).IsNull(), !GetParam().valid);
}

// Digits, dots and hyphens may stand inside a name, but a digit may not begin one, and letters
// need not be ASCII. A space or an angle bracket would turn into markup once the name is written
// out.
INSTANTIATE_TEST_SUITE_P(Names, ElementNameTest,
                         ::testing::Values(NameCase{"Simple", u"GradientRow", true},
                                           NameCase{"WithDigitsAndDots", u"a1.b-c_d", true},
                                           NameCase{"NonAscii", u"Säule", true},
                                           NameCase{"Empty", u"", false},
                                           NameCase{"Space", u"Pump A", false},
                                           NameCase{"LeadingDigit", u"1st", false},
                                           NameCase{"Markup", u"a<b", false}),
                         [](const auto& info) { return info.param.name; });

TEST(XmlDocumentBuild, ProcessingInstructionRules) {
  XmlDocument document;
  // The data contains the two characters that end an instruction, so written out it would be cut
  // off after the a.
  EXPECT_TRUE(document.CreateProcessingInstruction(u"p", u"a?>b").IsNull());
  // XML reserves this target in any letter case, and only the lower-case form makes a declaration.
  // Its data must also be well formed: the next line is refused because the version has no quotes.
  EXPECT_TRUE(document.CreateProcessingInstruction(u"XML", u"version='1.0'").IsNull());
  EXPECT_TRUE(document.CreateProcessingInstruction(u"xml", u"version=1.0").IsNull());
  EXPECT_TRUE(document.CreateProcessingInstruction(u"", u"x").IsNull());
  const XmlNode pi = document.CreateProcessingInstruction(u"p", u"data");
  EXPECT_EQ(pi.Name(), u"p");
  EXPECT_EQ(pi.Text(), u"data");
}

TEST(XmlNode, NullNodeIsInert) {
  // A default-constructed node refers to nothing, like the result of a selection that finds
  // nothing. Callers can therefore chain calls without a check at each step: reads give empty
  // values, writes do nothing, and new children come back null.
  XmlNode null;
  EXPECT_TRUE(null.IsNull());
  EXPECT_FALSE(static_cast<bool>(null));
  EXPECT_EQ(null.Name(), u"");
  EXPECT_EQ(null.Text(), u"");
  EXPECT_EQ(null.GetXml(), u"");
  null.SetText(u"x");
  null.SetAttribute(u"a", u"b");
  null.RemoveChildren();
  EXPECT_TRUE(null.AppendElement(u"e").IsNull());
  EXPECT_TRUE(null.SelectSingleNode(u"*").IsNull());
  EXPECT_TRUE(null.SelectNodes(u"*").empty());
  EXPECT_TRUE(null.Children().empty());
  EXPECT_TRUE(null.Parent().IsNull());
  // Removing null from null reports failure, although a null node also has a null parent.
  EXPECT_FALSE(null.RemoveChild(XmlNode()));
  // Two null nodes compare equal, which lets the path tests compare selections that found nothing.
  EXPECT_EQ(null, XmlNode());
}

TEST(XmlNode, RemoveChildOnlyRemovesOwnChildren) {
  XmlDocument document = Loaded(u"<r><a><x/></a><b/></r>");
  XmlNode r = document.DocumentElement();
  // x lies below a and is not a direct child of r, so the call refuses and the XML below still
  // contains it.
  EXPECT_FALSE(r.RemoveChild(document.SelectSingleNode(u"//x")));
  EXPECT_TRUE(r.RemoveChild(document.SelectSingleNode(u"/r/b")));
  EXPECT_EQ(U8(document.GetXml()), "<r><a><x/></a></r>");
  // Empties a but keeps the element itself.
  document.SelectSingleNode(u"/r/a").RemoveChildren();
  EXPECT_EQ(U8(document.GetXml()), "<r><a/></r>");
}

TEST(XmlDocument, MovedDocumentKeepsItsNodes) {
  XmlDocument first = Loaded(u"<r><v>1</v></r>");
  XmlNode v = first.SelectSingleNode(u"/r/v");
  XmlDocument second(std::move(first));
  // v was selected before the move and now changes second, so the move hands over the tree itself
  // and nodes already held stay usable.
  v.SetText(u"2");
  EXPECT_EQ(U8(second.GetXml()), "<r><v>2</v></r>");

  XmlDocument third;
  // Move assignment hands the tree on in the same way as move construction, the change made
  // through v included.
  third = std::move(second);
  EXPECT_EQ(U8(third.GetXml()), "<r><v>2</v></r>");
  // A moved-from document is empty and can be loaded again.
  EXPECT_EQ(second.GetXml(), u"");  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(second.SelectSingleNode(u"/*").IsNull());
  EXPECT_TRUE(second.LoadXml(u"<again/>"));
  EXPECT_EQ(U8(second.GetXml()), "<again/>");
}

TEST(XmlDocument, NodeNamesOfEveryKind) {
  const XmlDocument document =
      Loaded(u"<?xml version=\"1.0\"?><!--c--><r>t<![CDATA[d]]><?p x?></r>");
  std::vector<std::u16string> names;
  XmlNode root = document.DocumentElement();
  // The parent of the root element is the document node, whose children include the declaration
  // and the comment before the root.
  names.push_back(root.Parent().Name());
  for (const XmlNode& child : root.Parent().Children()) {
    names.push_back(child.Name());
  }
  for (const XmlNode& child : root.Children()) {
    names.push_back(child.Name());
  }
  // Elements go by their tag and instructions by their target, while the other kinds have fixed
  // names that begin with a hash sign. The declaration appears as an instruction named xml.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"#document", u"xml", u"#comment", u"r", u"#text",
                                                u"#cdata-section", u"p"}));
}

// ---- Reading the same document again and again ----

TEST(XmlDocumentLoad, ReloadingKeepsNothingOfTheLastText) {
  // A document loaded on every poll reuses the memory of its text: a shorter text after a longer
  // one, a failed load between two good ones, and 8-bit text after 16-bit text must each read as
  // if the document were new.
  XmlDocument document;
  // Longer than the text loaded next, so characters left over in reused memory would stand right
  // behind that text.
  const std::u16string longer =
      u"<PumpStatus><Flow>1.0000</Flow><Pressure>182.41</Pressure><State>5</State></PumpStatus>";
  ASSERT_TRUE(document.LoadXml(longer));
  ASSERT_TRUE(document.LoadXml(u"<P><Flow>2</Flow></P>"));
  EXPECT_EQ(U8(document.GetXml()), "<P><Flow>2</Flow></P>");
  EXPECT_TRUE(document.SelectSingleNode(u"/*/Pressure").IsNull());
  // The end tag of P is missing, so this load fails between two that succeed.
  EXPECT_FALSE(document.LoadXml(u"<P><Flow>3</Flow>"));
  EXPECT_TRUE(document.IsEmpty());
  ASSERT_TRUE(document.LoadXmlUtf8("<Q>\xE2\x82\xAC</Q>"));
  EXPECT_EQ(document.DocumentElement().Text(), u"\u20AC");
  ASSERT_TRUE(document.LoadXml(longer));
  EXPECT_EQ(document.GetXml(), longer);
}

// The loader passes plain ASCII on eight bytes at a time and looks closer at a block that holds
// anything else: each character that must be replaced is found wherever it stands in a block,
// and one that needs no replacement (TAB, LF, CR, an entity, a non-ASCII letter) changes nothing.
TEST(XmlDocumentLoad, ReplacementsAreFoundAtEveryPlace) {
  // reads is what the element's text gives after the load, and replaced is how many characters
  // became U+FFFD. The reference to NUL is four characters long but counts as one. An ordinary
  // entity or reference is resolved and counts as 0.
  const struct {
    const char* name;
    std::u16string inserted;
    std::u16string reads;  // in the element's text
    std::size_t replaced;
  } cases[] = {
      {"nul", std::u16string(1, u'\0'), u"\uFFFD", 1},
      {"control", u"\u0015", u"\uFFFD", 1},
      {"nul reference", u"&#0;", u"\uFFFD", 1},
      {"non-character", u"\uFFFF", u"\uFFFD", 1},
      {"tab", u"\t", u"\t", 0},
      {"line feed", u"\n", u"\n", 0},
      {"entity", u"&amp;", u"&", 0},
      {"good reference", u"&#65;", u"A", 0},
      {"letter", u"\u00E9", u"\u00E9", 0},
  };
  for (const auto& c : cases) {
    // The 18 places cover each offset within an eight-byte block at least twice for 8-bit text.
    // The characters after the insertion shrink as those before it grow, 19 together, so the
    // length stays the same and at least two still follow at the last place.
    for (std::size_t at = 0; at <= 17; ++at) {
      SCOPED_TRACE(testing::Message() << c.name << " after " << at << " characters");
      const std::u16string before(at, u'a');
      const std::u16string after(19 - at, u'b');
      XmlDocument document;
      ASSERT_TRUE(document.LoadXml(u"<r>" + before + c.inserted + after + u"</r>"));
      EXPECT_EQ(U8(document.DocumentElement().Text()), U8(before + c.reads + after));
      EXPECT_EQ(document.ReplacedCharacters(), c.replaced);

      // In UTF-8 the same text puts the insertion at other byte offsets, and U+00E9 and U+FFFF
      // take two and three bytes. Text and count must still match the 16-bit load.
      XmlDocument fromUtf8;
      ASSERT_TRUE(fromUtf8.LoadXmlUtf8(ToUtf8(u"<r>" + before + c.inserted + after + u"</r>")));
      EXPECT_EQ(U8(fromUtf8.DocumentElement().Text()), U8(before + c.reads + after));
      EXPECT_EQ(fromUtf8.ReplacedCharacters(), c.replaced);
    }
  }
}

TEST(XmlDocumentLoad, InvalidUtf8IsReadAsReplacementAtEveryPlace) {
  for (std::size_t at = 0; at <= 17; ++at) {
    SCOPED_TRACE(testing::Message() << "after " << at << " characters");
    const std::string before(at, 'a');
    const std::string after(19 - at, 'b');
    XmlDocument document;
    // The byte FF occurs nowhere in valid UTF-8, so it is written directly instead of going
    // through ToUtf8. It must come back as EF BF BD, which is U+FFFD, with the text on both sides
    // intact.
    ASSERT_TRUE(document.LoadXmlUtf8("<r>" + before + "\xFF" + after + "</r>"));
    EXPECT_EQ(U8(document.DocumentElement().Text()), before + "\xEF\xBF\xBD" + after);
  }
}

// Utf8Text is Text in UTF-8, for every kind of node, whatever `scratch` held before.
TEST(XmlNodeText, Utf8TextIsTheTextInUtf8) {
  const XmlDocument document = Loaded(
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><!--note--><r a=\"\u00E9\">"
      u"<one>1.5</one><cdata><![CDATA[<x>]]></cdata><empty/><mixed>a<b>\u20AC</b>c</mixed>"
      u"<?p data?><two>x<!--c-->y</two></r>");
  // The first half gives elements, texts, CDATA, comments and instructions, the second half adds
  // the attribute. Neither selects the document node, so that one is added through Parent, and a
  // null node completes the list.
  std::vector<XmlNode> nodes = document.SelectNodes(u"//node()|//@*");
  nodes.push_back(document.DocumentElement().Parent());
  nodes.push_back(XmlNode());
  // Keeps the loop below from passing on an empty or much too short selection.
  ASSERT_GT(nodes.size(), 15u);
  for (const XmlNode& node : nodes) {
    SCOPED_TRACE(U8(node.Name()));
    // Starts filled, so a result that was only appended to scratch would show the old text.
    std::string scratch = "left over from before";
    EXPECT_EQ(std::string(node.Utf8Text(scratch)), U8(node.Text()));
  }
}

// A path set answers each of its expressions as SelectSingleNode answers it, from every kind of
// context: plain child paths (relative, absolute, with "*"), paths the engine answers, and
// expressions that select nothing.
TEST(XmlPathSet, SelectsWhatSelectSingleNodeSelects) {
  // The place in this list decides where an answer goes: found[i] belongs to paths[i]. The entry
  // count(*) yields a number, and the unclosed and the empty path are invalid; all three must give
  // null without disturbing their neighbours.
  const std::vector<std::u16string> paths = {u"Flow",
                                             u"/*/*/Flow",
                                             u"/*/Flow",
                                             u"*",
                                             u"Inlet/Flow",
                                             u"/S/Oven/*",
                                             u"/*/*/Column0Flow",
                                             u"//Flow",
                                             u"Oven/x-y.z",
                                             u"/*/*/*",
                                             u"Missing",
                                             u"/*/Missing/*",
                                             u"/S/Flow[2]",
                                             u"count(*)",
                                             u"/Method[",
                                             u"",
                                             u"S",
                                             u"/*",
                                             u"..",
                                             u"Flow|Oven/Flow"};
  const XmlPathSet set(paths);
  // Invalid expressions count as well, which keeps the places of those after them.
  ASSERT_EQ(set.Size(), paths.size());
  const XmlDocument document = Loaded(kChildPathDocument);
  std::vector<XmlNode> contexts = document.SelectNodes(u"//node()|//@*");
  contexts.push_back(XmlNode());
  for (const XmlNode& context : contexts) {
    SCOPED_TRACE(U8(context.Name() + u"=" + context.Text()));
    // Filled with a real node, so a place that Select left untouched would show where null is
    // expected.
    std::vector<XmlNode> found(paths.size(), document.DocumentElement());
    set.Select(context, found);
    for (std::size_t i = 0; i < paths.size(); ++i)
      EXPECT_EQ(found[i], context.SelectSingleNode(paths[i])) << U8(paths[i]);
  }
  std::vector<XmlNode> found(paths.size());
  // The document can be the context too; from here the relative path S finds the root element.
  set.Select(document, found);
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(found[i], document.SelectSingleNode(paths[i])) << U8(paths[i]);
}

TEST(XmlPathSet, AnswersAsManyAsThereArePlaces) {
  const XmlPathSet set{u"/*/Flow", u"/*/Oven/Flow", u"//x-y.z"};
  XmlDocument document = Loaded(kChildPathDocument);
  XmlNode fewer[2];
  // With two places for three paths, only the first two paths are answered, and Select must not
  // write past the array.
  set.Select(document, fewer);
  EXPECT_EQ(U8(fewer[0].Text()), "1");
  EXPECT_EQ(U8(fewer[1].Text()), "5");
  // With five places for three paths, the two left over must be set to null; starting from
  // non-null nodes makes that visible.
  XmlNode more[5] = {document.DocumentElement(), document.DocumentElement(),
                     document.DocumentElement(), document.DocumentElement(),
                     document.DocumentElement()};
  set.Select(document.DocumentElement(), more);
  EXPECT_EQ(U8(more[2].Text()), "6");
  EXPECT_TRUE(more[3].IsNull());
  EXPECT_TRUE(more[4].IsNull());
  // Once the tree has moved away, document has nothing to select, so all five places turn null,
  // also the three that were answered just before.
  const XmlDocument moved(std::move(document));
  set.Select(document, more);  // NOLINT(bugprone-use-after-move): an emptied document
  for (const XmlNode& node : more) EXPECT_TRUE(node.IsNull());
}

// More child paths than one walk keeps track of at once, each first in document order.
TEST(XmlPathSet, ManyPathsAreAllAnswered) {
  std::u16string text = u"<r>";
  std::vector<std::u16string> paths;
  // Builds 150 groups with one element apiece, from e0 holding 0 to e149 holding 149. Even ones
  // are looked up relative to the root element and odd ones from the document, so one set holds
  // both kinds of path.
  for (int i = 0; i < 150; ++i) {
    const std::u16string name = ToUtf16("e" + std::to_string(i));
    text += u"<g><" + name + u">" + ToUtf16(std::to_string(i)) + u"</" + name + u"></g>";
    paths.push_back(i % 2 ? u"/*/*/" + name : u"g/" + name);
  }
  // The second e7 must lose to the first one: place 7 still expects the text 7.
  text += u"<g><e7>again</e7></g></r>";
  const XmlDocument document = Loaded(text);
  const XmlPathSet set(paths);
  std::vector<XmlNode> found(paths.size());
  set.Select(document.DocumentElement(), found);
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(U8(found[i].Text()), std::to_string(i)) << U8(paths[i]);
}

// Controls share one set between every instance, whatever thread polls them.
TEST(XmlPathSet, OneSetServesSeveralThreads) {
  // The threads below share this one const set, while each of them loads and selects from a
  // document of its own.
  static const XmlPathSet set{u"/*/*/OvenTemp", u"/*/RunState", u"//Flow"};
  std::vector<std::string> seen(4);
  {
    // jthread joins in its destructor, so leaving the block ends the four threads before seen is
    // read.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
      // t is captured by value because the loop goes on changing it. seen is shared, but each
      // thread writes only its own element, so no lock is needed.
      threads.emplace_back([&seen, t] {
        const std::string n = std::to_string(t);
        XmlDocument document;
        for (int poll = 0; poll < 200; ++poll) {
          // The texts carry the thread's number, so an answer from another thread's document would
          // show: thread 2 must end with 2,r2,f2.
          if (!document.LoadXmlUtf8("<S><Oven><OvenTemp>" + n + "</OvenTemp></Oven><RunState>r" +
                                    n + "</RunState><Flow>f" + n + "</Flow></S>"))
            return;
          XmlNode found[3];
          set.Select(document, found);
          std::string scratch;
          // Each result is copied into its own string at once, so the next call may reuse scratch.
          seen[t] = std::string(found[0].Utf8Text(scratch)) + "," +
                    std::string(found[1].Utf8Text(scratch)) + "," +
                    std::string(found[2].Utf8Text(scratch));
        }
      });
    }
  }
  for (std::size_t t = 0; t < seen.size(); ++t) {
    const std::string n = std::to_string(t);
    EXPECT_EQ(seen[t], n + ",r" + n + ",f" + n);
  }
}

}  // namespace
}  // namespace platform
