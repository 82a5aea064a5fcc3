/*
 * Checks reading one integer from the host's ini file, from finding the file to parsing the value.
 * The working folder, taken from the registry or a default, gives a drive path that is mapped
 * below the scratch root, where the tests write their files. The two parameterised suites then
 * vary the value's text and the layout of the file around it. Whenever the key or the file can't
 * be found, the caller's default comes back.
 */
#include "platform/host/ProfileFile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/platform/settings/HostSettingsFixture.h"

namespace {

using platform::host::GetPrivateProfileInt;
using platform::host::GetQuillantWorkingDir;
using settings_test::HostSettingsTest;

// Differs from 0, so a missing value can be told from one that holds no number.
constexpr int kDefault = 1;

class ProfileFileTest : public HostSettingsTest {
 protected:
  // Writes the host's settings file where the default working folder maps to.
  void WriteSettings(const std::string& text) { root_.Write("Quillant/Quillant.ini", text); }

  // Asks for the working folder on each call, so a changed WorkingFolder setting takes effect at
  // once.
  static UINT SimultaneousSamples(int defaultValue = kDefault) {
    return GetPrivateProfileInt("Acquisition", "SimultaneousSamples", defaultValue,
                                GetQuillantWorkingDir() + "\\Quillant.ini");
  }
};

TEST_F(ProfileFileTest, WorkingFolderDefaultsAndComesFromTheRegistry) {
  EXPECT_EQ(GetQuillantWorkingDir(), "C:\\Quillant");
  // An empty setting counts as absent and does not give an empty folder.
  SetSetting("WorkingFolder", "");
  EXPECT_EQ(GetQuillantWorkingDir(), "C:\\Quillant");
  SetSetting("WorkingFolder", "D:\\Host\\Work");
  EXPECT_EQ(GetQuillantWorkingDir(), "D:\\Host\\Work");

  // The drive letter is dropped in mapping, so D:\Host\Work becomes Host/Work below the root.
  root_.Write("Host/Work/Quillant.ini", "[Acquisition]\nSimultaneousSamples=3\n");
  EXPECT_EQ(SimultaneousSamples(), 3u);
}

struct ValueCase {
  const char* name;
  const char* value;
  UINT expected;
  friend void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileValueTest : public ProfileFileTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ProfileValueTest, TakesTheLeadingDecimalNumber) {
  WriteSettings(std::string("[Acquisition]\nSimultaneousSamples=") + GetParam().value + "\n");
  EXPECT_EQ(SimultaneousSamples(), GetParam().expected);
}

// Parsing stops at the first character that does not fit, so "0x10" gives 0 and "2.9" gives 2.
// Text without a number gives 0, but an empty value gives the default. Results are taken modulo
// 2^32: -3 becomes 4294967293, and 4294967298 becomes 2.
INSTANTIATE_TEST_SUITE_P(
    Values, ProfileValueTest,
    ::testing::Values(ValueCase{"Plain", "4", 4u}, ValueCase{"Blanks", "  7  ", 7u},
                      ValueCase{"TrailingText", "12 samples", 12u},
                      ValueCase{"TrailingLetters", "12abc", 12u}, ValueCase{"NoNumber", "abc", 0u},
                      ValueCase{"Empty", "", static_cast<UINT>(kDefault)},
                      ValueCase{"Plus", "+5", 5u}, ValueCase{"Negative", "-3", 0xFFFFFFFDu},
                      ValueCase{"Quoted", "\"9\"", 9u}, ValueCase{"HexIsNotRead", "0x10", 0u},
                      ValueCase{"Fraction", "2.9", 2u},
                      ValueCase{"Largest", "4294967295", 0xFFFFFFFFu},
                      ValueCase{"Wraps", "4294967298", 2u}),
    [](const auto& info) { return std::string(info.param.name); });

struct LookupCase {
  const char* name;
  const char* file;
  UINT expected;
  friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileLookupTest : public ProfileFileTest,
                          public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ProfileLookupTest, FindsTheKeyInItsSection) {
  WriteSettings(GetParam().file);
  EXPECT_EQ(SimultaneousSamples(), GetParam().expected);
}

// Names match without regard to case or surrounding blanks, but only as whole names. The first
// section of a given name settles the search: in FirstSectionCounts it lacks the key, so the 7 in
// the second one is never reached. The plain int kDefault may initialise the unsigned field within
// braces because it is a constant that fits.
INSTANTIATE_TEST_SUITE_P(
    Files, ProfileLookupTest,
    ::testing::Values(
        LookupCase{"Example", "[Acquisition]\nSimultaneousSamples=1\n", 1u},
        LookupCase{"CaseOfNames", "[aCQUISITION]\nsimultaneoussamples=2\n", 2u},
        LookupCase{"BlanksAroundNames", "  [ Acquisition ]  \n  SimultaneousSamples  =  3\n", 3u},
        LookupCase{"AmongOthers",
                   "[General]\nSimultaneousSamples=9\n[Acquisition]\nRate=5\n"
                   "SimultaneousSamples=4\n[Other]\nSimultaneousSamples=8\n",
                   4u},
        LookupCase{"CrLfAndByteOrderMark", "\xEF\xBB\xBF[Acquisition]\r\nSimultaneousSamples=5\r\n",
                   5u},
        LookupCase{"NoFinalNewline", "[Acquisition]\nSimultaneousSamples=6", 6u},
        LookupCase{"FirstKeyCounts",
                   "[Acquisition]\nSimultaneousSamples=2\nSimultaneousSamples=7\n", 2u},
        LookupCase{"FirstSectionCounts",
                   "[Acquisition]\nRate=1\n[Acquisition]\nSimultaneousSamples=7\n", kDefault},
        LookupCase{"InAnotherSection", "[General]\nSimultaneousSamples=4\n", kDefault},
        LookupCase{"BeforeAnySection", "SimultaneousSamples=4\n[Acquisition]\n", kDefault},
        LookupCase{"CommentedOut", "[Acquisition]\n;SimultaneousSamples=4\n", kDefault},
        LookupCase{"LineWithoutEquals", "[Acquisition]\nSimultaneousSamples\n", kDefault},
        LookupCase{"LongerKey", "[Acquisition]\nSimultaneousSamplesMax=4\n", kDefault},
        LookupCase{"EmptyFile", "", kDefault}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileFileTest, MissingOrUnreachableFileGivesTheDefault) {
  // Nothing has been written yet, so here the file itself is missing.
  EXPECT_EQ(SimultaneousSamples(), static_cast<UINT>(kDefault));
  // The default as the host returns it: an int seen as unsigned.
  EXPECT_EQ(SimultaneousSamples(-1), 0xFFFFFFFFu);

  // A file above the root is never read, even when it exists.
  root_.Write("Quillant/Quillant.ini", "[Acquisition]\nSimultaneousSamples=4\n");
  // Followed literally, these dots lead back to the file just written; getting 1 instead of 4
  // shows that the parent component alone makes the path unreachable.
  EXPECT_EQ(GetPrivateProfileInt("Acquisition", "SimultaneousSamples", kDefault,
                                 "C:\\Other\\..\\Quillant\\Quillant.ini"),
            static_cast<UINT>(kDefault));
  // A folder in place of the file.
  EXPECT_EQ(GetPrivateProfileInt("Acquisition", "SimultaneousSamples", kDefault, "C:\\Quillant"),
            static_cast<UINT>(kDefault));
}

}  // namespace
