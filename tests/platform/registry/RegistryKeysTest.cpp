/*
 * Runs the Windows-style registry calls against a hive installed for the test and checks result
 * codes, sizes, stored text, name matching and handle lifetime. The fixture's scope_ puts the hive
 * in place, SetUp fills it, and test_ keeps a full-access handle for the tests to work through.
 * HKEY_LOCAL_MACHINE resolves to whichever hive is installed at the time of the call, while an
 * opened handle stays with the hive it came from, so the order of installing, opening and closing
 * matters. ResultCodes walks a table of calls with their expected codes and rebuilds the layout
 * for each case; the other tests follow one behaviour in more depth.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "platform/registry/Registry.h"
#include "tests/platform/registry/RegistryTestSupport.h"

namespace {

using registry_test::Key;
using registry_test::QueryText;
using registry_test::SetNumber;
using registry_test::SetText;

constexpr const char* kTestKey = "SOFTWARE\\Brisolant\\Test";

// A fresh hive holding SOFTWARE\Brisolant\Test with "Text"="hello", "Number"=10 and subkeys
// "Alpha" and "beta".
class RegistryKeys : public ::testing::Test {
 protected:
  // ResultCodes also calls this directly, once per case, so it must work on any freshly installed
  // hive and needs test_ to be empty on entry: out() hands over the raw slot and would overwrite
  // an open handle.
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_ALL_ACCESS, test_.out(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetText(test_.get(), "Text", "hello"), ERROR_SUCCESS);
    ASSERT_EQ(SetNumber(test_.get(), "Number", 10), ERROR_SUCCESS);
    for (const char* name : {"Alpha", "beta"}) {
      // Closed at the end of each round; the subkey itself stays in the hive.
      Key sub;
      ASSERT_EQ(RegCreateKeyEx(test_.get(), name, 0, KEY_ALL_ACCESS, sub.out(), nullptr),
                ERROR_SUCCESS);
    }
  }

  // Must stay declared before test_. Members are built in order and destroyed in reverse, so the
  // hive is installed before SetUp opens anything and test_ closes its handle before the hive goes
  // away.
  platform::ScopedRegistry scope_;
  Key test_;
};

struct ResultCase {
  const char* what;
  // Receives the fixture's full-access handle. Cases that need other rights, a dead handle or a
  // root ignore it and open their own.
  std::function<LONG(HKEY test)> call;
  LONG expected;
};

// Opens the test key with `sam` and runs `call` on that handle.
LONG WithRights(REGSAM sam, const std::function<LONG(HKEY)>& call) {
  Key key;
  const LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kTestKey, 0, sam, key.out());
  // A failed open becomes the result, so `call` never runs on a handle that was not opened.
  if (rc != ERROR_SUCCESS) return rc;
  return call(key.get());
}

// Makes the current hive read-only and then runs `call`. The flag is not cleared afterwards, which
// works because ResultCodes gives each case its own hive; elsewhere it would affect the rest of
// the test.
LONG ReadOnly(const std::function<LONG()>& call) {
  platform::CurrentRegistry()->SetReadOnly(true);
  return call();
}

TEST_F(RegistryKeys, ResultCodes) {
  const ResultCase cases[] = {
      {"missing key",
       [](HKEY) {
         Key key;
         return RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brisolant\\Nope", 0, KEY_READ,
                             key.out());
       },
       ERROR_FILE_NOT_FOUND},
      {"missing value",
       [](HKEY test) {
         DWORD size = 0;
         // Null type and data with a valid size is a legal size query, so the missing name is the
         // only reason left to fail.
         return RegQueryValueEx(test, "Nope", nullptr, nullptr, &size);
       },
       ERROR_FILE_NOT_FOUND},
      {"delete missing value", [](HKEY test) { return RegDeleteValue(test, "Nope"); },
       ERROR_FILE_NOT_FOUND},
      {"delete missing key", [](HKEY test) { return RegDeleteKey(test, "Nope"); },
       ERROR_FILE_NOT_FOUND},
      {"enumerate past the end",
       [](HKEY test) {
         char name[64];
         DWORD size = sizeof name;
         // The layout has two subkeys at indexes 0 and 1, so 2 is the first index past the end.
         return RegEnumKeyEx(test, 2, name, &size);
       },
       ERROR_NO_MORE_ITEMS},
      {"read-only hive: set value",
       [](HKEY test) { return ReadOnly([test] { return SetText(test, "Text", "x"); }); },
       ERROR_ACCESS_DENIED},
      {"read-only hive: create key",
       [](HKEY test) {
         return ReadOnly([test] {
           Key key;
           return RegCreateKeyEx(test, "New", 0, KEY_ALL_ACCESS, key.out(), nullptr);
         });
       },
       ERROR_ACCESS_DENIED},
      {"read-only hive: delete value",
       [](HKEY test) { return ReadOnly([test] { return RegDeleteValue(test, "Text"); }); },
       ERROR_ACCESS_DENIED},
      {"read-only hive: delete key",
       [](HKEY test) { return ReadOnly([test] { return RegDeleteKey(test, "Alpha"); }); },
       ERROR_ACCESS_DENIED},
      {"read-only hive: opening an existing key is no change",
       [](HKEY test) {
         return ReadOnly([test] {
           Key key;
           // Under the read-only flag RegCreateKeyEx is refused only when it would add a key.
           // "Alpha" exists, so the call acts as a plain open and succeeds.
           return RegCreateKeyEx(test, "Alpha", 0, KEY_READ, key.out(), nullptr);
         });
       },
       ERROR_SUCCESS},
      {"set value without KEY_SET_VALUE",
       [](HKEY) {
         // KEY_READ covers querying and enumerating but not KEY_SET_VALUE. The hive is writable
         // here, so the refusal comes from the handle's rights alone.
         return WithRights(KEY_READ, [](HKEY key) { return SetText(key, "Text", "x"); });
       },
       ERROR_ACCESS_DENIED},
      {"delete value without KEY_SET_VALUE",
       [](HKEY) {
         return WithRights(KEY_READ, [](HKEY key) { return RegDeleteValue(key, "Text"); });
       },
       ERROR_ACCESS_DENIED},
      {"create subkey without KEY_CREATE_SUB_KEY",
       [](HKEY) {
         // KEY_SET_VALUE is added to show that the right to write values does not imply the right
         // to create subkeys.
         return WithRights(KEY_READ | KEY_SET_VALUE, [](HKEY key) {
           Key sub;
           return RegCreateKeyEx(key, "New", 0, KEY_ALL_ACCESS, sub.out(), nullptr);
         });
       },
       ERROR_ACCESS_DENIED},
      {"query without KEY_QUERY_VALUE",
       [](HKEY) {
         // KEY_WRITE grants setting values and creating subkeys but no reading, so even asking for
         // the size is refused.
         return WithRights(KEY_WRITE, [](HKEY key) {
           DWORD size = 0;
           return RegQueryValueEx(key, "Text", nullptr, nullptr, &size);
         });
       },
       ERROR_ACCESS_DENIED},
      {"enumerate without KEY_ENUMERATE_SUB_KEYS",
       [](HKEY) {
         return WithRights(KEY_QUERY_VALUE, [](HKEY key) {
           char name[64];
           DWORD size = sizeof name;
           // Index 0 exists and the buffer is large enough, which leaves the missing right as the
           // cause.
           return RegEnumKeyEx(key, 0, name, &size);
         });
       },
       ERROR_ACCESS_DENIED},
      {"null handle", [](HKEY) { return SetText(nullptr, "Text", "x"); }, ERROR_INVALID_HANDLE},
      {"closed handle",
       [](HKEY) {
         // A raw HKEY instead of Key, whose destructor would close the handle a second time.
         HKEY key = nullptr;
         // -1 is not a code the table expects, so a failed preparation shows up as a mismatch and
         // cannot pass for the expected error.
         if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_ALL_ACCESS, &key) != 0) return -1;
         RegCloseKey(key);
         return SetText(key, "Text", "x");
       },
       ERROR_INVALID_HANDLE},
      {"closing twice",
       [](HKEY) {
         HKEY key = nullptr;
         if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_ALL_ACCESS, &key) != 0) return -1;
         RegCloseKey(key);
         return RegCloseKey(key);
       },
       ERROR_INVALID_HANDLE},
      {"null result pointer",
       [](HKEY) { return RegOpenKeyEx(HKEY_LOCAL_MACHINE, kTestKey, 0, 0, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"data without a size",
       [](HKEY test) {
         BYTE data[16];
         // The buffer could hold the 6 bytes of "hello", but without a size the call cannot know
         // that and has nowhere to report the length.
         return RegQueryValueEx(test, "Text", nullptr, data, nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"unsupported type",
       [](HKEY test) {
         const BYTE data[4] = {1, 2, 3, 4};
         // Type 3 comes with four readable bytes and a matching size, so only the type can be the
         // reason for the refusal.
         return RegSetValueEx(test, "Binary", 3, data, sizeof data);
       },
       ERROR_INVALID_PARAMETER},
      {"dword shorter than 4 bytes",
       [](HKEY test) {
         const BYTE data[2] = {1, 2};
         return RegSetValueEx(test, "Short", REG_DWORD, data, sizeof data);
       },
       ERROR_INVALID_PARAMETER},
      {"text without data",
       [](HKEY test) { return RegSetValueEx(test, "Text", REG_SZ, nullptr, 4); },
       ERROR_INVALID_PARAMETER},
      {"enumerate into null",
       [](HKEY test) {
         DWORD size = 8;
         // A size of 8 would be enough for "Alpha" and its NUL; the null name buffer is what gets
         // rejected.
         return RegEnumKeyEx(test, 0, nullptr, &size);
       },
       ERROR_INVALID_PARAMETER},
      {"key name with a line break",
       [](HKEY test) {
         Key key;
         return RegCreateKeyEx(test, "two\nlines", 0, KEY_ALL_ACCESS, key.out(), nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"delete key that has subkeys",
       [](HKEY) { return RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brisolant"); },
       ERROR_ACCESS_DENIED},
      {"delete a root", [](HKEY) { return RegDeleteKey(HKEY_CURRENT_USER, ""); },
       ERROR_ACCESS_DENIED},
      {"handle to a deleted key",
       [](HKEY test) {
         Key alpha;
         if (RegOpenKeyEx(test, "Alpha", 0, KEY_ALL_ACCESS, alpha.out()) != 0) return -1;
         // Deletes under another case than the key was created with, while `alpha` still has it
         // open. The delete succeeds, and the open handle then answers ERROR_KEY_DELETED, not
         // ERROR_INVALID_HANDLE. The codes -1 and -2 tell which preparation step failed.
         if (RegDeleteKey(test, "alpha") != 0) return -2;
         return SetText(alpha.get(), "Text", "x");
       },
       ERROR_KEY_DELETED},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the fixture's layout in a hive of its own.
    RegCloseKey(test_.release());
    // Dropped at the end of each round, taking the read-only flag and the case's edits with it, so
    // the order of the table does not matter.
    platform::ScopedRegistry scope;
    SetUp();
    EXPECT_EQ(c.call(test_.get()), c.expected);
  }
}

TEST_F(RegistryKeys, QueryTextReportsSizeWithTheNul) {
  DWORD type = REG_NONE;
  DWORD size = 0;
  // With null data the call succeeds and only reports type and size: five letters plus the NUL
  // make 6.
  ASSERT_EQ(RegQueryValueEx(test_.get(), "Text", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 6u);

  char small[5] = {'#', '#', '#', '#', '#'};
  size = sizeof small;
  // Five bytes would hold the letters but not the NUL. The call fails and replaces the size passed
  // in with the size needed, so a caller can allocate 6 bytes and retry.
  ASSERT_EQ(RegQueryValueEx(test_.get(), "Text", nullptr, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);

  char exact[6];
  size = sizeof exact;
  ASSERT_EQ(RegQueryValueEx(test_.get(), "Text", nullptr, reinterpret_cast<BYTE*>(exact), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(exact, "hello");
}

TEST_F(RegistryKeys, QueryDwordGivesFourLittleEndianBytes) {
  // Four different bytes make the order visible: 0x12345678 is stored as 78 56 34 12, so data[0]
  // is the lowest byte and data[3] the highest.
  ASSERT_EQ(SetNumber(test_.get(), "Number", 0x12345678), ERROR_SUCCESS);
  BYTE data[8] = {};
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  ASSERT_EQ(RegQueryValueEx(test_.get(), "NUMBER", &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  // The buffer offers 8 bytes, and the size comes back as the 4 actually used.
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(data[0], 0x78);
  EXPECT_EQ(data[3], 0x12);

  // One byte short of a DWORD: no partial number counts as success, and the needed size is
  // reported as it is for text.
  size = 3;
  EXPECT_EQ(RegQueryValueEx(test_.get(), "Number", nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
}

TEST_F(RegistryKeys, TextIsStoredUpToItsFirstNul) {
  // sizeof gives 5, so the bytes after the NUL are inside the size passed in and must still be
  // dropped.
  const char data[] = {'a', 'b', '\0', 'c', 'd'};
  ASSERT_EQ(
      RegSetValueEx(test_.get(), "Cut", REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof data),
      ERROR_SUCCESS);
  EXPECT_EQ(QueryText(test_.get(), "Cut"), "ab");
  // No NUL inside dataSize: the text ends at dataSize.
  ASSERT_EQ(RegSetValueEx(test_.get(), "Cut", REG_SZ, reinterpret_cast<const BYTE*>("xyz"), 2),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryText(test_.get(), "Cut"), "xy");
}

TEST_F(RegistryKeys, NamesMatchInAnyCaseAndKeepTheirOwn) {
  Key key;
  ASSERT_EQ(
      RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\BRISOLANT\\test", 0, KEY_ALL_ACCESS, key.out()),
      ERROR_SUCCESS);
  EXPECT_EQ(QueryText(key.get(), "tEXT"), "hello");

  // Writing under another case replaces the value and keeps the first name.
  ASSERT_EQ(SetText(key.get(), "TEXT", "again"), ERROR_SUCCESS);
  DWORD disposition = 0;
  Key alpha;
  ASSERT_EQ(RegCreateKeyEx(key.get(), "ALPHA", 0, KEY_ALL_ACCESS, alpha.out(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Queries ignore case and could not show which spelling was stored, so the exported text is
  // searched for the original "Text" and "Alpha".
  EXPECT_NE(platform::CurrentRegistry()->Export().find("\"Text\"=\"again\""), std::string::npos);
  EXPECT_NE(platform::CurrentRegistry()->Export().find("\\Test\\Alpha]"), std::string::npos);
}

TEST_F(RegistryKeys, PathsTolerateExtraBackslashes) {
  // Covers a trailing, a leading and repeated backslashes; empty path parts are skipped instead of
  // being looked up as keys with no name.
  for (const char* path : {"SOFTWARE\\Brisolant\\Test\\", "\\SOFTWARE\\\\Brisolant\\Test",
                           "SOFTWARE\\Brisolant\\\\\\Test\\\\"}) {
    SCOPED_TRACE(path);
    Key key;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.out()), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(key.get(), "Text"), "hello");
  }
  DWORD disposition = 0;
  Key created;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brisolant\\Test\\Alpha\\", 0,
                           KEY_ALL_ACCESS, created.out(), &disposition),
            ERROR_SUCCESS);
  // The trailing backslash must lead to the existing "Alpha", not to a new unnamed key below it.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
}

TEST_F(RegistryKeys, SubkeysEnumerateInCreationOrder) {
  for (const char* name : {"zulu", "Charlie"}) {
    Key sub;
    ASSERT_EQ(RegCreateKeyEx(test_.get(), name, 0, KEY_ALL_ACCESS, sub.out(), nullptr),
              ERROR_SUCCESS);
  }
  std::vector<std::string> names;
  for (DWORD index = 0;; ++index) {
    char name[64];
    // The size is both input and output: capacity going in, name length without the NUL coming
    // out. It has to be set again in each round, or the next call would see the previous name's
    // length as its capacity.
    DWORD size = sizeof name;
    const LONG rc = RegEnumKeyEx(test_.get(), index, name, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(size, std::strlen(name));
    names.push_back(name);
  }
  // The order tells creation from sorting: sorted without regard to case, "Charlie" would come
  // before "zulu", and by byte value it would come before "beta".
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zulu", "Charlie"}));

  char small[5];
  DWORD size = sizeof small;  // "Alpha" needs 6 with its NUL
  // On failure the size counts the NUL, giving 6 for "Alpha", whereas a successful call reports 5.
  EXPECT_EQ(RegEnumKeyEx(test_.get(), 0, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
}

TEST_F(RegistryKeys, DeletedKeyCanBeCreatedAgain) {
  ASSERT_EQ(RegDeleteKey(test_.get(), "Alpha"), ERROR_SUCCESS);
  Key gone;
  EXPECT_EQ(RegOpenKeyEx(test_.get(), "Alpha", 0, KEY_READ, gone.out()), ERROR_FILE_NOT_FOUND);
  // Key closes whatever non-null handle it holds, so a failed open must leave null behind.
  EXPECT_EQ(gone.get(), nullptr);
  DWORD disposition = 0;
  Key again;
  ASSERT_EQ(RegCreateKeyEx(test_.get(), "Alpha", 0, KEY_ALL_ACCESS, again.out(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(RegDeleteValue(test_.get(), "text"), ERROR_SUCCESS);
  // QueryText turns a failing code into text, and ERROR_FILE_NOT_FOUND is 2. Deleting "text"
  // therefore removed the value stored as "Text".
  EXPECT_EQ(QueryText(test_.get(), "Text"), "error 2");
}

TEST_F(RegistryKeys, HandleStaysWithTheHiveItWasOpenedIn) {
  Key old;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_ALL_ACCESS, old.out()),
            ERROR_SUCCESS);
  auto first = platform::CurrentRegistry();
  {
    platform::ScopedRegistry second;
    // `old` was opened before the second hive was installed, so this write lands in the first one,
    // as the last check of the test confirms.
    ASSERT_EQ(SetText(old.get(), "Text", "first hive"), ERROR_SUCCESS);
    // The predefined root follows the installed hive, which lacks the key.
    Key missing;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, missing.out()),
              ERROR_FILE_NOT_FOUND);
    // Creates the same path in the second hive with a different text. If the two hives shared
    // data, the final query would return "second hive".
    EXPECT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, kTestKey, "Text", "second hive"));
  }
  EXPECT_EQ(platform::CurrentRegistry(), first);
  EXPECT_EQ(QueryText(test_.get(), "Text"), "first hive");
}

TEST_F(RegistryKeys, ClosingAPredefinedRootChangesNothing) {
  // The call reports success like any other close, yet the root must remain usable for the open
  // that follows.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  Key key;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kTestKey, 0, KEY_READ, key.out()), ERROR_SUCCESS);
}

TEST_F(RegistryKeys, EmptySubKeyNamesTheKeyItself) {
  Key same;
  // A null subkey yields a second handle to the same key. It carries only the rights asked for
  // here, although test_ has full access.
  ASSERT_EQ(RegOpenKeyEx(test_.get(), nullptr, 0, KEY_QUERY_VALUE, same.out()), ERROR_SUCCESS);
  EXPECT_EQ(QueryText(same.get(), "Text"), "hello");
  EXPECT_EQ(SetText(same.get(), "Text", "x"), ERROR_ACCESS_DENIED);  // the new handle's rights
  // A null value name addresses the unnamed default value, which the query below reads back with
  // an empty name. The 5 bytes are "dflt" and its NUL.
  ASSERT_EQ(RegSetValueEx(test_.get(), nullptr, REG_SZ, reinterpret_cast<const BYTE*>("dflt"), 5),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryText(same.get(), ""), "dflt");
}

TEST_F(RegistryKeys, ConvenienceCalls) {
  EXPECT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\New\\", "Name", "v"));
  // 4000000000 is above 2147483647, so reading it back as text shows that the number is formatted
  // as unsigned.
  EXPECT_TRUE(
      platform::RegistrySetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", "Count", 4000000000u));
  std::string value;
  EXPECT_TRUE(platform::RegistryGetString(HKEY_LOCAL_MACHINE, "software\\new", "name", &value));
  EXPECT_EQ(value, "v");
  EXPECT_TRUE(platform::RegistryGetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", "Count", &value));
  EXPECT_EQ(value, "4000000000");
  // A missing value and, below, a missing key both end as false; these calls pass on no result
  // code.
  EXPECT_FALSE(platform::RegistryGetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", "None", &value));
  EXPECT_FALSE(platform::RegistryGetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\None", "Name", &value));
  platform::CurrentRegistry()->SetReadOnly(true);
  EXPECT_FALSE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", "Name", "w"));
}

// Six workers write to keys of their own and to one shared value while another thread exports.
// They reach the hive through the predefined root, so the hive installed by the test's thread must
// be visible to them too.
TEST_F(RegistryKeys, ThreadsShareTheHive) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string path = std::string(kTestKey) + "\\Worker" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        Key key;
        if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, key.out(),
                           nullptr) != ERROR_SUCCESS) {
          ADD_FAILURE() << "create failed";
          return;
        }
        SetNumber(key.get(), "Round", static_cast<DWORD>(i));
        // All workers overwrite this one value. Which write comes last depends on scheduling, so
        // its final content is not checked.
        SetText(HKEY_LOCAL_MACHINE, "Shared", std::to_string(i));
        char name[64];
        DWORD size = sizeof name;
        RegEnumKeyEx(HKEY_LOCAL_MACHINE, 0, name, &size);
      }
    });
  }
  std::thread exporter([] {
    for (int i = 0; i < kRounds; ++i) (void)platform::CurrentRegistry()->Export();
  });
  // All threads must finish before the results are read and before the fixture removes the hive.
  for (auto& thread : threads) thread.join();
  exporter.join();

  for (int t = 0; t < kThreads; ++t) {
    std::string value;
    EXPECT_TRUE(platform::RegistryGetString(HKEY_LOCAL_MACHINE,
                                            std::string(kTestKey) + "\\Worker" + std::to_string(t),
                                            "Round", &value));
    // Each worker counts from 0 to 99 under its own key, so any result other than "99" means a
    // lost or misplaced write.
    EXPECT_EQ(value, std::to_string(kRounds - 1));
  }
}

}  // namespace
