/*
 * Checks conversion between UTF-8 and UTF-16, printf-style formatting and comparison without
 * regard to ASCII case, largely by tables of inputs and exact results. Both conversions take views
 * with an explicit length and replace malformed input by U+FFFD instead of failing, so only
 * well-formed text survives a round trip. StrFormat returns a string of whatever length is needed,
 * while FormatBounded writes into a caller's buffer and reports truncation.
 */
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>

namespace platform {
namespace {

// The replacement character: one unit in UTF-16, and the three bytes EF BF BD in the expected
// UTF-8 strings further down.
constexpr char16_t kBad = 0xFFFD;

struct Utf8Case {
  const char* name;
  // A std::string and not a char pointer, so that a row can hold a NUL in the middle by giving its
  // length. Some literals are split after a hex escape because the escape would otherwise swallow
  // a following letter such as b.
  std::string utf8;
  std::u16string utf16;
  friend void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }
};

class Utf8ToUtf16Test : public ::testing::TestWithParam<Utf8Case> {};

// For example, E2 82 before "A" is one unfinished start and gives one U+FFFD, then the A is read
// as usual. ED A0 80 gives three: A0 cannot follow ED, so the lead byte stands alone and so do the
// two bytes after it.
TEST_P(Utf8ToUtf16Test, Converts) {
  EXPECT_EQ(ToUtf16(GetParam().utf8), GetParam().utf16);
}

// Every maximal invalid subsequence is one U+FFFD: a valid but unfinished start counts once,
// a byte that cannot start or continue anything counts once by itself.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToUtf16Test,
    ::testing::Values(Utf8Case{"Empty", "", u""}, Utf8Case{"Ascii", "Pump A1", u"Pump A1"},
                      Utf8Case{"Nul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                      Utf8Case{"TwoByte", "\xC3\xA9", u"\u00E9"},
                      Utf8Case{"TwoByteHighest", "\xDF\xBF", u"\u07FF"},
                      Utf8Case{"ThreeByte", "\xE2\x82\xAC", u"\u20AC"},
                      Utf8Case{"ThreeByteLowest", "\xE0\xA0\x80", u"\u0800"},
                      Utf8Case{"ThreeByteBelowSurrogates", "\xED\x9F\xBF", u"\uD7FF"},
                      Utf8Case{"ThreeByteHighest", "\xEF\xBF\xBF", u"\uFFFF"},
                      Utf8Case{"FourByte", "\xF0\x9F\x98\x80", u"\U0001F600"},
                      Utf8Case{"FourByteLowest", "\xF0\x90\x80\x80", u"\U00010000"},
                      Utf8Case{"FourByteHighest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
                      Utf8Case{"OverlongTwoByteC0", "\xC0\xAF", {kBad, kBad}},
                      Utf8Case{"OverlongTwoByteC1", "\xC1\xBF", {kBad, kBad}},
                      Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", {kBad, kBad, kBad}},
                      Utf8Case{"OverlongFourByte", "\xF0\x8F\xBF\xBF", {kBad, kBad, kBad, kBad}},
                      Utf8Case{"HighSurrogateEncoded", "\xED\xA0\x80", {kBad, kBad, kBad}},
                      Utf8Case{"LowSurrogateEncoded", "\xED\xBF\xBF", {kBad, kBad, kBad}},
                      Utf8Case{"AboveMaximumF4", "\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},
                      Utf8Case{"LeadF5", "\xF5\x80\x80\x80", {kBad, kBad, kBad, kBad}},
                      Utf8Case{"LeadFF",
                               "a\xFF"
                               "b",
                               {u'a', kBad, u'b'}},
                      Utf8Case{"StrayContinuation", "\x80\xBF", {kBad, kBad}},
                      Utf8Case{"TruncatedTwoByteAtEnd", "ab\xC3", {u'a', u'b', kBad}},
                      Utf8Case{"TruncatedThreeByteAtEnd", "\xE2\x82", {kBad}},
                      Utf8Case{"TruncatedFourByteAtEnd", "\xF0\x9F\x98", {kBad}},
                      Utf8Case{"TruncatedBeforeAscii",
                               "\xE2\x82"
                               "A",
                               {kBad, u'A'}},
                      Utf8Case{"TruncatedBeforeLead", "\xC3\xC3\xA9", {kBad, u'\u00E9'}},
                      Utf8Case{"InvalidThenValid", "\xFE\xF0\x9F\x98\x80", u"\uFFFD\U0001F600"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8ToUtf16, StopsAtTheEndOfTheView) {
  // The bytes after the view would complete the sequence; they must not be read.
  const std::string euro = "\xE2\x82\xAC";
  EXPECT_EQ(ToUtf16(std::string_view(euro.data(), 2)), std::u16string(1, kBad));
}

struct Utf16Case {
  const char* name;
  std::u16string utf16;
  std::string utf8;
  friend void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.name; }
};

class Utf16ToUtf8Test : public ::testing::TestWithParam<Utf16Case> {};

// Each row runs through both overloads, the one that returns a new string and the one that fills
// the caller's buffer, and they must agree.
TEST_P(Utf16ToUtf8Test, Converts) {
  EXPECT_EQ(ToUtf8(GetParam().utf16), GetParam().utf8);
  // Into a buffer that holds an earlier, longer text: nothing of it is left.
  std::string reused(40, 'x');
  ToUtf8(GetParam().utf16, reused);
  EXPECT_EQ(reused, GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf16ToUtf8Test,
    ::testing::Values(
        Utf16Case{"Empty", u"", ""}, Utf16Case{"Ascii", u"Detector", "Detector"},
        Utf16Case{"TwoByte", u"\u00E9", "\xC3\xA9"},
        Utf16Case{"ThreeByte", u"\u20AC", "\xE2\x82\xAC"},
        Utf16Case{"SurrogatePair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        Utf16Case{"HighestPair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        Utf16Case{"LoneHighAtEnd", {u'a', 0xD83D}, "a\xEF\xBF\xBD"},
        Utf16Case{"LoneHighBeforeAscii",
                  {0xD83D, u'A'},
                  "\xEF\xBF\xBD"
                  "A"},
        Utf16Case{"LoneLow", {0xDE00}, "\xEF\xBF\xBD"},
        Utf16Case{"ReversedPair", {0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        Utf16Case{"HighThenPair", {0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16ToUtf8, StopsAtTheEndOfTheView) {
  const std::u16string pair = u"\U0001F600";
  // The view ends between the two halves, so the high surrogate counts as alone although its
  // partner follows in memory.
  EXPECT_EQ(ToUtf8(std::u16string_view(pair.data(), 1)), "\xEF\xBF\xBD");
}

// The conversion takes ASCII eight units at a time: a character of another length at each place
// around such a block must come out as it does on its own.
TEST(Utf16ToUtf8, OtherCharactersAnywhereAroundAsciiRuns) {
  // One character of two bytes, one of three, and a lone high surrogate, which takes the
  // replacement path.
  const std::pair<char16_t, std::string> others[] = {
      {u'\u00E9', "\xC3\xA9"}, {u'\u20AC', "\xE2\x82\xAC"}, {0xD83D, "\xEF\xBF\xBD"}};
  for (const auto& [other, encoded] : others) {
    // Lengths up to 20 cover texts shorter than one block, two whole blocks, and a tail of up to
    // four units after them.
    for (std::size_t length = 1; length <= 20; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::u16string text(length, u'a');
        std::string expected(length, 'a');
        text[at] = other;
        // One unit gives way to its encoded bytes: for length 3 and place 1, U+00E9 makes the
        // expected bytes a, C3, A9, a.
        expected.replace(at, 1, encoded);
        EXPECT_EQ(ToUtf8(text), expected) << "length " << length << ", at " << at;
      }
    }
  }
}

// Puts the code points from 1 to 10FFFF into one text, in ascending order, and converts it there
// and back.
TEST(Utf, EveryScalarValueRoundTrips) {
  std::u16string all;
  std::size_t utf8Length = 0;
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    // Surrogates are not scalar values; lone ones would come back as U+FFFD and break the
    // comparison.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all.push_back(static_cast<char16_t>(cp));
    } else {
      // The pair is built by hand, apart from the code under test: U+1F600 less 0x10000 is 0xF600,
      // whose upper bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
      all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
    // Counting the bytes by code point range checks the encoder without help from the decoder.
    utf8Length += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  }
  const std::string utf8 = ToUtf8(all);
  EXPECT_EQ(utf8.size(), utf8Length);
  EXPECT_EQ(ToUtf16(utf8), all);
}

TEST(StrFormat, FormatsArguments) {
  EXPECT_EQ(StrFormat("%s %d 0x%08X %.2f", "pump", -3, 0xBEEFu, 1.5), "pump -3 0x0000BEEF 1.50");
  EXPECT_EQ(StrFormat("%s", ""), "");
}

TEST(StrFormat, LongOutputIsComplete) {
  const std::string longText(10000, 'x');
  const std::string result = StrFormat("[%s|%5d]", longText.c_str(), 42);
  EXPECT_EQ(result, "[" + longText + "|   42]");
  // A short format and a small argument yield 20000 characters, so the size of the result cannot
  // be estimated from the lengths of the inputs.
  EXPECT_EQ(StrFormat("%20000d", 7).size(), 20000u);
}

// Declared apart from its definition because GCC does not accept an attribute in this place on a
// definition. The numbers are the positions of the format and of the first variable argument,
// which lets the compiler check the calls.
int Bounded(char* buf, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// FormatBounded takes a va_list, which a test cannot build in its own body; this wrapper makes one
// from ordinary arguments.
int Bounded(char* buf, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is kept in a variable because va_end has to run before the function returns.
  const int result = FormatBounded(buf, size, format, args);
  va_end(args);
  return result;
}

struct BoundedCase {
  std::size_t size;
  // The number of characters without the terminator, or -1 if the text does not fit.
  int expected;
  friend void PrintTo(const BoundedCase& c, std::ostream* os) { *os << "Size" << c.size; }
};

// "hello" has 5 characters: a buffer of N bytes holds N - 1 of them and its terminator.
class FormatBoundedTest : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(FormatBoundedTest, FitsOrReportsTruncation) {
  const auto [size, expected] = GetParam();
  char buf[16];
  // The marker shows afterwards which bytes were written; it does not occur in the formatted text.
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(Bounded(buf, size, "%s", "hello"), expected);
  if (expected >= 0) {
    EXPECT_STREQ(buf, "hello");
  } else if (size > 0) {
    // With size 5 the buffer must start with "hell". Size 0 is excluded above because size - 1
    // would wrap around to a huge length.
    EXPECT_EQ(std::string(buf, size - 1), std::string("hello").substr(0, size - 1));
  }
  // Bytes from size onward must still hold the marker; for size 0 that is the whole buffer.
  for (std::size_t i = size; i < sizeof buf; ++i) {
    ASSERT_EQ(buf[i], '#') << "wrote past the buffer at " << i;
  }
}

// Size 6 is the smallest that fits, and size 5 lacks room only for the terminator, which still
// counts as truncation.
INSTANTIATE_TEST_SUITE_P(Sizes, FormatBoundedTest,
                         ::testing::Values(BoundedCase{0, -1}, BoundedCase{1, -1},
                                           BoundedCase{5, -1}, BoundedCase{6, 5},
                                           BoundedCase{7, 5}),
                         [](const auto& info) { return "Size" + std::to_string(info.param.size); });

TEST(FormatBounded, EmptyOutputFitsInOneByte) {
  char buf[1] = {'#'};
  // 0 is a success with no characters, distinct from the -1 that reports truncation.
  EXPECT_EQ(Bounded(buf, sizeof buf, "%s", ""), 0);
  EXPECT_EQ(buf[0], '\0');
}

struct CompareCase {
  const char* name;
  const char* a;
  const char* b;
  int expected;
  friend void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.name; }
};

class CompareNoCaseTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareNoCaseTest, OrdersAndMatches) {
  const auto [name, a, b, expected] = GetParam();
  EXPECT_EQ(CompareNoCase(a, b), expected);
  // Swapping the arguments must flip the sign, and the comparison is with exact values: the
  // function returns -1, 0 or 1 and not just any negative or positive number.
  EXPECT_EQ(CompareNoCase(b, a), -expected);
  EXPECT_EQ(EqualsNoCase(a, b), expected == 0);
}

// "ABD" and "abc" are compared as "abd" and "abc", so the d decides and gives 1. '_' is 0x5F,
// above 'A' at 0x41 but below 'a' at 0x61, so folding to upper case would reverse its row. The
// accented pair differs in the last byte, A9 against 89, and bytes outside ASCII are compared as
// they are.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareNoCaseTest,
    ::testing::Values(CompareCase{"BothEmpty", "", "", 0},
                      CompareCase{"CaseIgnored", "Software", "SOFTWARE", 0},
                      CompareCase{"LastLetterLess", "abc", "abd", -1},
                      CompareCase{"LastLetterGreaterAcrossCase", "ABD", "abc", 1},
                      CompareCase{"PrefixFirst", "ab", "ABC", -1},
                      // Letters compare as lower case, so '_' sorts before them.
                      CompareCase{"UnderscoreBeforeLetters", "_", "A", -1},
                      // Only ASCII letters fold: a capital E with acute stays distinct.
                      CompareCase{"OnlyAsciiFolds", "\xC3\xA9", "\xC3\x89", 1},
                      // Bytes compare unsigned.
                      CompareCase{"BytesUnsigned", "\x7F", "\x80", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Zero stands for every refusal alike: a malformed or unfinished sequence, a position inside a
// character, or one at the end of the text. A caller that steps through text by the returned
// length must handle zero itself, or it would stay in place.
TEST(Utf8SequenceLengthTest, TellsWhereAValidSequenceStartsAndHowLongItIs) {
  const struct {
    const char* name;
    std::string text;
    std::size_t at;
    std::size_t length;
  } cases[] = {
      {"ascii", "a", 0, 1},
      {"two bytes", "\xC3\xA9", 0, 2},
      {"three bytes", "\xE2\x82\xAC", 0, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0, 4},
      {"highest code point", "\xF4\x8F\xBF\xBF", 0, 4},
      {"continuation byte alone", "\x80", 0, 0},
      {"inside a sequence", "\xC3\xA9", 1, 0},
      {"overlong slash", "\xC0\xAF", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"cut short by the end", "a\xE2\x82", 1, 0},
      {"lead byte F8", "\xF8\x88\x80\x80\x80", 0, 0},
      {"past the end", "a", 1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8SequenceLength(c.text, c.at), c.length) << c.name;
}

}  // namespace
}  // namespace platform
