/*
 * Loads a method file into one string, parses it line by line into a separate object and moves
 * that into the target at the end. The order of the text matters: the header, then the key lines,
 * then the pump table, which runs to the end of the file. Lines, fields and values are views into
 * the loaded string, so it must outlive the parsing. ToText writes the same layout back.
 */
#include "platform/host/HplcFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/host/FileException.h"
#include "platform/text/Text.h"

namespace {

constexpr std::string_view kHeader = "HPLC Method 1";
constexpr std::string_view kTableSection = "[PumpTimeTable]";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Line feed is left out because lines are already split on it.
constexpr std::string_view kBlanks = " \t\r\f\v";
// Malformed content has no errno of its own; this is the nearest.
constexpr int kMalformed = EINVAL;

// The error number is a parameter so that it is taken from errno before building the message can
// change it.
[[noreturn]] void ThrowSystemError(const std::string& path, const char* what, int error) {
  throw platform::FileException(error,
                                path + ": " + what + ": " + std::generic_category().message(error));
}

[[noreturn]] void ThrowAtLine(const std::string& path, int line, const std::string& problem) {
  throw platform::FileException(kMalformed, path + ":" + std::to_string(line) + ": " + problem);
}

// Closes the descriptor on every way out of ReadWholeFile.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string ReadWholeFile(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) ThrowSystemError(path, "cannot open", errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) ThrowSystemError(path, "cannot read", errno);
  // A directory can be opened read-only without an error, so the type is checked here, on the open
  // descriptor rather than the path, which could by now name another file.
  if (!S_ISREG(info.st_mode)) {
    ThrowSystemError(path, "cannot read", S_ISDIR(info.st_mode) ? EISDIR : kMalformed);
  }
  std::string contents;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR) continue;
      ThrowSystemError(path, "cannot read", errno);
    }
    if (count == 0) break;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
  return contents;
}

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Whole text only, finite, in the C locale's form whatever locale the host has set.
bool ParseFloat(std::string_view text, float& value) {
  float parsed = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::general);
  // from_chars stops at the first character it can't use, so "1.5x" is caught by the end check. It
  // also accepts "inf" and "nan", which the finite check turns away.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(parsed)) {
    return false;
  }
  value = parsed;
  return true;
}

bool ParseInt(std::string_view text, int& value) {
  int parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // "12.5" stops at the point and is refused, as is a number too large for an int.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
  value = parsed;
  return true;
}

bool IsUtf8(std::string_view text) {
  // Relies on the conversions changing malformed bytes, so that only well-formed text survives the
  // round trip.
  return platform::ToUtf8(platform::ToUtf16(text)) == text;
}

void AppendFloat(std::string& out, float value) {
  char buffer[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same float, such
  // as 0.1. That fits easily in 64 characters, so the error code isn't looked at.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t position = 0;
  while ((position = line.find_first_not_of(kBlanks, position)) != std::string_view::npos) {
    const std::size_t end = line.find_first_of(kBlanks, position);
    fields.push_back(line.substr(position, end - position));
    // After the last field this is npos, from which the next search finds nothing and the loop
    // ends.
    position = end;
  }
  return fields;
}

}  // namespace

