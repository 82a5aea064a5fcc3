#pragma once
// Top-level windows of the host and the data messages sent to them. A window is a class name, a
// title and a procedure, registered for the life of a TopLevelWindow; a sender finds it by class
// and hands it bytes, which its procedure receives synchronously on the sender's thread.
//
// Process-wide and safe to call from any thread. A procedure may send to other windows (or to
// its own) and may destroy its own window or another one. Handles are never reused, so a handle
// kept after its window has gone reaches nothing.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/Types.h"

namespace platform::host {

// A window's handler: the message, its wParam and the bytes of a data message (null/0 for none).
using WindowProcedure =
    std::function<LRESULT(UINT message, WPARAM wParam, const std::byte* data, std::size_t length)>;

// A top-level window registered by class name for its life (RAII; not copyable or movable).
class TopLevelWindow {
 public:
  // Registers the window after every window registered before it. An empty procedure answers 0 to
  // everything.
  TopLevelWindow(std::string className, std::string title, WindowProcedure procedure);
  // Unregisters: from then on no sender finds or reaches the window. Waits until a delivery in
  // progress on another thread has returned (the wait is as long as that procedure runs), so the
  // procedure's captures may go right after; a delivery on this thread, when the procedure
  // destroys its own window, is not waited for. Two procedures that each destroy the other's
  // window while both are being delivered wait for each other: don't.
  ~TopLevelWindow();
  TopLevelWindow(const TopLevelWindow&) = delete;
  TopLevelWindow& operator=(const TopLevelWindow&) = delete;

  HWND Handle() const;

  struct Entry;

 private:
  std::shared_ptr<Entry> entry_;
};

// The first registered top-level window (in registration order) of that class; any title when
// `title` is null. Null when there is none. Class names and titles compare without regard to
// ASCII case; a null class name matches every class.
HWND FindWindow(const char* className, const char* title);

// Delivers the bytes to the window's procedure synchronously on the calling thread and returns
// its result; 0 for a null or unknown (already destroyed) window. The bytes are copied for the
// call; a handler that throws is caught (result 0).
LRESULT SendDataMessage(HWND window, UINT message, WPARAM wParam, const void* data,
                        std::size_t length);

}  // namespace platform::host
