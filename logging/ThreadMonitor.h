#pragma once
// The counts and the lock of a bounded queue. A counting semaphore is always taken before the
// lock, never the other way round, so a producer never holds the lock while the queue is full and
// the consumer never holds it while the queue is empty.

#include "logging/Multithreaded.h"

template <LONG kCapacity>
class CThreadMonitor {
 public:
  CThreadMonitor() = default;
  CThreadMonitor(const CThreadMonitor&) = delete;
  CThreadMonitor& operator=(const CThreadMonitor&) = delete;
  ~CThreadMonitor() = default;

  // Each of the two waits returns false, without taking the lock, when its count stays zero for
  // the whole timeout.
  virtual bool WaitForFreePlaceAndLock(DWORD timeoutMs) {
    if (!m_freePlaces.Wait(timeoutMs)) return false;
    return m_lock.Wait(INFINITE);
  }
  virtual bool WaitForQueuedEntryAndLock(DWORD timeoutMs) {
    if (!m_queuedEntries.Wait(timeoutMs)) return false;
    return m_lock.Wait(INFINITE);
  }
  virtual void SignalQueuedEntryAndUnlock() {
    m_queuedEntries.Release();
    m_lock.Release();
  }
  virtual void SignalFreePlaceAndUnlock() {
    m_freePlaces.Release();
    m_lock.Release();
  }
  virtual void Unlock() { m_lock.Release(); }
  virtual void Lock() { m_lock.Wait(INFINITE); }

 private:
  CSemaphoreWrapper<kCapacity, kCapacity> m_freePlaces;
  CSemaphoreWrapper<0, kCapacity> m_queuedEntries;
  CSemaphoreWrapper<1, 1> m_lock;
};
