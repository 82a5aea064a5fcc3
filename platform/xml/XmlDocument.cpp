#include "platform/xml/XmlDocument.h"

#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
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

  // Characters that XML cannot carry, replaced by U+FFFD since the document was made or loaded.
  std::size_t replaced = 0;

  bool IsStaged(pugi::xml_node node) const { return node.root() == staging; }

  XmlNode Wrap(pugi::xml_node node) {
    return node ? XmlNode(this, node.internal_object()) : XmlNode();
  }
  XmlNode Wrap(pugi::xml_node_struct* node) { return node ? XmlNode(this, node) : XmlNode(); }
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
    replaced = 0;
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

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kReplacementUtf8[] = "\xEF\xBF\xBD";

std::atomic<std::uint64_t> replacedInProcess{0};

// Counts replacements; the first of the process is also reported on stderr, which is all a
// library without a caller to tell can do, and once is enough to point at the counts.
void NoteReplaced(XmlDocumentData* owner, std::size_t count) {
  if (count == 0) {
    return;
  }
  if (owner) {
    owner->replaced += count;
  }
  if (replacedInProcess.fetch_add(count) == 0) {
    std::fprintf(stderr,
                 "XML: %zu character(s) that XML cannot carry replaced by U+FFFD; further "
                 "replacements are only counted\n",
                 count);
  }
}

// XML 1.0 carries TAB, LF, CR and every other character from U+0020 on, except the surrogates
// and U+FFFE and U+FFFF.
bool IsXmlChar(char32_t c) {
  if (c < 0x20) {
    return c == 0x09 || c == 0x0A || c == 0x0D;
  }
  return (c < 0xD800 || c > 0xDFFF) && c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Copies one character (one or two code units) from `text` at `i`, U+FFFD when XML cannot carry
// it; returns the units taken.
std::size_t CopyChar(const std::u16string& text, std::size_t i, std::u16string& out,
                     std::size_t& replaced) {
  const char16_t c = text[i];
  if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    out += c;
    out += text[i + 1];
    return 2;
  }
  if (IsXmlChar(c)) {
    out += c;
  } else {
    out += kReplacement;
    ++replaced;
  }
  return 1;
}

// A text as the document stores it: whatever XML cannot carry becomes U+FFFD.
std::u16string Carriable(const std::u16string& text, std::size_t& replaced) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    i += CopyChar(text, i, out, replaced);
  }
  return out;
}

