/*
 * Checks how a host path in drive-letter form is turned into a path below one root folder, and
 * where that root comes from. MapHostPath drops the drive, turns backslashes into slashes and puts
 * HostRoot in front, or returns an empty string when it refuses. HostRoot tries the registry
 * setting, then INLET_HOST_ROOT, then the user's data folder. The fixture controls all of these
 * sources, so each test sets just the ones it needs.
 */
#include "platform/host/HostPaths.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/platform/settings/HostSettingsFixture.h"

namespace {

using platform::host::HostRoot;
using platform::host::MapHostPath;
using settings_test::HostSettingsTest;

struct MapCase {
  const char* name;
  std::string hostText;
  const char* expected;  // below the root; null: refused
  friend void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }
};

class MapHostPathTest : public HostSettingsTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MapHostPathTest, MapsBelowTheRootOrRefuses) {
  const MapCase& c = GetParam();
  const std::string root = "/srv/host";
  // The registry setting outranks the INLET_HOST_ROOT that the fixture has already set.
  SetSetting("HostRoot", root);
  // A null expectation means an empty result, while an empty one means the root itself: "C:\"
  // gives "/srv/host", but ".." gives "".
  EXPECT_EQ(MapHostPath(c.hostText), c.expected ? root + c.expected : "");
}

// A parent component is refused wherever it stands, even if the path would stay below the root;
// dots within a longer name are ordinary characters. The NUL case passes its length of 6 because a
// plain literal would end at "C:\a" and be accepted.
INSTANTIATE_TEST_SUITE_P(
    Paths, MapHostPathTest,
    ::testing::Values(MapCase{"DriveAndFolders", "C:\\Quillant\\Quillant.ini",
                              "/Quillant/Quillant.ini"},
                      MapCase{"LowerCaseDrive", "d:\\Data\\run.raw", "/Data/run.raw"},
                      MapCase{"CaseIsKept", "C:\\QUILLANT\\quillant.INI", "/QUILLANT/quillant.INI"},
                      MapCase{"TrailingSeparator", "C:\\Quillant\\", "/Quillant"},
                      MapCase{"RootOfTheDrive", "C:\\", ""}, MapCase{"BareDrive", "C:", ""},
                      MapCase{"NoDrive", "\\Quillant.ini", "/Quillant.ini"},
                      MapCase{"Relative", "Quillant.ini", "/Quillant.ini"},
                      MapCase{"ForwardSlashes", "C:/a/b", "/a/b"},
                      MapCase{"EmptyAndDotComponents", "C:\\a\\.\\\\b//c", "/a/b/c"},
                      MapCase{"ShareName", "\\\\server\\share\\f.ini", "/server/share/f.ini"},
                      MapCase{"DotsInsideAName", "C:\\a..b\\...\\c.", "/a..b/.../c."},
                      MapCase{"ColonNotADrive", "C:\\a:b", "/a:b"}, MapCase{"Empty", "", ""},
                      MapCase{"ParentComponent", "C:\\Quillant\\..\\etc\\passwd", nullptr},
                      MapCase{"ParentAtTheStart", "..\\x", nullptr},
                      MapCase{"ParentWithSlashes", "C:/a/../../b", nullptr},
                      MapCase{"OnlyParent", "..", nullptr},
                      MapCase{"EmbeddedNul", std::string("C:\\a\0b", 6), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostSettingsTest, RootComesFromTheRegistryThenTheEnvironmentThenTheDataFolder) {
  settings_test::ScopedEnvironment dataHome("XDG_DATA_HOME", "/xdg");
  settings_test::ScopedEnvironment home("HOME", "/home/u");
  settings_test::ScopedEnvironment hostRoot("INLET_HOST_ROOT", "/env/root");
  SetSetting("HostRoot", "/reg/root");
  EXPECT_EQ(HostRoot(), "/reg/root");
  SetSetting("HostRoot", "");  // an empty setting counts as not set
  EXPECT_EQ(HostRoot(), "/env/root");
  // An empty variable counts as unset too, so the search moves on to the data folder.
  hostRoot.Set("");
  EXPECT_EQ(HostRoot(), "/xdg/inlet/host");
  dataHome.Set("relative/data");  // ignored
  EXPECT_EQ(HostRoot(), "/home/u/.local/share/inlet/host");
  dataHome.Set(nullptr);
  EXPECT_EQ(HostRoot(), "/home/u/.local/share/inlet/host");
  EXPECT_EQ(MapHostPath("C:\\x.ini"), "/home/u/.local/share/inlet/host/x.ini");
}

TEST_F(HostSettingsTest, NothingIsMappedWithoutARoot) {
  // The fixture has already unset XDG_DATA_HOME and HOME, so this removes the last source of a
  // root.
  settings_test::ScopedEnvironment hostRoot("INLET_HOST_ROOT", nullptr);
  EXPECT_EQ(HostRoot(), "");
  // Stays empty instead of becoming "/Quillant/Quillant.ini", which would point into the real file
  // system.
  EXPECT_EQ(MapHostPath("C:\\Quillant\\Quillant.ini"), "");
}

TEST_F(HostSettingsTest, TrailingSlashesOfTheRootAreNotDoubled) {
  SetSetting("HostRoot", "/srv/host//");
  EXPECT_EQ(MapHostPath("C:\\a"), "/srv/host/a");
  // A root that is only a slash must still yield one leading slash, not "//a/b".
  SetSetting("HostRoot", "/");
  EXPECT_EQ(MapHostPath("C:\\a\\b"), "/a/b");
}

}  // namespace
