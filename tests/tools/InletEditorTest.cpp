/*
 * Drives InletEditor from outside, through window messages: a status record is serialized, sent to
 * the window found by the editor's class, and read back with Take. An editor must be alive before
 * Send is called, since the window is gone once the editor is destroyed.
 */
#include "tools/host/InletEditor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "platform/host/InletMessages.h"
#include "platform/host/InletUtilities.h"
#include "platform/host/Windows.h"

namespace inlet_run {
namespace {

CGCSystemAddtionalStatus Record(float runTime) {
  CGCSystemAddtionalStatus status;
  status.GetPrepRun() = 1;
  status.GetPressure1() = 12.5f;
  status.GetFlow1() = 1.25f;
  status.GetRunTime() = runTime;
  status.GetGCOn() = 1;
  return status;
}

// Returns the window's answer: 1 for a record it accepted, 0 for one refused or a message ignored.
LRESULT Send(UINT message, const std::byte* data, std::size_t length) {
  const HWND window = platform::host::FindWindow(platform::host::GetInletEditorClass(), nullptr);
  EXPECT_NE(window, nullptr);
  return platform::host::SendDataMessage(window, message, 0, data, length);
}

TEST(InletEditor, KeepsTheLatestRecordUntilTaken) {
  InletEditor editor;
  EXPECT_FALSE(editor.Take().has_value());
  // The smaller run time goes last, so keeping the first or the largest record would fail the
  // comparison below.
  for (const float runTime : {3.0f, 2.5f}) {
    const auto bytes = SerializeAdditionalStatus(Record(runTime));
    EXPECT_EQ(Send(WM_GCSYSTEM_ADDITIONALSTATUS, bytes.data(), bytes.size()), 1);
  }
  const std::optional<CGCSystemAddtionalStatus> taken = editor.Take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(*taken == Record(2.5f), 1);
  EXPECT_FALSE(editor.Take().has_value()) << "a record is taken once";
  EXPECT_EQ(editor.Refused(), 0);
}

TEST(InletEditor, RefusesWhatIsNotARecordAndIgnoresOtherMessages) {
  InletEditor editor;
  const auto bytes = SerializeAdditionalStatus(Record(1.0f));
  EXPECT_EQ(Send(WM_GCSYSTEM_ADDITIONALSTATUS, bytes.data(), bytes.size() - 4), 0);
  std::array<std::byte, kGCSystemAdditionalStatusBytes> wrongType = bytes;
  // The length stays right here, so the refusal must come from the content.
  wrongType[0] = std::byte{0};
  EXPECT_EQ(Send(WM_GCSYSTEM_ADDITIONALSTATUS, wrongType.data(), wrongType.size()), 0);
  EXPECT_EQ(Send(WM_GCSYSTEM_ADDITIONALSTATUS, nullptr, 0), 0);
  EXPECT_EQ(editor.Refused(), 3);
  EXPECT_EQ(Send(WM_ZEPHANE_REQUEST_EXCLUSIVE, bytes.data(), bytes.size()), 0);
  // The count stays at 3: an unrelated message is answered with 0 but is not a refusal.
  EXPECT_EQ(editor.Refused(), 3);
  EXPECT_FALSE(editor.Take().has_value());
}

TEST(InletEditor, IsGoneWithTheEditor) {
  { InletEditor editor; }
  EXPECT_EQ(platform::host::FindWindow(platform::host::GetInletEditorClass(), nullptr), nullptr);
}

}  // namespace
}  // namespace inlet_run
