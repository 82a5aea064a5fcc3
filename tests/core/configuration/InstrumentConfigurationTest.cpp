/*
 * Checks the functions that read an instrument's settings from the registry, the requestor and run
 * flags from the shared status, and a method file from disk. The fixture gives each test scoped
 * registry and status objects, which the tests fill and then query through the real readers.
 * Output strings are usually given a marker text first, because most readers promise to leave the
 * caller's value alone on failure. The solvent count is the exception: it is set to 0 when the
 * value is missing. Value-driven cases are parameterised so that each appears as a separate named
 * test.
 */
#include "core/InstrumentConfiguration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/InletUtilities.h"
#include "platform/host/SharedStatus.h"
#include "platform/host/SystemInfo.h"
#include "platform/registry/Registry.h"
#include "tests/support/TempDir.h"

namespace {

constexpr char kKey[] = "Pump 1";
// kInstrumentsRoot is joined directly to the key name, so it has to end with its own separator.
const std::string kInstrumentPath = std::string(kInstrumentsRoot) + kKey;
const std::string kConfigurationsPath = kInstrumentPath + "\\Configurations";

class InstrumentConfigurationTest : public ::testing::Test {
 protected:
  void SetText(const std::string& name, const std::string& value,
               const std::string& path = kInstrumentPath) {
    // A fatal assertion in a helper returns from the helper alone; the test goes on, with the
    // failure recorded.
    ASSERT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, path, name, value));
  }
  void SetNumber(const std::string& name, DWORD value, const std::string& path = kInstrumentPath) {
    ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, path, name, value));
  }
  void CreateKey(const std::string& path) {
    // Creates a key without any values, for cases where the key must exist but the value must not.
    // The handle is closed at once, as the key stays in place without it.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // These live as long as the test object, and googletest creates a new one per test, so settings
  // do not carry over between tests.
  platform::ScopedRegistry registry_;
  platform::ScopedSharedStatus sharedStatus_;
};

// --- ReadInstrumentValue ---------------------------------------------------------------------

struct NumberCase {
  const char* name;
  DWORD stored;
  const char* expected;
  // Lets googletest print the case name in failures instead of the raw bytes of the struct.
  friend void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
};

// The stored 32 bits are read as two's complement: 0x7FFFFFFF is the largest positive value, and
// one more, 0x80000000, becomes -2147483648.
const NumberCase kNumberCases[] = {
    {"Zero", 0, "0"},
    {"Small", 4, "4"},
    {"LargestPositive", 0x7FFFFFFF, "2147483647"},
    {"HighBitReadAsNegative", 0x80000000, "-2147483648"},
    {"AllBitsReadAsMinusOne", 0xFFFFFFFF, "-1"},
};

class NumberValueTest : public InstrumentConfigurationTest,
                        public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberValueTest, ReadsAsSignedDecimalText) {
  SetNumber("Address", GetParam().stored);
  std::string text = "before";
  EXPECT_EQ(ReadInstrumentValue("Address", text, kInstrumentPath), ERROR_SUCCESS);
  EXPECT_EQ(text, GetParam().expected);
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Numbers, NumberValueTest, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstrumentConfigurationTest, TextsAroundAndBeyondTheFirstBufferAreReadWhole) {
  // 1023 characters and the NUL fill the first buffer exactly; longer ones take the growth path.
  for (std::size_t length : {0u, 1u, 1023u, 1024u, 1025u, 5000u, 100000u}) {
    std::string stored(length, 'x');
    // A different last character reveals a value whose end was cut off or overwritten.
    if (length > 0) stored.back() = 'z';
    SetText("ProxyCLSID", stored);
    // Starting with text shows that a stored empty value is a success that clears the output,
    // unlike a missing one.
    std::string text = "before";
    EXPECT_EQ(ReadInstrumentValue("ProxyCLSID", text, kInstrumentPath), ERROR_SUCCESS) << length;
    EXPECT_EQ(text, stored) << length;
  }
}

TEST_F(InstrumentConfigurationTest, NonAsciiTextIsKeptAsStored) {
  // The bytes are multi-byte UTF-8 sequences, and they have to come back unchanged rather than
  // converted to another code page.
  SetText("InterfaceType", "Ethernet \xc2\xb5 \xe2\x80\x93");
  std::string text;
  EXPECT_EQ(ReadInstrumentValue("InterfaceType", text, kInstrumentPath), ERROR_SUCCESS);
  EXPECT_EQ(text, "Ethernet \xc2\xb5 \xe2\x80\x93");
}

