// A printf call captured on one side and formatted on the other makes the very text vsnprintf
// makes of the same call; what cannot be carried is refused; damaged captures are refused.

#include "logging/DeferredFormat.h"

#include <gtest/gtest.h>

#include <wchar.h>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using inlet_logging::CaptureFormat;
using inlet_logging::FormatCaptured;
using inlet_logging::FormatCapturedWithin;

// Holds the deferred printf formatter to vsnprintf: a call is captured into bytes, the bytes are
// turned into text, and that text must equal what vsnprintf makes of the same arguments. Both and
// Unchecked wrap the variadic call and leave the work to BothV, which fills one Outcome for the
// tests to judge. CaptureSize and CaptureInto stop after the capture, for refusals and for tests
// that handle the buffer themselves. Further tests cut, flip or overwrite the bytes of one rich
// capture and check that a refusal leaves the output string as it was.
struct Outcome {
  std::string expected;  // vsnprintf's text as a C string reads it
  std::size_t size = 0;  // what the capture takes
  std::vector<char> capture;
  // Stays false, with an empty text, when the capture was refused and its size is 0.
  bool formatted = false;
  std::string text;
};

// Captures the call twice (for its size, then into a buffer of exactly that size) from the
// caller's own va_list, which the capture must leave as it was, then asks vsnprintf.
Outcome BothV(const char* format, va_list args) {
  Outcome o;
  o.size = CaptureFormat(nullptr, 0, format, args);
  o.capture.resize(o.size);
  // Passes the same args a second time without va_copy. This works only because the capture leaves
  // the list where it was; had it advanced, this pass would read other arguments and the sizes or
  // texts would differ.
  const std::size_t again = CaptureFormat(o.capture.data(), o.size, format, args);
  va_list copy;
  // vsnprintf uses up the list it is given, so the measuring call and the writing call each need
  // their own copy.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n >= 0) {
    std::string buffer(static_cast<std::size_t>(n), '\0');
    va_copy(copy, args);
    // The extra one is the terminator, which lands on the zero that std::string already keeps
    // behind its n characters.
    std::vsnprintf(buffer.data(), buffer.size() + 1, format, copy);
    va_end(copy);
    // Going through c_str cuts the text at its first zero character. For "ab%cde%d" with 0 and 5,
    // n is 6 but expected becomes "ab", which is what the formatter has to give.
    o.expected = buffer.c_str();
  }
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that returns an Outcome.
  EXPECT_GE(n, 0) << "vsnprintf fails for " << format;
  EXPECT_EQ(again, o.size) << "the second capture differs in size";
  if (o.size > 0) o.formatted = FormatCaptured(o.capture.data(), o.size, o.text);
  return o;
}

// The compiler checks the arguments against the format.
[[gnu::format(printf, 1, 2)]] Outcome Both(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Outcome o = BothV(format, args);
  va_end(args);
  return o;
}

// For calls the compiler frowns at though glibc defines them: flags it ignores, a precision on
// %p, a null %s, ints narrowed by hh and h, an empty format.
Outcome Unchecked(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Outcome o = BothV(format, args);
  va_end(args);
  return o;
}

// Only the capture's answer, for calls it refuses.
std::size_t CaptureSize(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::size_t size = CaptureFormat(nullptr, 0, format, args);
  va_end(args);
  return size;
}

// Gives the size the whole capture needs, even when capacity is smaller, so a call with nullptr
// and 0 measures and a second call with the same arguments fills. A result above capacity means
// that the buffer holds no usable capture.
std::size_t CaptureInto(char* out, std::size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::size_t size = CaptureFormat(out, capacity, format, args);
  va_end(args);
  return size;
}

// Built once and kept for the whole run, so its c_str stays valid for each caller. The repeating
// alphabet makes a lost or shifted stretch visible unless its length is a multiple of 26.
const std::string& Megabyte() {
  static const std::string text = [] {
    std::string t(std::size_t{1} << 20, '\0');
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<char>('a' + i % 26);
    return t;
  }();
  return text;
}

