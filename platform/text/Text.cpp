#include "platform/text/Text.h"

#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Both conversions write through a pointer into a string sized for the longest result, then cut
// it to what was written: one pass, no growth.
char16_t* PutUtf16(char16_t* out, char32_t cp) {
  if (cp < 0x10000) {
    *out++ = static_cast<char16_t>(cp);
    return out;
  }
  cp -= 0x10000;
  *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
  *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  return out;
}

char* PutUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

unsigned char LowerAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

// Each maximal invalid subsequence becomes one U+FFFD: a valid start of a sequence cut short
// counts as one, any other stray byte as one each. The ranges allowed for the second byte rule
// out overlong forms, encoded surrogates and code points above U+10FFFF before they are decoded.
std::u16string ToUtf16(std::string_view utf8) {
  std::u16string result;
  AssignUtf16(utf8, result);
  return result;
}

void AssignUtf16(std::string_view utf8, std::u16string& result) {
  // Every byte gives at most one unit (a 4-byte sequence gives two).
  result.resize(utf8.size());
  char16_t* out = result.data();
  const std::size_t size = utf8.size();
  std::size_t i = 0;
  while (i < size) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      *out++ = lead;
      ++i;
      continue;
    }
    int continuation = 0;
    char32_t cp = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      *out++ = static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    bool complete = true;
    for (int k = 0; k < continuation; ++k, ++next) {
      if (next >= size) {
        complete = false;
        break;
      }
      const auto byte = static_cast<unsigned char>(utf8[next]);
      if (byte < low || byte > high) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (byte & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    out = PutUtf16(out, complete ? cp : kReplacement);
    i = next;
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
}

namespace {

// The bytes the units of `utf16` take as UTF-8.
std::size_t Utf8Size(std::u16string_view utf16) {
  const std::size_t size = utf16.size();
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t unit = utf16[i];
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (IsHighSurrogate(unit) && i + 1 < size && IsLowSurrogate(utf16[i + 1])) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;  // a lone surrogate becomes U+FFFD, three bytes too
    }
  }
  return bytes;
}

}  // namespace

void ToUtf8(std::u16string_view utf16, std::string& out) {
  // Every unit takes at least one byte, exactly one while the text is ASCII, as markup mostly
  // is: such text is copied in one pass, eight units at a time. From the first other unit on,
  // the rest is measured before it is written, so that a long text is not held at three times
  // its size.
  const std::size_t size = utf16.size();
  out.resize(size);
  char* put = out.data();
  std::size_t i = 0;
  while (i + 8 <= size) {
    unsigned bits = 0;
    for (std::size_t k = 0; k < 8; ++k) bits |= utf16[i + k];
    if (bits >= 0x80) break;
    for (std::size_t k = 0; k < 8; ++k) put[i + k] = static_cast<char>(utf16[i + k]);
    i += 8;
  }
  for (; i < size && utf16[i] < 0x80; ++i) put[i] = static_cast<char>(utf16[i]);
  if (i == size) return;

  out.resize(i + Utf8Size(utf16.substr(i)));
  put = out.data() + i;
  for (; i < size; ++i) {
    const char16_t unit = utf16[i];
    if (unit < 0x80) {
      *put++ = static_cast<char>(unit);
    } else if (IsHighSurrogate(unit) && i + 1 < size && IsLowSurrogate(utf16[i + 1])) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (static_cast<char32_t>(utf16[i + 1]) - 0xDC00);
      put = PutUtf8(put, cp);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      put = PutUtf8(put, kReplacement);
    } else {
      put = PutUtf8(put, unit);
    }
  }
}

std::string ToUtf8(std::u16string_view utf16) {
  std::string result;
  ToUtf8(utf16, result);
  return result;
}

std::string StrFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = StrFormatV(format, args);
  va_end(args);
  return result;
}

// Measures first, then formats into a buffer of the exact size. Each pass reads the arguments
// from its own copy, since a va_list cannot be walked twice.
std::string StrFormatV(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};

  std::string result(static_cast<std::size_t>(length), '\0');
  va_list write;
  va_copy(write, args);
  std::vsnprintf(result.data(), result.size() + 1, format, write);
  va_end(write);
  return result;
}

int FormatBounded(char* buf, std::size_t size, const char* format, va_list args) {
  if (buf == nullptr || size == 0) return -1;
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(buf, size, format, copy);
  va_end(copy);
  if (length < 0 || static_cast<std::size_t>(length) >= size) return -1;
  return length;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char ca = LowerAscii(a[i]);
    const unsigned char cb = LowerAscii(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint32_t min = 0;
  std::uint32_t code = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (length > text.size() - at) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace platform
