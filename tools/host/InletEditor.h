#pragma once
// The host's inlet editor window as inlet-run registers it: the window a GC control sends its
// additional status to with every status poll. The bytes arrive while the control's ReadStatus
// runs on the host thread, so what Take returns after a poll is that poll's GC's.

#include <mutex>
#include <optional>

#include "core/GCSystemAddtionalStatus.h"
#include "platform/host/Windows.h"

namespace inlet_run {

class InletEditor {
 public:
  // Registers the window under the host's inlet-editor class for the editor's life.
  InletEditor();
  InletEditor(const InletEditor&) = delete;
  InletEditor& operator=(const InletEditor&) = delete;

  // The latest record received since the last Take, if any.
  std::optional<CGCSystemAddtionalStatus> Take();
  // Data messages that were not an additional-status record (wrong length or type header).
  int Refused() const;

 private:
  LRESULT Receive(UINT message, const std::byte* data, std::size_t length);

  mutable std::mutex mutex_;
  std::optional<CGCSystemAddtionalStatus> latest_;
  int refused_ = 0;
  // Last: its handler uses the members above until the window is unregistered.
  platform::host::TopLevelWindow window_;
};

}  // namespace inlet_run
