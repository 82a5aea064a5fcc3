/*
 * Finds, reads and parses the text file that describes the plates on the bed, and answers queries
 * about it. CRackControl gets the path from BedLayoutFilePath, reads the file whole and hands the
 * text to ParseBedLayout, which builds plate types and columns of plate names or reports one
 * located problem. The result is split between CBedRecordSet, which gives the plate name at a
 * position, and CPlateControl, which gives the dimensions of the plate last chosen with
 * SelectPlate. A caller therefore opens a bed first, reads a name, selects it, and then asks for
 * dimensions.
 */
#include "platform/host/BedLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "platform/host/InletUtilities.h"
#include "platform/registry/Registry.h"

namespace platform::host {
namespace {

constexpr char kBedLayoutValue[] = "BedLayoutFile";
constexpr char kBedLayoutEnvironment[] = "INLET_BED_LAYOUT";

// Folds only A to Z, whatever the locale; other bytes must match exactly. Plate definitions, bed
// rows and SelectPlate all compare names this way, so they agree on which names are the same.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

// Carries only the problem text. The helpers that throw it don't know the line number;
// ParseBedLayout catches it and adds source and line.
class ParseError {
 public:
  explicit ParseError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The words of one line: blank-separated, or in double quotes (where \" and \\ stand for " and
// \). A '#' outside quotes starts a comment.
std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    // Carriage return counts as a blank, so files with CRLF line ends parse the same.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Tested only where a word would begin: in A#1 the '#' is part of the word.
    if (c == '#') break;
    std::string word;
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        // Runs after the closing-quote test, so an escaped quote doesn't end the name. A backslash
        // before any other character is kept as it is.
        if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) d = line[i++];
        word += d;
      }
      // Words are split one line at a time, so a quoted name cannot run on to the next line.
      if (!closed) throw ParseError("a quoted name has no closing quote");
      if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        throw ParseError("a blank must follow a quoted name");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        if (line[i] == '"') throw ParseError("a quote inside a word");
        word += line[i++];
      }
    }
    // A pair of quotes with nothing between them still adds an empty word, which the callers treat
    // as a missing name.
    words.push_back(std::move(word));
  }
  return words;
}

double ParseDouble(const std::string& word, const std::string& setting) {
  double value = 0;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  // from_chars accepts a minus sign but no leading plus, so the plus is skipped first.
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  // The whole word must be used up, so "12mm" fails. The isfinite test is needed because
  // from_chars accepts "inf" and "nan".
  if (word.empty() || error != std::errc() || end != last || !std::isfinite(value))
    throw ParseError("the value of " + setting + " is not a number: \"" + word + "\"");
  return value;
}

int ParseInt(const std::string& word, const std::string& setting) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Parsing stops at the first character that is no digit, so "1.5" fails on the end test; a
  // number too large for int fails on the error code.
  if (word.empty() || error != std::errc() || end != word.data() + word.size())
    throw ParseError("the value of " + setting + " is not a whole number: \"" + word + "\"");
  return value;
}

// Pairs a setting's word in the file with the field it fills, so ParsePlate can store a value
// through the member pointer.
struct DoubleSetting {
  const char* name;
  double BedPlateType::*member;
};

// Names are matched exactly, in lower case. A further setting of type double needs only a row
// here; "origin" is missing because it is an int and ParsePlate handles it apart.
constexpr DoubleSetting kDoubleSettings[] = {
    {"rows", &BedPlateType::rows},
    {"columns", &BedPlateType::columns},
    {"depth", &BedPlateType::wellDepth},
    {"diameter", &BedPlateType::wellDiameter},
    {"rowspacing", &BedPlateType::rowSpacing},
    {"columnspacing", &BedPlateType::columnSpacing},
    {"xoffset", &BedPlateType::topLeftVialXOffset},
    {"yoffset", &BedPlateType::topLeftVialYOffset},
    {"xdimension", &BedPlateType::xDimension},
    {"ydimension", &BedPlateType::yDimension},
    {"zdimension", &BedPlateType::zDimension},
    {"rowoffset", &BedPlateType::rowOffset},
    {"columnoffset", &BedPlateType::columnOffset},
    {"gridcontinuous", &BedPlateType::gridRefSeqCon},
    {"griddiscontinuous", &BedPlateType::gridRefSeqDisc},
    {"sequence", &BedPlateType::sequence},
    {"verticalref", &BedPlateType::verticalRef},
    {"horizontalref", &BedPlateType::horizontalRef},
};

