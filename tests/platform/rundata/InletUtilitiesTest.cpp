/*
 * Checks how inlet settings are looked up: an instrument's method file extension, the full name of
 * a method file, and the two contact closure flags. Tests write registry values or an environment
 * variable and then call the function that reads them. The defaults are tested by leaving values
 * out, so the tests rely on starting with none of them set. The fixture clears the environment
 * variable before each test and puts it back afterwards, because it belongs to the whole process.
 */
#include "platform/host/InletUtilities.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/registry/Registry.h"
#include "tests/support/InletTestFixture.h"

namespace {

constexpr char kInstrument[] = "Pump1";
// Ends in the same name as kInstrument. The functions under test receive only that name, so the
// two constants have to change together.
constexpr char kInstrumentKey[] = "SOFTWARE\\Corvan\\Instruments\\Pump1";
constexpr char kMethodDirVariable[] = "INLET_METHOD_DIR";

class InletUtilitiesTest : public inlet_test::InletTest {
 protected:
  void SetUp() override {
    // Copied into a string at once, because the pointer from getenv need not stay valid after the
    // variable is removed.
    if (const char* value = getenv(kMethodDirVariable)) savedMethodDir_ = value;
    // A value from the surrounding shell would otherwise supply a method folder in the cases that
    // expect none.
    unsetenv(kMethodDirVariable);
  }
  void TearDown() override {
    if (savedMethodDir_) {
      setenv(kMethodDirVariable, savedMethodDir_->c_str(), 1);
    } else {
      // Removes what a test may have set. The empty optional means the variable did not exist
      // before, which differs from one that was set to an empty text.
      unsetenv(kMethodDirVariable);
    }
  }

  // These settings sit under one common key, unlike MethodExtension, which is stored under the
  // instrument's own key.
  static void SetSetting(const char* name, const std::string& value) {
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE,
                                            platform::host::kInletKernelSettingsKey, name, value));
  }
  static void SetSettingNumber(const char* name, DWORD value) {
    ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE,
                                           platform::host::kInletKernelSettingsKey, name, value));
  }

  std::optional<std::string> savedMethodDir_;
};

TEST_F(InletUtilitiesTest, MethodExtensionDefaultsToMet) {
  EXPECT_EQ(platform::host::GetMethodExtensionForInstrument(kInstrument), "met");
  // The first check ran without the instrument's key. This creates the key with an unrelated
  // value, so now only MethodExtension is missing.
  ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentKey, "Label", "P"));
  EXPECT_EQ(platform::host::GetMethodExtensionForInstrument(kInstrument), "met");
}

TEST_F(InletUtilitiesTest, MethodExtensionIsTheInstrumentsOwnWithoutADot) {
  // A leading dot is dropped, and if nothing remains the default applies, so both "" and "." give
  // "met". The first element names std::pair so that the type of the whole list can be deduced.
  for (const auto& [stored, expected] :
       {std::pair{"pmt", "pmt"}, {".pmt", "pmt"}, {"", "met"}, {".", "met"}}) {
    ASSERT_TRUE(
        platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentKey, "MethodExtension", stored));
    EXPECT_EQ(platform::host::GetMethodExtensionForInstrument(kInstrument), expected) << stored;
  }
  EXPECT_EQ(platform::host::GetMethodExtensionForInstrument("Other"), "met");
}