// The value of a character reference "&#...;" at `i`, and its length; nothing when there is no
// well-formed reference there (the parser judges those).
bool ReadCharReference(const std::u16string& text, std::size_t i, char32_t& value,
                       std::size_t& length) {
  std::size_t j = i + 2;
  const bool hex = j < text.size() && text[j] == u'x';
  if (hex) {
    ++j;
  }
  const std::size_t digitsStart = j;
  std::uint64_t number = 0;
  for (; j < text.size(); ++j) {
    const char16_t c = text[j];
    unsigned digit = 0;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (hex && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (hex && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      break;
    }
    // Past the last code point the value only has to stay past it.
    number = std::min<std::uint64_t>(number * (hex ? 16 : 10) + digit, 0x110000);
  }
  if (j == digitsStart || j >= text.size() || text[j] != u';') {
    return false;
  }
  value = static_cast<char32_t>(number);
  length = j + 1 - i;
  return true;
}

// Valid UTF-8 without a character reference ("&#"), a control character other than TAB, LF and
// CR, or U+FFFE and U+FFFF: nothing in it needs replacing before the parser reads it.
bool PlainlyCarriable(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  for (std::size_t i = 0; i < text.size();) {
    // Markup is mostly ASCII without controls or '&': eight bytes at a time while it is. A
    // block that holds anything else is judged character by character below.
    if (i + 8 <= text.size()) {
      std::uint64_t block = 0;
      std::memcpy(&block, text.data() + i, sizeof block);
      const std::uint64_t control = (block - kOnes * 0x20) & ~block & kHigh;
      const std::uint64_t notAmpersand = block ^ (kOnes * '&');
      const std::uint64_t ampersand = (notAmpersand - kOnes) & ~notAmpersand & kHigh;
      if (((block & kHigh) | control | ampersand) == 0) {
        i += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') ||
          (byte == '&' && i + 1 < text.size() && text[i + 1] == '#'))
        return false;
      ++i;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(text, i);
    if (length == 0) return false;
    if (length == 3 && byte == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
      return false;
    i += length;
  }
  return true;
}

// The text handed to the parser: a character XML cannot carry, raw or as a character reference
// in content or an attribute value, becomes U+FFFD, as the parser would otherwise cut the text at
// a NUL or keep what no conforming reader accepts. In comments, CDATA sections and processing
// instructions a reference is plain text and stays.
std::u16string CarriableForLoad(const std::u16string& text, std::size_t& replaced) {
  static constexpr std::u16string_view kVerbatim[][2] = {
      {u"<!--", u"-->"}, {u"<![CDATA[", u"]]>"}, {u"<?", u"?>"}};
  std::u16string out;
  out.reserve(text.size());
  const std::u16string_view view(text);
  std::size_t i = 0;
  while (i < text.size()) {
    bool verbatim = false;
    for (const auto& [open, close] : kVerbatim) {
      if (view.substr(i, open.size()) == open) {
        const std::size_t found = view.find(close, i + open.size());
        const std::size_t end = found == view.npos ? text.size() : found + close.size();
        while (i < end) {
          i += CopyChar(text, i, out, replaced);
        }
        verbatim = true;
        break;
      }
    }
    if (verbatim) {
      continue;
    }
    char32_t value = 0;
    std::size_t length = 0;
    if (text[i] == u'&' && i + 1 < text.size() && text[i + 1] == u'#' &&
        ReadCharReference(text, i, value, length)) {
      if (IsXmlChar(value)) {
        out.append(text, i, length);
      } else {
        out += kReplacement;
        ++replaced;
      }
      i += length;
      continue;
    }
    i += CopyChar(text, i, out, replaced);
  }
  return out;
}

// ---- Serialisation ----
//
// Every text is written so that a conforming parser reads back the same characters: the
// reserved characters as entities, and the white space a parser would normalise as character
// references (CR in text, TAB, LF and CR in attribute values; a CR in a CDATA section closes the
// section around the reference). Comments and processing instructions cannot hold references:
// a CR there reads back as LF. The layout follows the parser library's raw format, so a loaded
// document serialises to the text it came from.

class Serialiser {
 public:
  explicit Serialiser(XmlDocumentData* owner) : owner_(owner) {}
  ~Serialiser() { NoteReplaced(owner_, replaced_); }
  Serialiser(const Serialiser&) = delete;
  Serialiser& operator=(const Serialiser&) = delete;

  enum class Context { kText, kAttribute, kVerbatim };

  // Appends `value`, escaped for where it goes. The document holds only characters XML can
  // carry; anything else found here still goes out as U+FFFD rather than as bad XML.
  void Write(const char* value, Context context) {
    for (const char* p = value; *p; ++p) {
      const auto byte = static_cast<unsigned char>(*p);
      if (byte < 0x20 && byte != 0x09 && byte != 0x0A && byte != 0x0D) {
        out_ += kReplacementUtf8;
        ++replaced_;
        continue;
      }
      if (byte == 0xEF && p[1] == '\xBF' && (p[2] == '\xBE' || p[2] == '\xBF')) {
        out_ += kReplacementUtf8;
        ++replaced_;
        p += 2;
        continue;
      }
      if (context == Context::kVerbatim) {
        out_ += *p;
        continue;
      }
      switch (*p) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        case '>':
          out_ += "&gt;";
          break;
        case '\r':
          out_ += "&#13;";
          break;
        case '"':
          out_ += context == Context::kAttribute ? "&quot;" : "\"";
          break;
        case '\t':
          out_ += context == Context::kAttribute ? "&#09;" : "\t";
          break;
        case '\n':
          out_ += context == Context::kAttribute ? "&#10;" : "\n";
          break;
        default:
          out_ += *p;
      }
    }
  }

  void Attribute(pugi::xml_attribute attribute) {
    out_ += attribute.name();
    out_ += "=\"";
    Write(attribute.value(), Context::kAttribute);
    out_ += '"';
  }

  // The node and everything below it, walked without recursion.
  void Node(pugi::xml_node root) {
    pugi::xml_node node = root;
    for (;;) {
      if (Start(node) && node.first_child()) {
        node = node.first_child();
        continue;
      }
      for (;;) {
        if (node == root) {
          return;
        }
        if (node.next_sibling()) {
          node = node.next_sibling();
          break;
        }
        node = node.parent();
        if (node.type() == pugi::node_element) {
          out_ += "</";
          out_ += node.name();
          out_ += '>';
        }
      }
    }
  }

  std::string& Text() { return out_; }

 private:
  // Writes the node, or the start of an element that has children; true when children follow.
  bool Start(pugi::xml_node node) {
    switch (node.type()) {
      case pugi::node_document:
        return true;
      case pugi::node_element:
        out_ += '<';
        out_ += node.name();
        for (pugi::xml_attribute a : node.attributes()) {
          out_ += ' ';
          Attribute(a);
        }
        if (!node.first_child()) {
          out_ += "/>";
          return false;
        }
        out_ += '>';
        return true;
      case pugi::node_pcdata:
        Write(node.value(), Context::kText);
        return false;
      case pugi::node_cdata:
        Cdata(node.value());
        return false;
      case pugi::node_comment:
        Comment(node.value());
        return false;
      case pugi::node_pi:
        out_ += "<?";
        out_ += node.name();
        if (*node.value()) {
          out_ += ' ';
          Split(node.value(), "?>", "? >");
        }
        out_ += "?>";
        return false;
      case pugi::node_declaration:
        out_ += "<?";
        out_ += node.name();
        for (pugi::xml_attribute a : node.attributes()) {
          out_ += ' ';
          Attribute(a);
        }
        out_ += "?>";
        return false;
      case pugi::node_doctype:
        out_ += "<!DOCTYPE";
        if (*node.value()) {
          out_ += ' ';
          Write(node.value(), Context::kVerbatim);
        }
        out_ += '>';
        return false;
      default:
        return false;
    }
  }

  // Writes `text` verbatim with every `bad` written as `good`.
  void Split(const char* text, std::string_view bad, const char* good) {
    const std::string_view view(text);
    std::size_t from = 0;
    for (std::size_t found = view.find(bad); found != view.npos; found = view.find(bad, from)) {
      Write(std::string(view.substr(from, found - from)).c_str(), Context::kVerbatim);
      out_ += good;
      from = found + bad.size();
    }
    Write(std::string(view.substr(from)).c_str(), Context::kVerbatim);
  }

  // "]]>" and CR cannot stand inside a section: the section closes around them.
  void Cdata(const char* text) {
    out_ += "<![CDATA[";
    std::string run;
    for (const char* p = text; *p; ++p) {
      if (p[0] == ']' && p[1] == ']' && p[2] == '>') {
        run += "]]";
        Write(run.c_str(), Context::kVerbatim);
        run.clear();
        out_ += "]]><![CDATA[";
        ++p;
      } else if (*p == '\r') {
        Write(run.c_str(), Context::kVerbatim);
        run.clear();
        out_ += "]]>&#13;<![CDATA[";
      } else {
        run += *p;
      }
    }
    Write(run.c_str(), Context::kVerbatim);
    out_ += "]]>";
  }

  // "--" cannot stand in a comment, nor "-" at its end: a space goes after such a "-".
  void Comment(const char* text) {
    out_ += "<!--";
    std::string body;
    for (const char* p = text; *p; ++p) {
      body += *p;
      if (*p == '-' && (p[1] == '-' || p[1] == '\0')) {
        body += ' ';
      }
    }
    Write(body.c_str(), Context::kVerbatim);
    out_ += "-->";
  }

  XmlDocumentData* owner_;
  std::string out_;
  std::size_t replaced_ = 0;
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

// Stores a text; what XML cannot carry is replaced and counted against the owner.
void SetValue(XmlDocumentData* owner, pugi::xml_node node, const std::u16string& text) {
  std::size_t replaced = 0;
  const std::string utf8 = ToUtf8(Carriable(text, replaced));
  node.set_value(utf8.data(), utf8.size());
  NoteReplaced(owner, replaced);
}

void SetValue(XmlDocumentData* owner, pugi::xml_attribute attribute, const std::u16string& text) {
  std::size_t replaced = 0;
  const std::string utf8 = ToUtf8(Carriable(text, replaced));
  attribute.set_value(utf8.data(), utf8.size());
  NoteReplaced(owner, replaced);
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

std::unique_ptr<CompiledPath> CompileAnew(std::u16string_view xpath) {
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
  return compiled;
}

// Compiled expressions per thread, as controls ask the same few on every poll. Bounded: a thread
// that asks ever new expressions starts afresh now and then.
const CompiledPath& Compile(const std::u16string& xpath) {
  constexpr std::size_t kMostCached = 256;
  thread_local std::unordered_map<std::u16string, std::unique_ptr<CompiledPath>> cache;
  if (auto found = cache.find(xpath); found != cache.end()) return *found->second;
  auto compiled = CompileAnew(xpath);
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

// The child paths of a set that start from the same node (the context, or the root of its tree)
// are answered by one walk below it. Each path has a bit in the masks; a group holds at most 64.
struct ChildPathGroup {
  std::vector<std::size_t> members;   // indexes into XmlPathSetData::paths, by bit
  std::vector<std::uint64_t> endsAt;  // by depth: the members whose last step is there
  // By bit: the steps of the member's path.
  std::vector<const std::vector<ChildStep>*> steps;
};

}  // namespace

struct XmlPathSetData {
  std::vector<std::unique_ptr<CompiledPath>> paths;
  std::vector<ChildPathGroup> relative;
  std::vector<ChildPathGroup> absolute;

  void Group(std::size_t index) {
    const ChildPath& path = *paths[index]->children;
    std::vector<ChildPathGroup>& groups = path.absolute ? absolute : relative;
    if (groups.empty() || groups.back().members.size() == 64) groups.emplace_back();
    ChildPathGroup& group = groups.back();
    const std::uint64_t bit = std::uint64_t{1} << group.members.size();
    group.members.push_back(index);
    group.steps.push_back(&path.steps);
    if (group.endsAt.size() < path.steps.size()) group.endsAt.resize(path.steps.size());
    group.endsAt[path.steps.size() - 1] |= bit;
  }
};

namespace {

// One level of a group's walk: the elements below `parent` at `depth` (0 for its children),
// for the members in `live`, whose steps matched down to `parent`. Each member takes the first
// element that matches it whole: children are visited in order before the next sibling, so that
// is the first in document order. `open` holds the members not yet answered.
void Gather(pugi::xml_node parent, std::size_t depth, std::uint64_t live,
            const ChildPathGroup& group, pugi::xml_node_struct** found, std::uint64_t& open) {
  const std::uint64_t ends = group.endsAt[depth];
  for (pugi::xml_node child = parent.first_child(); child && (live & open);
       child = child.next_sibling()) {
    // A processing instruction may share an element's name.
    if (child.type() != pugi::node_element) continue;
    const char* name = child.name();
    std::uint64_t here = 0;
    for (std::uint64_t bits = live & open; bits; bits &= bits - 1) {
      const ChildStep& step = (*group.steps[std::countr_zero(bits)])[depth];
      if (step.any || (step.name[0] == name[0] && std::strcmp(step.name.c_str(), name) == 0))
        here |= bits & (~bits + 1);
    }
    if (here == 0) continue;
    for (std::uint64_t bits = here & ends; bits; bits &= bits - 1)
      found[std::countr_zero(bits)] = child.internal_object();
    open &= ~(here & ends);
    if (const std::uint64_t deeper = here & ~ends & open)
      Gather(child, depth + 1, deeper, group, found, open);
  }
}

// Answers every expression of `set` from `context` into `found`, one entry per expression.
void SelectEach(const XmlPathSetData& set, XmlDocumentData* owner, const pugi::xpath_node& context,
                std::span<XmlNode> found) {
  const std::size_t count = std::min(found.size(), set.paths.size());
  std::fill(found.begin(), found.end(), XmlNode());
  const pugi::xml_node node = context.attribute() ? context.parent() : context.node();
  if (!node) return;
  const auto walk = [&](const std::vector<ChildPathGroup>& groups, pugi::xml_node start) {
    for (const ChildPathGroup& group : groups) {
      pugi::xml_node_struct* first[64] = {};
      std::uint64_t open = 0;
      for (std::size_t bit = 0; bit < group.members.size(); ++bit)
        if (group.members[bit] < count) open |= std::uint64_t{1} << bit;
      if (start && open) Gather(start, 0, open, group, first, open);
      for (std::size_t bit = 0; bit < group.members.size(); ++bit)
        if (group.members[bit] < count) found[group.members[bit]] = owner->Wrap(first[bit]);
    }
  };
  // Attributes have no children.
  walk(set.relative, context.attribute() ? pugi::xml_node() : node);
  walk(set.absolute, node.root());
  for (std::size_t i = 0; i < count; ++i) {
    const CompiledPath& compiled = *set.paths[i];
    if (compiled.children || !compiled.query) continue;
    try {
      found[i] = owner->Wrap(compiled.query->evaluate_node(context));
    } catch (const std::exception&) {
      // anything the expression gets wrong yields no node
    }
  }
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
  std::string scratch;
  return ToUtf16(Utf8Text(scratch));
}

std::string_view XmlNode::Utf8Text(std::string& scratch) const {
  const XmlNode self = Current();
  if (self.attribute_) {
    return pugi::xml_attribute(self.attribute_).value();
  }
  const pugi::xml_node node(self.node_);
  switch (node.type()) {
    case pugi::node_null:
      return {};
    case pugi::node_declaration:
      scratch = DeclarationData(node);
      return scratch;
    case pugi::node_element:
    case pugi::node_document:
      break;
    default:
      return node.value();
  }
  // Most elements hold one text and nothing else.
  const pugi::xml_node only = node.first_child();
  if (!only) return {};
  if (!only.next_sibling()) {
    const pugi::xml_node_type type = only.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata) return only.value();
  }
  // Every text below the node in document order, walked without recursion.
  scratch.clear();
  pugi::xml_node current = only;
  while (current) {
    if (current.type() == pugi::node_pcdata || current.type() == pugi::node_cdata) {
      scratch += current.value();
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
  return scratch;
}

void XmlNode::SetText(const std::u16string& text) {
  const XmlNode self = Current();
  if (self.attribute_) {
    SetValue(self.owner_, pugi::xml_attribute(self.attribute_), text);
    return;
  }
  pugi::xml_node node(self.node_);
  switch (node.type()) {
    case pugi::node_element:
      node.remove_children();
      if (!text.empty()) {
        SetValue(self.owner_, node.append_child(pugi::node_pcdata), text);
      }
      break;
    case pugi::node_pcdata:
    case pugi::node_cdata:
    case pugi::node_comment:
    case pugi::node_pi:
      SetValue(self.owner_, node, text);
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
  SetValue(self.owner_, attribute, value);
}

std::u16string XmlNode::GetXml() const {
  const XmlNode self = Current();
  if (self.IsNull()) {
    return {};
  }
  Serialiser serialiser(self.owner_);
  if (self.attribute_) {
    serialiser.Attribute(pugi::xml_attribute(self.attribute_));
  } else {
    serialiser.Node(pugi::xml_node(self.node_));
  }
  return ToUtf16(serialiser.Text());
}

// ---- XmlDocument ----

XmlDocument::XmlDocument() : data_(std::make_unique<XmlDocumentData>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

bool XmlDocument::LoadXml(std::u16string_view text) {
  if (!data_) {
    data_ = std::make_unique<XmlDocumentData>();
  }
  data_->Clear();
  // 16-bit text may start with a byte-order mark; it is not part of the XML.
  if (text.starts_with(u'\xFEFF')) text.remove_prefix(1);
  ToUtf8(text, data_->text);
  return Parse();
}

bool XmlDocument::LoadXmlUtf8(std::string_view text) {
  if (!data_) {
    data_ = std::make_unique<XmlDocumentData>();
  }
  data_->Clear();
  data_->text.assign(text);
  return Parse();
}

bool XmlDocument::Parse() {
  std::size_t replaced = 0;
  // Characters XML cannot carry are rare: only a text that may hold one takes the long way.
  if (!PlainlyCarriable(data_->text))
    data_->text = ToUtf8(CarriableForLoad(ToUtf16(data_->text), replaced));
  std::size_t skip = data_->text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const pugi::xml_parse_result result = data_->document.load_buffer_inplace(
      data_->text.data() + skip, data_->text.size() - skip, kParseOptions, pugi::encoding_utf8);
  if (!result || !IsWellFormedTop(data_->document)) {
    data_->document.reset();  // the parser keeps what it read before the error
    return false;
  }
  NoteReplaced(data_.get(), replaced);
  return true;
}

std::u16string XmlDocument::GetXml() const {
  if (!data_) {
    return {};
  }
  Serialiser serialiser(data_.get());
  serialiser.Node(data_->document);
  return ToUtf16(serialiser.Text());
}

std::size_t XmlDocument::ReplacedCharacters() const {
  return data_ ? data_->replaced : 0;
}

std::uint64_t XmlReplacedCharactersInProcess() {
  return replacedInProcess.load();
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
  std::size_t replaced = 0;
  const std::string content = ToUtf8(Carriable(data, replaced));
  if (!IsXmlName(target) || content.find("?>") != std::string::npos) {
    return {};
  }
  if (!data_) {
    data_ = std::make_unique<XmlDocumentData>();
  }
  NoteReplaced(data_.get(), replaced);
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

// ---- XmlPathSet ----

XmlPathSet::XmlPathSet(std::initializer_list<std::u16string_view> xpaths)
    : data_(std::make_unique<XmlPathSetData>()) {
  for (const std::u16string_view xpath : xpaths) Add(xpath);
}

XmlPathSet::XmlPathSet(const std::vector<std::u16string>& xpaths)
    : data_(std::make_unique<XmlPathSetData>()) {
  for (const std::u16string& xpath : xpaths) Add(xpath);
}

void XmlPathSet::Add(std::u16string_view xpath) {
  data_->paths.push_back(CompileAnew(xpath));
  if (data_->paths.back()->children) data_->Group(data_->paths.size() - 1);
}

XmlPathSet::~XmlPathSet() = default;

std::size_t XmlPathSet::Size() const {
  return data_->paths.size();
}

void XmlPathSet::Select(const XmlNode& context, std::span<XmlNode> found) const {
  const XmlNode self = context.Current();
  if (self.IsNull()) {
    std::fill(found.begin(), found.end(), XmlNode());
    return;
  }
  SelectEach(*data_, self.owner_, Context(self.node_, self.attribute_), found);
}

void XmlPathSet::Select(const XmlDocument& document, std::span<XmlNode> found) const {
  if (!document.data_) {
    std::fill(found.begin(), found.end(), XmlNode());
    return;
  }
  SelectEach(*data_, document.data_.get(), pugi::xpath_node(document.data_->document), found);
}

}  // namespace platform