// Expects the keyword, the name, then pairs of setting and value. The line plate "96 well" rows 8
// columns 12 has six words, which leaves four, or two pairs. Settings not given keep the defaults
// of BedPlateType.
BedPlateType ParsePlate(const std::vector<std::string>& words) {
  if (words.size() < 2 || words[1].empty()) throw ParseError("a plate line needs a name");
  BedPlateType plate;
  plate.name = words[1];
  // A plate with this name could not be told from an empty position in a bed row.
  if (SameIgnoringCase(plate.name, kNoPlatePresent))
    throw ParseError("\"" + plate.name + "\" is the name of an empty position");
  // After the keyword and the name an even number of words must remain; an odd one means the last
  // setting stands alone.
  if ((words.size() - 2) % 2 != 0)
    throw ParseError("setting \"" + words.back() + "\" has no value");
  std::vector<std::string> seen;
  for (std::size_t i = 2; i + 1 < words.size(); i += 2) {
    const std::string& setting = words[i];
    if (std::ranges::any_of(seen, [&](const std::string& s) { return s == setting; }))
      throw ParseError("plate setting \"" + setting + "\" given twice");
    seen.push_back(setting);
    if (setting == "origin") {
      plate.origin = ParseInt(words[i + 1], setting);
      continue;
    }
    const auto known = std::ranges::find_if(
        kDoubleSettings, [&](const DoubleSetting& s) { return setting == s.name; });
    if (known == std::end(kDoubleSettings))
      throw ParseError("unknown plate setting \"" + setting + "\"");
    plate.*(known->member) = ParseDouble(words[i + 1], setting);
  }
  return plate;
}

// Gives texts such as "bed.txt:7: a second bed".
std::string Located(const std::string& source, int line, const std::string& problem) {
  return source + ":" + std::to_string(line) + ": " + problem;
}

}  // namespace

// Returns false at the first problem and then leaves `out` untouched. Both `out` and `problem` may
// be null, which makes a mere check of the text possible.
bool ParseBedLayout(std::string_view text, const std::string& source, BedLayoutData* out,
                    std::string* problem) {
  BedLayoutData data;
  bool inBed = false;
  // The line each bed position was named on, to place an unknown plate name.
  std::vector<std::pair<std::string, int>> named;
  // Declared outside the try block because the handler reports it; counted from 1.
  int lineNumber = 0;
  std::string failure;
  try {
    std::size_t start = 0;
    // The test is <= so that text after the last newline, or an empty text, still counts as a
    // line. For "bed\n" the starts are 0 and 4, the second line is empty, and start 5 ends the
    // loop.
    while (start <= text.size()) {
      // Without a further newline find gives npos, which min cuts down to the end of the text.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line = text.substr(start, end - start);
      start = end + 1;
      ++lineNumber;
      if (line.find('\0') != std::string_view::npos) throw ParseError("the line holds a NUL");
      const std::vector<std::string> words = SplitWords(line);
      if (words.empty()) continue;
      const std::string& keyword = words[0];
      if (keyword == "plate") {
        BedPlateType plate = ParsePlate(words);
        // Names differing only in case count as duplicates, since SelectPlate would find only the
        // first of them.
        if (std::ranges::any_of(data.plates, [&](const BedPlateType& p) {
              return SameIgnoringCase(p.name, plate.name);
            }))
          throw ParseError("plate type \"" + plate.name + "\" defined twice");
        data.plates.push_back(std::move(plate));
      } else if (keyword == "bed") {
        if (words.size() != 1) throw ParseError("a bed line takes nothing after it");
        if (inBed) throw ParseError("a second bed");
        inBed = true;
      } else if (keyword == "column") {
        if (words.size() != 1) throw ParseError("a column line takes nothing after it");
        if (!inBed) throw ParseError("a column before the bed line");
        // Rows that follow go into this column until the next column line. A column without rows
        // is accepted.
        data.columns.emplace_back();
      } else if (keyword == "row") {
        // A column exists only after a bed line, so this test also covers a row before the bed.
        if (data.columns.empty()) throw ParseError("a row before the first column line");
        if (words.size() > 2)
          throw ParseError("a row holds one plate name (quote a name with blanks)");
        std::string name = words.size() == 2 ? words[1] : "";
        // A bare row, an empty name and the reserved name in any case all mean an empty position
        // and are stored in the one spelling of kNoPlatePresent.
        if (name.empty() || SameIgnoringCase(name, kNoPlatePresent))
          name = kNoPlatePresent;
        else
          named.emplace_back(name, lineNumber);
        data.columns.back().push_back(std::move(name));
      } else {
        throw ParseError("unknown line \"" + keyword + "\"");
      }
    }
    // Checked only after the last line, so a plate type may be defined below the bed that uses it.
    for (const auto& entry : named) {
      const std::string& name = entry.first;
      if (std::ranges::none_of(
              data.plates, [&](const BedPlateType& p) { return SameIgnoringCase(p.name, name); })) {
        // Sets the number back to the row that used the name; otherwise the message would point at
        // the end of the text.
        lineNumber = entry.second;
        throw ParseError("no plate type is named \"" + name + "\"");
      }
    }
  } catch (const ParseError& error) {
    if (problem != nullptr) *problem = Located(source, lineNumber, error.text());
    return false;
  }
  if (out != nullptr) *out = std::move(data);
  return true;
}