TEST_F(InstrumentConfigurationTest, MissingKeyOrValueFailsAndLeavesTheOutputUnchanged) {
  SetText("ProxyCLSID", "{x}");
  struct Case {
    const char* value;
    std::string path;
  };
  // The first case lacks the key and the second lacks the value; callers get the same code for
  // both and cannot tell them apart.
  for (const Case& c : {Case{"ProxyCLSID", std::string(kInstrumentsRoot) + "Other"},
                        Case{"Missing", kInstrumentPath}}) {
    std::string text = "unchanged";
    EXPECT_EQ(ReadInstrumentValue(c.value, text, c.path), ERROR_FILE_NOT_FOUND) << c.path;
    EXPECT_EQ(text, "unchanged");
  }
}

// --- The named readers -----------------------------------------------------------------------

struct ReaderCase {
  const char* name;
  // The three readers share this signature, so one test body can serve them all through a function
  // pointer.
  LONG (*read)(const std::string&, std::string&);
  const char* valueName;
  friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }
};

const ReaderCase kReaderCases[] = {
    {"CLSID", GetInstrumentCLSID, "ProxyCLSID"},
    {"Model", GetInstrumentModel, "InstrumentType"},
    {"Interface", GetInstrumentInterface, "InterfaceType"},
};

class NamedReaderTest : public InstrumentConfigurationTest,
                        public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(NamedReaderTest, ReadsItsValueUnderTheInstrumentsKey) {
  const ReaderCase& c = GetParam();
  std::string text = "unchanged";
  // Nothing is stored yet, so this covers the failure path before the values are added.
  EXPECT_EQ(c.read(kKey, text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text, "unchanged");

  // Stores all three values, each holding its own reader's name, so a reader that looked up the
  // wrong value would return another reader's name.
  for (const ReaderCase& other : kReaderCases) SetText(other.valueName, other.name);
  EXPECT_EQ(c.read(kKey, text), ERROR_SUCCESS);
  EXPECT_EQ(text, c.name);
  // Another instrument's key does not exist, and the text from the successful read must survive
  // the failure.
  EXPECT_EQ(c.read("Pump 2", text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text, c.name);
}

INSTANTIATE_TEST_SUITE_P(Readers, NamedReaderTest, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstrumentConfigurationTest, KeyNamesMatchWithoutRegardToCase) {
  SetText("InstrumentType", "SYSTEM");
  std::string model;
  EXPECT_EQ(GetInstrumentModel("PUMP 1", model), ERROR_SUCCESS);
  EXPECT_EQ(model, "SYSTEM");
}

// --- GetSolventCount -------------------------------------------------------------------------

struct SolventCase {
  const char* name;
  // Says how the value is stored, if at all. It decides which of text and number the test uses;
  // the other is ignored.
  enum { kNone, kText, kNumber } kind;
  const char* text;
  DWORD number;
  LONG code;
  int count;
  friend void PrintTo(const SolventCase& c, std::ostream* os) { *os << c.name; }
};

// Numbers are taken from the start of the text: " 3 solvents" gives 3 and "four" gives 0, both
// with success, so a 0 alone does not show whether the value was usable. Values beyond the int
// range are clamped, not wrapped. A stored 0xFFFFFFFF follows the signed reading and gives -1.
const SolventCase kSolventCases[] = {
    {"Number", SolventCase::kNumber, "", 4, ERROR_SUCCESS, 4},
    {"Text", SolventCase::kText, "4", 0, ERROR_SUCCESS, 4},
    {"EmptyText", SolventCase::kText, "", 0, ERROR_SUCCESS, 0},
    {"Missing", SolventCase::kNone, "", 0, ERROR_FILE_NOT_FOUND, 0},
    {"LeadingNumberOfText", SolventCase::kText, " 3 solvents", 0, ERROR_SUCCESS, 3},
    {"NegativeText", SolventCase::kText, "-2", 0, ERROR_SUCCESS, -2},
    {"Garbage", SolventCase::kText, "four", 0, ERROR_SUCCESS, 0},
    {"OverflowIsClamped", SolventCase::kText, "99999999999999999999", 0, ERROR_SUCCESS, INT_MAX},
    {"UnderflowIsClamped", SolventCase::kText, "-99999999999", 0, ERROR_SUCCESS, INT_MIN},
    {"HighBitNumber", SolventCase::kNumber, "", 0xFFFFFFFF, ERROR_SUCCESS, -1},
};

class SolventCountTest : public InstrumentConfigurationTest,
                         public ::testing::WithParamInterface<SolventCase> {};

TEST_P(SolventCountTest, Reads) {
  const SolventCase& c = GetParam();
  // The key is made in any case, so "Missing" tests an absent value under an existing key.
  CreateKey(kInstrumentPath);
  if (c.kind == SolventCase::kText) SetText("SolventCount", c.text);
  if (c.kind == SolventCase::kNumber) SetNumber("SolventCount", c.number);
  // No case expects 7, so the output must be written each time, even on failure, where it becomes
  // 0.
  int count = 7;
  EXPECT_EQ(GetSolventCount(kKey, count), c.code);
  EXPECT_EQ(count, c.count);
}

INSTANTIATE_TEST_SUITE_P(Values, SolventCountTest, ::testing::ValuesIn(kSolventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- GetFirstConfiguration and GetInstrumentAddress ------------------------------------------

TEST_F(InstrumentConfigurationTest, FirstConfigurationIsTheFirstCreated) {
  // Created out of alphabetical order, so returning "Alpha" would show that the keys had been
  // sorted.
  for (const char* name : {"Beta", "Alpha", "Gamma"}) CreateKey(kConfigurationsPath + "\\" + name);
  std::string configuration;
  EXPECT_EQ(GetFirstConfiguration(kKey, configuration), ERROR_SUCCESS);
  EXPECT_EQ(configuration, "Beta");
}

TEST_F(InstrumentConfigurationTest, ConfigurationFailuresLeaveTheOutputUnchanged) {
  std::string configuration = "unchanged";
  // Without the Configurations key the open fails; with the key present but no subkeys, the
  // enumeration ends at once, which gives the different code below.
  EXPECT_EQ(GetFirstConfiguration(kKey, configuration), ERROR_FILE_NOT_FOUND);
  CreateKey(kConfigurationsPath);
  SetText("Address", "3", kConfigurationsPath);  // a value is not a configuration
  EXPECT_EQ(GetFirstConfiguration(kKey, configuration), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(configuration, "unchanged");
}

TEST_F(InstrumentConfigurationTest, ConfigurationNamesUpTo254CharactersFit) {
  // The longest name that fits. One character more gives ERROR_MORE_DATA, and the name is refused
  // rather than shortened.
  const std::string longest(254, 'c');
  CreateKey(kConfigurationsPath + "\\" + longest);
  std::string configuration;
  EXPECT_EQ(GetFirstConfiguration(kKey, configuration), ERROR_SUCCESS);
  EXPECT_EQ(configuration, longest);

  // Switches to an empty registry. In the first one the 254-character key, created earlier, would
  // still be the first configuration and the longer name would not be reached.
  platform::ScopedRegistry fresh;
  CreateKey(kConfigurationsPath + "\\" + longest + "c");
  configuration = "unchanged";
  EXPECT_EQ(GetFirstConfiguration(kKey, configuration), ERROR_MORE_DATA);
  EXPECT_EQ(configuration, "unchanged");
}

TEST_F(InstrumentConfigurationTest, AddressIsReadUnderTheFullConfigurationPath) {
  // This reader takes the complete path down to the configuration, whereas the others take the
  // instrument's key name and add the root themselves.
  const std::string path = std::string(kInstrumentsRoot) + kKey + "\\Configurations\\" + "GPIB 0";
  std::string address = "unchanged";
  EXPECT_EQ(GetInstrumentAddress(path, address), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(address, "unchanged");
  SetNumber("Address", 12, path);
  EXPECT_EQ(GetInstrumentAddress(path, address), ERROR_SUCCESS);
  EXPECT_EQ(address, "12");
  // Replaces the number with a text under the same name; both kinds have to give plain text to the
  // caller.
  SetText("Address", "7", path);
  EXPECT_EQ(GetInstrumentAddress(path, address), ERROR_SUCCESS);
  EXPECT_EQ(address, "7");
}

// --- RegGetInstrumentLabel -------------------------------------------------------------------

TEST_F(InstrumentConfigurationTest, LabelIsReadWhenPresentAndNotEmpty) {
  std::string label = "unchanged";
  EXPECT_FALSE(platform::host::RegGetInstrumentLabel(kKey, label));
  // An empty label counts as no label: the function returns false and keeps the caller's text,
  // whereas ReadInstrumentValue would succeed and clear it.
  SetText("Label", "");
  EXPECT_FALSE(platform::host::RegGetInstrumentLabel(kKey, label));
  EXPECT_EQ(label, "unchanged");
  SetText("Label", "Binary pump (left)");
  EXPECT_TRUE(platform::host::RegGetInstrumentLabel(kKey, label));
  EXPECT_EQ(label, "Binary pump (left)");
  EXPECT_FALSE(platform::host::RegGetInstrumentLabel("Pump 2", label));
  EXPECT_EQ(label, "Binary pump (left)");
}

// --- GetRequestorIdentity --------------------------------------------------------------------

struct PathCase {
  const char* name;
  const char* status;
  const char* expected;
  friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

// The result is what follows the last backslash. A path ending in one therefore gives an empty
// name, which replaces the caller's default, and a path without one is returned whole.
const PathCase kPathCases[] = {
    {"FolderPath", "C:\\Projects\\Stability\\Alpha.pro", "Alpha.pro"},
    {"NoBackslash", "Alpha.pro", "Alpha.pro"},
    {"Empty", "", ""},
    {"TrailingBackslash", "C:\\Projects\\", ""},
    {"ForwardSlashesAreNotSeparators", "C:/Projects/Alpha.pro", "C:/Projects/Alpha.pro"},
};

class RequestorPathTest : public InstrumentConfigurationTest,
                          public ::testing::WithParamInterface<PathCase> {};

TEST_P(RequestorPathTest, ProjectAndSampleListAreTheLastPathComponent) {
  // Status 57 feeds the project and 37 the sample list. Just one is set per pass, so the other
  // output must keep its default.
  for (int id : {57, 37}) {
    platform::QLStatusClear();
    platform::QLStatusSetString(id, GetParam().status);
    std::string computer, user, project = "Default.pro", sampleList = "Default.spl";
    GetRequestorIdentity(computer, user, project, sampleList);
    EXPECT_EQ(id == 57 ? project : sampleList, GetParam().expected) << id;
    // The output whose status is unset must be untouched, which also shows that the two ids are
    // not mixed up.
    EXPECT_EQ(id == 57 ? sampleList : project, id == 57 ? "Default.spl" : "Default.pro") << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, RequestorPathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstrumentConfigurationTest, RequestorNamesComeFromTheSystem) {
  platform::ScopedSystemNames names("LAB-PC-7", "analyst");
  // Placeholder texts show that names supplied by the system replace whatever the caller passed
  // in.
  std::string computer = "Computer Name", user = "User Name", project, sampleList;
  GetRequestorIdentity(computer, user, project, sampleList);
  EXPECT_EQ(computer, "LAB-PC-7");
  EXPECT_EQ(user, "analyst");
}

TEST_F(InstrumentConfigurationTest, RequestorNamesKeepTheCallersTextWhenTheSystemGivesNone) {
  // With nullopt the system reports no name at all, so the caller's texts act as the fallback. The
  // status entries are unset too, which leaves all four outputs as passed.
  platform::ScopedSystemNames names(std::nullopt, std::nullopt);
  std::string computer = "Computer Name", user = "User Name";
  std::string project = "Default.pro", sampleList = "Default.spl";
  GetRequestorIdentity(computer, user, project, sampleList);
  EXPECT_EQ(computer, "Computer Name");
  EXPECT_EQ(user, "User Name");
  EXPECT_EQ(project, "Default.pro");
  EXPECT_EQ(sampleList, "Default.spl");
}

// --- IsStatus74Set / IsStatus75Set -----------------------------------------------------------

TEST_F(InstrumentConfigurationTest, RunFlagsAreSetOnlyWhenPositive) {
  struct Case {
    bool stored;
    int value;
    bool set;
  };
  // The first case stores nothing, so its value is unused. For the rest the test is greater than
  // zero, not non-zero: -1 counts as unset.
  for (const Case& c : {Case{false, 0, false}, Case{true, -1, false}, Case{true, 0, false},
                        Case{true, 1, true}, Case{true, INT_MAX, true}}) {
    for (int id : {74, 75}) {
      platform::QLStatusClear();
      if (c.stored) platform::QLStatusSetInt(id, c.value);
      // Each function must react to its own id alone, so with 74 set the check for 75 still has to
      // be false, and the reverse.
      EXPECT_EQ(IsStatus74Set(), id == 74 && c.set) << id << " " << c.value;
      EXPECT_EQ(IsStatus75Set(), id == 75 && c.set) << id << " " << c.value;
    }
  }
}

TEST_F(InstrumentConfigurationTest, RunFlagOfAnotherKindCountsAsUnset) {
  // The entry's kind matters as well as its value: a text "1" or a float 1.0 is not converted to
  // an integer.
  platform::QLStatusSetString(74, "1");
  platform::QLStatusSetFloat(75, 1.0f);
  EXPECT_FALSE(IsStatus74Set());
  EXPECT_FALSE(IsStatus75Set());
}

// --- ReadFileToString ------------------------------------------------------------------------

class ReadFileToStringTest : public ::testing::Test {
 protected:
  inlet_test::TempDir dir_{"inlet-config"};
};

TEST_F(ReadFileToStringTest, ReadsARegularFileWholeWithItsNulBytes) {
  // The length is given explicitly because building the string from the literal alone would stop
  // at the first NUL. The CR LF pair and the 0xFF byte show that nothing is translated on reading.
  const std::string contents("<Method>\0\r\n\xff</Method>", 20);
  const std::string path = dir_.Write("method.xml", contents);
  std::string text = "stale";
  EXPECT_EQ(ReadFileToString(text, path), 1);
  EXPECT_EQ(text, contents);

  // Three mebibytes plus seven bytes, so reading in power-of-two blocks ends with a partial one.
  // The string still holds the previous file, which must be replaced and not extended.
  const std::string large(3 * 1024 * 1024 + 7, 'q');
  EXPECT_EQ(ReadFileToString(text, dir_.Write("large.xml", large)), 1);
  EXPECT_EQ(text, large);
}

TEST_F(ReadFileToStringTest, EmptyFileGivesNothing) {
  std::string text;
  // An empty file returns 0 like a failure, so callers cannot distinguish the two by the result.
  EXPECT_EQ(ReadFileToString(text, dir_.Write("empty.xml", "")), 0);
  EXPECT_TRUE(text.empty());
}

TEST_F(ReadFileToStringTest, AnythingButARegularFileGivesNothingAndLeavesTheString) {
  const std::string fifo = dir_.Path("fifo");
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none here. A
  // reader that opened the path before checking its type could hang on this case.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string dangling = dir_.Path("dangling");
  ASSERT_EQ(symlink(dir_.Path("nowhere").c_str(), dangling.c_str()), 0);
  // The remaining paths are a directory, a device, a broken link, a missing file and an empty
  // path. /dev/null opens and reads without an error, so a successful open is not enough to accept
  // a path.
  for (const std::string& path : {dir_.path().string(), std::string("/dev/null"), fifo, dangling,
                                  dir_.Path("missing"), std::string()}) {
    std::string text = "unchanged";
    EXPECT_EQ(ReadFileToString(text, path), 0) << path;
    EXPECT_EQ(text, "unchanged") << path;
  }
}

TEST_F(ReadFileToStringTest, FollowsALinkToARegularFile) {
  const std::string target = dir_.Write("target.xml", "<x/>");
  const std::string link = dir_.Path("link.xml");
  // The type check has to apply to the link's target; examining the link itself would reject this
  // file.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string text;
  EXPECT_EQ(ReadFileToString(text, link), 1);
  EXPECT_EQ(text, "<x/>");
}

TEST_F(ReadFileToStringTest, UnreadableFileGivesNothing) {
  // Permission bits do not stop root from reading, so the case cannot be set up under that account
  // and is skipped.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string path = dir_.Write("locked.xml", "<x/>");
  // Removes all permissions after writing: the path still names a regular file, so the failure
  // comes from opening it and not from the type check.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  std::string text = "unchanged";
  EXPECT_EQ(ReadFileToString(text, path), 0);
  EXPECT_EQ(text, "unchanged");
}

}  // namespace
