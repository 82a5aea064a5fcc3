/*
 * These tests pin down the text format that a hive imports and exports. Valid texts are imported
 * and compared with the one canonical form that Export writes, or looked up through the registry
 * calls to check names and decoded values. A table of malformed texts then checks that each
 * failure reports its source, line and problem and leaves the hive's earlier content untouched.
 * Nearly everything runs in memory; only the last test reads a real file.
 */
#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "tests/platform/registry/RegistryTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using registry_test::Key;
using registry_test::QueryText;
using registry_test::SetNumber;
using registry_test::SetText;

// Export's own form of a hive with every kind of line.
const std::string kExported =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisolant\\Inlets\\InletEventLogging]\n"
    "@=\"root default\"\n"
    "\"DefaultLogLevel\"=\"Warning\"\n"
    "\"Quoted \\\"name\\\"\"=\"C:\\\\Inlet\\\\\\\"x\\\".tmp\"\n"
    "\"MaxEntries\"=dword:0000000a\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\CCorvanGenPumpPlugInCtrl]"
    "\n"
    "\"Level\"=\"Default\"\n"
    "\"Größe\"=\"µs — ½\"\n"
    "\"Big\"=dword:ffffffff\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisolant\\Empty]\n"
    "\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-0000-000000000001}]\n"
    "@=\"Pump\"\n"
    "\n"
    "[HKEY_CURRENT_USER]\n"
    "\"AtRoot\"=\"yes\"\n"
    "\n";

// Comparing whole texts covers order, escapes, blank lines and non-ASCII names at once. The second
// hive shows that Export's output is itself valid input, and that the source name passed to Import
// can be left out.
TEST(RegistryFile, ExportImportRoundTripsExactly) {
  platform::RegistryHive hive;
  hive.Import(kExported, "registry.reg");
  EXPECT_EQ(hive.Export(), kExported);

  platform::RegistryHive copy;
  copy.Import(hive.Export());
  EXPECT_EQ(copy.Export(), kExported);
}

// Key and value names match without regard to case, and a trailing backslash on the path is
// ignored. The first lookup lacks one letter ("inetevent" for "inletevent"), which shows that only
// case is forgiven.
TEST(RegistryFile, ImportedNamesMatchInAnyCase) {
  platform::ScopedRegistry scope;
  scope.hive().Import(kExported, "registry.reg");
  Key key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                         "software\\BRISOLANT\\inlets\\ineteventlogging\\"
                         "ccorvangenpumpplugInCtrl\\",
                         0, KEY_READ, key.out()),
            ERROR_FILE_NOT_FOUND);  // a misspelt path stays missing
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                         "software\\BRISOLANT\\inlets\\INLETEVENTLOGGING\\"
                         "ccorvangenpumpplugInCtrl\\",
                         0, KEY_READ, key.out()),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryText(key.get(), "LEVEL"), "Default");
  EXPECT_EQ(QueryText(key.get(), "Größe"), "µs — ½");
  std::string text;
  ASSERT_TRUE(platform::RegistryGetString(
      HKEY_LOCAL_MACHINE, "Software\\Brisolant\\Inlets\\InletEventLogging", "maxentries", &text));
  // A number read as text comes back in decimal: dword:0000000a gives "10".
  EXPECT_EQ(text, "10");
  ASSERT_TRUE(platform::RegistryGetString(HKEY_LOCAL_MACHINE,
                                          "Software\\Brisolant\\Inlets\\InletEventLogging",
                                          "quoted \"NAME\"", &text));
  // In the file each backslash and each quote inside a text carries a backslash before it. The
  // three backslashes before the first inner quote therefore decode to one backslash and the
  // quote.
  EXPECT_EQ(text, "C:\\Inlet\\\"x\".tmp");
}

