/*
 * These tests check how a registry hive is tied to a file on disk. Most install a hive through a
 * ScopedRegistry, change it with the Windows-style Reg calls, and compare the file in a temporary
 * folder with what the hive exports. Others drive Save directly to see how failures are reported
 * and that no temporary file is left behind. The last group picks the default hive from
 * environment variables, which a small helper sets and later restores.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/registry/Registry.h"
#include "tests/platform/registry/RegistryTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

using registry_test::Entries;
using registry_test::Key;
using registry_test::QueryText;
using registry_test::SetText;

// Written exactly as Export would write it: header, blank line, section, value, blank line. The
// tests that start from an existing file use it.
const std::string kSample =
    "Windows Registry Editor Version 5.00\n\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisolant]\n\"Level\"=\"Warning\"\n\n";

class RegistryBacking : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so the tests share no folder and can
  // compare complete listings of it.
  inlet_test::TempDir dir_{"inlet-reg"};
};

// Opening a path that does not exist yields an empty hive and touches nothing on disk; the file
// and its two parent folders appear only with the first change.
TEST_F(RegistryBacking, MissingFileIsCreatedOnTheFirstChange) {
  const std::string path = dir_.Path("config/inlet/registry.reg");
  platform::ScopedRegistry scope(platform::RegistryHive::OpenFile(path));
  EXPECT_EQ(scope.hive().BackingFile(), path);
  EXPECT_FALSE(std::filesystem::exists(path));

  Key key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brisolant", 0, KEY_ALL_ACCESS, key.out(),
                           nullptr),
            ERROR_SUCCESS);
  // The call creates a path of two levels, but only the full path gets a section; SOFTWARE has no
  // line of its own.
  EXPECT_EQ(
      dir_.Read("config/inlet/registry.reg"),
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brisolant]\n\n");
  EXPECT_EQ(Entries(dir_.path()),
            (std::vector<std::string>{"config", "config/inlet", "config/inlet/registry.reg"}));
}

TEST_F(RegistryBacking, EveryChangeIsSaved) {
  const std::string path = dir_.Write("registry.reg", kSample);
  platform::ScopedRegistry scope(platform::RegistryHive::OpenFile(path));
  Key key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brisolant", 0, KEY_ALL_ACCESS, key.out()),
            ERROR_SUCCESS);
  // The order matters: "Sub" must exist before it is deleted, and "Level" is set before it is
  // removed. The deletions spell the names in another case, so they succeed only if lookup ignores
  // case.
  const struct {
    const char* what;
    std::function<LONG()> change;
  } changes[] = {
      {"create key",
       [&] {
         Key sub;
         return RegCreateKeyEx(key.get(), "Sub", 0, KEY_ALL_ACCESS, sub.out(), nullptr);
       }},
      {"set value", [&] { return SetText(key.get(), "Level", "Error \"quoted\""); }},
      {"delete value", [&] { return RegDeleteValue(key.get(), "level"); }},
      {"delete key", [&] { return RegDeleteKey(key.get(), "SUB"); }},
  };
  // Each step compares with the file left by the step before, so a change that is not written at
  // once fails under its own name.
  std::string previous = dir_.Read("registry.reg");
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.change(), ERROR_SUCCESS);
    const std::string saved = dir_.Read("registry.reg");
    EXPECT_NE(saved, previous);
    EXPECT_EQ(saved, scope.hive().Export());
    EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"registry.reg"});  // no temporary left
    previous = saved;
  }
  // What was saved reads back as the same hive.
  EXPECT_EQ(platform::RegistryHive::OpenFile(path)->Export(), scope.hive().Export());
}

TEST_F(RegistryBacking, OpeningAnExistingKeyDoesNotRewriteTheFile) {
  const std::string path = dir_.Write("registry.reg", kSample);
  platform::ScopedRegistry scope(platform::RegistryHive::OpenFile(path));
  // The comment line serves as a marker. Export does not keep comments, so any rewrite of the file
  // would lose it.
  dir_.Write("registry.reg", "; edited by hand meanwhile\n" + kSample);
  Key key;
  DWORD disposition = 0;
  // The other case and the trailing backslash still lead to the key in the sample, so nothing is
  // created and there is nothing to save.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "software\\brisolant\\", 0, KEY_ALL_ACCESS,
                           key.out(), &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(dir_.Read("registry.reg"), "; edited by hand meanwhile\n" + kSample);
}

TEST_F(RegistryBacking, UnwritableFileGivesWriteFaultAndKeepsTheChange) {
  // A regular file where the folder should be: no user, root included, can write below it.
  dir_.Write("blocker", "");
  const std::string path = dir_.Path("blocker/registry.reg");
  platform::ScopedRegistry scope(platform::RegistryHive::OpenFile(path));

  Key key;
  // The call fails but the key is already in memory. The handle stays null on failure, so the test
  // has to open the key again to go on.
  EXPECT_EQ(
      RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", 0, KEY_ALL_ACCESS, key.out(), nullptr),
      ERROR_WRITE_FAULT);
  EXPECT_EQ(key.get(), nullptr);
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\X", 0, KEY_ALL_ACCESS, key.out()),
            ERROR_SUCCESS);
  EXPECT_EQ(SetText(key.get(), "V", "kept"), ERROR_WRITE_FAULT);
  EXPECT_EQ(QueryText(key.get(), "V"), "kept");
  EXPECT_EQ(RegDeleteValue(key.get(), "V"), ERROR_WRITE_FAULT);

  // An explicit Save fails too, and its message must contain the path that blocks the write.
  std::string error;
  EXPECT_FALSE(scope.hive().Save(&error));
  EXPECT_NE(error.find(dir_.Path("blocker")), std::string::npos) << error;
  EXPECT_EQ(Entries(dir_.path()), std::vector<std::string>{"blocker"});
}

TEST_F(RegistryBacking, TemporaryIsRemovedWhenTheRenameFails) {
  // The target is a folder, so the rename over it fails after the temporary was written.
  const std::string path = dir_.Path("registry.reg");
  // The folder inside makes the target non-empty and also shows in the listing below that the
  // failed save left the target alone.
  std::filesystem::create_directories(path + "/inside");
  platform::RegistryHive hive;
  // The path is set directly because OpenFile throws when it is given a folder.
  hive.SetBackingFile(path);
  std::string error;
  EXPECT_FALSE(hive.Save(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Entries(dir_.path()),
            (std::vector<std::string>{"registry.reg", "registry.reg/inside"}));
}

TEST_F(RegistryBacking, MemoryOnlyHiveCannotSave) {
  platform::RegistryHive hive;
  std::string error;
  EXPECT_FALSE(hive.Save(&error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, "A", "B", "C"));  // nothing to save
}

// A missing file is accepted as an empty hive, but a path that exists and cannot be read must
// throw, so the two cases are not confused.
TEST_F(RegistryBacking, UnreadableFileIsAnError) {
  const std::string path = dir_.Path("folder.reg");
  std::filesystem::create_directory(path);
  try {
    platform::RegistryHive::OpenFile(path);
    FAIL() << "no error";
  } catch (const platform::RegistryFileError& e) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The system's own reason after the prefix is left open.
    EXPECT_EQ(std::string(e.what()).rfind(path + ": cannot read: ", 0), 0u) << e.what();
  }
}

// Sets environment variables for a test and restores them afterwards.
class Environment {
 public:
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  // A null value removes the variable, which differs from setting it to an empty string.
  void Set(const std::string& name, const char* value) {
    const char* old = getenv(name.c_str());
    // The old value is copied before the change because setenv or unsetenv may invalidate the
    // pointer from getenv. An empty optional records that the variable was not set.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value, 1);
    } else {
      unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// INLET_REGISTRY wins, then XDG_CONFIG_HOME, then .config below HOME. An empty INLET_REGISTRY
// counts as unset, a relative XDG_CONFIG_HOME is skipped, and with nothing set the path is empty.
TEST(RegistryDefaultPath, FollowsTheEnvironment) {
  const struct {
    const char* inlet;
    const char* xdg;
    const char* home;
    std::string expected;
  } cases[] = {
      {"/srv/inlet.reg", "/xdg", "/home/u", "/srv/inlet.reg"},
      {nullptr, "/xdg", "/home/u", "/xdg/inlet/registry.reg"},
      {"", "/xdg", "/home/u", "/xdg/inlet/registry.reg"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/inlet/registry.reg"},
      {nullptr, "relative", "/home/u", "/home/u/.config/inlet/registry.reg"},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Declared inside the loop so that each case's variables are restored before the next begins.
    Environment env;
    env.Set("INLET_REGISTRY", c.inlet);
    env.Set("XDG_CONFIG_HOME", c.xdg);
    env.Set("HOME", c.home);
    EXPECT_EQ(platform::DefaultRegistryPath(), c.expected);
  }
}

TEST_F(RegistryBacking, DefaultHiveComesFromInletRegistry) {
  const std::string path = dir_.Write("registry.reg", kSample);
  Environment env;
  env.Set("INLET_REGISTRY", path.c_str());

  platform::ScopedRegistry scope(platform::OpenDefaultRegistry());
  EXPECT_EQ(scope.hive().BackingFile(), path);
  std::string level;
  ASSERT_TRUE(
      platform::RegistryGetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brisolant", "Level", &level));
  EXPECT_EQ(level, "Warning");
  ASSERT_TRUE(platform::RegistrySetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brisolant", "N", 3));
  // The number 3 is saved as eight hexadecimal digits, and it reaches the file without an explicit
  // Save.
  EXPECT_NE(dir_.Read("registry.reg").find("\"N\"=dword:00000003"), std::string::npos);
}

// A default file that cannot be parsed does not stop the program: the error goes to stderr and the
// caller still gets a usable hive. That hive has no backing file, so later changes succeed in
// memory and cannot overwrite the user's text.
TEST_F(RegistryBacking, MalformedDefaultFileIsReportedAndLeftAlone) {
  const std::string path = dir_.Path("registry.reg");
  // The unknown root stands on the second line, hence the ":2:" in the expected message.
  const std::string malformed = "Windows Registry Editor Version 5.00\n[HKEY_NOWHERE\\A]\n";
  dir_.Write("registry.reg", malformed);
  Environment env;
  env.Set("INLET_REGISTRY", path.c_str());

  ::testing::internal::CaptureStderr();
  std::shared_ptr<platform::RegistryHive> hive = platform::OpenDefaultRegistry();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(hive, nullptr);
  EXPECT_EQ(printed, path + ":2: unknown root key \"HKEY_NOWHERE\"\n");
  EXPECT_EQ(hive->BackingFile(), "");

  platform::ScopedRegistry scope(hive);
  EXPECT_TRUE(platform::RegistrySetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", "V", "x"));
  EXPECT_EQ(dir_.Read("registry.reg"), malformed);
}

}  // namespace