// The first source that gives a path wins: registry value, INLET_BED_LAYOUT, XDG_CONFIG_HOME, then
// HOME. An empty registry value counts as unset. The result is empty when none applies, and
// whether the file exists is not checked here.
std::string BedLayoutFilePath() {
  std::string path;
  if (platform::RegistryGetString(HKEY_LOCAL_MACHINE, kInletKernelSettingsKey, kBedLayoutValue,
                                  &path) &&
      !path.empty())
    return path;
  const char* environment = std::getenv(kBedLayoutEnvironment);
  if (environment != nullptr && *environment != '\0') return environment;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, and the search goes on to HOME.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/inlet/bed.txt";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/inlet/bed.txt";
  return {};
}

}  // namespace platform::host

// Columns count from 1; a number outside the bed gives 0 rows.
int CBedRecordSet::GetRowsInColumn(int column) const {
  if (column < 1 || static_cast<std::size_t>(column) > m_columns.size()) return 0;
  return static_cast<int>(m_columns[static_cast<std::size_t>(column) - 1].size());
}

std::string CBedRecordSet::GetRackName(int column, int row) const {
  // Covers a bad column too: it has 0 rows, so any row from 1 up is too large and the subscripts
  // below are not reached.
  if (row < 1 || row > GetRowsInColumn(column)) return platform::host::kNoPlatePresent;
  return m_columns[static_cast<std::size_t>(column) - 1][static_cast<std::size_t>(row) - 1];
}

