/*
 * Follows a message box to each place it can end up: standard error, a scoped recorder or an
 * installed sink. That destination is shared by the whole process, so each test restores the
 * default, either by letting its recorder go out of scope or by ending with an empty sink.
 * Standard error is captured only around the calls that should reach it, which makes the exact
 * text comparison meaningful.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/UserInterface.h"

namespace {

using platform::host::MessageBoxReport;
using platform::host::RecordedMessageBoxes;
using platform::host::ShowMessageBox;

TEST(MessageBoxTest, GoesToStandardErrorByDefaultAndReturnsOk) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ShowMessageBox("GetData threw", "Detector", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_EQ(ShowMessageBox("no caption", "", MB_OK), IDOK);
  // An empty caption drops the colon and space along with it, so the second box is the bare text
  // and a newline.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Detector: GetData threw\nno caption\n");
}

TEST(MessageBoxTest, ARecorderKeepsBoxesInOrderApartFromErrorReports) {
  {
    RecordedMessageBoxes boxes;
    platform::host::RecordedErrorReports reports;
    EXPECT_EQ(ShowMessageBox("first", "A", MB_OK), IDOK);
    platform::host::ShowErrorReport("a report, not a box");
    EXPECT_EQ(ShowMessageBox("second", "B", MB_ICONWARNING), IDOK);
    EXPECT_EQ(boxes.Boxes(), (std::vector<MessageBoxReport>{{"first", "A", MB_OK},
                                                            {"second", "B", MB_ICONWARNING}}));
    EXPECT_EQ(reports.Reports(), std::vector<std::string>{"a report, not a box"});
  }
  ::testing::internal::CaptureStderr();
  ShowMessageBox("after", "C", MB_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "C: after\n");
}

TEST(MessageBoxTest, NestedRecordersEachSeeTheirOwnSpan) {
  RecordedMessageBoxes outer;
  ShowMessageBox("a", "", MB_OK);
  {
    RecordedMessageBoxes inner;
    ShowMessageBox("b", "", MB_OK);
    // Asserted, not just expected, because indexing an empty vector on the next line would be
    // undefined.
    ASSERT_EQ(inner.Boxes().size(), 1u);
    EXPECT_EQ(inner.Boxes()[0].text, "b");
  }
  ShowMessageBox("c", "", MB_OK);
  ASSERT_EQ(outer.Boxes().size(), 2u);
  EXPECT_EQ(outer.Boxes()[1].text, "c");
}

// A sink may replace the sink (a host driver swapping its printer) without deadlock.
TEST(MessageBoxTest, AnInstalledSinkReceivesBoxesUntilItClearsItself) {
  std::vector<std::string> seen;
  platform::host::SetMessageBoxSink([&seen](const MessageBoxReport& box) {
    // The text is stored before the sink is replaced, since replacing it may destroy this closure
    // and its reference to the vector.
    seen.push_back(box.text);
    platform::host::SetMessageBoxSink({});
  });
  ::testing::internal::CaptureStderr();
  ShowMessageBox("to the sink", "X", MB_OK);
  ShowMessageBox("to stderr", "X", MB_OK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "X: to stderr\n");
  EXPECT_EQ(seen, std::vector<std::string>{"to the sink"});
}

TEST(MessageBoxTest, ASinkThatThrowsFallsBackToStandardError) {
  platform::host::SetMessageBoxSink(
      [](const MessageBoxReport&) { throw std::runtime_error("printer gone"); });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ShowMessageBox("still shown", "Detector", MB_OK), IDOK);
  // No scope object undoes a sink set by hand, so it is cleared before the check below can end the
  // test.
  platform::host::SetMessageBoxSink({});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Detector: still shown\n");
}

TEST(MessageBoxTest, BoxesFromManyThreadsAreAllRecorded) {
  RecordedMessageBoxes recorded;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) ShowMessageBox("box", "data thread", MB_OK);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads with 100 boxes each give 400; a lost append would leave fewer.
  EXPECT_EQ(recorded.Boxes().size(), 400u);
}

}  // namespace
