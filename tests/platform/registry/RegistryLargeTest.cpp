// Keys with many subkeys and values, found by name in constant time, and an import that can be
// stopped part way.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "tests/platform/registry/RegistryTestSupport.h"

namespace {

using registry_test::Key;
using registry_test::QueryText;

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

// `count` sections below Extra, each with one value, then a closing key.
std::string ManyKeys(int count) {
  std::string text = kHeader;
  for (int i = 0; i < count; ++i)
    text += platform::StrFormat(
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Extra\\Key%05d]\n\"Value\"=\"text %d\"\n", i, i);
  return text + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Last]\n\"Value\"=\"last\"\n";
}

std::string Read(const char* path, const char* name) {
  Key key;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.out()) != ERROR_SUCCESS)
    return "missing";
  return QueryText(key.get(), name);
}

// The name indexes follow every change: names in any case, values found after one before them
// was deleted, a deleted key recreated fresh, and the order of creation kept.
TEST(RegistryLarge, NamesAreFoundAfterEveryKindOfChange) {
  platform::ScopedRegistry scope;
  scope.hive().Import(std::string(kHeader) +
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Box]\n\"First\"=\"1\"\n\"Second\"=\"2\"\n"
                      "\"Third\"=\"3\"\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Box\\Inner]\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Box\\Other]\n");
  Key box;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\BOX", 0, KEY_ALL_ACCESS, box.out()),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryText(box.get(), "SECOND"), "2");
  ASSERT_EQ(RegDeleteValue(box.get(), "first"), ERROR_SUCCESS);
  EXPECT_EQ(QueryText(box.get(), "Second"), "2");
  EXPECT_EQ(QueryText(box.get(), "Third"), "3");
  EXPECT_EQ(RegDeleteValue(box.get(), "First"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(registry_test::SetText(box.get(), "first", "again"), ERROR_SUCCESS);
  EXPECT_EQ(QueryText(box.get(), "FIRST"), "again");
  ASSERT_EQ(registry_test::SetText(box.get(), "THIRD", "three"), ERROR_SUCCESS);
  EXPECT_EQ(QueryText(box.get(), "third"), "three");

  ASSERT_EQ(RegDeleteKey(box.get(), "INNER"), ERROR_SUCCESS);
  Key gone;
  EXPECT_EQ(RegOpenKeyEx(box.get(), "Inner", 0, KEY_READ, gone.out()), ERROR_FILE_NOT_FOUND);
  Key other;
  EXPECT_EQ(RegOpenKeyEx(box.get(), "other", 0, KEY_READ, other.out()), ERROR_SUCCESS);
  Key again;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(box.get(), "inner", 0, KEY_READ, again.out(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));

  // Values in creation order (the renamed one keeps its new spelling and comes last); the
  // recreated key after the one that stayed.
  EXPECT_EQ(scope.hive().Export(),
            std::string(kHeader) +
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Box]\n\"Second\"=\"2\"\n\"Third\"=\"three\"\n"
                "\"first\"=\"again\"\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Box\\Other]\n\n"
                "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Box\\inner]\n\n");
}

TEST(RegistryLarge, AKeyOfManyThousandsOfSubkeysLoadsWhole) {
  platform::ScopedRegistry scope;
  constexpr int kKeys = 20000;
  scope.hive().Import(ManyKeys(kKeys));
  EXPECT_EQ(Read("SOFTWARE\\Extra\\Key00000", "Value"), "text 0");
  EXPECT_EQ(Read("SOFTWARE\\extra\\key19999", "value"), "text 19999");
  EXPECT_EQ(Read("SOFTWARE\\Last", "Value"), "last");
  Key extra;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Extra", 0, KEY_READ, extra.out()),
            ERROR_SUCCESS);
  char name[64];
  DWORD size = sizeof name;
  ASSERT_EQ(RegEnumKeyEx(extra.get(), kKeys - 1, name, &size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Key19999");
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(extra.get(), kKeys, name, &size), ERROR_NO_MORE_ITEMS);
}

// A stop asked for while the text is parsed ends the import within a few thousand lines, and
// the hive keeps what it had.
TEST(RegistryLarge, AStopEndsTheImportPartWayAndChangesNothing) {
  platform::ScopedRegistry scope;
  scope.hive().Import(std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kept]\n\"A\"=\"1\"\n");
  const std::string text = ManyKeys(20000);  // 40,000 lines
  int asked = 0;
  // The stop comes as the parser is well into the text, as a signal would.
  const auto stop = [&] { return ++asked > 3; };
  try {
    scope.hive().Import(text, "big.reg", stop);
    FAIL() << "the import was not stopped";
  } catch (const platform::RegistryLoadStopped& e) {
    EXPECT_STREQ(e.what(), "big.reg: loading was stopped");
  }
  EXPECT_EQ(asked, 4) << "asked again after the stop";
  EXPECT_EQ(Read("SOFTWARE\\Kept", "A"), "1");
  EXPECT_EQ(Read("SOFTWARE\\Last", "Value"), "missing");
  EXPECT_EQ(Read("SOFTWARE\\Extra\\Key00000", "Value"), "missing");

  // Asked throughout, not only at the start; never answered true, the import is whole.
  asked = 0;
  scope.hive().Import(text, "big.reg", [&] {
    ++asked;
    return false;
  });
  EXPECT_GE(asked, 40000 / 4096);
  EXPECT_EQ(Read("SOFTWARE\\Last", "Value"), "last");
}

}  // namespace
