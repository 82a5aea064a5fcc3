#pragma once
// Waitable objects, locks and threads. Every timed wait counts clock milliseconds (platform/clock),
// so a sped-up clock shortens it. A timeout of 0 tests the object without blocking; INFINITE waits
// without a limit.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Types.h"

namespace platform {

// kFailed: the wait could not be made (as a kernel wait that answers WAIT_FAILED); nothing was
// consumed. The objects here never answer it; a waitable object of another kind may.
enum class WaitResult { kSignaled, kTimeout, kFailed };

// A kernel-style object a thread can wait on.
class WaitableObject {
 public:
  virtual ~WaitableObject() = default;
  // Waits until the object is signalled, consuming the signal where the object's kind says so.
  virtual WaitResult Wait(DWORD timeoutMs) = 0;
};

enum class EventReset { kManual, kAuto };
enum class EventInitialState { kNonSignaled, kSignaled };

// A manual-reset event stays signalled until Reset and releases every waiter; an auto-reset event
// releases one waiter and returns to non-signalled.
class Event final : public WaitableObject {
 public:
  Event(EventReset reset, EventInitialState initial);
  void Set();
  void Reset();
  bool IsSet() const;
  WaitResult Wait(DWORD timeoutMs) override;

 private:
  const EventReset reset_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool signaled_;  // guarded by mutex_
};

// A counting semaphore with a maximum count.
class Semaphore final : public WaitableObject {
 public:
  // Requires 0 <= initial <= maximum and maximum > 0; throws std::invalid_argument otherwise.
  Semaphore(LONG initial, LONG maximum);
  // Adds `count` (> 0) and stores the count before it in `previous` when given. Fails, changing
  // nothing, when `count` is not positive or the count would pass the maximum.
  bool Release(LONG count = 1, LONG* previous = nullptr);
  // Takes one unit of the count.
  WaitResult Wait(DWORD timeoutMs) override;
  LONG Count() const;

 private:
  const LONG maximum_;
  mutable std::mutex mutex_;
  std::condition_variable available_;
  LONG count_;  // guarded by mutex_
};

// An in-process lock that the owning thread may enter again (recursive), like the host's
// critical sections.
class CriticalSection {
 public:
  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }
  // BasicLockable, so std::lock_guard and std::unique_lock work.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex mutex_;
};

using ThreadId = std::uint64_t;
// The exit code of a thread still running, as the host reports it.
constexpr DWORD kStillActive = 259;
// The exit code of a thread whose body ended with an exception.
constexpr DWORD kExitByException = 0xFFFFFFFFu;
// A small number naming the calling thread, unique while the process lives.
ThreadId CurrentThreadId();

// Whether a new thread runs its body at once or waits for Resume.
enum class ThreadStart { kRunning, kSuspended };

// A thread that runs a function and keeps its exit code. Waiting on it waits for its end.
// The destructor joins a thread still running, so no thread outlives its owner.
class Thread final : public WaitableObject {
 public:
  using Body = std::function<DWORD()>;
  // Starts `body` at once. Throws std::system_error when the thread cannot be created.
  explicit Thread(Body body);
  // kSuspended creates the thread but runs `body` only after Resume(); a suspended thread is
  // not ended, so waiting on it times out. Destroyed while still suspended, the thread ends
  // without running `body`. Throws std::system_error when the thread cannot be created.
  Thread(Body body, ThreadStart start);
  // Joins the thread; run on the thread itself (the body destroying its owner), it detaches.
  ~Thread() override;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Lets a suspended thread run its body; does nothing for one that runs already.
  void Resume();
  // Lets the thread run on without an owner; it releases what it holds when its body returns,
  // and the destructor no longer waits for it. For a thread stuck in a call that may never end.
  void Detach();

  WaitResult Wait(DWORD timeoutMs) override;
  bool HasEnded() const;
  // The body's result once it has ended, kStillActive before.
  DWORD ExitCode() const;
  // The value CurrentThreadId() returns on the thread; known from construction on.
  ThreadId Id() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Sleeps on the clock (platform/clock).
void Sleep(DWORD ms);

}  // namespace platform
