#pragma once
// Status polls scripted from a fuzz input, for the controls' status processing. The input is a
// run of polls separated by lines "----poll----"; each poll is three bytes and then the status
// detail (UTF-8), with after a line "----errors----" the component's error-list message:
//   byte 0: the state GetStatus answers (byte % 14 - 1, so -1 .. 12)
//   byte 1: the state GetStatusDetail answers (likewise)
//   byte 2: bit 0 offers an error; bits 1, 2, 3 fail GetStatusDetail, GetStatus, GetErrorList;
//           bits 4-5 the error list's level; bit 6 sends the detail as raw 16-bit units.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/InletSystemStatus.h"
#include "fuzz/support/FuzzSupport.h"
#include "tests/support/FakeInstrument.h"

namespace inlet_fuzz {

inline constexpr std::string_view kPollSeparator = "\n----poll----\n";
inline constexpr std::string_view kErrorSeparator = "\n----errors----\n";
inline constexpr std::size_t kMostPolls = 8;

// Forgets whatever an earlier input queued or logged.
void ResetScript(inlet_test::FakeInstrumentScript& script);

// Queues one answer of GetStatusDetail, GetStatus and GetErrorList per poll of the input and
// returns the number of polls.
std::size_t QueuePolls(std::string_view input, inlet_test::FakeInstrumentScript& script);

// Polls the control once per queued poll and asks it what the host asks after a poll. Every
// answer must be 0 or 1; `afterPoll` runs after each ReadStatus.
template <class Control, class AfterPoll>
void PollControl(Control& control, std::size_t polls, AfterPoll afterPoll) {
  for (std::size_t i = 0; i < polls; ++i) {
    CInletSystemStatus status;
    const int read = control.ReadStatus(status);
    Check(read == 0 || read == 1, "ReadStatus answered " + std::to_string(read));
    afterPoll(status);
    std::string text;
    const int notReady = control.NotReady(text);
    Check(notReady >= 0, "NotReady answered " + std::to_string(notReady));
    const int error = control.Error(text);
    Check(error >= 0, "Error answered " + std::to_string(error));
    control.MethodRunning();
    control.PostRunning();
  }
}

}  // namespace inlet_fuzz
