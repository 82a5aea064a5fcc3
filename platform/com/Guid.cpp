// GUIDs in their registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/Com.h"

namespace platform {
namespace {

// Converts GUIDs to and from braced hexadecimal text. Parsing checks the whole shape first, then
// reads fields at fixed offsets, so those reads need no checks of their own. The UTF-16 entry
// points narrow their text and share that parser, turning its yes-or-no answer into an HRESULT.
// Formatting writes the same layout in upper case, so its output parses back to an equal GUID.
constexpr std::size_t kGuidTextLength = 38;
constexpr std::size_t kDashPositions[] = {9, 14, 19, 24};

bool IsDashPosition(std::size_t i) {
  for (std::size_t dash : kDashPositions)
    if (i == dash) return true;
  return false;
}

std::optional<GUID> Parse(std::string_view s) {
  // The size test comes first because front() and back() must not be called on an empty view.
  if (s.size() != kGuidTextLength || s.front() != '{' || s.back() != '}') return std::nullopt;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const bool ok = IsDashPosition(i) ? s[i] == '-' : detail::HexValue(s[i]) >= 0;
    if (!ok) return std::nullopt;
  }
  const char* p = s.data();
  GUID g;
  g.Data1 = static_cast<std::uint32_t>(detail::HexField(p + 1, 8));
  g.Data2 = static_cast<std::uint16_t>(detail::HexField(p + 10, 4));
  g.Data3 = static_cast<std::uint16_t>(detail::HexField(p + 15, 4));
  g.Data4[0] = static_cast<std::uint8_t>(detail::HexField(p + 20, 2));
  g.Data4[1] = static_cast<std::uint8_t>(detail::HexField(p + 22, 2));
  // Starts after the dash at 24; the last pass, i = 5, reads the digits at 35 and 36, just before
  // the closing brace at 37.
  for (std::size_t i = 0; i < 6; ++i)
    g.Data4[2 + i] = static_cast<std::uint8_t>(detail::HexField(p + 25 + 2 * i, 2));
  return g;
}

// GUID text is ASCII; any other character makes it invalid rather than being converted.
std::optional<std::string> NarrowAscii(const std::u16string& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) {
    // Must precede the cast, which would keep only the low byte and turn U+0130 into the digit
    // '0'.
    if (c >= 0x80) return std::nullopt;
    narrow.push_back(static_cast<char>(c));
  }
  return narrow;
}

HRESULT GuidFromString(const std::u16string& text, GUID* out) {
  if (!out) return E_POINTER;
  const auto narrow = NarrowAscii(text);
  if (!narrow || !ParseGuid(*narrow, out)) return CO_E_CLASSSTRING;
  return S_OK;
}

void AppendHex(std::string& s, std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Highest digit first, keeping leading zeros: 0x1F with 4 digits shifts by 12, 8, 4 and 0 and
  // gives 001F.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    s.push_back(kDigits[(value >> shift) & 0xF]);
}

}  // namespace

// Writes *out only on success, so a rejected text leaves the caller's value unchanged.
bool ParseGuid(std::string_view text, GUID* out) {
  if (!out) return false;
  const auto parsed = Parse(text);
  if (!parsed) return false;
  *out = *parsed;
  return true;
}

std::string FormatGuid(const GUID& guid) {
  std::string s;
  s.reserve(kGuidTextLength);
  s.push_back('{');
  AppendHex(s, guid.Data1, 8);
  s.push_back('-');
  AppendHex(s, guid.Data2, 4);
  s.push_back('-');
  AppendHex(s, guid.Data3, 4);
  s.push_back('-');
  AppendHex(s, guid.Data4[0], 2);
  AppendHex(s, guid.Data4[1], 2);
  s.push_back('-');
  for (std::size_t i = 2; i < guid.Data4.size(); ++i) AppendHex(s, guid.Data4[i], 2);
  s.push_back('}');
  return s;
}

}  // namespace platform

HRESULT CLSIDFromString(const std::u16string& text, CLSID* out) {
  return platform::GuidFromString(text, out);
}

HRESULT IIDFromString(const std::u16string& text, IID* out) {
  return platform::GuidFromString(text, out);
}

std::u16string StringFromCLSID(REFCLSID clsid) {
  const std::string text = platform::FormatGuid(clsid);
  return std::u16string(text.begin(), text.end());
}
