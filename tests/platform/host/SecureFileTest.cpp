/*
 * Exercises CFileS, which opens regular files for reading only, against real entries in a
 * temporary directory. The fixture gives each test its own directory, in which the test creates
 * files, FIFOs or links and then opens them by path. A refused open shows as a false return.
 * Reading or asking for the length with no file open throws platform::FileException, and so does
 * an input error, with an errno value in the exception.
 */
#include "platform/host/SecureFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/FileException.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned kRead = CFileS::modeRead | CFileS::typeBinary;

class SecureFileTest : public ::testing::Test {
 protected:
  inlet_test::TempDir dir_{"inlet-securefile"};
};

TEST_F(SecureFileTest, ReadsARegularFile) {
  // The explicit length keeps the bytes after the embedded NUL; built from the literal alone, the
  // string would end at "ab". The NUL and the newline also show that Read passes bytes through
  // unaltered.
  const std::string contents("ab\0cd\nef", 8);
  CFileS file;
  ASSERT_TRUE(file.Open(dir_.Write("data.bin", contents), kRead));
  EXPECT_EQ(file.GetLength(), 8u);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), contents.substr(0, 3));
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);  // only what is left
  EXPECT_EQ(std::string(buffer, 5), contents.substr(3));
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(file.Read(buffer, 0), 0u);
}

TEST_F(SecureFileTest, RefusesEverythingButARegularFile) {
  const std::string fifo = dir_.Path("fifo");
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string dangling = dir_.Path("dangling");
  ASSERT_EQ(symlink(dir_.Path("nowhere").c_str(), dangling.c_str()), 0);
  const std::string linkToDirectory = dir_.Path("folder-link");
  ASSERT_EQ(symlink(dir_.path().c_str(), linkToDirectory.c_str()), 0);
  for (const std::string& path : {dir_.path().string(), std::string("/dev/null"), fifo, dangling,
                                  linkToDirectory, dir_.Path("missing"), std::string()}) {
    CFileS file;
    EXPECT_FALSE(file.Open(path, kRead)) << path;  // a FIFO must not block the open either
    EXPECT_THROW(file.GetLength(), platform::FileException) << path;
  }
}

TEST_F(SecureFileTest, OpensOnlyForReading) {
  const std::string path = dir_.Write("data.bin", "x");
  CFileS file;
  // The last value adds 0x0001 to the accepted kRead, so a single refused bit is enough to turn
  // down flags that would otherwise pass.
  for (unsigned flags : {0x0001u, 0x0002u, 0x1000u, kRead | 0x0001u}) {
    EXPECT_FALSE(file.Open(path, flags)) << flags;
  }
  EXPECT_TRUE(file.Open(path, CFileS::modeRead));
  EXPECT_TRUE(file.Open(path, kRead));
}

TEST_F(SecureFileTest, OperationsWithoutAnOpenFileThrowWithBadDescriptor) {
  CFileS file;
  char buffer[4];
  try {
    file.Read(buffer, sizeof buffer);
    FAIL() << "no exception";
  } catch (const platform::FileException& error) {
    EXPECT_EQ(error.ErrorCode(), EBADF);
  }
  ASSERT_TRUE(file.Open(dir_.Write("data.bin", "abcd"), kRead));
  file.Close();
  file.Close();  // closing twice is harmless
  EXPECT_THROW(file.Read(buffer, sizeof buffer), platform::FileException);
  EXPECT_THROW(file.GetLength(), platform::FileException);
}

TEST_F(SecureFileTest, InputErrorThrowsWithTheSystemsCode) {
  // The process's own memory is a regular file whose first page is never mapped.
  CFileS file;
  // Reading starts at offset 0, which here means address 0, so the open succeeds and the failure
  // comes only with the read.
  if (!file.Open("/proc/self/mem", kRead)) GTEST_SKIP() << "no /proc/self/mem";
  char buffer[16];
  try {
    file.Read(buffer, sizeof buffer);
    FAIL() << "no exception";
  } catch (const platform::FileException& error) {
    EXPECT_EQ(error.ErrorCode(), EIO);
    EXPECT_NE(std::string(error.what()).find("/proc/self/mem"), std::string::npos);
  }
}

TEST_F(SecureFileTest, AFailedOpenClosesTheFileOpenBefore) {
  CFileS file;
  ASSERT_TRUE(file.Open(dir_.Write("data.bin", "abcd"), kRead));
  // If the old file stayed open, GetLength would answer 4 for a file the caller no longer means.
  EXPECT_FALSE(file.Open(dir_.Path("missing"), kRead));
  EXPECT_THROW(file.GetLength(), platform::FileException);
}

TEST_F(SecureFileTest, LengthFollowsTheFile) {
  const std::string path = dir_.Write("grows.bin", "ab");
  CFileS file;
  ASSERT_TRUE(file.Open(path, kRead));
  EXPECT_EQ(file.GetLength(), 2u);
  // The temporary stream is destroyed at the end of this statement, which flushes the three bytes
  // before the next GetLength: 2 + 3 = 5.
  std::ofstream(path, std::ios::binary | std::ios::app) << "cde";
  EXPECT_EQ(file.GetLength(), 5u);
}

TEST_F(SecureFileTest, FileSwappedAfterOpenIsNotRead) {
  const std::string path = dir_.Write("data.bin", "original");
  CFileS file;
  ASSERT_TRUE(file.Open(path, kRead));
  // Removing the name leaves the opened file alive behind its descriptor. A Read that went back to
  // the path would meet the FIFO instead.
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 8u);  // still the file that was checked
  EXPECT_EQ(std::string(buffer, 8), "original");
}

}  // namespace
