/*
 * Holds the newest additional-status record sent to the window until Take hands it over, with one
 * mutex guarding the record and the refused count for the window's handler and the readers.
 */
#include "tools/host/InletEditor.h"

#include "platform/host/InletMessages.h"
#include "platform/host/InletUtilities.h"

namespace inlet_run {

InletEditor::InletEditor()
    : window_(platform::host::GetInletEditorClass(), "inlet-run",
              [this](UINT message, WPARAM, const std::byte* data, std::size_t length) {
                return Receive(message, data, length);
              }) {}

LRESULT InletEditor::Receive(UINT message, const std::byte* data, std::size_t length) {
  if (message != WM_GCSYSTEM_ADDITIONALSTATUS) return 0;
  CGCSystemAddtionalStatus status;
  // Parsed into a local first, so a malformed message leaves the last good record in place.
  const bool parsed = ParseAdditionalStatus(data, length, &status);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!parsed) {
    ++refused_;
    return 0;
  }
  latest_ = status;
  return 1;
}

std::optional<CGCSystemAddtionalStatus> InletEditor::Take() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::optional<CGCSystemAddtionalStatus> taken;
  // Swapping with an empty optional clears the slot: a second Take with no message in between
  // returns nothing.
  taken.swap(latest_);
  return taken;
}

int InletEditor::Refused() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return refused_;
}

}  // namespace inlet_run
