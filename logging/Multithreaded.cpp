/*
 * Base waits go through the handle and fail without one; the critical-section lock leaves it
 * unset.
 */
#include "logging/Multithreaded.h"

bool CMultithreaded::Release() {
  return true;
}

bool CMultithreaded::Wait(DWORD timeoutMs) {
  return m_handle && m_handle->Wait(timeoutMs) == platform::WaitResult::kSignaled;
}

platform::WaitableObject* CMultithreaded::Handle() const {
  return m_handle.get();
}

CMultithreaded::~CMultithreaded() = default;

bool CCriticalSectionWrapper::Wait(DWORD /*timeoutMs*/) {
  m_section.Enter();
  m_owner = platform::CurrentThreadId();
  m_locked = true;
  return true;
}

bool CCriticalSectionWrapper::Release() {
  // Both fields are cleared before Leave; afterwards these stores could wipe the next owner's
  // record.
  m_locked = false;
  m_owner = 0;
  m_section.Leave();
  return true;
}
