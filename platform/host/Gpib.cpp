/*
 * Keeps the controllers handed out and a log of the calls in one process-wide object under one
 * mutex. The list owns the controllers, so a caller's plain pointer is good only until it is
 * released, which destroys the controller but leaves its log lines.
 */
#include "platform/host/Gpib.h"

#include <memory>
#include <mutex>

#include "platform/text/Text.h"

namespace {

struct GpibLibrary {
  std::mutex mutex;
  std::vector<std::unique_ptr<CIEEEControl>> controllers;  // guarded by mutex
  std::vector<std::string> log;                            // guarded by mutex
};

GpibLibrary& Library() {
  static GpibLibrary library;
  return library;
}

void Record(std::string line) {
  GpibLibrary& library = Library();
  // The mutex is not recursive, so functions that already hold it push their log line directly.
  std::lock_guard lock(library.mutex);
  library.log.push_back(std::move(line));
}

}  // namespace

void CIEEEControl::InitialiseComms(int instrumentCode, int boardAddress) {
  m_instrumentCode = instrumentCode;
  m_boardAddress = boardAddress;
  m_initialised = true;
  Record(platform::StrFormat("InitialiseComms %d %d", instrumentCode, boardAddress));
}

CIEEEControl* Get488IEEEComms() {
  GpibLibrary& library = Library();
  std::lock_guard lock(library.mutex);
  library.controllers.push_back(std::make_unique<CIEEEControl>());
  library.log.push_back("Get488IEEEComms");
  return library.controllers.back().get();
}

void Release488IEEEComms(CIEEEControl* control) {
  GpibLibrary& library = Library();
  std::lock_guard lock(library.mutex);
  library.log.push_back("Release488IEEEComms");
  // Only addresses are compared, so an unknown pointer is never followed; the call is logged even
  // when nothing matches.
  std::erase_if(library.controllers, [control](const auto& c) { return c.get() == control; });
}

namespace platform {

std::vector<std::string> GpibCallLog() {
  GpibLibrary& library = Library();
  std::lock_guard lock(library.mutex);
  return library.log;
}

void ClearGpibCallLog() {
  GpibLibrary& library = Library();
  std::lock_guard lock(library.mutex);
  library.log.clear();
}

int GpibControllersOutstanding() {
  GpibLibrary& library = Library();
  std::lock_guard lock(library.mutex);
  return static_cast<int>(library.controllers.size());
}

}  // namespace platform
