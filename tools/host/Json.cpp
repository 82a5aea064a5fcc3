/*
 * Builds JSON text in a single string. JsonWriter keeps a stack with one member count per open
 * object or array; every value and key passes through BeforeValue, which uses that stack to place
 * commas, line breaks and indentation. Strings and keys share JsonQuote, which copies valid UTF-8
 * unchanged and replaces the rest byte by byte.
 */
#include "tools/host/Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace inlet_run {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at text[i], or 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  // Read as unsigned, because a plain char may be signed and bytes from 0x80 up would then compare
  // as negative.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  std::uint32_t min = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
  // none of them is accepted as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    min = 0x80;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    min = 0x800;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    min = 0x10000;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is refused before its absent bytes are read.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // The minimum catches overlong forms: E0 80 80 has the right shape but decodes to 0, below
  // 0x800. Surrogates and codes past 0x10FFFF are refused too.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string JsonQuote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
        } else if (u < 0x80) {
          out += c;
        } else if (const std::size_t length = Utf8SequenceLength(text, i); length > 0) {
          out.append(text.substr(i, length));
          // Steps over the whole sequence, and continue skips the increment below. An invalid byte
          // advances by one instead, so a lone E2 82 at the end gives two replacements.
          i += length;
          continue;
        } else {
          out += kReplacement;
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

void JsonWriter::NewLine() {
  out_ += '\n';
  out_.append(counts_.size() * 2, ' ');
}

void JsonWriter::BeforeValue() {
  // The key has already been counted and placed on its own line, so its value follows directly.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!counts_.empty()) {
    // The count is raised even for the first member, which gets no comma; Close later reads it to
    // tell an empty container from a filled one.
    if (counts_.back()++ > 0) out_ += ',';
    NewLine();
  }
}

void JsonWriter::BeginObject() {
  BeforeValue();
  out_ += '{';
  counts_.push_back(0);
}

void JsonWriter::BeginArray() {
  BeforeValue();
  out_ += '[';
  counts_.push_back(0);
}

void JsonWriter::Close(char bracket) {
  const int count = counts_.back();
  // Popped before NewLine so that the bracket is indented like the line that opened it. An empty
  // container stays on one line, as {} or []. At least one must be open here, since back() on an
  // empty stack is undefined.
  counts_.pop_back();
  if (count > 0) NewLine();
  out_ += bracket;
  if (counts_.empty()) out_ += '\n';
}

void JsonWriter::EndObject() {
  Close('}');
}

void JsonWriter::EndArray() {
  Close(']');
}

void JsonWriter::Key(std::string_view name) {
  BeforeValue();
  out_ += JsonQuote(name);
  out_ += ": ";
  afterKey_ = true;
}

void JsonWriter::String(std::string_view text) {
  BeforeValue();
  out_ += JsonQuote(text);
}

void JsonWriter::Number(double value) {
  BeforeValue();
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  char buffer[64];
  // Without a format or precision, to_chars gives the shortest text that reads back as the same
  // double, whatever the locale. The buffer has ample room for it, so the error code is not
  // consulted.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

// Separate from the double overload because widening shows the float's rounding: 0.1f would come
// out as 0.10000000149011612 instead of 0.1.
void JsonWriter::Number(float value) {
  BeforeValue();
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, result.ptr);
}

void JsonWriter::Integer(long long value) {
  BeforeValue();
  out_ += std::to_string(value);
}

void JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
}

std::string JsonWriter::Text() const {
  return out_;
}

}  // namespace inlet_run
