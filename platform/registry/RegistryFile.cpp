/*
 * Turns export-format text into a tree of keys and values and back, and reads or replaces whole
 * files on disk. ParseRegistryText decodes the text to UTF-8, cuts it into trimmed lines and gives
 * each to ParseSection or ParseValue through a LineParser, whose remaining text shrinks as pieces
 * are consumed. The state carried from line to line is the current key: a section line sets it,
 * and the value lines after it fill it. FormatRegistryText walks the tree depth first and writes
 * the escapes and digit counts that the parser accepts. Malformed text is reported by exception,
 * while the file functions return false with a reason.
 */
#include "platform/registry/RegistryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

namespace platform::registry {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
// Lines parsed between two questions whether to stop: often enough to stop within milliseconds,
// rarely enough to cost nothing.
constexpr int kLinesPerStopCheck = 4096;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// A '\r' is dropped only at the end, so files with CRLF line ends parse like those with LF. The
// result is a view into the same text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()))) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

void SkipBlanks(std::string_view* s) {
  while (!s->empty() && IsBlank(s->front())) s->remove_prefix(1);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// UTF-16LE bytes (after the byte-order mark) as UTF-8; a stray last byte becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  // Pairs are read low byte first: 41 00 becomes 0x0041. The bound i + 1 keeps an odd last byte
  // from being read as half of a pair.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  if (bytes.size() % 2 != 0) units.push_back(u'\uFFFD');
  return ToUtf8(units);
}

// Reads one file line; errors name the source and the line.
class LineParser {
 public:
  // The source is kept by reference and the text as a view, so a parser must not outlive either;
  // one is made for each line.
  LineParser(const std::string& source, int line, std::string_view text)
      : source_(source), line_(line), rest_(text) {}

  [[noreturn]] void Fail(const std::string& problem) const {
    throw RegistryFileError(source_, line_, problem);
  }

  std::string_view& rest() { return rest_; }

  // A quoted string at the start of the rest, without its quotes and escapes.
  std::string QuotedString() {
    // The caller must already have seen the quote here, because remove_prefix on an empty view is
    // undefined.
    rest_.remove_prefix(1);  // the opening quote
    std::string out;
    while (!rest_.empty()) {
      const char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == '"') return out;
      // A REG_SZ value ends at its first NUL, so text holding one could not be handed on whole.
      if (c == '\0') Fail("NUL character in quoted string");
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash as the last character has nothing to escape and falls out to the
      // unterminated-string error.
      if (rest_.empty()) break;
      const char escaped = rest_.front();
      rest_.remove_prefix(1);
      switch (escaped) {
        case '\\':
        case '"':
          out.push_back(escaped);
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        default:
          Fail(std::string("bad escape \"\\") + escaped + "\" in quoted string");
      }
    }
    Fail("unterminated quoted string");
  }

  void ExpectEnd(const char* what) {
    SkipBlanks(&rest_);
    if (!rest_.empty()) Fail(std::string("unexpected text after ") + what);
  }

 private:
  const std::string& source_;
  int line_;
  std::string_view rest_;
};

Node* ParseSection(LineParser& parser, Tree& tree) {
  std::string_view& line = parser.rest();
  // The last ']' closes the name, because key names are written unescaped and may contain one:
  // [HKEY_LOCAL_MACHINE\a]b] names the subkey "a]b".
  const std::size_t close = line.rfind(']');
  if (close == std::string_view::npos) parser.Fail("key name without closing ']'");
  if (close + 1 != line.size()) parser.Fail("unexpected text after key name");
  const std::string_view path = line.substr(1, close - 1);
  if (!path.empty() && path.front() == '-') parser.Fail("deleting keys is not supported");
  // Without a backslash find gives npos, and min turns that into the whole path. For
  // HKEY_LOCAL_MACHINE\A\B the root name stops before the first backslash and "\A\B" is left to
  // split.
  const std::string_view rootName = path.substr(0, std::min(path.find('\\'), path.size()));
  Root root{};
  if (!FindRoot(rootName, &root)) parser.Fail("unknown root key \"" + std::string(rootName) + "\"");
  Node* node = &tree.root(root);
  // Walks down from the root, adding the keys that are missing, so a section with no values still
  // leaves its key in the tree.
  for (std::string_view name : SplitKeyPath(path.substr(rootName.size()))) {
    if (!IsValidKeyName(name)) parser.Fail("control character in key name");
    bool created = false;
    node = node->Subkey(name, &created);
  }
  return node;
}

