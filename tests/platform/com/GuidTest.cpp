/*
 * Checks the conversion between GUID values and their braced text, both through
 * platform::ParseGuid and FormatGuid on narrow strings and through the COM calls on UTF-16
 * strings. Compile-time assertions first pin how one sample text maps to the fields, and the
 * run-time tests then use that sample as their expected value. One table of texts drives both
 * parsers, so they have to agree on what is valid. The later tests cover formatting, round trips,
 * non-ASCII text, null outputs and ordering.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/com/Com.h"

namespace {

// All sixteen bytes differ, so a swapped byte or field changes the value and shows up in the
// assertions below.
constexpr GUID kSample = platform::GuidLiteral("{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}");

static_assert(kSample.Data1 == 0x0123ABCD);
static_assert(kSample.Data2 == 0x4567);
static_assert(kSample.Data3 == 0x89EF);
// The last two groups fill Data4 in text order: A1B2 gives bytes 0 and 1, C3D4E5F60718 gives bytes
// 2 to 7.
static_assert(kSample.Data4[0] == 0xA1 && kSample.Data4[1] == 0xB2);
static_assert(kSample.Data4[2] == 0xC3 && kSample.Data4[7] == 0x18);
static_assert(platform::GuidLiteral("{0123abcd-4567-89ef-a1b2-c3d4e5f60718}") == kSample);
static_assert(kSample != GUID_NULL);
static_assert(IidOf<IUnknown>().Data4[0] == 0xC0);

// The name becomes part of the test name, so it must be unique in the table and hold only letters,
// digits or underscores.
struct ParseCase {
  const char* name;
  const char* text;
  bool valid;
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

// Valid rows must all spell kSample, because the test compares against it. Several bad rows, such
// as NoDashes and DashMoved, keep the valid length of 38 characters, so a length check alone
// cannot reject them.
const ParseCase kParseCases[] = {
    {"UpperCase", "{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}", true},
    {"LowerCase", "{0123abcd-4567-89ef-a1b2-c3d4e5f60718}", true},
    {"MixedCase", "{0123AbCd-4567-89eF-a1B2-C3d4E5f60718}", true},
    {"NoBraces", "0123ABCD-4567-89EF-A1B2-C3D4E5F60718", false},
    {"MissingOpeningBrace", "0123ABCD-4567-89EF-A1B2-C3D4E5F60718}", false},
    {"MissingClosingBrace", "{0123ABCD-4567-89EF-A1B2-C3D4E5F60718", false},
    {"WrongBraces", "(0123ABCD-4567-89EF-A1B2-C3D4E5F60718)", false},
    {"OneDigitShort", "{0123ABCD-4567-89EF-A1B2-C3D4E5F6071}", false},
    {"OneDigitLong", "{0123ABCD-4567-89EF-A1B2-C3D4E5F607189}", false},
    {"TrailingText", "{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}x", false},
    {"NonHexDigit", "{0123ABCG-4567-89EF-A1B2-C3D4E5F60718}", false},
    {"SignInField", "{+123ABCD-4567-89EF-A1B2-C3D4E5F60718}", false},
    {"SpaceInField", "{0123ABCD-4567-89EF-A1B2-C3D4E5F6071 }", false},
    {"DashMoved", "{0123ABC-D4567-89EF-A1B2-C3D4E5F60718}", false},
    {"DashShiftedRight", "{0123ABCD-4567-89EFA-1B2-C3D4E5F60718}", false},
    {"NoDashes", "{0123ABCD4567989EFA1B2AC3D4E5F60718AA}", false},
    {"Empty", "", false},
};

class GuidParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(GuidParseTest, AcceptsOnlyTheBracedForm) {
  const ParseCase& c = GetParam();
  // A value unlike the sample, so a parser that writes part of its output before failing is
  // caught.
  const GUID untouched = platform::GuidLiteral("{FFFFFFFF-EEEE-DDDD-CCCC-BBBBBBBBBBBB}");
  GUID parsed = untouched;
  EXPECT_EQ(platform::ParseGuid(c.text, &parsed), c.valid);
  EXPECT_EQ(parsed, c.valid ? kSample : untouched);

  CLSID clsid = untouched;
  const std::string text = c.text;
  // Copying char by char into UTF-16 is enough here because the table holds ASCII only.
  EXPECT_EQ(CLSIDFromString(std::u16string(text.begin(), text.end()), &clsid),
            c.valid ? S_OK : CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, c.valid ? kSample : untouched);
}

INSTANTIATE_TEST_SUITE_P(Texts, GuidParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GuidTest, FormatsUpperCaseWithBraces) {
  EXPECT_EQ(platform::FormatGuid(kSample), "{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}");
  EXPECT_EQ(platform::FormatGuid(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(StringFromCLSID(kSample), u"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}");
}

TEST(GuidTest, RoundTripsThroughText) {
  // The all-zero and all-F values are the extremes: zeros catch lost padding, and F digits catch
  // sign extension.
  const GUID guids[] = {GUID_NULL, kSample, IidOf<IUnknown>(), IidOf<IDispatch>(),
                        platform::GuidLiteral("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}")};
  for (const GUID& guid : guids) {
    GUID parsed;
    ASSERT_TRUE(platform::ParseGuid(platform::FormatGuid(guid), &parsed));
    EXPECT_EQ(parsed, guid);
    IID iid;
    ASSERT_EQ(IIDFromString(StringFromCLSID(guid), &iid), S_OK);
    EXPECT_EQ(iid, guid);
  }
}

TEST(GuidTest, NonAsciiTextIsInvalidNotNarrowed) {
  // U+0130 would become '0' if only the low byte were kept.
  std::u16string text = u"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}";
  // Index 1 is the first digit, already '0', so a narrowing parser would see exactly the sample
  // text and accept it.
  text[1] = u'\u0130';
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, GUID_NULL);
}

TEST(GuidTest, NullOutputIsRefused) {
  EXPECT_FALSE(platform::ParseGuid("{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}", nullptr));
  EXPECT_EQ(CLSIDFromString(u"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}", nullptr), E_POINTER);
  EXPECT_EQ(IIDFromString(u"{0123ABCD-4567-89EF-A1B2-C3D4E5F60718}", nullptr), E_POINTER);
}

TEST(GuidTest, OrdersForUseAsKey) {
  // The two values differ in Data1 alone.
  const GUID low = platform::GuidLiteral("{00000001-0000-0000-0000-000000000000}");
  const GUID high = platform::GuidLiteral("{00000002-0000-0000-0000-000000000000}");
  EXPECT_LT(low, high);
  EXPECT_LT(GUID_NULL, low);
}

}  // namespace
