#include "platform/xml/XmlDocument.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/text/Text.h"

namespace platform {

// pugixml cannot hold a node outside a tree, nor move one between trees. Created nodes therefore
// wait in a tree of their own (`staging`); appending one to the document copies it in, and the
// forwarding maps send every handle of the waiting original (and of everything below it) to its
// copy. Waiting originals are never freed, so a forwarded address is never reused.
struct XmlDocumentData {
  // The loaded text, parsed in place: the document's names and values point into it, so it is
  // declared first and outlives the document.
  std::string text;
  pugi::xml_document document;
  pugi::xml_document staging;
  std::unordered_map<pugi::xml_node_struct*, pugi::xml_node_struct*> forwardedNodes;
  std::unordered_map<pugi::xml_attribute_struct*,
                     std::pair<pugi::xml_attribute_struct*, pugi::xml_node_struct*>>
      forwardedAttributes;

  bool IsStaged(pugi::xml_node node) const { return node.root() == staging; }

  XmlNode Wrap(pugi::xml_node node) {
    return node ? XmlNode(this, node.internal_object()) : XmlNode();
  }
  XmlNode Wrap(const pugi::xpath_node& found) {
    if (found.attribute()) {
      return XmlNode(this, found.parent().internal_object(), found.attribute().internal_object());
    }
    return Wrap(found.node());
  }

  // Records that the waiting `original` now lives on as `copy` (an exact copy of its subtree).
  void Forward(pugi::xml_node original, pugi::xml_node copy) {
    std::vector<std::pair<pugi::xml_node, pugi::xml_node>> pending{{original, copy}};
    while (!pending.empty()) {
      auto [from, to] = pending.back();
      pending.pop_back();
      forwardedNodes[from.internal_object()] = to.internal_object();
      for (auto a = from.first_attribute(), b = to.first_attribute(); a && b;
           a = a.next_attribute(), b = b.next_attribute()) {
        forwardedAttributes[a.internal_object()] = {b.internal_object(), to.internal_object()};
      }
      for (auto a = from.first_child(), b = to.first_child(); a && b;
           a = a.next_sibling(), b = b.next_sibling()) {
        pending.emplace_back(a, b);
      }
    }
  }

  // What the top of the document may hold: one root element, after an optional declaration.
  bool FitsAtTop(pugi::xml_node child) const {
    switch (child.type()) {
      case pugi::node_element:
        return !document.document_element() || document.document_element() == child;
      case pugi::node_declaration:
        return !document.first_child();
      case pugi::node_pi:
      case pugi::node_comment:
        return true;
      default:
        return false;
    }
  }

  // Appends `child` below `parent`; both already resolved and owned by this document.
  pugi::xml_node Append(pugi::xml_node parent, pugi::xml_node child) {
    if (parent == document && !FitsAtTop(child)) {
      return {};
    }
    const bool parentStaged = IsStaged(parent);
    const bool childStaged = IsStaged(child);
    if (parentStaged == childStaged) {
      return parent.append_move(child);  // refuses cycles and misplaced node kinds
    }
    if (parentStaged) {
      return {};  // taking a node out of the document would free it under its handles
    }
    pugi::xml_node copy = parent.append_copy(child);
    if (!copy) {
      return {};
    }
    Forward(child, copy);
    // The original leaves any waiting parent, so appending that parent later does not copy it
    // a second time.
    if (child.parent() != staging) {
      staging.append_move(child);
    }
    return copy;
  }

  void Clear() {
    forwardedNodes.clear();
    forwardedAttributes.clear();
    document.reset();
    staging.reset();
    text.clear();
  }
};

namespace {

// Whitespace-only text is kept so that a loaded document serialises to the text it came from.
constexpr unsigned kParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;
constexpr unsigned kFormatOptions = pugi::format_raw | pugi::format_no_declaration;

class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
  }
  std::string text;
};