// "b" is created before "A" and must stay first, so neither sorting nor case affects the order.
// The same holds for values: "N" comes before the default value because it was set first. "Soft"
// has subkeys but no values and gets no section.
TEST(RegistryFile, ExportWritesKeysInCreationOrder) {
  platform::ScopedRegistry scope;
  Key b;
  ASSERT_EQ(
      RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Soft\\b\\inner", 0, KEY_ALL_ACCESS, b.out(), nullptr),
      ERROR_SUCCESS);
  // A raw line break would split the entry over two lines of the file, so Export has to write it
  // as \r\n escapes.
  ASSERT_EQ(SetText(b.get(), "Text", "line\r\nbreak"), ERROR_SUCCESS);
  Key a;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Soft\\A", 0, KEY_ALL_ACCESS, a.out(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(SetNumber(a.get(), "N", 0xABCDEF01u), ERROR_SUCCESS);
  // A null name addresses the default value, which is exported as @ even when its text is empty.
  ASSERT_EQ(SetText(a.get(), nullptr, ""), ERROR_SUCCESS);

  const std::string expected =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Soft\\b\\inner]\n"
      "\"Text\"=\"line\\r\\nbreak\"\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Soft\\A]\n"
      "\"N\"=dword:abcdef01\n"
      "@=\"\"\n"
      "\n";
  EXPECT_EQ(scope.hive().Export(), expected);

  // Line breaks inside texts survive the trip through the file.
  platform::ScopedRegistry reread;
  reread.hive().Import(expected);
  Key inner;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Soft\\B\\Inner", 0, KEY_READ, inner.out()),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryText(inner.get(), "Text"), "line\r\nbreak");
  EXPECT_EQ(reread.hive().Export(), expected);
}

// Each variant must import without error and export as the same plain text, so differences in
// encoding, line ends, spacing and case do not outlive an import.
TEST(RegistryFile, AcceptsTheUsualVariants) {
  const std::string plain =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"x\"\n\n";
  std::u16string utf16 =
      u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=\"x\"\r\n";
  std::string utf16Bytes;
  // Splitting each unit by hand, low byte first, gives little-endian bytes on any host. The
  // byte-order mark U+FEFF becomes FF FE, and "W" becomes 57 00.
  for (char16_t unit : utf16) {
    utf16Bytes.push_back(static_cast<char>(unit & 0xFF));
    utf16Bytes.push_back(static_cast<char>(unit >> 8));
  }
  // When a value is given twice the last one wins, even if its type differs: the dword 0000000A is
  // replaced by the text "x".
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"export form", plain},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + plain},
      {"UTF-16LE with byte-order mark", utf16Bytes},
      {"CRLF line ends",
       "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=\"x\"\r\n"},
      {"comments, blanks, root in another case, spaces around =",
       "; made by hand\nWindows Registry Editor Version 5.00\n; settings\n\n"
       "  [hkey_local_machine\\A\\]  \n\t\"V\" = \"x\"\n"},
      {"upper-case dword then text replacing it",
       "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=DWORD:0000000A\n"
       "\"V\"=\"x\"\n"},
      {"key given twice",
       "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n"
       "[HKEY_LOCAL_MACHINE\\B]\n[HKEY_LOCAL_MACHINE\\a]\n\"V\"=\"x\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::RegistryHive hive;
    ASSERT_NO_THROW(hive.Import(c.text));
    std::string exported = hive.Export();
    // This text also has a key B, so its export is longer. The later section "a" is the same key
    // as "A": its value joins the first section, and A keeps both its spelling and its place
    // before B.
    if (std::string(c.what) == "key given twice") {
      EXPECT_EQ(exported, plain + "[HKEY_LOCAL_MACHINE\\B]\n\n");
    } else {
      EXPECT_EQ(exported, plain);
    }
  }
}

// Text that is empty or holds only blank lines is accepted without the header, which any other
// text must have. Export writes the header even for a hive with no keys.
TEST(RegistryFile, EmptyTextIsAnEmptyHive) {
  platform::RegistryHive hive;
  hive.Import("");
  hive.Import("\n\n");
  EXPECT_EQ(hive.Export(), "Windows Registry Editor Version 5.00\n\n");
}