void ParseValue(LineParser& parser, Node* key) {
  std::string_view& line = parser.rest();
  if (!key) parser.Fail("value outside any key section");
  Value value;
  if (line.front() == '@') {
    line.remove_prefix(1);
  } else {
    // An empty quoted name is the same as '@': both leave value.name empty, which means the key's
    // default value, and it is written back as '@'.
    value.name = parser.QuotedString();
  }
  SkipBlanks(&line);
  if (line.empty() || line.front() != '=') parser.Fail("expected '=' after value name");
  line.remove_prefix(1);
  SkipBlanks(&line);
  if (!line.empty() && line.front() == '"') {
    value.type = REG_SZ;
    value.text = parser.QuotedString();
  } else if (StartsWithNoCase(line, "dword:")) {
    line.remove_prefix(6);
    DWORD number = 0;
    std::size_t digits = 0;
    // All hex digits are counted, even past eight, where the high bits would be shifted out of
    // number; the length check below then rejects the line. "0000001f" gives 31, while "1f" is
    // refused as too short.
    while (digits < line.size() && HexDigit(line[digits]) >= 0) {
      number = (number << 4) | static_cast<DWORD>(HexDigit(line[digits]));
      ++digits;
    }
    if (digits != 8) parser.Fail("bad dword value (expected 8 hex digits)");
    line.remove_prefix(digits);
    value.type = REG_DWORD;
    value.number = number;
  } else if (!line.empty() && line.front() == '-') {
    parser.Fail("deleting values is not supported");
  } else {
    // Names the type in the error where there is one: "hex:01,02" is reported as unsupported type
    // "hex".
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
      parser.Fail("unsupported value type \"" + std::string(line.substr(0, colon)) + "\"");
    parser.Fail("expected a quoted string or dword value");
  }
  // The rest of the line must be blank, so a ';' comment after a value is an error. The key is
  // changed only once the whole line has passed.
  parser.ExpectEnd("value");
  key->SetValue(std::move(value));
}

// The reverse of LineParser::QuotedString; a change to one set of escapes needs the same change in
// the other. A line feed has to be escaped because the parser splits lines before it looks at
// quotes. C:\a is written as "C:\\a".
void AppendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  out.push_back('"');
}

// Writes a key's own section before those of its subkeys. An empty key gets a bare section, or it
// would be lost on reload; an empty root needs none, since every tree has its roots.
void AppendKey(std::string& out, const Node& node, const std::string& path, bool isRoot) {
  // A key with subkeys and no values is recreated by its subkeys' sections.
  const bool written = !node.values.empty() || (node.subkeys.empty() && !isRoot);
  if (written) {
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& value : node.values) {
      if (value.name.empty()) {
        out += '@';
      } else {
        AppendQuoted(out, value.name);
      }
      out += '=';
      if (value.type == REG_DWORD) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "dword:";
        // Goes from the highest four bits to the lowest and keeps leading zeros, giving the eight
        // digits the parser insists on: 31 becomes 0000001f.
        for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(value.number >> shift) & 0xF];
      } else {
        AppendQuoted(out, value.text);
      }
      out += '\n';
    }
    out += '\n';
  }
  for (const auto& subkey : node.subkeys) {
    AppendKey(out, *subkey, path + '\\' + subkey->name, false);
  }
}

