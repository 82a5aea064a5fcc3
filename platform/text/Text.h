#pragma once
// 8-bit text is UTF-8 in std::string; 16-bit text is UTF-16 in std::u16string.
// Conversions never fail: invalid input becomes U+FFFD.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

std::u16string ToUtf16(std::string_view utf8);
// The same into `out`, reusing its storage.
void AssignUtf16(std::string_view utf8, std::u16string& out);
std::string ToUtf8(std::u16string_view utf16);
// The same into `out`, whose memory is reused (its content is replaced).
void ToUtf8(std::u16string_view utf16, std::string& out);

// Length (1 to 4) of the valid UTF-8 sequence that starts at `at`, or 0 for a byte that does not
// start one: a stray continuation byte, an overlong form, a surrogate, a code point above
// U+10FFFF or a sequence cut short by the end of the text.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);

// printf-style formatting; the compiler checks the arguments against the format.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* format, va_list args);

// Formats into buf of size bytes, writing at most size - 1 characters. Returns the number of
// characters written, or -1 when the output did not fit (buf then holds a truncated text that may
// lack its terminating NUL). This is the contract of the host's bounded formatter.
int FormatBounded(char* buf, std::size_t size, const char* format, va_list args);

// Case-insensitive comparison over ASCII letters, as the registry and the host compare names.
// CompareNoCase returns -1, 0 or 1 and orders letters as their lower-case forms.
bool EqualsNoCase(std::string_view a, std::string_view b);
int CompareNoCase(std::string_view a, std::string_view b);

}  // namespace platform
