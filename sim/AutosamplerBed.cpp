/*
 * Reads a bed layout from XML and a vial address from text, then checks the one against the other.
 * ParseBedLayout and ParseVial fill a local result and hand it over only on success, so a failure
 * sets the error text and leaves the caller's object as it was. CheckVialOnBed relies on what they
 * establish: plates sorted by position, and counts and address parts of at least 1.
 */
#include "sim/AutosamplerBed.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"
#include "sim/SimulatorSettings.h"

namespace inlet_sim {

namespace {

// Beyond any real plate or bed, and small enough that row and column arithmetic cannot overflow.
constexpr long kMaxCount = 10000;

// A whole number from 1 to kMaxCount, as the bed-layout writer prints it ("%.0f", "%d").
bool Count(const platform::XmlNode& node, const char16_t* name, long* out) {
  const platform::XmlNode child = node.SelectSingleNode(name);
  if (!child) return false;
  const std::optional<double> value = LeadingNumber(platform::ToUtf8(child.Text()));
  // The negated range test also turns away NaN, and it comes before the cast so that the value
  // fits a long. 12.0 passes, 12.5 does not.
  if (!value || !(*value >= 1 && *value <= kMaxCount) || *value != std::floor(*value)) return false;
  *out = static_cast<long>(*value);
  return true;
}

// Accepts 1 to 99999. The five-character limit rules out overflow, and the end check refuses
// trailing characters, as in "12a".
bool Digits(std::string_view text, long* out) {
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return false;
  *out = value;
  return true;
}

// A, B, ... Z, AA, AB ...: the letters count like spreadsheet columns.
bool Letters(std::string_view text, long* out) {
  if (text.empty() || text.size() > 3) return false;
  long value = 0;
  for (const char c : text) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    // There is no zero digit: A is 1 and Z is 26, so "AB" gives 1 * 26 + 2 = 28. Three letters
    // reach 18278 at most.
    value = value * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
  }
  *out = value;
  return true;
}

// Inverse of Letters. Taking 1 off before each division makes up for the missing zero digit: 28
// gives 'B' and leaves 1, which gives 'A', so "AB".
std::string RowText(long row) {
  std::string text;
  for (; row > 0; row = (row - 1) / 26)
    text.insert(text.begin(), static_cast<char>('A' + (row - 1) % 26));
  return text;
}

}  // namespace

// The pointer refers into `plates` and holds only until that vector changes.
const BedPlate* BedLayout::At(long position) const {
  for (const BedPlate& plate : plates)
    if (plate.position == position) return &plate;
  return nullptr;
}

bool ParseBedLayout(const std::u16string& xml, BedLayout* bed, std::string* error) {
  platform::XmlDocument document;
  if (!document.LoadXml(xml)) {
    *error = "the bed layout is not XML";
    return false;
  }
  const platform::XmlNode root = document.DocumentElement();
  if (root.Name() != u"BedLayout") {
    *error = "the bed layout's document element is not BedLayout";
    return false;
  }
  BedLayout parsed;
  // A layout without plates is accepted and gives an empty bed.
  for (const platform::XmlNode& node : root.SelectNodes(u"Plates/Plate")) {
    BedPlate plate;
    if (!Count(node, u"Position", &plate.position)) {
      *error = "a plate has no usable Position";
      return false;
    }
    const platform::XmlNode definition = node.SelectSingleNode(u"PlateDef");
    if (definition) plate.name = platform::ToUtf8(definition.SelectSingleNode(u"Name").Text());
    if (!definition || !Count(definition, u"Rows", &plate.rows) ||
        !Count(definition, u"Columns", &plate.columns)) {
      *error = platform::StrFormat("the plate at position %ld has no usable Rows and Columns",
                                   plate.position);
      return false;
    }
    // Positions must be unique, because At returns the first match and would hide a second plate.
    if (parsed.At(plate.position)) {
      *error = platform::StrFormat("two plates stand at position %ld", plate.position);
      return false;
    }
    parsed.plates.push_back(std::move(plate));
  }
  // CheckVialOnBed takes the front plate for a bare vial number, so this order makes it the one at
  // the lowest position.
  std::sort(parsed.plates.begin(), parsed.plates.end(),
            [](const BedPlate& a, const BedPlate& b) { return a.position < b.position; });
  *bed = std::move(parsed);
  return true;
}

bool ParseVial(std::string_view text, VialAddress* vial, std::string* error) {
  const std::string trimmed = TrimmedText(text);
  const std::string_view view = trimmed;
  VialAddress parsed;
  const std::size_t first = view.find('.');
  // Without a dot the whole text is a vial number, at least 1, which is how CheckVialOnBed
  // recognises this form.
  if (first == std::string_view::npos) {
    if (!Digits(view, &parsed.number)) {
      *error = "vial \"" + trimmed + "\" is neither plate.row.column nor a vial number";
      return false;
    }
    *vial = parsed;
    return true;
  }
  const std::size_t second = view.find('.', first + 1);
  const std::string_view row = second == std::string_view::npos
                                   ? std::string_view()
                                   : view.substr(first + 1, second - first - 1);
  // The row may be letters or digits, so "1.B.3" and "1.2.3" are the same place. A further dot
  // lands in the column text, where Digits refuses it.
  const bool read = second != std::string_view::npos &&
                    Digits(view.substr(0, first), &parsed.plate) &&
                    (Letters(row, &parsed.row) || Digits(row, &parsed.row)) &&
                    Digits(view.substr(second + 1), &parsed.column);
  if (!read) {
    *error = "vial \"" + trimmed + "\" is not plate.row.column (as 1.A.1)";
    return false;
  }
  *vial = parsed;
  return true;
}

// Returns an empty string when the vial is on the bed, otherwise the reason it is not.
std::string CheckVialOnBed(const VialAddress& vial, const BedLayout& bed) {
  if (vial.number > 0) {
    if (bed.plates.empty()) return "no plate stands on the bed";
    const BedPlate& plate = bed.plates.front();
    // On 8 rows of 12 columns, 96 passes and 97 is refused. With both counts capped at kMaxCount
    // by the parser, the product fits a 32-bit long.
    if (vial.number > plate.rows * plate.columns)
      return platform::StrFormat("vial %ld is beyond the %ld vials of the plate at position %ld",
                                 vial.number, plate.rows * plate.columns, plate.position);
    return {};
  }
  const BedPlate* plate = bed.At(vial.plate);
  if (!plate) return platform::StrFormat("no plate stands at position %ld", vial.plate);
  if (vial.row > plate->rows || vial.column > plate->columns)
    return platform::StrFormat("%s%ld is not on plate %s (%ld rows, %ld columns) at position %ld",
                               RowText(vial.row).c_str(), vial.column, plate->name.c_str(),
                               plate->rows, plate->columns, plate->position);
  return {};
}

}  // namespace inlet_sim
