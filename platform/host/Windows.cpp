/*
 * Keeps a process-wide list of registered windows and runs a window's procedure on the thread that
 * sends to it. A sender looks up the handle under the registry's mutex, notes its thread in the
 * entry, runs the procedure unlocked, then removes the note and signals. A window's destructor
 * takes its entry off the list first and then waits on that signal until other threads have left
 * the procedure. Entries are shared, so one outlives its window while a delivery still uses it.
 */
#include "platform/host/Windows.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/text/Text.h"

namespace platform::host {

struct TopLevelWindow::Entry {
  Entry(std::uintptr_t id, std::string className, std::string title, WindowProcedure procedure)
      : id(id),
        className(std::move(className)),
        title(std::move(title)),
        procedure(std::move(procedure)) {}

  const std::uintptr_t id;
  const std::string className;
  const std::string title;
  const WindowProcedure procedure;
  // The threads delivering to the window now, once per delivery (a procedure that sends to its
  // own window appears twice). Guarded by the registry's mutex.
  std::vector<std::thread::id> deliveries;
};

namespace {

struct WindowRegistry {
  std::mutex mutex;
  std::condition_variable deliveryEnded;
  std::vector<std::shared_ptr<TopLevelWindow::Entry>> windows;  // registration order; guarded
  // Starts at 1 because an id of 0 would make a null handle, which means no window.
  std::uintptr_t nextId = 1;                                    // guarded; never reused
};

WindowRegistry& Registry() {
  static WindowRegistry registry;
  return registry;
}

HWND ToHandle(std::uintptr_t id) {
  // Handles are numbers dressed as the opaque handle type; nothing dereferences one.
  return reinterpret_cast<HWND>(id);
}

std::uintptr_t ToId(HWND window) {
  return reinterpret_cast<std::uintptr_t>(window);
}

}  // namespace

TopLevelWindow::TopLevelWindow(std::string className, std::string title,
                               WindowProcedure procedure) {
  WindowRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  entry_ = std::make_shared<Entry>(registry.nextId, std::move(className), std::move(title),
                                   std::move(procedure));
  registry.windows.push_back(entry_);
  // Counted up last, so a failed allocation above leaves both the list and the number as they
  // were.
  ++registry.nextId;
}

TopLevelWindow::~TopLevelWindow() {
  WindowRegistry& registry = Registry();
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(registry.mutex);
  // Must come before the wait: once the entry is off the list no new delivery to it can start, so
  // its deliveries can only shrink.
  std::erase(registry.windows, entry_);
  registry.deliveryEnded.wait(lock, [&] {
    return std::all_of(entry_->deliveries.begin(), entry_->deliveries.end(),
                       [&](std::thread::id id) { return id == self; });
  });
}

HWND TopLevelWindow::Handle() const {
  return ToHandle(entry_->id);
}

HWND FindWindow(const char* className, const char* title) {
  WindowRegistry& registry = Registry();
  std::lock_guard lock(registry.mutex);
  for (const auto& entry : registry.windows) {
    if (className && !platform::EqualsNoCase(entry->className, className)) continue;
    if (title && !platform::EqualsNoCase(entry->title, title)) continue;
    return ToHandle(entry->id);
  }
  return nullptr;
}

LRESULT SendDataMessage(HWND window, UINT message, WPARAM wParam, const void* data,
                        std::size_t length) {
  if (!window) return 0;
  try {
    // Copied before the window is looked up, so nothing below can fail with a delivery counted.
    std::vector<std::byte> bytes;
    if (data && length > 0) {
      const auto* first = static_cast<const std::byte*>(data);
      bytes.assign(first, first + length);
    }

    WindowRegistry& registry = Registry();
    const std::thread::id self = std::this_thread::get_id();
    std::shared_ptr<TopLevelWindow::Entry> entry;
    {
      std::lock_guard lock(registry.mutex);
      const std::uintptr_t id = ToId(window);
      const auto found = std::find_if(registry.windows.begin(), registry.windows.end(),
                                      [&](const auto& candidate) { return candidate->id == id; });
      if (found == registry.windows.end()) return 0;
      entry = *found;
      entry->deliveries.push_back(self);
    }

    LRESULT result = 0;
    // The mutex is free here, so the procedure can itself find, send to or destroy windows without
    // blocking on the registry.
    try {
      if (entry->procedure)
        result =
            entry->procedure(message, wParam, bytes.empty() ? nullptr : bytes.data(), bytes.size());
    } catch (...) {
      result = 0;
    }

    {
      std::lock_guard lock(registry.mutex);
      auto& deliveries = entry->deliveries;
      // Removes one note only. When a procedure on thread A has sent to its own window the list is
      // [A, A]; the inner return leaves [A], so a destructor on another thread still waits for the
      // outer call.
      deliveries.erase(std::find(deliveries.begin(), deliveries.end(), self));
    }
    // Wakes all waiters, since destructors of different windows share this one condition variable
    // and each rechecks its own entry.
    registry.deliveryEnded.notify_all();
    return result;
  } catch (...) {
    return 0;
  }
}

}  // namespace platform::host