bool CPlateControl::SelectPlate(std::string name) {
  // Cleared first, so an unknown name leaves no plate selected rather than the previous one.
  m_current = -1;
  for (std::size_t i = 0; i < m_plates.size(); ++i) {
    if (platform::host::SameIgnoringCase(m_plates[i].name, name)) {
      m_current = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// Without a valid selection this gives a default-constructed plate, so the getters below can be
// called at any time and then return the defaults of BedPlateType.
const platform::host::BedPlateType& CPlateControl::Current() const {
  static const platform::host::BedPlateType none;
  if (m_current < 0 || static_cast<std::size_t>(m_current) >= m_plates.size()) return none;
  return m_plates[static_cast<std::size_t>(m_current)];
}

double CPlateControl::Rows() const {
  return Current().rows;
}
double CPlateControl::Columns() const {
  return Current().columns;
}
double CPlateControl::WellDepth() const {
  return Current().wellDepth;
}
double CPlateControl::WellDiameter() const {
  return Current().wellDiameter;
}
double CPlateControl::RowSpacing() const {
  return Current().rowSpacing;
}
double CPlateControl::ColumnSpacing() const {
  return Current().columnSpacing;
}
double CPlateControl::TopLeftVialXOffset() const {
  return Current().topLeftVialXOffset;
}
double CPlateControl::TopLeftVialYOffset() const {
  return Current().topLeftVialYOffset;
}
double CPlateControl::XDimension() const {
  return Current().xDimension;
}
double CPlateControl::YDimension() const {
  return Current().yDimension;
}
double CPlateControl::ZDimension() const {
  return Current().zDimension;
}
double CPlateControl::RowOffset() const {
  return Current().rowOffset;
}
double CPlateControl::ColumnOffset() const {
  return Current().columnOffset;
}
int CPlateControl::Origin() const {
  return Current().origin;
}
double CPlateControl::GridRefSeqCon() const {
  return Current().gridRefSeqCon;
}
double CPlateControl::GridRefSeqDisc() const {
  return Current().gridRefSeqDisc;
}
double CPlateControl::Sequence() const {
  return Current().sequence;
}
double CPlateControl::VerticalRef() const {
  return Current().verticalRef;
}
double CPlateControl::HorizontalRef() const {
  return Current().horizontalRef;
}

CRackControl::CRackControl() = default;

// Returns 1 when a bed was loaded and 0 otherwise, with the reason in Problem().
int CRackControl::OpenCurrentBed() {
  try {
    const std::string path = platform::host::BedLayoutFilePath();
    if (path.empty()) {
      // OpenBedFile is not reached on this path, so the previous bed has to be dropped here.
      m_bed = CBedRecordSet();
      m_plate = CPlateControl();
      m_problem = "no bed-layout file is configured (BedLayoutFile, INLET_BED_LAYOUT or HOME)";
      return 0;
    }
    return OpenBedFile(path);
  } catch (...) {
    m_bed = CBedRecordSet();
    m_plate = CPlateControl();
    m_problem = "the bed layout could not be read (out of memory)";
    return 0;
  }
}

int CRackControl::OpenBedFile(const std::string& path) {
  // Whatever happens, a failed open leaves an empty bed, never the previous one.
  m_bed = CBedRecordSet();
  m_plate = CPlateControl();
  try {
    // A folder opens as a stream on some systems and reads as nothing.
    std::error_code error;
    // The overload with an error code reports failure without throwing; a missing path gives false
    // and is then reported by the open below.
    if (std::filesystem::is_directory(path, error)) {
      m_problem = path + ": is a folder, not a bed-layout file";
      return 0;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      m_problem = path + ": cannot open the bed-layout file";
      return 0;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // An empty file sets the fail state on `text`, not on `file`, so it passes this test and
    // parses as a bed with no columns.
    if (file.bad()) {
      m_problem = path + ": cannot read the bed-layout file";
      return 0;
    }
    platform::host::BedLayoutData data;
    std::string problem;
    // The path is passed as the source name, so a parse problem reads as path, line and text.
    if (!platform::host::ParseBedLayout(text.str(), path, &data, &problem)) {
      m_problem = std::move(problem);
      return 0;
    }
    m_bed.m_columns = std::move(data.columns);
    // Taken from the moved-in columns, so the count matches them; `data.columns` has already given
    // up its contents.
    m_bed.m_nColumns = static_cast<int>(m_bed.m_columns.size());
    m_plate.m_plates = std::move(data.plates);
    m_problem.clear();
    return 1;
  } catch (...) {
    // The exception may come at any step above, so both parts are emptied again to keep them
    // consistent.
    m_bed = CBedRecordSet();
    m_plate = CPlateControl();
    m_problem = path + ": the bed layout could not be read (out of memory)";
    return 0;
  }
}

// Refers to the member itself, which a later open refills or empties in place, so a reference kept
// by a caller then shows the new bed.
CBedRecordSet& CRackControl::BedRecordSet() {
  return m_bed;
}
CPlateControl& CRackControl::Plate() {
  return m_plate;
}
// Empty after a successful open; otherwise the reason the last open failed.
const std::string& CRackControl::Problem() const {
  return m_problem;
}