// Carries one printf call as a plain function pointer, so the lambdas in the list must not capture
// anything. The call runs inside the test, not while the list is built. googletest finds PrintTo
// by argument lookup and shows the name instead of raw bytes.
struct FormatCase {
  const char* name;
  Outcome (*run)();
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class SameAsVsnprintf : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SameAsVsnprintf, MakesTheSameText) {
  const Outcome o = GetParam().run();
  // Checked before the formatting, so that a refused call is told apart from a capture that was
  // made but cannot be read back.
  ASSERT_GT(o.size, 0u) << "refused";
  ASSERT_TRUE(o.formatted) << "the capture does not format";
  // Byte for byte; a long text is not printed whole when it differs.
  EXPECT_EQ(o.text.size(), o.expected.size());
  if (o.text.size() > 4096) {
    EXPECT_TRUE(o.text == o.expected) << "long texts differ";
  } else {
    EXPECT_EQ(o.text, o.expected);
  }
}

// Typed as const char* because a bare 0 passed through an ellipsis would travel as an int, not as
// a pointer.
constexpr const char* kNull = nullptr;
// Static storage keeps its address the same for the captures and for vsnprintf, so the %p texts
// can be compared.
int pointee = 0;

// Each name becomes part of a test name, so it must be unique here and hold only letters, digits
// or underscores. The expected texts are not written down, since vsnprintf supplies them.
// IntsNarrowedByModifiers, for one, has to print 300 under %hhd as 44 and 70000 under %hd as 4464,
// which shows whether the length modifier survives the capture.
INSTANTIATE_TEST_SUITE_P(
    Calls, SameAsVsnprintf,
    ::testing::Values(
        FormatCase{"EmptyFormat", [] { return Unchecked(""); }},
        FormatCase{"EmptyString", [] { return Both("[%s]", ""); }},
        FormatCase{"LiteralOnly", [] { return Both("no conversions at all, é ü\t\n"); }},
        FormatCase{"Percent", [] { return Both("%%|100%% sure %d%%|%%%%", 7); }},
        FormatCase{"SignedInts",
                   [] { return Both("%d %i %d %d %+d % d", 0, -1, INT_MIN, INT_MAX, 5, 5); }},
        FormatCase{"CharAndShortPromoted",
                   [] {
                     const signed char c = -5;
                     const short s = -2;
                     const unsigned char uc = 250;
                     const unsigned short us = 65535;
                     // All four values are promoted to int on the way in, so the capture has to
                     // read ints here whatever the modifier says.
                     return Both("%hhd %hd %hhu %hu", c, s, uc, us);
                   }},
        FormatCase{"IntsNarrowedByModifiers",
                   [] { return Unchecked("%hhd %hd %hhx %hu", 300, 70000, 511, -1); }},
        FormatCase{"Longs",
                   [] {
                     return Both("%ld %lu %lx %lld %llu %llX %lli", LONG_MIN, ULONG_MAX, 0xABCDEFL,
                                 LLONG_MIN, ULLONG_MAX, 0x123456789ABCull, -7ll);
                   }},
        FormatCase{"IntmaxSizePtrdiff",
                   [] {
                     const std::ptrdiff_t diff = -12345;
                     const std::size_t size = SIZE_MAX;
                     // The t modifier is also paired with unsigned conversions, where the argument
                     // is the unsigned type of the same width, hence size_t for %tu and %to.
                     return Both("%jd %ju %jx %zu %zx %zd %td %tu %to", INTMAX_MIN, UINTMAX_MAX,
                                 UINTMAX_C(0xFEED), size, size, static_cast<ssize_t>(-1), diff,
                                 static_cast<std::size_t>(99), static_cast<std::size_t>(8));
                   }},
        FormatCase{"UnsignedConversions",
                   [] {
                     // The # flag treats zero specially: %#o of 8 gives 010, but %#o and %#x of 0
                     // both give a single 0 without a prefix.
                     return Both("%o %u %x %X %#o %#x %#X %#o %#x", 8u, UINT_MAX, 0xdeadu, 0xbeefu,
                                 8u, 255u, 255u, 0u, 0u);
                   }},
        FormatCase{"IntegerFlagsWidthPrecision",
                   [] {
                     // Some flags cancel others. A precision switches off zero padding, so
                     // [%08.3d] with 9 gives five spaces and 009; a minus also beats the zero and
                     // a plus beats the space, so the last one gives +3 and five spaces. [%.0d]
                     // with 0 prints no digit at all.
                     return Unchecked(
                         "[%5d][%-5d][%05d][%+05d][% 5d][%.3d][%8.3d][%-8.3d][%.0d][%08.3d]"
                         "[%-+ 07d]",
                         42, 42, 42, 42, 42, 7, 7, 7, 0, 9, 3);
                   }},
        FormatCase{
            "GroupingFlag",
            [] { return Both("%'d %'u %'.2f %'lld", 1234567, 7654321u, 1234567.891, 1ll << 40); }},
        FormatCase{"FixedAndExponent",
                   [] {
                     return Both("%f %F %e %E %.0f %.10f %#.0f %10.3e %-12.2E| %+f % f", 3.14159,
                                 -2.5, 12345.678, 0.000123, 2.5, 1.0 / 3, 3.0, 6.02e23, -1e-300,
                                 1.0, 1.0);
                   }},
        FormatCase{"GeneralAndHex",
                   [] {
                     // An l before a floating conversion changes nothing, so %lf, %le and %lg
                     // still read a plain double. This is accepted, while %llf is among the
                     // refused calls.
                     return Both("%g %G %g %#g %.3g %a %A %.2a %20a %lf %le %lg", 100000.0, 1e-10,
                                 1e100, 1.0, 3.14159, 1.0, -0.1, 3.0, 1e-5, 2.0, 2.0, 2.0);
                   }},
        FormatCase{"FloatPromoted",
                   [] {
                     const float f = 1.1f;
                     return Both("%f %g %a", f, f, f);
                   }},
        FormatCase{"SpecialDoubles",
                   [] {
                     // -NAN and -0.0 differ from their positive forms only in the sign bit, which
                     // glibc prints, so the value has to travel with all its bits. 4.9e-324 is the
                     // smallest denormal and would vanish if flushed to zero.
                     return Both("%f %F %e %g %a %f %F %G %f %e %a", HUGE_VAL, -HUGE_VAL, NAN, -NAN,
                                 NAN, -0.0, DBL_MAX, DBL_MIN, 4.9e-324, 4.9e-324, DBL_MAX);
                   }},
        FormatCase{"LongDoubles",
                   [] {
                     // LDBL_MAX and 1e4000L lie beyond the range of double and would print as inf
                     // if the value were narrowed on the way; the 20 digits of 2.0L / 3 would show
                     // lost precision.
                     return Both("%Lf %Le %LE %Lg %LG %La %LA %.20Lf %LF %Lf %Lg %Le", 1.0L / 3,
                                 LDBL_MAX, LDBL_MIN, 1e4000L, -0.5L, 1.0L, -LDBL_MAX, 2.0L / 3,
                                 HUGE_VALL, static_cast<long double>(NAN), LDBL_MIN / 8, 0.0L);
                   }},
        FormatCase{"Chars",
                   [] { return Both("%c%c%c [%5c] [%-5c] %c", 'a', 'b', 'c', 'x', 'y', 0xE9); }},
        FormatCase{"CharZeroEndsTheText", [] { return Both("ab%cde%d", 0, 5); }},
        FormatCase{"CharZeroAfterPadding", [] { return Both("[%5c]%s", 0, "after"); }},
        FormatCase{"CharZeroBeforePadding", [] { return Both("[%-5c]", 0); }},
        FormatCase{"CharZeroFirst", [] { return Both("%c%s%f%p", 0, "never", 1.0, &pointee); }},
        FormatCase{"Strings",
                   [] {
                     return Both("%s|%10s|%-10s|%.3s|%10.2s|%-6.1s|%.0s|%s|%.40s", "text", "right",
                                 "left", "truncated", "ab", "xyz", "nothing", "", "short");
                   }},
        FormatCase{"NullStrings",
                   [] {
                     // glibc writes (null) only if the precision is absent, negative or at least
                     // 6, and otherwise writes nothing. So %.5s gives an empty text and %.6s the
                     // full word, while %.*s gives nothing with 3 and the word with -1.
                     return Unchecked(
                         "[%s][%.5s][%.6s][%.7s][%10.2s][%-8s][%10s][%.0s][%.*s][%.*s]", kNull,
                         kNull, kNull, kNull, kNull, kNull, kNull, kNull, 3, kNull, -1, kNull);
                   }},
        FormatCase{"Pointers",
                   [] {
                     return Unchecked("%p %p %20p %-20p| %.10p %p", static_cast<void*>(&pointee),
                                      static_cast<void*>(nullptr), static_cast<void*>(&pointee),
                                      static_cast<void*>(&pointee), reinterpret_cast<void*>(0x1234),
                                      reinterpret_cast<void*>(UINTPTR_MAX));
                   }},
        FormatCase{"StarWidths",
                   [] {
                     // A negative star width means left alignment in its absolute width: -6 with
                     // 42 gives 42 followed by four spaces, the same as %-*d with 6.
                     return Both("[%*d][%*d][%-*d][%*s][%*c][%*.*f][%0*d]", 6, 42, -6, 42, 6, 42,
                                 -8, "neg", 3, 'c', 10, 2, 3.14159, 5, 7);
                   }},
        FormatCase{"StarPrecisions",
                   [] {
                     // A negative star precision counts as none given: -3 prints all of abcdef and
                     // -2 leaves %e at its six digits. In the last one, -7 and 2 give xy and five
                     // spaces.
                     return Both("[%.*d][%.*d][%.*s][%.*s][%.*f][%.*e][%.*g][%*.*s]", 5, 42, -1, 42,
                                 2, "abcdef", -3, "abcdef", 0, 2.5, -2, 1.5, 12, 1.0 / 3, -7, 2,
                                 "xyz");
                   }},
        FormatCase{"ExtremeStars",
                   [] { return Both("[%.*d][%.*s][%*d]", INT_MIN, 2, INT_MIN, "all", -1, 3); }},
        FormatCase{"Utf8", [] { return Both("%s → %5s ü %c", "grüße", "€", 'x'); }},
        FormatCase{"LongString", [] { return Both("<%s>", Megabyte().c_str()); }},
        FormatCase{"LongStringWithPrecision",
                   [] { return Both("%.1000000s|%-1048600s|", Megabyte().c_str(), "x"); }},
        FormatCase{"LongPadding", [] { return Both("%1048576d|%.1048576f", 1, 0.5); }},
        FormatCase{"ManyArguments",
                   [] {
                     // There are more integers and doubles here than fit in argument registers on
                     // the usual 64-bit platforms, so the list is read from the stack as well,
                     // with a long double and star arguments in between.
                     return Both(
                         "%d %d %d %d %d %d %d %d %d %d %s %s %s %s %s %s %s %s %s %s "
                         "%f %f %f %f %f %f %f %f %f %f %ld %c %p %x %Lg %zu %*d %.*s %lld %g",
                         1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "a", "b", "c", "d", "e", "f", "g", "h", "i",
                         "j", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11L, 'z',
                         static_cast<void*>(&pointee), 255u, 1.5L, std::size_t{16}, 4, 17, 2,
                         "nineteen", 20ll, 21.5);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A %s with a precision may legally point at bytes without a terminator, so neither the capture
// nor the formatting may search beyond the precision for a zero.
TEST(DeferredFormat, StringWithPrecisionIsNotReadPastIt) {
  // An exactly sized buffer without a terminator: the sanitizers catch a read past it.
  const std::size_t n = 6;
  const auto bytes = std::make_unique<char[]>(n);
  std::memcpy(bytes.get(), "abcdef", n);
  // The third string starts at offset 3 and ends exactly with the buffer. The last has precision
  // 0, so not even the byte it points at may appear in the text.
  const Outcome o = Both("[%.6s][%.*s][%.3s][%10.6s][%.*s]", bytes.get(), 4, bytes.get(),
                         bytes.get() + 3, bytes.get(), 0, bytes.get() + 5);
  ASSERT_TRUE(o.formatted);
  EXPECT_EQ(o.text, "[abcdef][abcd][def][    abcdef][]");
  EXPECT_EQ(o.text, o.expected);
}

struct RefusedCase {
  const char* name;
  std::size_t (*run)();
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, ReturnsZero) {
  // Zero can only mean refused, since even an empty format has to give a capture of more than zero
  // bytes, as the EmptyFormat case demands.
  EXPECT_EQ(GetParam().run(), 0u);
}

// A %n stores through its pointer during the call itself, which text made later from a copy of the
// arguments cannot do for the caller.
int written = 0;
const wchar_t kWide[] = L"wide";

// Several of these are valid for glibc, such as %1$d, %m, %Id and %qd, yet the capture must turn
// them down whole and not carry a part of the call. 2147483648 is one above INT_MAX, so it is the
// first width that no longer fits an int.
INSTANTIATE_TEST_SUITE_P(
    Calls, Refused,
    ::testing::Values(
        RefusedCase{"NullFormat", [] { return CaptureSize(nullptr); }},
        RefusedCase{"StoresCount", [] { return CaptureSize("abc%n", &written); }},
        RefusedCase{"StoresCountAfterArguments",
                    [] { return CaptureSize("%d %s %hhn", 1, "x", &written); }},
        RefusedCase{"Positional", [] { return CaptureSize("%1$d", 5); }},
        RefusedCase{"PositionalAfterFlag", [] { return CaptureSize("%-2$s %1$d", 5, "x"); }},
        RefusedCase{"PositionalStar", [] { return CaptureSize("%*1$d", 5); }},
        RefusedCase{"PositionalPrecision", [] { return CaptureSize("%.*2$d", 5, 3); }},
        RefusedCase{"WideString", [] { return CaptureSize("%ls", kWide); }},
        RefusedCase{"WideChar", [] { return CaptureSize("%lc", static_cast<wint_t>(L'x')); }},
        RefusedCase{"UpperS", [] { return CaptureSize("%S", kWide); }},
        RefusedCase{"UpperC", [] { return CaptureSize("%C", static_cast<wint_t>(L'x')); }},
        RefusedCase{"ErrnoText", [] { return CaptureSize("%m"); }},
        RefusedCase{"Binary", [] { return CaptureSize("%b", 5u); }},
        RefusedCase{"UnknownLetter", [] { return CaptureSize("%y", 5); }},
        RefusedCase{"LocaleDigitsFlag", [] { return CaptureSize("%Id", 5); }},
        RefusedCase{"QuadModifier", [] { return CaptureSize("%qd", 5ll); }},
        RefusedCase{"UpperZModifier", [] { return CaptureSize("%Zu", std::size_t{5}); }},
        RefusedCase{"LongDoubleModifierOnInteger", [] { return CaptureSize("%Ld", 5ll); }},
        RefusedCase{"LongLongOnFloat", [] { return CaptureSize("%llf", 1.0L); }},
        RefusedCase{"ShortOnFloat", [] { return CaptureSize("%hf", 1.0); }},
        RefusedCase{"ModifierOnString", [] { return CaptureSize("%hs", "x"); }},
        RefusedCase{"ModifierOnPointer", [] { return CaptureSize("%lp", &pointee); }},
        RefusedCase{"ModifierOnChar", [] { return CaptureSize("%hhc", 'x'); }},
        RefusedCase{"PercentWithWidth", [] { return CaptureSize("%5%"); }},
        RefusedCase{"PercentWithFlag", [] { return CaptureSize("% %"); }},
        RefusedCase{"LoneTrailingPercent", [] { return CaptureSize("abc%"); }},
        RefusedCase{"TrailingFlags", [] { return CaptureSize("%d %-0", 1); }},
        RefusedCase{"TrailingWidth", [] { return CaptureSize("%12"); }},
        RefusedCase{"TrailingPrecision", [] { return CaptureSize("%5."); }},
        RefusedCase{"TrailingStar", [] { return CaptureSize("%*", 5); }},
        RefusedCase{"TrailingModifier", [] { return CaptureSize("%ll"); }},
        RefusedCase{"WidthAboveIntMax", [] { return CaptureSize("%2147483648d", 1); }},
        RefusedCase{"PrecisionAboveIntMax", [] { return CaptureSize("%.99999999999f", 1.0); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeferredFormat, CaptureThatDoesNotFitWritesNothingPastCapacity) {
  const char* format = "%s and %d and %Lf";
  const std::size_t size = CaptureInto(nullptr, 0, format, "some text", 42, 2.5L);
  ASSERT_GT(size, 0u);
  constexpr char kGuard = '\x5a';
  // The buffer really is this much longer than the capacity passed in, so an overrun lands in
  // memory the test owns and shows up as a changed guard byte.
  constexpr std::size_t kGuardBytes = 16;
  // Covers no room, a few bytes, one byte short, an exact fit and spare room; size - 1 and size
  // sit on both sides of the boundary.
  for (const std::size_t capacity :
       {std::size_t{0}, std::size_t{1}, std::size_t{12}, size / 2, size - 1, size, size + 5}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    std::vector<char> buffer(capacity + kGuardBytes, kGuard);
    EXPECT_EQ(CaptureInto(buffer.data(), capacity, format, "some text", 42, 2.5L), size);
    const std::size_t used = std::min(capacity, size);
    // Starts behind the last byte that may be written: at the capacity if the capture does not
    // fit, else at its size. With size + 5 the five spare bytes must be untouched as well as the
    // 16 guard bytes.
    for (std::size_t i = capacity < size ? capacity : used; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], kGuard) << "byte " << i << " written";
    }
    // A capture cut short by the capacity is not formatted here; only a complete one has to give
    // the text.
    if (capacity >= size) {
      std::string text;
      ASSERT_TRUE(FormatCaptured(buffer.data(), size, text));
      EXPECT_EQ(text, "some text and 42 and 2.500000");
    }
  }
}

TEST(DeferredFormat, CaptureStandsOnItsOwn) {
  std::string source = "before";
  std::vector<char> capture(CaptureInto(nullptr, 0, "%s=%d", source.c_str(), 1));
  ASSERT_FALSE(capture.empty());
  ASSERT_EQ(CaptureInto(capture.data(), capture.size(), "%s=%d", source.c_str(), 1),
            capture.size());
  // Six characters replace six, so the new text takes the old one's place in the string. A capture
  // that had kept the pointer would now print AFTER! instead of before.
  source.assign("AFTER!");
  // Moved to an odd address in another buffer, as a queue slot might hold it.
  std::vector<char> moved(capture.size() + 3);
  std::memcpy(moved.data() + 3, capture.data(), capture.size());
  // Wiped so that a capture pointing back into its first buffer would fail as well.
  capture.assign(capture.size(), '\0');
  std::string text = "kept: ";
  ASSERT_TRUE(FormatCaptured(moved.data() + 3, capture.size(), text));
  EXPECT_EQ(text, "kept: before=1");
  // The same capture formats again, appending.
  ASSERT_TRUE(FormatCaptured(moved.data() + 3, capture.size(), text));
  EXPECT_EQ(text, "kept: before=1before=1");
}

// A capture of every kind of value the layout carries.
Outcome RichCapture() {
  // Gives "lit text|abc|   42|-5|6|7|8|9|1.500000|2.500000e+00|", then the address, z, (null) and
  // a percent sign. The null string makes this a case for Unchecked, and the closing %% leaves
  // literal text behind the last value.
  return Unchecked("lit %s|%.*s|%5d|%ld|%lld|%jd|%zu|%td|%Lf|%e|%p|%c|%s|%%", "text", 3, "abcdef",
                   42, -5L, 6ll, INTMAX_C(7), std::size_t{8}, std::ptrdiff_t{9}, 1.5L, 2.5,
                   static_cast<void*>(&pointee), 'z', kNull);
}

TEST(DeferredFormat, RefusesEveryCutCapture) {
  const Outcome whole = RichCapture();
  ASSERT_TRUE(whole.formatted);
  ASSERT_EQ(whole.text, whole.expected);
  // Runs through each proper prefix from 0 to size - 1, so a cut inside a length, a value or a
  // literal is tried too.
  for (std::size_t n = 0; n < whole.size; ++n) {
    // An exactly sized copy, so that a read past the prefix is caught.
    const auto prefix = std::make_unique<char[]>(n);
    std::memcpy(prefix.get(), whole.capture.data(), n);
    std::string out = "kept";
    ASSERT_FALSE(FormatCaptured(prefix.get(), n, out)) << "prefix of " << n << " bytes";
    ASSERT_EQ(out, "kept");
  }
  std::vector<char> longer = whole.capture;
  // One byte too many must be refused as well: the size passed in has to match the capture
  // exactly.
  longer.push_back('\0');
  std::string out;
  EXPECT_FALSE(FormatCaptured(longer.data(), longer.size(), out));
  EXPECT_FALSE(FormatCaptured(nullptr, 0, out));
  EXPECT_FALSE(FormatCaptured(nullptr, whole.size, out));
  EXPECT_TRUE(out.empty());
}

// Each byte of a capture flipped: the header is always checked, the rest either formats to some
// C string or is refused leaving the output alone; nothing reads out of bounds.
TEST(DeferredFormat, FlippedBytesAreRefusedOrHarmless) {
  const Outcome whole = RichCapture();
  ASSERT_TRUE(whole.formatted);
  // Any change to the first 12 bytes must lead to refusal, whichever mask is used.
  constexpr std::size_t kHeaderBytes = 12;
  std::size_t refused = 0;
  for (std::size_t i = 0; i < whole.size; ++i) {
    // The lowest bit, the bit that switches the case of an ASCII letter, the highest bit, and all
    // bits at once.
    for (const unsigned char mask : {0x01, 0x20, 0x80, 0xFF}) {
      const auto bytes = std::make_unique<char[]>(whole.size);
      std::memcpy(bytes.get(), whole.capture.data(), whole.size);
      bytes[i] = static_cast<char>(bytes[i] ^ mask);
      std::string out = "kept";
      const bool ok = FormatCaptured(bytes.get(), whole.size, out);
      if (!ok) {
        ++refused;
        ASSERT_EQ(out, "kept") << "byte " << i << " mask " << int{mask};
      } else {
        ASSERT_EQ(out.find('\0'), std::string::npos) << "byte " << i;
      }
      if (i < kHeaderBytes) {
        EXPECT_FALSE(ok) << "header byte " << i << " mask " << int{mask};
      }
    }
  }
  // The header alone accounts for 12 * 4 = 48 refusals, so a higher count proves that some damage
  // behind it is noticed too.
  EXPECT_GT(refused, kHeaderBytes * 4);
}

// Random damage to several bytes at a time, sized as a whole capture: a fixed seed, so a fault
// found here is found again.
TEST(DeferredFormat, RandomDamageNeverReadsOutOfBounds) {
  const Outcome whole = RichCapture();
  ASSERT_TRUE(whole.formatted);
  std::mt19937 random(20240611);
  // Starts behind the 12 header bytes, since damage there is refused at once and the values behind
  // would not be exercised.
  std::uniform_int_distribution<std::size_t> position(12, whole.size - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 3000; ++round) {
    const auto bytes = std::make_unique<char[]>(whole.size);
    std::memcpy(bytes.get(), whole.capture.data(), whole.size);
    // Rounds damage 1 to 6 bytes. A position can be drawn twice and a new byte can equal the old
    // one, so a round may leave the capture intact; hence both outcomes are accepted below.
    for (int k = 0; k < 1 + round % 6; ++k)
      bytes[position(random)] = static_cast<char>(byte(random));
    std::string out;
    // Damage can turn a width or precision into a huge number. The limit of 65536 characters keeps
    // the 3000 rounds from spending their time on padding.
    if (FormatCapturedWithin(bytes.get(), whole.size, out, 1 << 16)) {
      ASSERT_EQ(out.find('\0'), std::string::npos);
    } else {
      ASSERT_TRUE(out.empty());
    }
  }
}

TEST(DeferredFormat, LimitBoundsTheTextAndTheWork) {
  const Outcome ten = Both("%s", "0123456789");
  ASSERT_TRUE(ten.formatted);
  std::string out = "x";
  EXPECT_FALSE(FormatCapturedWithin(ten.capture.data(), ten.size, out, 9));
  EXPECT_EQ(out, "x");
  // The limit counts only the characters added: with x already in the string, ten more pass a
  // limit of 10 and leave eleven.
  EXPECT_TRUE(FormatCapturedWithin(ten.capture.data(), ten.size, out, 10));
  EXPECT_EQ(out, "x0123456789");

  // A short text asked for with a precision beyond the limit.
  const Outcome general = Both("%.100000g", 0.5);
  ASSERT_TRUE(general.formatted);
  EXPECT_EQ(general.text, general.expected);
  out.clear();
  // %g drops trailing zeros, so the text is only 0.5, yet the limit of 1000 refuses it: the
  // precision of 100000 counts as work even where the result is short.
  EXPECT_FALSE(FormatCapturedWithin(general.capture.data(), general.size, out, 1000));
  EXPECT_FALSE(FormatCapturedWithin(ten.capture.data(), ten.size, out, 0));
  EXPECT_TRUE(out.empty());
}

TEST(DeferredFormat, TextPastIntMaxIsRefusedAsVsnprintfRefusesIt) {
  // glibc's vsnprintf fails here with EOVERFLOW, after seconds of padding into nothing.
  const std::string format = "x%2147483647d";
  // The width is exactly INT_MAX and so can be captured; the x in front brings the text to
  // 2147483648 characters, and only the formatting has to refuse. Both is no use here because
  // BothV expects vsnprintf to succeed.
  std::vector<char> capture(CaptureInto(nullptr, 0, format.c_str(), 1));
  ASSERT_FALSE(capture.empty());
  CaptureInto(capture.data(), capture.size(), format.c_str(), 1);
  std::string out;
  EXPECT_FALSE(FormatCaptured(capture.data(), capture.size(), out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