void CHPLCFile::Read(const std::string& path) {
  const std::string contents = ReadWholeFile(path);

  using FloatItem = float CHPLCFile::*;
  using IntItem = int CHPLCFile::*;
  using TextItem = std::string CHPLCFile::*;
  // The type of member pointer held in item decides how the value is parsed. A key that never
  // appears is no error: its member keeps the default.
  struct Key {
    std::string_view name;
    std::variant<FloatItem, IntItem, TextItem> item;
    bool seen = false;
  };
  Key keys[] = {
      {"RunTime", &CHPLCFile::m_runTime},
      {"PumpTable", &CHPLCFile::m_pumpTable},
      {"Column", &CHPLCFile::m_column},
      {"SecondTable", &CHPLCFile::m_secondTable},
      {"FlowProgrammed", &CHPLCFile::m_flowProgrammed},
      {"CurveProgrammed", &CHPLCFile::m_curveProgrammed},
      {"ColumnTemperature", &CHPLCFile::m_columnTemperature},
      {"ColumnManagerValve", &CHPLCFile::m_columnManagerValve},
  };

  // Filled on the side so that a malformed file leaves this object as it was.
  CHPLCFile parsed;
  std::string_view rest = contents;
  if (rest.starts_with(kByteOrderMark)) rest.remove_prefix(kByteOrderMark.size());
  bool inTable = false;
  int lineNumber = 0;
  while (!rest.empty() || lineNumber == 0) {
    ++lineNumber;
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Checked before any of the line is quoted in an error message. Splitting first is harmless,
    // as a line feed byte never occurs inside a multi-byte UTF-8 character.
    if (!IsUtf8(line)) ThrowAtLine(path, lineNumber, "not UTF-8 text");

    const std::string_view text = Trim(line);
    if (lineNumber == 1) {
      // Nothing may precede the header except the byte order mark, not even a comment or a blank
      // line.
      if (text != kHeader) {
        ThrowAtLine(path, lineNumber, "expected \"" + std::string(kHeader) + "\"");
      }
      continue;
    }
    // Only a # at the start makes a comment; in "Column = C18 #2" it belongs to the value.
    if (text.empty() || text.front() == '#') continue;

    if (text.front() == '[') {
      if (text != kTableSection)
        ThrowAtLine(path, lineNumber, "unknown section " + std::string(text));
      if (inTable) ThrowAtLine(path, lineNumber, "duplicated section " + std::string(text));
      // Never reset, so a key line below the table is taken for a row and fails.
      inTable = true;
      continue;
    }

    if (inTable) {
      const std::vector<std::string_view> fields = SplitFields(text);
      if (fields.size() != 7) {
        ThrowAtLine(
            path, lineNumber,
            "expected 7 values (time flow A B C D curve), found " + std::to_string(fields.size()));
      }
      HPLCPumpTimeTableLine row;
      static constexpr const char* kColumnNames[] = {"time", "flow", "A", "B", "C", "D"};
      // Must stay in the order of kColumnNames: "0 1.5 60 40 0 0 6" gives time 0, flow 1.5, A 60,
      // B 40, C 0, D 0, and the seventh field is the curve.
      float* const numbers[] = {&row.time,         &row.flow,         &row.compositionA,
                                &row.compositionB, &row.compositionC, &row.compositionD};
      for (std::size_t i = 0; i < 6; ++i) {
        if (!ParseFloat(fields[i], *numbers[i])) {
          ThrowAtLine(
              path, lineNumber,
              "bad " + std::string(kColumnNames[i]) + " \"" + std::string(fields[i]) + "\"");
        }
      }
      if (!ParseInt(fields[6], row.curve)) {
        ThrowAtLine(path, lineNumber, "bad curve \"" + std::string(fields[6]) + "\"");
      }
      parsed.m_pumpTimeTable.push_back(row);
      continue;
    }

    // The first equals sign divides the line, so "Column = a=b" gives the value "a=b".
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || Trim(text.substr(0, equals)).empty()) {
      ThrowAtLine(path, lineNumber, "expected Key = value");
    }
    const std::string_view name = Trim(text.substr(0, equals));
    const std::string_view value = Trim(text.substr(equals + 1));
    Key* key = nullptr;
    for (Key& candidate : keys) {
      if (candidate.name == name) key = &candidate;
    }
    if (key == nullptr) ThrowAtLine(path, lineNumber, "unknown key \"" + std::string(name) + "\"");
    if (key->seen) ThrowAtLine(path, lineNumber, "duplicated key \"" + std::string(name) + "\"");
    key->seen = true;
    // Writes straight into the member of parsed that the key names. An empty value is accepted for
    // a text but refused for a number.
    const bool good = std::visit(
        [&](auto item) {
          using Item = decltype(item);
          if constexpr (std::is_same_v<Item, FloatItem>) {
            return ParseFloat(value, parsed.*item);
          } else if constexpr (std::is_same_v<Item, IntItem>) {
            return ParseInt(value, parsed.*item);
          } else {
            parsed.*item = std::string(value);
            return true;
          }
        },
        key->item);
    if (!good) {
      ThrowAtLine(path, lineNumber,
                  "bad number \"" + std::string(value) + "\" for " + std::string(name));
    }
  }

  *this = std::move(parsed);
}

std::string CHPLCFile::ToText() const {
  std::string out(kHeader);
  out += '\n';
  const auto number = [&out](const char* name, float value) {
    out += name;
    out += " = ";
    AppendFloat(out, value);
    out += '\n';
  };
  const auto flag = [&out](const char* name, int value) {
    out += name;
    out += " = " + std::to_string(value) + '\n';
  };
  const auto text = [&out](const char* name, const std::string& value) {
    out += name;
    // An empty text leaves no blank after the equals sign and reads back as empty.
    out += value.empty() ? " =\n" : " = " + value + '\n';
  };
  number("RunTime", m_runTime);
  flag("PumpTable", m_pumpTable);
  text("Column", m_column);
  flag("SecondTable", m_secondTable);
  flag("FlowProgrammed", m_flowProgrammed);
  flag("CurveProgrammed", m_curveProgrammed);
  number("ColumnTemperature", m_columnTemperature);
  text("ColumnManagerValve", m_columnManagerValve);
  out += '\n';
  // Written even when there are no rows, and after all the keys, since Read takes what follows it
  // as rows.
  out += kTableSection;
  out += '\n';
  for (const HPLCPumpTimeTableLine& row : m_pumpTimeTable) {
    for (const float value : {row.time, row.flow, row.compositionA, row.compositionB,
                              row.compositionC, row.compositionD}) {
      AppendFloat(out, value);
      out += ' ';
    }
    // The blank after the sixth number already separates the curve from it.
    out += std::to_string(row.curve) + '\n';
  }
  return out;
}
