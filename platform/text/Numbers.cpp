/*
 * Reads the number at the start of a text and ignores what follows it. The float reader measures
 * the longest valid span and leaves its conversion to from_chars, while the integer reader
 * accumulates digits itself; both apply the sign last.
 */
#include "platform/text/Numbers.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <system_error>

namespace platform {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

float LeadingFloat(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t begin = i;
  std::size_t digits = 0;
  for (; i < n && IsDigit(text[i]); ++i) ++digits;
  if (i < n && text[i] == '.') {
    for (++i; i < n && IsDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return 0.0f;
  std::size_t end = i;
  bool negativeExponent = false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent counts only when a digit follows, so 2e+ ends before the e and reads as 2.
    std::size_t j = i + 1;
    bool minus = false;
    if (j < n && (text[j] == '+' || text[j] == '-')) minus = text[j++] == '-';
    if (j < n && IsDigit(text[j])) {
      while (j < n && IsDigit(text[j])) ++j;
      end = j;
      negativeExponent = minus;
    }
  }
  double value = 0.0;
  const std::errc error = std::from_chars(text.data() + begin, text.data() + end, value).ec;
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves value untouched when out of range, so the exponent's sign picks the
    // result: 1e-400 gives 0, 1e400 infinity.
    value = negativeExponent ? 0.0 : HUGE_VAL;
  } else if (error != std::errc()) {
    value = 0.0;
  }
  // Converting a finite double beyond float's range is undefined, so 1e39 becomes infinity here
  // instead.
  const float result = value > FLT_MAX ? HUGE_VALF : static_cast<float>(value);
  return negative ? -result : result;
}

int LeadingInt(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < n && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping only above 2147483648 lets -2147483648 come out exact and keeps value far from
    // overflowing long long.
    if (value > static_cast<long long>(INT_MAX) + 1) break;  // held below
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace platform
