/*
 * Follows error reports to standard error, to a scoped recorder or to an installed sink, and
 * checks that the default returns afterwards. The sink is shared by the whole process, so a test
 * that sets one by hand also has it cleared before the test ends. Recorders nest: the innermost
 * one takes the reports, and the one around it resumes when that scope closes.
 */
#include "platform/host/UserInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::host::RecordedErrorReports;
using platform::host::ShowErrorReport;

TEST(UserInterfaceTest, ReportsGoToStandardErrorByDefault) {
  ::testing::internal::CaptureStderr();
  ShowErrorReport("Cannot open method.met");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Cannot open method.met\n");
}

TEST(UserInterfaceTest, ARecorderKeepsReportsInOrderAndRestoresTheDefault) {
  {
    RecordedErrorReports recorded;
    ShowErrorReport("first");
    ShowErrorReport("");
    ShowErrorReport("third");
    // The empty report counts as an entry of its own and is not skipped.
    EXPECT_EQ(recorded.Reports(), (std::vector<std::string>{"first", "", "third"}));
  }
  ::testing::internal::CaptureStderr();
  ShowErrorReport("after");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: after\n");
}

TEST(UserInterfaceTest, NestedRecordersEachSeeTheirOwnSpan) {
  RecordedErrorReports outer;
  ShowErrorReport("a");
  {
    RecordedErrorReports inner;
    ShowErrorReport("b");
    EXPECT_EQ(inner.Reports(), std::vector<std::string>{"b"});
  }
  ShowErrorReport("c");
  // "b" is missing here because the inner recorder took it and did not pass it on.
  EXPECT_EQ(outer.Reports(), (std::vector<std::string>{"a", "c"}));
}

TEST(UserInterfaceTest, AnInstalledSinkReceivesReportsUntilCleared) {
  std::vector<std::string> seen;
  platform::host::SetErrorReportSink([&seen](const std::string& text) { seen.push_back(text); });
  ShowErrorReport("to the sink");
  // The sink holds a reference to the local vector, so it must be gone before the vector is.
  platform::host::SetErrorReportSink({});
  ::testing::internal::CaptureStderr();
  ShowErrorReport("to stderr");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: to stderr\n");
  EXPECT_EQ(seen, std::vector<std::string>{"to the sink"});
}

// A sink may itself install another one (a host driver swapping its printer) without deadlock.
TEST(UserInterfaceTest, ASinkMayReplaceTheSink) {
  int calls = 0;
  platform::host::SetErrorReportSink([&calls](const std::string&) {
    // Counted before the replacement, which may destroy this closure while it is still running.
    ++calls;
    platform::host::SetErrorReportSink({});
  });
  ::testing::internal::CaptureStderr();
  ShowErrorReport("once");
  ShowErrorReport("twice");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: twice\n");
  EXPECT_EQ(calls, 1);
}

TEST(UserInterfaceTest, ReportsFromManyThreadsAreAllRecorded) {
  RecordedErrorReports recorded;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) ShowErrorReport("report");
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads with 100 reports each; fewer than 400 would mean that concurrent reports were
  // lost.
  EXPECT_EQ(recorded.Reports().size(), 400u);
}

}  // namespace