bool IsNameStart(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c != 0xFFFE && c != 0xFFFF);
}

bool IsNameChar(char16_t c) {
  return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7;
}

bool IsXmlName(const std::u16string& name) {
  if (name.empty() || !IsNameStart(name[0])) {
    return false;
  }
  for (char16_t c : name) {
    if (!IsNameChar(c)) {
      return false;
    }
  }
  return true;
}

std::u16string ToText(const char* utf8) {
  return ToUtf16(utf8 ? utf8 : "");
}

void SetValue(pugi::xml_node node, const std::u16string& text) {
  const std::string utf8 = ToUtf8(text);
  node.set_value(utf8.data(), utf8.size());
}

// A path of child steps, such as "Flow", "/*/RunState" or "/*/*/OvenTemp": each step an element
// name or "*", the whole absolute when it starts with "/". Walking the children answers such a
// path exactly as XPath does, without compiling it; anything else goes to the XPath engine.
struct ChildStep {
  bool any = false;  // "*"
  std::string name;
};
struct ChildPath {
  bool absolute = false;
  std::vector<ChildStep> steps;
};

bool IsAsciiNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsAsciiNameChar(char c) {
  return IsAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The words XPath may read as operators stay with the engine.
bool IsOperatorName(std::string_view step) {
  return step == "and" || step == "or" || step == "div" || step == "mod";
}

std::optional<ChildPath> ParseChildPath(std::string_view path) {
  ChildPath parsed;
  if (path.starts_with('/')) {
    parsed.absolute = true;
    path.remove_prefix(1);
  }
  while (true) {
    const std::size_t end = std::min(path.find('/'), path.size());
    const std::string_view step = path.substr(0, end);
    if (step.empty()) return std::nullopt;  // "", "//", a trailing "/"
    if (step != "*") {
      if (!IsAsciiNameStart(step[0]) || IsOperatorName(step)) return std::nullopt;
      for (char c : step)
        if (!IsAsciiNameChar(c)) return std::nullopt;
    }
    parsed.steps.push_back({step == "*", std::string(step)});
    if (end == path.size()) return parsed;
    path.remove_prefix(end + 1);
  }
}

// Visits the nodes the path selects in document order (child steps keep it) until `visit`
// returns false; false when it was stopped. The parser's own name search finds the candidates;
// a processing instruction may share an element's name, so the type is checked.
template <class Visit>
bool WalkChildren(pugi::xml_node from, const ChildPath& path, std::size_t step, Visit& visit) {
  const ChildStep& test = path.steps[step];
  const bool last = step + 1 == path.steps.size();
  const auto each = [&](pugi::xml_node child) {
    if (child.type() != pugi::node_element) return true;
    return last ? visit(child) : WalkChildren(child, path, step + 1, visit);
  };
  if (test.any) {
    for (pugi::xml_node child = from.first_child(); child; child = child.next_sibling())
      if (!each(child)) return false;
    return true;
  }
  const char* name = test.name.c_str();
  for (pugi::xml_node child = from.child(name); child; child = child.next_sibling(name))
    if (!each(child)) return false;
  return true;
}

// A compiled expression, or none for one that cannot be compiled or gives no node set.
struct CompiledPath {
  std::optional<ChildPath> children;
  std::unique_ptr<pugi::xpath_query> query;
};

// Compiled expressions per thread, as controls ask the same few on every poll. Bounded: a thread
// that asks ever new expressions starts afresh now and then.
const CompiledPath& Compile(const std::u16string& xpath) {
  constexpr std::size_t kMostCached = 256;
  thread_local std::unordered_map<std::u16string, std::unique_ptr<CompiledPath>> cache;
  if (auto found = cache.find(xpath); found != cache.end()) return *found->second;
  auto compiled = std::make_unique<CompiledPath>();
  const std::string query = ToUtf8(xpath);
  if (query.find('\0') == std::string::npos) {
    compiled->children = ParseChildPath(query);
    if (!compiled->children) {
      try {
        auto engine = std::make_unique<pugi::xpath_query>(query.c_str());
        if (engine->return_type() == pugi::xpath_type_node_set) compiled->query = std::move(engine);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        // no node set: stays empty
      }
    }
  }
  if (cache.size() >= kMostCached) cache.clear();
  return *cache.emplace(xpath, std::move(compiled)).first->second;
}

// The node a child path starts from: the context element, or the root of its tree.
pugi::xml_node PathStart(const pugi::xpath_node& context, const ChildPath& path) {
  pugi::xml_node node = context.attribute() ? context.parent() : context.node();
  if (path.absolute) return node.root();
  // Attributes have no children.
  return context.attribute() ? pugi::xml_node() : node;
}

// Runs an XPath expression; anything the expression gets wrong yields no nodes.
pugi::xpath_node_set SelectAll(const pugi::xpath_node& context, const std::u16string& xpath) {
  try {
    const CompiledPath& compiled = Compile(xpath);
    if (compiled.children) {
      std::vector<pugi::xpath_node> found;
      auto collect = [&](pugi::xml_node node) {
        found.emplace_back(node);
        return true;
      };
      if (pugi::xml_node start = PathStart(context, *compiled.children))
        WalkChildren(start, *compiled.children, 0, collect);
      return pugi::xpath_node_set(found.data(), found.data() + found.size(),
                                  pugi::xpath_node_set::type_sorted);
    }
    if (!compiled.query) return {};
    pugi::xpath_node_set found = compiled.query->evaluate_node_set(context);
    found.sort();
    return found;
  } catch (const std::exception&) {
    return {};
  }
}

pugi::xpath_node SelectFirst(const pugi::xpath_node& context, const std::u16string& xpath) {
  try {
    const CompiledPath& compiled = Compile(xpath);
    if (compiled.children) {
      pugi::xml_node first;
      auto stop = [&](pugi::xml_node node) {
        first = node;
        return false;
      };
      if (pugi::xml_node start = PathStart(context, *compiled.children))
        WalkChildren(start, *compiled.children, 0, stop);
      return first ? pugi::xpath_node(first) : pugi::xpath_node();
    }
    if (!compiled.query) return {};
    return compiled.query->evaluate_node(context);  // the first in document order
  } catch (const std::exception&) {
    return {};
  }
}

std::string DeclarationData(pugi::xml_node declaration) {
  std::string data;
  for (pugi::xml_attribute a : declaration.attributes()) {
    if (!data.empty()) {
      data += ' ';
    }
    data += a.name();
    data += "=\"";
    data += a.value();
    data += '"';
  }
  return data;
}

std::string EscapeAttribute(const char* value) {
  std::string out;
  for (const char* p = value; *p; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

// The parser accepts more than one root element, and a declaration or document type anywhere
// at the top; XML does not.
bool IsWellFormedTop(const pugi::xml_document& document) {
  int elements = 0;
  bool first = true;
  for (pugi::xml_node child : document.children()) {
    switch (child.type()) {
      case pugi::node_element:
        ++elements;
        break;
      case pugi::node_declaration:
        if (!first) {
          return false;
        }
        break;
      case pugi::node_doctype:
        if (elements > 0) {
          return false;
        }
        break;
      default:
        break;
    }
    first = false;
  }
  return elements == 1;
}

}  // namespace

// ---- XmlNode ----

XmlNode XmlNode::Current() const {
  if (!owner_) {
    return *this;
  }
  XmlNode current = *this;
  if (attribute_) {
    auto found = owner_->forwardedAttributes.find(attribute_);
    if (found != owner_->forwardedAttributes.end()) {
      current.attribute_ = found->second.first;
      current.node_ = found->second.second;
    }
    return current;
  }
  auto found = owner_->forwardedNodes.find(node_);
  if (found != owner_->forwardedNodes.end()) {
    current.node_ = found->second;
  }
  return current;
}

bool XmlNode::IsNull() const {
  return node_ == nullptr;
}

bool operator==(const XmlNode& a, const XmlNode& b) {
  const XmlNode x = a.Current();
  const XmlNode y = b.Current();
  return x.node_ == y.node_ && x.attribute_ == y.attribute_;
}

std::u16string XmlNode::Name() const {
  const XmlNode self = Current();
  if (self.attribute_) {
    return ToText(pugi::xml_attribute(self.attribute_).name());
  }
  const pugi::xml_node node(self.node_);
  switch (node.type()) {
    case pugi::node_null:
      return {};
    case pugi::node_document:
      return u"#document";
    case pugi::node_pcdata:
      return u"#text";
    case pugi::node_cdata:
      return u"#cdata-section";
    case pugi::node_comment:
      return u"#comment";
    case pugi::node_declaration:
      return u"xml";
    case pugi::node_doctype:
      return u"#doctype";
    default:
      return ToText(node.name());
  }
}

std::u16string XmlNode::Text() const {
  const XmlNode self = Current();
  if (self.attribute_) {
    return ToText(pugi::xml_attribute(self.attribute_).value());
  }
  const pugi::xml_node node(self.node_);
  switch (node.type()) {
    case pugi::node_null:
      return {};
    case pugi::node_declaration:
      return ToUtf16(DeclarationData(node));
    case pugi::node_element:
    case pugi::node_document:
      break;
    default:
      return ToText(node.value());
  }
  // Most elements hold one text and nothing else.
  if (const pugi::xml_node only = node.first_child();
      only && !only.next_sibling() &&
      (only.type() == pugi::node_pcdata || only.type() == pugi::node_cdata)) {
    return ToText(only.value());
  }
  // Every text below the node in document order, walked without recursion.
  std::string text;
  pugi::xml_node current = node.first_child();
  while (current) {
    if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata) {
      text += current.value();
    }
    if (current.first_child()) {
      current = current.first_child();
      continue;
    }
    while (current != node && !current.next_sibling()) {
      current = current.parent();
    }
    if (current == node) {
      break;
    }
    current = current.next_sibling();
  }
  return ToUtf16(text);
}

void XmlNode::SetText(const std::u16string& text) {
  const XmlNode self = Current();
  if (self.attribute_) {
    const std::string utf8 = ToUtf8(text);
    pugi::xml_attribute(self.attribute_).set_value(utf8.data(), utf8.size());
    return;
  }
  pugi::xml_node node(self.node_);
  switch (node.type()) {
    case pugi::node_element:
      node.remove_children();
      if (!text.empty()) {
        SetValue(node.append_child(pugi::node_pcdata), text);
      }
      break;
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi:
      SetValue(node, text);
      break;
    default:
      break;
  }
}

XmlNode XmlNode::AppendChild(XmlNode child) {
  const XmlNode parent = Current();
  child = child.Current();
  if (parent.IsNull() || parent.attribute_ || child.IsNull() || child.attribute_ ||
      parent.owner_ != child.owner_) {
    return {};
  }
  return parent.owner_->Wrap(
      parent.owner_->Append(pugi::xml_node(parent.node_), pugi::xml_node(child.node_)));
}

XmlNode XmlNode::AppendElement(const std::u16string& name) {
  const XmlNode self = Current();
  pugi::xml_node node(self.node_);
  if (self.attribute_ || node.type() != pugi::node_element || !IsXmlName(name)) {
    return {};
  }
  pugi::xml_node element = node.append_child(ToUtf8(name).c_str());
  return self.owner_->Wrap(element);
}

bool XmlNode::RemoveChild(XmlNode child) {
  const XmlNode self = Current();
  child = child.Current();
  if (self.IsNull() || self.attribute_ || child.IsNull() || child.attribute_) {
    return false;
  }
  pugi::xml_node node(self.node_);
  const pugi::xml_node target(child.node_);
  return target.parent() == node && node.remove_child(target);
}

void XmlNode::RemoveChildren() {
  const XmlNode self = Current();
  if (!self.IsNull() && !self.attribute_) {
    pugi::xml_node(self.node_).remove_children();
  }
}

XmlNode XmlNode::Parent() const {
  const XmlNode self = Current();
  if (self.attribute_) {
    return XmlNode(self.owner_, self.node_);
  }
  const pugi::xml_node parent = pugi::xml_node(self.node_).parent();
  if (!parent || parent == self.owner_->staging) {
    return {};
  }
  return self.owner_->Wrap(parent);
}

std::vector<XmlNode> XmlNode::Children() const {
  const XmlNode self = Current();
  std::vector<XmlNode> children;
  if (self.IsNull() || self.attribute_) {
    return children;
  }
  for (pugi::xml_node child : pugi::xml_node(self.node_).children()) {
    children.push_back(self.owner_->Wrap(child));
  }
  return children;
}

namespace {

pugi::xpath_node Context(pugi::xml_node_struct* node, pugi::xml_attribute_struct* attribute) {
  if (attribute) {
    return pugi::xpath_node(pugi::xml_attribute(attribute), pugi::xml_node(node));
  }
  return pugi::xpath_node(pugi::xml_node(node));
}

}  // namespace

XmlNode XmlNode::SelectSingleNode(const std::u16string& xpath) const {
  const XmlNode self = Current();
  if (self.IsNull()) {
    return {};
  }
  return self.owner_->Wrap(SelectFirst(Context(self.node_, self.attribute_), xpath));
}

std::vector<XmlNode> XmlNode::SelectNodes(const std::u16string& xpath) const {
  const XmlNode self = Current();
  std::vector<XmlNode> nodes;
  if (self.IsNull()) {
    return nodes;
  }
  for (const pugi::xpath_node& found : SelectAll(Context(self.node_, self.attribute_), xpath)) {
    nodes.push_back(self.owner_->Wrap(found));
  }
  return nodes;
}

bool XmlNode::HasAttribute(const std::u16string& name) const {
  const XmlNode self = Current();
  if (self.IsNull() || self.attribute_) {
    return false;
  }
  return static_cast<bool>(pugi::xml_node(self.node_).attribute(ToUtf8(name).c_str()));
}

std::u16string XmlNode::GetAttribute(const std::u16string& name) const {
  const XmlNode self = Current();
  if (self.IsNull() || self.attribute_) {
    return {};
  }
  return ToText(pugi::xml_node(self.node_).attribute(ToUtf8(name).c_str()).value());
}

void XmlNode::SetAttribute(const std::u16string& name, const std::u16string& value) {
  const XmlNode self = Current();
  pugi::xml_node node(self.node_);
  if (self.attribute_ || node.type() != pugi::node_element || !IsXmlName(name)) {
    return;
  }
  const std::string key = ToUtf8(name);
  pugi::xml_attribute attribute = node.attribute(key.c_str());
  if (!attribute) {
    attribute = node.append_attribute(key.c_str());
  }
  const std::string utf8 = ToUtf8(value);
  attribute.set_value(utf8.data(), utf8.size());
}

std::u16string XmlNode::GetXml() const {
  const XmlNode self = Current();
  if (self.IsNull()) {
    return {};
  }
  if (self.attribute_) {
    const pugi::xml_attribute attribute(self.attribute_);
    return ToUtf16(std::string(attribute.name()) + "=\"" + EscapeAttribute(attribute.value()) +
                   '"');
  }
  StringWriter writer;
  pugi::xml_node(self.node_).print(writer, "", kFormatOptions, pugi::encoding_utf8);
  return ToUtf16(writer.text);
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() : data_(std::make_unique<XmlDocumentData>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

bool XmlDocument::LoadXml(const std::u16string& text) {
  // 16-bit text may start with a byte-order mark; it is not part of the XML.
  std::u16string_view content(text);
  if (content.starts_with(u'\xFEFF')) content.remove_prefix(1);
  return LoadXmlUtf8(ToUtf8(content));
}

bool XmlDocument::LoadXmlUtf8(std::string text) {
  if (!data_) {
    data_ = std::make_unique<XmlDocumentData>();
  }
  data_->Clear();
  data_->text = std::move(text);
  std::size_t skip = data_->text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const pugi::xml_parse_result result = data_->document.load_buffer_inplace(
      data_->text.data() + skip, data_->text.size() - skip, kParseOptions, pugi::encoding_utf8);
  if (!result || !IsWellFormedTop(data_->document)) {
    data_->document.reset();  // the parser keeps what it read before the error
    return false;
  }
  return true;
}

std::u16string XmlDocument::GetXml() const {
  if (!data_) {
    return {};
  }
  StringWriter writer;
  data_->document.save(writer, "", kFormatOptions, pugi::encoding_utf8);
  return ToUtf16(writer.text);
}

bool XmlDocument::IsEmpty() const {
  return !data_ || !data_->document.first_child();
}

XmlNode XmlDocument::DocumentElement() const {
  return data_ ? data_->Wrap(data_->document.document_element()) : XmlNode();
}

XmlNode XmlDocument::SelectSingleNode(const std::u16string& xpath) const {
  return data_ ? data_->Wrap(SelectFirst(pugi::xpath_node(data_->document), xpath)) : XmlNode();
}

std::vector<XmlNode> XmlDocument::SelectNodes(const std::u16string& xpath) const {
  std::vector<XmlNode> nodes;
  if (data_) {
    for (const pugi::xpath_node& found : SelectAll(pugi::xpath_node(data_->document), xpath)) {
      nodes.push_back(data_->Wrap(found));
    }
  }
  return nodes;
}

XmlNode XmlDocument::CreateElement(const std::u16string& name) {
  if (!IsXmlName(name)) {
    return {};
  }
  if (!data_) {
    data_ = std::make_unique<XmlDocumentData>();
  }
  return data_->Wrap(data_->staging.append_child(ToUtf8(name).c_str()));
}

XmlNode XmlDocument::CreateProcessingInstruction(const std::u16string& target,
                                                 const std::u16string& data) {
  const std::string content = ToUtf8(data);
  if (!IsXmlName(target) || content.find("?>") != std::string::npos ||
      content.find('\0') != std::string::npos) {
    return {};
  }
  if (!data_) {
    data_ = std::make_unique<XmlDocumentData>();
  }
  const std::string name = ToUtf8(target);
  if (name == "xml") {
    // The declaration: read its pseudo-attributes as the parser would.
    pugi::xml_document parsed;
    const std::string text = "<?xml " + content + "?><x/>";
    if (!parsed.load_buffer(text.data(), text.size(), pugi::parse_declaration,
                            pugi::encoding_utf8) ||
        parsed.first_child().type() != pugi::node_declaration) {
      return {};
    }
    pugi::xml_node declaration = data_->staging.append_child(pugi::node_declaration);
    for (pugi::xml_attribute a : parsed.first_child().attributes()) {
      declaration.append_copy(a);
    }
    return data_->Wrap(declaration);
  }
  if (EqualsNoCase(name, "xml")) {
    return {};  // reserved
  }
  pugi::xml_node instruction = data_->staging.append_child(pugi::node_pi);
  instruction.set_name(name.c_str());
  instruction.set_value(content.data(), content.size());
  return data_->Wrap(instruction);
}

XmlNode XmlDocument::AppendChild(XmlNode child) {
  child = child.Current();
  if (!data_ || child.IsNull() || child.attribute_ || child.owner_ != data_.get()) {
    return {};
  }
  return data_->Wrap(data_->Append(data_->document, pugi::xml_node(child.node_)));
}

}  // namespace platform
