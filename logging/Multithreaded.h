#pragma once
// Small synchronisation classes; each owns one waitable object and closes it when destroyed.

#include <atomic>
#include <memory>

#include "platform/Types.h"
#include "platform/threading/Threading.h"

class CMultithreaded {
 public:
  CMultithreaded() = default;
  CMultithreaded(const CMultithreaded&) = delete;
  CMultithreaded& operator=(const CMultithreaded&) = delete;

  // Gives the object back; the base has nothing to give and succeeds.
  virtual bool Release();
  // True only if the object was obtained within the timeout (clock milliseconds or INFINITE).
  virtual bool Wait(DWORD timeoutMs = INFINITE);
  // The waitable object, absent until a subclass creates it.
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

// A lock on an in-process critical section. Wait enters for as long as it takes (the timeout is
// ignored) and records the owner.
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
