// An export onto a file system that is full: the error is the system's ("No space left on
// device"), and nothing of the export is left behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/raw/RawFixture.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using inlet_raw_test::RawRun;
using inlet_raw_test::RawTool;
using inlet_raw_test::RunPlan;

// Far less than any format of the run below takes (its UV channel alone is 24 kB of values).
constexpr std::size_t kFileSystemBytes = 16 * 1024;

class FullDiskExport : public ::testing::TestWithParam<const char*> {
 protected:
  inlet_test::TempDir dir_{"inlet-raw-full"};
};

TEST_P(FullDiskExport, ReportsTheSystemsErrorAndLeavesNothing) {
  RunPlan plan;
  plan.uvPoints = 6000;
  RawRun run(dir_.path().string(), "Run1.sqlite", plan);
  const fs::path full = dir_.path() / "full";
  fs::create_directories(full);
  const auto outcome = inlet_test::RunOnSmallFileSystem(full.string(), kFileSystemBytes, [&] {
    const auto result =
        RawTool({"export", run.path(), "--format", GetParam(), "--out", full.string() + "/"});
    std::string left;
    for (const auto& entry : fs::directory_iterator(full))
      left += entry.path().filename().string() + " ";
    return std::to_string(result.status) + "\n" + result.err + "\n" + left;
  });
  if (outcome.outcome == inlet_test::SmallFileSystemRun::kUnavailable)
    GTEST_SKIP() << "no small file system to fill: " << outcome.text;
  ASSERT_EQ(outcome.outcome, inlet_test::SmallFileSystemRun::kRan) << outcome.text;
  const std::string& text = outcome.text;
  const std::size_t first = text.find('\n');
  const std::size_t last = text.rfind('\n');
  EXPECT_EQ(text.substr(0, first), "1") << text;
  const std::string error = text.substr(first + 1, last - first - 1);
  EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
  EXPECT_EQ(error.find("changed while"), std::string::npos) << error;
  EXPECT_EQ(text.substr(last + 1), "") << "left on the full file system";
}

INSTANTIATE_TEST_SUITE_P(Formats, FullDiskExport, ::testing::Values("andi", "mzml", "csv"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
