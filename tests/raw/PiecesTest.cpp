// The pieces the exports are made of: base64, XML text, SHA-1, ANDI timestamps, file names and
// the format list of inlet-run --export.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/raw/Export.h"
#include "tools/raw/Mzml.h"
#include "tools/raw/Output.h"

namespace {

using inlet_raw::Base64Encoder;

// A std::string holds the bytes so that a case may contain NUL bytes, given an explicit length.
// The name becomes part of the test's name, so it must be unique within the suite and made of
// letters, digits or underscores.
struct Base64Case {
  const char* name;
  std::string bytes;
  std::string text;
};

class Base64 : public ::testing::TestWithParam<Base64Case> {};

// The same text however the bytes are split between calls: arrays are encoded in pieces.
TEST_P(Base64, IsTheSameWhereverTheBytesAreSplit) {
  const Base64Case& c = GetParam();
  // The split runs from 0 to the full size inclusive, so each half is empty once. "foob" is tried
  // five ways; cut as "f" and "oob", the encoder has to carry one byte over to the next call.
  for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
    Base64Encoder encoder;
    std::string text;
    encoder.Add(std::string_view(c.bytes).substr(0, split), &text);
    encoder.Add(std::string_view(c.bytes).substr(split), &text);
    // Padding can only be written here: after "f" alone the encoder can't know whether "Zg==" is
    // due or more bytes follow.
    encoder.Finish(&text);
    EXPECT_EQ(text, c.text) << "split at " << split;
    // The length worked out in advance has to count the padding too: 4 bytes make 8 characters.
    EXPECT_EQ(text.size(), Base64Encoder::EncodedLength(c.bytes.size()));
  }
}

// Lengths 0 to 6 meet each remainder of a division by 3, and so no padding, "==" and "=".
// HighBytes passes its length because the leading NUL would otherwise end the literal; its bits
// 000000 001111 111110 000000 give A, P, + and A.
INSTANTIATE_TEST_SUITE_P(
    Rfc4648, Base64,
    ::testing::Values(Base64Case{"Empty", "", ""}, Base64Case{"One", "f", "Zg=="},
                      Base64Case{"Two", "fo", "Zm8="}, Base64Case{"Three", "foo", "Zm9v"},
                      Base64Case{"Four", "foob", "Zm9vYg=="},
                      Base64Case{"Five", "fooba", "Zm9vYmE="},
                      Base64Case{"Six", "foobar", "Zm9vYmFy"},
                      Base64Case{"HighBytes", std::string("\x00\xff\x80", 3), "AP+A"}),
    [](const auto& info) { return std::string(info.param.name); });

// A digest asked for with nothing added must be that of the empty message, and "a" then "bc" must
// give that of "abc".
TEST(Sha1, KnownDigests) {
  inlet_raw::Sha1 empty;
  EXPECT_EQ(empty.HexDigest(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  inlet_raw::Sha1 pieces;
  pieces.Add("a");
  pieces.Add("bc");
  EXPECT_EQ(pieces.HexDigest(), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

class XmlText : public ::testing::TestWithParam<TextCase> {};

// Channel names come from instruments: whatever bytes they hold, the document stays well formed.
TEST_P(XmlText, IsWellFormed) {
  EXPECT_EQ(inlet_raw::XmlEscape(GetParam().in), GetParam().out);
}

// Some literals are cut in two because a hex escape takes in every hex digit after it: "\x01b"
// would be one character. Line breaks and tabs become references since an XML parser turns bare
// ones in attributes into spaces. A control character becomes U+FFFD, as does each undecodable
// byte, so the three bytes of an encoded surrogate give three.
INSTANTIATE_TEST_SUITE_P(Texts, XmlText,
                         ::testing::Values(TextCase{"Plain", " (1) UV 254 nm", " (1) UV 254 nm"},
                                           TextCase{"Markup", "<a & \"b\" 'c'>",
                                                    "&lt;a &amp; &quot;b&quot; &apos;c&apos;&gt;"},
                                           TextCase{"Utf8",
                                                    "\xc2\xb0"
                                                    "C",
                                                    "\xc2\xb0"
                                                    "C"},
                                           TextCase{"LineBreakAndTab", "a\nb\tc", "a&#10;b&#9;c"},
                                           TextCase{"ControlCharacter",
                                                    std::string("a\x01"
                                                                "b"),
                                                    "a\xef\xbf\xbd"
                                                    "b"},
                                           TextCase{"InvalidUtf8",
                                                    "a\xff"
                                                    "b\xc3",
                                                    "a\xef\xbf\xbd"
                                                    "b\xef\xbf\xbd"},
                                           TextCase{"Surrogate", "\xed\xa0\x80",
                                                    "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fractions of a second are dropped, and Z becomes +0000. Text that isn't a timestamp gives an
// empty string; the last case is longer than a real timestamp, so a check of length alone would
// let it through.
TEST(AndiTimestamp, FromIso8601) {
  EXPECT_EQ(inlet_raw::AndiTimestamp("2026-12-22T15:32:34.125Z"), "20261222153234+0000");
  EXPECT_EQ(inlet_raw::AndiTimestamp("2026-12-22T15:32:34Z"), "20261222153234+0000");
  EXPECT_EQ(inlet_raw::AndiTimestamp(""), "");
  EXPECT_EQ(inlet_raw::AndiTimestamp("yesterday at noon, roughly"), "");
}

// A run of other characters becomes one dash, with none left at either end: ") " in the first case
// gives a single dash. Dots stay but slashes don't, so ".." can't climb out of the folder. A name
// with nothing usable left becomes "channel".
TEST(FileNamePart, KeepsNamesReadableAndInsideTheFolder) {
  EXPECT_EQ(inlet_raw::FileNamePart(" (1) UV 254 nm"), "1-UV-254-nm");
  EXPECT_EQ(inlet_raw::FileNamePart("%B"), "B");
  EXPECT_EQ(inlet_raw::FileNamePart("../../etc/passwd"), "..-..-etc-passwd");
  EXPECT_EQ(inlet_raw::FileNamePart("\xc2\xb0"), "channel");
}

TEST(FormatList, ForInletRunExport) {
  std::vector<std::string> formats;
  std::string error;
  // Spaces around an item are ignored and a repeated format is kept once, at its first place.
  ASSERT_TRUE(inlet_raw::ParseFormatList("andi,mzml, andi", &formats, &error)) << error;
  EXPECT_EQ(formats, (std::vector<std::string>{"andi", "mzml"}));
  // An empty item counts as an unknown format, so both the empty list and a trailing comma fail,
  // and one bad item fails a list whose other items are good.
  for (const char* bad : {"", "andi,", "pdf", "andi,netcdf"}) {
    EXPECT_FALSE(inlet_raw::ParseFormatList(bad, &formats, &error)) << bad;
    EXPECT_NE(error.find("is not one of andi, mzml, csv"), std::string::npos) << error;
  }
}

}  // namespace
