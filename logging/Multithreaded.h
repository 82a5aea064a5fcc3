#pragma once
// Owners of the platform's waitable objects in the shapes the logging queue is written against:
// a semaphore with a fixed count range and a critical-section lock. Destroying one closes what it
// owns.

#include <atomic>
#include <memory>

#include "platform/Types.h"
#include "platform/threading/Threading.h"

class CMultithreaded {
 public:
  CMultithreaded() = default;
  CMultithreaded(const CMultithreaded&) = delete;
  CMultithreaded& operator=(const CMultithreaded&) = delete;

  // Hands the object back; the base owns none, so there is nothing to fail.
  virtual bool Release();
  // Whether the object was taken before `timeoutMs` clock milliseconds ran out (INFINITE: no
  // limit).
  virtual bool Wait(DWORD timeoutMs = INFINITE);
  // Null until a subclass makes its object.
  virtual platform::WaitableObject* Handle() const;
  virtual ~CMultithreaded();

 protected:
  std::unique_ptr<platform::WaitableObject> m_handle;
};

// An unnamed counting semaphore; Release adds one to the count.
template <LONG kInitial, LONG kMaximum>
class CSemaphoreWrapper : public CMultithreaded {
  static_assert(kMaximum > 0 && kInitial >= 0 && kInitial <= kMaximum);

 public:
  CSemaphoreWrapper() { m_handle = std::make_unique<platform::Semaphore>(kInitial, kMaximum); }
  bool Release() override { return static_cast<platform::Semaphore&>(*m_handle).Release(1); }
};

// A critical section used as the queue's lock. Wait blocks until it is entered, whatever the
// timeout, and keeps who holds it for the checks of the logging thread.
class CCriticalSectionWrapper : public CMultithreaded {
 public:
  bool Release() override;
  bool Wait(DWORD timeoutMs = INFINITE) override;

  bool IsLocked() const { return m_locked.load(); }
  platform::ThreadId Owner() const { return m_owner.load(); }

 private:
  platform::CriticalSection m_section;
  std::atomic<platform::ThreadId> m_owner{0};  // set and cleared by the owner only
  std::atomic<bool> m_locked{false};
};
