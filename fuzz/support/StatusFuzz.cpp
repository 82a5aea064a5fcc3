/*
 * Turns one fuzz input into the answers a fake instrument gives while a control polls it.
 * QueuePolls cuts the input at the separators and pushes one result per poll onto three queues of
 * the script, so the queues stay in step. ResetScript has to run between inputs, because
 * QueuePolls appends to whatever is already queued.
 */
#include "fuzz/support/StatusFuzz.h"

#include "platform/com/Com.h"
#include "platform/text/Text.h"

namespace inlet_fuzz {

namespace {

LONG StateOf(unsigned char byte) {
  return static_cast<LONG>(byte % 14) - 1;
}

// Pairs bytes low byte first, so 0x41 0x00 becomes U+0041. An odd last byte is dropped, and lone
// surrogates pass through.
std::u16string Raw16(std::string_view bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return text;
}

}  // namespace

void ResetScript(inlet_test::FakeInstrumentScript& script) {
  script.GetStatusDetail.Clear();
  script.GetStatus.Clear();
  script.GetErrorList.Clear();
  script.GetData.Clear();
  script.GetChannels.Clear();
  script.ClearLog();
}

std::size_t QueuePolls(std::string_view input, inlet_test::FakeInstrumentScript& script) {
  std::size_t polls = 0;
  while (polls < kMostPolls) {
    const std::size_t end = input.find(kPollSeparator);
    std::string_view poll = input.substr(0, end);
    // A poll shorter than three bytes keeps these defaults: both states become 3 % 14 - 1 = 2 and
    // no flag is set. Empty input therefore still queues one poll.
    unsigned char header[3] = {3, 3, 0};
    for (std::size_t i = 0; i < 3 && !poll.empty(); ++i) {
      header[i] = static_cast<unsigned char>(poll.front());
      poll.remove_prefix(1);
    }
    const std::size_t errors = poll.find(kErrorSeparator);
    const std::string_view detail = poll.substr(0, errors);
    const std::string_view message = errors == std::string_view::npos
                                         ? std::string_view()
                                         : poll.substr(errors + kErrorSeparator.size());
    const BYTE offersError = header[2] & 1;
    script.GetStatusDetail.Push(inlet_test::StatusDetailResult(
        header[2] & 2 ? E_FAIL : S_OK, StateOf(header[1]), offersError,
        header[2] & 64 ? Raw16(detail) : platform::ToUtf16(detail)));
    script.GetStatus.Push(
        inlet_test::StatusResult(header[2] & 4 ? E_FAIL : S_OK, StateOf(header[0]), offersError));
    std::vector<ErrorListEntry> entries;
    if (!message.empty()) {
      ErrorListEntry entry;
      entry.level = (header[2] >> 4) & 3;
      entry.message = platform::ToUtf16(message);
      entries.push_back(entry);
    }
    script.GetErrorList.Push(
        inlet_test::ErrorListResult(header[2] & 8 ? E_FAIL : S_OK, std::move(entries)));
    ++polls;
    // An input that ends in a separator gets one more, empty poll.
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + kPollSeparator.size());
  }
  return polls;
}

}  // namespace inlet_fuzz
