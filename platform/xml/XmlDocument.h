#pragma once
// A small XML DOM: load from and serialise to 16-bit text, select nodes by XPath 1.0, read and
// replace element text, build elements and processing instructions.
//
// Nodes are handles into their document, like iterators into a container. LoadXml and the
// document's destruction invalidate every handle; removing a node (RemoveChild, RemoveChildren,
// SetText on an element) invalidates the handles of the nodes taken away. A null handle is safe to
// use everywhere: it reads as empty and ignores changes. Nothing here throws on bad XML or XPath.
//
// Texts survive the trip through any conforming XML parser. Serialisation writes the reserved
// characters as entities, a CR in text and a TAB, LF or CR in an attribute value as character
// references (a parser would otherwise turn them into LF or spaces), and closes a CDATA section
// around a CR. Comments and processing instructions cannot hold references: a CR there reads back
// as LF.
//
// A character that XML 1.0 cannot carry at all (NUL and the other C0 controls but TAB, LF and CR;
// U+FFFE, U+FFFF; a lone surrogate) is replaced by U+FFFD wherever it enters: in a text given to
// SetText, SetAttribute or CreateProcessingInstruction, and in LoadXml, raw or as a character
// reference such as "&#0;" in content or an attribute value. The rest of the text is kept, so a
// record or method holding such a character still goes out, readable by every component, and
// never cut short. Each replacement is counted (ReplacedCharacters, and for the whole process
// XmlReplacedCharactersInProcess); the first in a process is also reported on stderr.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
struct xml_node_struct;
struct xml_attribute_struct;
}  // namespace pugi

namespace platform {

struct XmlDocumentData;
struct XmlPathSetData;

class XmlNode {
 public:
  // The null node.
  XmlNode() = default;

  bool IsNull() const;
  explicit operator bool() const { return !IsNull(); }
  // Two handles are equal when they name the same node (or are both null).
  friend bool operator==(const XmlNode& a, const XmlNode& b);

  // Element, attribute or processing-instruction name; "xml" for the declaration, "#text",
  // "#cdata-section", "#comment" and "#document" for the nameless kinds.
  std::u16string Name() const;
  // Element and document: the concatenated text of every text and CDATA node below it, in
  // document order. Other nodes: their value.
  std::u16string Text() const;
  // Text in UTF-8: a view into the document for a node that holds its text in one piece (an
  // element with a single text, a text node, an attribute), else into `scratch`, which is then
  // overwritten. Valid until the document or `scratch` changes.
  std::string_view Utf8Text(std::string& scratch) const;
  // Element: replaces all children with one text node (none for an empty text). Text, CDATA,
  // comment, processing instruction and attribute: replaces the value. Others: nothing.
  void SetText(const std::u16string& text);

  // Appends `child` as the last child of this node and returns it; a node already in the tree
  // moves. Returns the null node when the child cannot go there: another document's node, this
  // node or one of its ancestors, a declaration below an element, or a node taken from the
  // document into an element that is not in it.
  XmlNode AppendChild(XmlNode child);
  // Creates an element (no namespace) as the last child. Null for a name that is not an XML name.
  XmlNode AppendElement(const std::u16string& name);
  // Removes `child` if it is a child of this node; returns whether it was.
  bool RemoveChild(XmlNode child);
  void RemoveChildren();

  XmlNode Parent() const;
  std::vector<XmlNode> Children() const;

  // XPath relative to this node. SelectSingleNode gives the first match in document order; an
  // invalid expression or one whose result is not a node set gives no node.
  XmlNode SelectSingleNode(const std::u16string& xpath) const;
  std::vector<XmlNode> SelectNodes(const std::u16string& xpath) const;

  // Attributes of an element; an absent attribute reads as empty. SetAttribute creates it when
  // missing and does nothing on other kinds of node or for a name that is not an XML name.
  bool HasAttribute(const std::u16string& name) const;
  std::u16string GetAttribute(const std::u16string& name) const;
  void SetAttribute(const std::u16string& name, const std::u16string& value);

  // The node as XML text, without indentation.
  std::u16string GetXml() const;

 private:
  friend class XmlDocument;
  friend class XmlPathSet;
  friend struct XmlDocumentData;
  struct XmlPathSetData;
  XmlNode(XmlDocumentData* owner, pugi::xml_node_struct* node,
          pugi::xml_attribute_struct* attribute = nullptr)
      : owner_(owner), node_(node), attribute_(attribute) {}
  // The handle as it stands now: a node created by the document and since appended to it
  // answers for its appended self.
  XmlNode Current() const;

  XmlDocumentData* owner_ = nullptr;
  pugi::xml_node_struct* node_ = nullptr;  // for an attribute: its element
  pugi::xml_attribute_struct* attribute_ = nullptr;
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Replaces the content with the parsed text (declaration, processing instructions, comments and
  // white space kept). On a parse error, or a text without a root element, returns false and
  // leaves the document empty.
  // A document that is loaded again and again keeps the memory its text took.
  bool LoadXml(std::u16string_view text);
  // As LoadXml, from UTF-8 text (which may start with a byte-order mark of its own).
  bool LoadXmlUtf8(std::string_view text);
  // The whole document without indentation or added line breaks; a declaration only when the
  // document holds one. Empty for an empty document. Reserved characters are escaped.
  std::u16string GetXml() const;
  bool IsEmpty() const;
  // Characters replaced by U+FFFD since the document was made or last loaded (see the top).
  std::size_t ReplacedCharacters() const;

  XmlNode DocumentElement() const;
  XmlNode SelectSingleNode(const std::u16string& xpath) const;
  std::vector<XmlNode> SelectNodes(const std::u16string& xpath) const;

  // Nodes created for this document and not yet in it; give them a place with AppendChild.
  // Null for a name or target that is not an XML name. The target "xml" makes the declaration,
  // whose data holds its pseudo-attributes (version='1.0' encoding='UTF-16').
  XmlNode CreateElement(const std::u16string& name);
  XmlNode CreateProcessingInstruction(const std::u16string& target, const std::u16string& data);
  // Appends at the top level; as XmlNode::AppendChild, and also null for a second root element,
  // for text and for a declaration that would not come first.
  XmlNode AppendChild(XmlNode child);

 private:
  friend class XmlPathSet;
  // Parses the text just placed in the document.
  bool Parse();

  std::unique_ptr<XmlDocumentData> data_;
};

// XPath expressions compiled once, for a caller that asks the same ones of document after
// document (a status read on every poll). Select answers all of them at once, each exactly as
// SelectSingleNode would; the plain child paths among them ("Flow", "/*/RunState",
// "/*/*/OvenTemp") share one walk of the tree. Nothing changes a set once it is made, so one
// set may serve several threads.
class XmlPathSet {
 public:
  explicit XmlPathSet(std::initializer_list<std::u16string_view> xpaths);
  explicit XmlPathSet(const std::vector<std::u16string>& xpaths);
  ~XmlPathSet();
  XmlPathSet(const XmlPathSet&) = delete;
  XmlPathSet& operator=(const XmlPathSet&) = delete;

  std::size_t Size() const;
  // found[i] receives the first node of expression i in document order, or the null node.
  // Entries past Size() are set null; expressions past found.size() are not evaluated.
  void Select(const XmlNode& context, std::span<XmlNode> found) const;
  void Select(const XmlDocument& document, std::span<XmlNode> found) const;

 private:
  void Add(std::u16string_view xpath);

  std::unique_ptr<XmlPathSetData> data_;
};

// Every replacement by U+FFFD in the process so far, over all documents.
std::uint64_t XmlReplacedCharactersInProcess();

}  // namespace platform