struct MethodFileCase {
  const char* name;
  std::string methodName;
  const char* registryFolder;  // null: not set
  const char* environmentFolder;
  std::string expected;
  friend void PrintTo(const MethodFileCase& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from the fixture.
class MethodFileTest : public InletUtilitiesTest,
                       public ::testing::WithParamInterface<MethodFileCase> {};

TEST_P(MethodFileTest, AddsTheExtensionAndTheMethodFolder) {
  // An extension other than the default "met", so an expected ".pmt" proves that the instrument's
  // setting was used.
  ASSERT_TRUE(
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, kInstrumentKey, "MethodExtension", "pmt"));
  // Null leaves the value out, while "" stores an empty one; "EmptyRegistryFolder" depends on the
  // difference.
  if (GetParam().registryFolder) SetSetting("MethodFolder", GetParam().registryFolder);
  if (GetParam().environmentFolder) setenv(kMethodDirVariable, GetParam().environmentFolder, 1);
  EXPECT_EQ(platform::host::AddMethodFileExtension(GetParam().methodName, kInstrument),
            GetParam().expected);
}

// The extension and the folder are decided separately. "lc/Gradient.met" keeps its extension but
// still gets the folder in front, while "/data/Gradient" is absolute and gets only the extension.
// The registry folder wins over the environment, but an empty one counts as not set and lets the
// environment through. A trailing dot, as in "Gradient.", counts as having an extension.
INSTANTIATE_TEST_SUITE_P(
    Names, MethodFileTest,
    ::testing::Values(
        MethodFileCase{"Plain", "Gradient", nullptr, nullptr, "Gradient.pmt"},
        MethodFileCase{"HasExtension", "Gradient.xml", nullptr, nullptr, "Gradient.xml"},
        MethodFileCase{"TrailingDot", "Gradient.", nullptr, nullptr, "Gradient."},
        // Only the file name's own dot counts, after either kind of separator.
        MethodFileCase{"DotInFolder", "v1.2/Gradient", nullptr, nullptr, "v1.2/Gradient.pmt"},
        MethodFileCase{"DotInHostFolder", "C:\\Methods.d\\Gradient", nullptr, nullptr,
                       "C:\\Methods.d\\Gradient.pmt"},
        MethodFileCase{"RegistryFolder", "Gradient", "/srv/methods", nullptr,
                       "/srv/methods/Gradient.pmt"},
        MethodFileCase{"FolderWithSlash", "Gradient", "/srv/methods/", nullptr,
                       "/srv/methods/Gradient.pmt"},
        MethodFileCase{"RelativeWithFolders", "lc/Gradient.met", "/srv/methods", nullptr,
                       "/srv/methods/lc/Gradient.met"},
        MethodFileCase{"EnvironmentFolder", "Gradient", nullptr, "/env/methods",
                       "/env/methods/Gradient.pmt"},
        MethodFileCase{"RegistryBeforeEnvironment", "Gradient", "/srv/methods", "/env/methods",
                       "/srv/methods/Gradient.pmt"},
        MethodFileCase{"EmptyRegistryFolder", "Gradient", "", "/env/methods",
                       "/env/methods/Gradient.pmt"},
        MethodFileCase{"AbsoluteStaysPut", "/data/Gradient", "/srv/methods", "/env/methods",
                       "/data/Gradient.pmt"}),
    [](const auto& info) { return info.param.name; });

// The pump's and the detector's flags read the same way, each from its own value.
struct ContactClosureFlag {
  // The registry value that `read` is expected to consult; it also labels failures.
  const char* value;
  int (*read)();
};
const ContactClosureFlag kContactClosureFlags[] = {
    {"PumpTriggeredByContactClosure", platform::host::GetPumpTriggeredByContactClosure},
    {"DetectorTriggeredByContactClosure", platform::host::GetDetectorTriggeredByContactClosure},
};

TEST_F(InletUtilitiesTest, ContactClosureIsOffWhenNotSet) {
  for (const ContactClosureFlag& flag : kContactClosureFlags) {
    EXPECT_EQ(flag.read(), 0) << flag.value;
  }
}

TEST_F(InletUtilitiesTest, ContactClosureReadsNumbersAndDecimalText) {
  struct Case {
    // Chooses how the setting is stored: as a DWORD if present, otherwise as `text`, which is null
    // in the number cases.
    std::optional<DWORD> number;
    const char* text;
    int expected;
  };
  for (const ContactClosureFlag& flag : kContactClosureFlags) {
    // Anything that reads as a nonzero number gives exactly 1: 0xFFFFFFFF, which exceeds a signed
    // 32-bit integer, as well as "-1" and " 2 " with its spaces. The text must be a number as a
    // whole, so "1x", "yes" and "" give 0.
    for (const Case& c :
         {Case{1u, nullptr, 1}, Case{0u, nullptr, 0}, Case{0xFFFFFFFFu, nullptr, 1},
          Case{std::nullopt, "1", 1}, Case{std::nullopt, " 2 ", 1}, Case{std::nullopt, "0", 0},
          Case{std::nullopt, "-1", 1}, Case{std::nullopt, "yes", 0}, Case{std::nullopt, "1x", 0},
          Case{std::nullopt, "", 0}}) {
      // Each case overwrites the value left by the one before, including the change from number to
      // text, so nothing has to be deleted in between.
      if (c.number) {
        SetSettingNumber(flag.value, *c.number);
      } else {
        SetSetting(flag.value, c.text);
      }
      EXPECT_EQ(flag.read(), c.expected)
          << flag.value << " " << (c.text ? c.text : std::to_string(*c.number));
    }
  }
}

TEST_F(InletUtilitiesTest, ContactClosureFlagsAreIndependent) {
  // Only the detector's value is set, so a pump reader that looked at the wrong name would return
  // 1 here.
  SetSettingNumber("DetectorTriggeredByContactClosure", 1);
  EXPECT_EQ(platform::host::GetDetectorTriggeredByContactClosure(), 1);
  EXPECT_EQ(platform::host::GetPumpTriggeredByContactClosure(), 0);
}

}  // namespace