// Closes the descriptor on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the result (a deferred write error can surface here).
  bool Close() {
    const int fd = fd_;
    // Cleared before closing, even if the close fails, so the destructor cannot close the same
    // number again after it has been reused for another file.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads errno, so it must be called before another system call can overwrite it.
std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool WriteTemporary(const std::string& tmp, std::string_view text, std::string* error) {
  FileDescriptor fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    *error = SystemError("cannot create", tmp);
    return false;
  }
  // write may take fewer bytes than it was offered, so the loop drops what was written and goes on
  // with the rest. An interrupted call is simply repeated.
  while (!text.empty()) {
    const ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = SystemError("cannot write", tmp);
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // Flushed before the rename, so a crash leaves the old file or the whole new one.
  if (::fsync(fd.get()) != 0 || !fd.Close()) {
    *error = SystemError("cannot write", tmp);
    return false;
  }
  return true;
}

}  // namespace

Tree ParseRegistryText(std::string_view text, const std::string& source,
                       const std::function<bool()>& stopRequested) {
  // Declared out here because text becomes a view into it and is used until parsing ends.
  std::string converted;
  if (text.starts_with(kUtf16LeBom)) {
    converted = Utf16LeToUtf8(text.substr(kUtf16LeBom.size()));
    text = converted;
  } else if (text.starts_with(kUtf16BeBom)) {
    throw RegistryFileError(source, 1, "UTF-16 big-endian text is not supported");
  }
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());

  Tree tree;
  Node* key = nullptr;
  bool sawHeader = false;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trim(text.substr(0, end));
    // The last line may lack a line feed; min then stops at the end of the text instead of one
    // past it.
    text.remove_prefix(std::min(end + 1, text.size()));
    ++lineNumber;
    if (stopRequested && lineNumber % kLinesPerStopCheck == 1 && stopRequested())
      throw RegistryLoadStopped(source);
    if (line.empty() || line.front() == ';') continue;
    LineParser parser(source, lineNumber, line);
    // The first line that is neither blank nor a comment must be the header, matched exactly. Text
    // without such a line never gets here and yields an empty tree.
    if (!sawHeader) {
      if (line != kHeader) parser.Fail("expected \"" + std::string(kHeader) + "\"");
      sawHeader = true;
    } else if (line.front() == '[') {
      key = ParseSection(parser, tree);
    } else if (line.front() == '"' || line.front() == '@') {
      ParseValue(parser, key);
    } else {
      parser.Fail("expected a [key] section or a value");
    }
  }
  return tree;
}

std::string FormatRegistryText(const Tree& tree) {
  std::string out(kHeader);
  out += "\n\n";
  for (const Root root : {Root::kLocalMachine, Root::kClassesRoot, Root::kCurrentUser}) {
    AppendKey(out, tree.root(root), std::string(RootName(root)), true);
  }
  return out;
}

bool WriteFileAtomically(const std::string& path, std::string_view text, std::string* error) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) {
      *error = "cannot create folder " + parent.string() + ": " + ec.message();
      return false;
    }
  }
  // Two hives of this process backed by one file would share the temporary name.
  static std::mutex writing;
  const std::lock_guard<std::mutex> lock(writing);
  // Placed beside the target because a rename is atomic only within one file system. The process
  // id keeps other processes apart, and the lock is held until the rename is done.
  const std::string tmp = path + ".tmp." + std::to_string(::getpid());
  if (!WriteTemporary(tmp, text, error)) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = SystemError("cannot replace", path);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// *error is filled for a missing file as well, so callers must test *missing to tell the two
// apart. After a failed read *text may hold the part read so far.
bool ReadWholeFile(const std::string& path, std::string* text, bool* missing, std::string* error) {
  *missing = false;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Below a regular file nothing can exist yet, just as below a missing folder.
    *missing = errno == ENOENT || errno == ENOTDIR;
    *error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  text->clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace platform::registry
