/*
 * Checks the notify file, a marker that the host leaves as Inject.tmp directly below the host
 * root. One function tells whether it exists and the other deletes it, returning true only if
 * there was such a file to remove. Each test works in the fixture's scratch folder and looks at
 * the disk itself to see what was kept or removed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/host/HostPaths.h"
#include "platform/host/InletUtilities.h"
#include "tests/platform/settings/HostSettingsFixture.h"

namespace {

using platform::host::DeleteOANotifyFile;
using platform::host::ExistsOANotifyFile;
using settings_test::HostSettingsTest;

class NotifyFileTest : public HostSettingsTest {};

TEST_F(NotifyFileTest, IsTheInjectFileBelowTheHostRoot) {
  EXPECT_EQ(platform::host::MapHostPath(platform::host::kOANotifyHostPath),
            root_.Path("Inject.tmp"));
}

TEST_F(NotifyFileTest, ExistsUntilDeleted) {
  EXPECT_FALSE(ExistsOANotifyFile());
  EXPECT_FALSE(DeleteOANotifyFile());

  root_.Write("Inject.tmp", "");
  EXPECT_TRUE(ExistsOANotifyFile());
  EXPECT_TRUE(DeleteOANotifyFile());
  EXPECT_FALSE(std::filesystem::exists(root_.Path("Inject.tmp")));
  EXPECT_FALSE(ExistsOANotifyFile());
  EXPECT_FALSE(DeleteOANotifyFile());
}

// Both decoys come close to the real name, one by letter case and one by an extra suffix; neither
// may be reported or deleted.
TEST_F(NotifyFileTest, NamesAreMatchedExactly) {
  root_.Write("inject.tmp", "");
  root_.Write("Inject.tmp.bak", "");
  EXPECT_FALSE(ExistsOANotifyFile());
  EXPECT_FALSE(DeleteOANotifyFile());
  EXPECT_TRUE(std::filesystem::exists(root_.Path("inject.tmp")));
}

TEST_F(NotifyFileTest, AFolderOfThatNameIsNoNotifyFile) {
  std::filesystem::create_directory(root_.Path("Inject.tmp"));
  // The content makes a wrongful recursive delete visible.
  root_.Write("Inject.tmp/inside", "kept");
  EXPECT_FALSE(ExistsOANotifyFile());
  EXPECT_FALSE(DeleteOANotifyFile());
  EXPECT_EQ(root_.Read("Inject.tmp/inside"), "kept");
}

TEST_F(NotifyFileTest, NothingIsFoundWithoutAHostRoot) {
  root_.Write("Inject.tmp", "");
  // The file is still on disk, so the false results below come from the lost root alone.
  hostRoot_.Set(nullptr);
  EXPECT_FALSE(ExistsOANotifyFile());
  EXPECT_FALSE(DeleteOANotifyFile());
  EXPECT_TRUE(std::filesystem::exists(root_.Path("Inject.tmp")));
}

}  // namespace