// The line counts from 1 and includes blank lines. The problem is only a part of the expected
// message, so it can be shorter than the full wording.
struct MalformedCase {
  const char* text;
  int line;
  const char* problem;
};

const MalformedCase kMalformed[] = {
    {"[HKEY_LOCAL_MACHINE\\A]\n", 1, "expected \"Windows Registry Editor Version 5.00\""},
    {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n", 1, "expected \"Windows Registry Editor"},
    {"Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\A]\n", 3,
     "unknown root key \"HKEY_USERS\""},
    {"Windows Registry Editor Version 5.00\n[]\n", 2, "unknown root key"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A\n", 2, "closing ']'"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A] x\n", 2,
     "unexpected text after key name"},
    {"Windows Registry Editor Version 5.00\n[-HKEY_LOCAL_MACHINE\\A]\n", 2,
     "deleting keys is not supported"},
    {"Windows Registry Editor Version 5.00\n\"V\"=\"x\"\n", 2, "value outside any key section"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"a\\tb\"\n", 3,
     "bad escape \"\\t\""},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"open\n\"W\"=\"x\"\n",
     3, "unterminated quoted string"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"ends in \\\n", 3,
     "unterminated quoted string"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V=\"x\"\n", 3,
     "expected '=' after value name"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"Name\n", 3,
     "unterminated quoted string"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"\n", 3,
     "expected '=' after value name"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=dword:1234\n", 3,
     "bad dword value"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=dword:0000000g\n", 3,
     "bad dword value"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=dword:000000001\n", 3,
     "bad dword value"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:01,02\n", 3,
     "unsupported value type \"hex\""},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex(2):41,00\n", 3,
     "unsupported value type \"hex(2)\""},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=-\n", 3,
     "deleting values is not supported"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=plain\n", 3,
     "expected a quoted string or dword value"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=\"x\" ; note\n", 3,
     "unexpected text after value"},
    {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\nV=\"x\"\n", 3,
     "expected a [key] section or a value"},
    {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"Good\"=\"1\"\r\n"
     "\r\n[HKEY_LOCAL_MACHINE\\B]\r\n\"Bad\"=\"2\r\n",
     7, "unterminated quoted string"},
    {"\xFE\xFF", 1, "UTF-16 big-endian"},
};

// The hive a failed import must leave as it was.
const std::string kBefore =
    "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n\"Keep\"=\"me\"\n\n";

// Each case starts from a fresh hive that already holds a key. Import must be all or nothing: the
// CRLF case has a valid section before its error, and even that must not appear in the hive
// afterwards.
TEST(RegistryFile, MalformedTextNamesTheLineAndChangesNothing) {
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.text);
    platform::RegistryHive hive;
    hive.Import(kBefore);
    try {
      hive.Import(c.text, "registry.reg");
      // ADD_FAILURE records the failure and carries on, whereas FAIL would leave the function and
      // skip the remaining cases.
      ADD_FAILURE() << "no error";
    } catch (const platform::RegistryFileError& e) {
      EXPECT_EQ(e.Line(), c.line);
      const std::string what = e.what();
      // The message must begin with source name, line and colon, for example "registry.reg:3: ";
      // the problem may stand anywhere after that.
      EXPECT_EQ(what.rfind("registry.reg:" + std::to_string(c.line) + ": ", 0), 0u) << what;
      EXPECT_NE(what.find(c.problem), std::string::npos) << what;
    }
    EXPECT_EQ(hive.Export(), kBefore);
  }
}

TEST(RegistryFile, MalformedFileIsNamedByItsPath) {
  inlet_test::TempDir dir("inlet-reg");
  const std::string path = dir.Write("registry.reg", kMalformed[2].text);
  try {
    platform::RegistryHive::OpenFile(path);
    FAIL() << "no error";
  } catch (const platform::RegistryFileError& e) {
    // OpenFile supplies the full path as the source name, so here the whole message is compared
    // and not just a part of it.
    EXPECT_EQ(std::string(e.what()), path + ":3: unknown root key \"HKEY_USERS\"");
  }
}

}  // namespace
