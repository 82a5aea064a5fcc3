#pragma once
// A bounded first-in, first-out queue shared by any number of producers and one consumer.

#include <deque>

#include "logging/ThreadMonitor.h"

// kConsumers documents the single consumer the queue is built for; it changes nothing.
template <class T, LONG kCapacity, int kConsumers>
class CMonitorList {
 public:
  CMonitorList() = default;
  CMonitorList(const CMonitorList&) = delete;
  CMonitorList& operator=(const CMonitorList&) = delete;
  virtual ~CMonitorList() = default;

  // Appends at the tail; false, queuing nothing, when no place frees within the timeout.
  virtual bool Push(const T& entry, DWORD timeoutMs) {
    if (!m_monitor.WaitForFreePlaceAndLock(timeoutMs)) return false;
    try {
      m_entries.push_back(entry);
    } catch (...) {
      // The place taken goes back, so the counts stay true to the contents.
      m_monitor.SignalFreePlaceAndUnlock();
      throw;
    }
    m_monitor.SignalQueuedEntryAndUnlock();
    return true;
  }

  // Takes the head; false when nothing is queued within the timeout.
  virtual bool Pop(T& entry, DWORD timeoutMs) {
    if (!m_monitor.WaitForQueuedEntryAndLock(timeoutMs)) return false;
    entry = m_entries.front();
    m_entries.pop_front();
    m_monitor.SignalFreePlaceAndUnlock();
    return true;
  }

  virtual int Count() {
    m_monitor.Lock();
    const int count = static_cast<int>(m_entries.size());
    m_monitor.Unlock();
    return count;
  }

 private:
  std::deque<T> m_entries;  // guarded by the monitor's lock
  CThreadMonitor<kCapacity> m_monitor;
};
