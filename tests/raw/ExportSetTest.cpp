// inlet-run's export sets appear together or not at all: committed under a manifest, rolled back
// when a rename fails, and what an export killed at any step leaves behind is taken away by the
// next run's clean-up, which leaves everything else alone.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/raw/Output.h"

namespace {

namespace fs = std::filesystem;
using inlet_raw::OutputFiles;

const std::vector<std::string> kSet = {"Run1.1-UV-254-nm.cdf", "Run1.Pressure.cdf", "Run1.mzML"};

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `folder`, hidden ones too, relative to it and sorted.
std::vector<std::string> AllFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) names.push_back(entry.path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each file of kSet under its temporary name, its own name as its text.
void Stage(OutputFiles& files, const fs::path& folder) {
  for (const std::string& name : kSet) {
    std::string temp;
    std::string error;
    ASSERT_TRUE(files.Add((folder / name).string(), &temp, &error)) << error;
    WriteText(temp, name);
  }
}

class ExportSet : public ::testing::Test {
 protected:
  fs::path Folder() const { return dir_.path() / "raw"; }
  std::string Manifest() const { return inlet_raw::ManifestPath(Folder().string(), "Run1"); }
  void SetUp() override { fs::create_directories(Folder()); }

  inlet_test::TempDir dir_{"inlet-export-set"};
};

TEST_F(ExportSet, ACommittedSetIsCompleteAndListedInItsManifest) {
  {
    OutputFiles files(Manifest());
    Stage(files, Folder());
    std::string error;
    ASSERT_TRUE(files.Commit(&error)) << error;
  }
  std::vector<std::string> expected = kSet;
  expected.push_back(".Run1.exports");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(AllFiles(Folder()), expected);
  for (const std::string& name : kSet) EXPECT_EQ(ReadText(Folder() / name), name);
  std::vector<std::string> listed;
  bool complete = false;
  ASSERT_TRUE(inlet_raw::ReadManifest(Manifest(), &listed, &complete));
  EXPECT_TRUE(complete);
  EXPECT_EQ(listed, kSet);

  // A complete set is left by the clean-up, and goes as a whole when its sample is run again.
  EXPECT_TRUE(inlet_raw::RemoveUnfinishedExports(Folder().string()).empty());
  EXPECT_EQ(AllFiles(Folder()), expected);
  inlet_raw::RemoveExportSet(Manifest());
  EXPECT_TRUE(AllFiles(Folder()).empty());
}

TEST_F(ExportSet, ARenameThatFailsTakesTheWholeSetAway) {
  {
    OutputFiles files(Manifest());
    Stage(files, Folder());
    // The last file cannot take its name: a folder came in the way after it was staged.
    WriteText(Folder() / kSet.back() / "inside", "someone's");
    std::string error;
    EXPECT_FALSE(files.Commit(&error));
    EXPECT_NE(error.find(kSet.back() + ": cannot be written: "), std::string::npos) << error;
  }
  // Neither the files renamed before the failure nor the manifest nor a temporary file.
  EXPECT_EQ(AllFiles(Folder()), std::vector<std::string>{kSet.back() + "/inside"});
}

TEST_F(ExportSet, AnExportThatIsNotCommittedLeavesNothing) {
  {
    OutputFiles files(Manifest());
    Stage(files, Folder());
  }
  EXPECT_TRUE(AllFiles(Folder()).empty());
}

// A process killed at each step of a commit: afterwards the set is complete and marked so, or
// the clean-up removes every trace of it.
class ExportSetKilled : public ExportSet, public ::testing::WithParamInterface<int> {};

TEST_P(ExportSetKilled, LeavesTheWholeSetOrNothingAfterTheCleanUp) {
  const int killedAt = GetParam();
  static int stepToDie = 0;
  stepToDie = killedAt;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OutputFiles::SetCommitStepHookForTesting([](int step) {
      if (step == stepToDie) ::_exit(0);  // as a kill: no destructor, no clean-up
    });
    OutputFiles files(Manifest());
    for (const std::string& name : kSet) {
      std::string temp;
      std::string error;
      if (!files.Add((Folder() / name).string(), &temp, &error)) ::_exit(2);
      std::ofstream(temp, std::ios::binary) << name;
    }
    std::string error;
    ::_exit(files.Commit(&error) ? 3 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the child was not stopped at step " << killedAt;

  (void)inlet_raw::RemoveUnfinishedExports(Folder().string());
  const int lastStep = 2 + static_cast<int>(kSet.size());
  if (killedAt < lastStep) {
    EXPECT_TRUE(AllFiles(Folder()).empty()) << ::testing::PrintToString(AllFiles(Folder()));
  } else {
    std::vector<std::string> expected = kSet;
    expected.push_back(".Run1.exports");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(AllFiles(Folder()), expected);
  }
}

// 0: files on disk; 1: manifest unfinished; 2-4: after each rename; 5: manifest complete.
INSTANTIATE_TEST_SUITE_P(Steps, ExportSetKilled, ::testing::Range(0, 6));

// What an earlier run left in its raw folder, and what the clean-up makes of it.
struct Leftover {
  const char* name;
  std::vector<std::pair<std::string, std::string>> planted;  // path below raw/, text; {pid}: ours
  std::vector<std::string> kept;                             // sorted
};

class ExportLeftovers : public ExportSet, public ::testing::WithParamInterface<Leftover> {};

TEST_P(ExportLeftovers, AreRemovedWhenHalfDoneAndKeptOtherwise) {
  const Leftover& c = GetParam();
  WriteText(dir_.path() / "outside.txt", "not below raw/");
  for (auto [path, text] : c.planted) {
    const std::size_t at = path.find("{pid}");
    if (at != std::string::npos) path.replace(at, 5, std::to_string(getpid()));
    WriteText(Folder() / path, text);
  }
  (void)inlet_raw::RemoveUnfinishedExports(Folder().string());
  std::vector<std::string> kept;
  for (std::string path : c.kept) {
    const std::size_t at = path.find("{pid}");
    if (at != std::string::npos) path.replace(at, 5, std::to_string(getpid()));
    kept.push_back(path);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(AllFiles(Folder()), kept);
  // Nothing outside the raw folder is touched.
  EXPECT_TRUE(fs::exists(dir_.path() / "outside.txt"));
}

// 2147483647 is the highest process number there can be, and no process has it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportLeftovers,
    ::testing::Values(
        Leftover{"TemporaryFilesOfAnEndedProcess",
                 {{".Run1.mzML.tmp-2147483647-0", "half"},
                  {"sub/.Run2.Flow.cdf.tmp-2147483647-12", "half"},
                  {"..Run1.exports.tmp-2147483647-3", "half"}},
                 {}},
        Leftover{"TemporaryFileOfALiveProcess",
                 {{".Run1.mzML.tmp-{pid}-0", "being written"}},
                 {".Run1.mzML.tmp-{pid}-0"}},
        Leftover{"AnUnfinishedSet",
                 {{".Run1.exports", "inlet-raw export set: unfinished\nRun1.A.cdf\nRun1.B.cdf\n"},
                  {"Run1.A.cdf", "renamed before the kill"},
                  {"Run1.sqlite", "raw data"}},
                 {"Run1.sqlite"}},
        Leftover{"AnUnfinishedSetInASubfolder",
                 {{"batch/.Run2.exports", "inlet-raw export set: unfinished\nRun2.mzML\n"},
                  {"batch/Run2.mzML", "renamed before the kill"}},
                 {}},
        Leftover{"ACompleteSet",
                 {{".Run1.exports", "inlet-raw export set: complete\nRun1.A.cdf\n"},
                  {"Run1.A.cdf", "whole"}},
                 {".Run1.exports", "Run1.A.cdf"}},
        Leftover{"AHiddenFileThatIsNoManifest",
                 {{".notes.exports", "my own notes\nRun1.A.cdf\n"},
                  {"Run1.A.cdf", "whole"},
                  {".Run1.mzML.tmp-old", "not a temporary name of ours"}},
                 {".Run1.mzML.tmp-old", ".notes.exports", "Run1.A.cdf"}},
        Leftover{"AManifestNamingFilesOutsideItsFolder",
                 {{".Run1.exports",
                   "inlet-raw export set: unfinished\n../outside.txt\nbatch/Run1.A.cdf\n"},
                  {"batch/Run1.A.cdf", "another folder's"}},
                 {"batch/Run1.A.cdf"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
