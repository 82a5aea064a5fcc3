/*
 * Checks the computer and user name lookups against gethostname and getpwuid, and uses
 * ScopedSystemNames to try absent and overlong names without touching the machine's own.
 */
#include "platform/host/SystemInfo.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

namespace {

TEST(SystemInfoTest, ComputerNameIsTheHostName) {
  char expected[256] = {};
  // The last byte is held back from gethostname and stays zero, so the text is terminated even if
  // the name was cut.
  ASSERT_EQ(gethostname(expected, sizeof expected - 1), 0);
  std::string name;
  ASSERT_TRUE(platform::GetComputerNameText(&name));
  EXPECT_EQ(name, expected);
  EXPECT_LE(name.size(), platform::kSystemNameMax);
}

TEST(SystemInfoTest, UserNameIsTheEffectiveUser) {
  std::string name;
  ASSERT_TRUE(platform::GetUserNameText(&name));
  EXPECT_FALSE(name.empty());
  // A user ID may have no entry in the user database, in which case only the non-empty check above
  // applies.
  if (const passwd* entry = getpwuid(geteuid()); entry != nullptr) {
    EXPECT_EQ(name, entry->pw_name);
  }
}

TEST(SystemInfoTest, NullOutputIsRefused) {
  EXPECT_FALSE(platform::GetComputerNameText(nullptr));
  EXPECT_FALSE(platform::GetUserNameText(nullptr));
}

TEST(SystemInfoTest, ScopedNamesReplaceTheSystemsForTheScope) {
  std::string computer = "unchanged", user = "unchanged";
  {
    platform::ScopedSystemNames names(std::nullopt, "");
    EXPECT_FALSE(platform::GetComputerNameText(&computer));
    EXPECT_FALSE(platform::GetUserNameText(&user));  // an empty name is no name
    EXPECT_EQ(computer, "unchanged");
    EXPECT_EQ(user, "unchanged");
  }
  {
    platform::ScopedSystemNames names(std::string(300, 'c'), "analyst");
    EXPECT_TRUE(platform::GetComputerNameText(&computer));
    EXPECT_TRUE(platform::GetUserNameText(&user));
    EXPECT_EQ(computer, std::string(platform::kSystemNameMax, 'c'));
    EXPECT_EQ(user, "analyst");
  }
  std::string real;
  ASSERT_TRUE(platform::GetComputerNameText(&real));
  // computer still holds the run of 'c' from the scope, so a difference shows that the replacement
  // ended with it.
  EXPECT_NE(real, computer);
}

}  // namespace
