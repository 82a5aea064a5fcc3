#include "platform/threading/Threading.h"

#include "platform/threading/TimedWait.h"

namespace platform {

namespace {

std::atomic<ThreadId> g_nextThreadId{1};
// 0 until the thread first asks, or until a Thread hands it the number chosen at its creation.
thread_local ThreadId t_threadId = 0;

ThreadId NewThreadId() {
  return g_nextThreadId.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

ThreadId CurrentThreadId() {
  if (t_threadId == 0) t_threadId = NewThreadId();
  return t_threadId;
}

// Shared with the running thread, so the thread may outlive its owner when the owner was
// destroyed on the thread itself.
struct Thread::State {
  State(ThreadId threadId, bool startSuspended) : id(threadId), suspended(startSuspended) {}

  static void Run(const std::shared_ptr<State>& state, Body& body) {
    t_threadId = state->id;
    if (!state->AwaitStart()) {
      // Destroyed before Resume: the body never runs, and what it holds is let go here.
      body = nullptr;
      return;
    }
    DWORD code = kExitByException;
    try {
      code = body();
    } catch (...) {
      // Nothing may escape a thread; the exit code tells the owner.
    }
    // Whatever the body holds is released before a waiter learns that it has ended.
    body = nullptr;
    state->Finish(code);
  }

  // Blocks a suspended thread until Resume (true) or its owner's destruction (false).
  bool AwaitStart() {
    std::unique_lock lock(mutex);
    startChanged.wait(lock, [this] { return !suspended || abandoned; });
    return !suspended;
  }

  void Start() {
    std::lock_guard lock(mutex);
    if (abandoned) return;
    suspended = false;
    startChanged.notify_all();
  }

  void Abandon() {
    std::lock_guard lock(mutex);
    abandoned = true;
    startChanged.notify_all();
  }

  void Finish(DWORD code) {
    std::lock_guard lock(mutex);
    exitCode = code;
    ended = true;
    endedChanged.notify_all();
  }

  const ThreadId id;
  std::mutex mutex;
  std::condition_variable startChanged;
  bool suspended;          // guarded by mutex; true until Resume
  bool abandoned = false;  // guarded by mutex; the owner is gone before Resume
  std::condition_variable endedChanged;
  bool ended = false;             // guarded by mutex
  DWORD exitCode = kStillActive;  // guarded by mutex
  std::mutex joinMutex;           // guards joining or detaching the owner's std::thread
};

Thread::Thread(Body body) : Thread(std::move(body), ThreadStart::kRunning) {}

Thread::Thread(Body body, ThreadStart start)
    : state_(std::make_shared<State>(NewThreadId(), start == ThreadStart::kSuspended)),
      thread_([state = state_, body = std::move(body)]() mutable { State::Run(state, body); }) {}

Thread::~Thread() {
  // A thread still waiting for Resume is let go, so the join below cannot hang on it.
  state_->Abandon();
  std::lock_guard lock(state_->joinMutex);
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void Thread::Resume() {
  state_->Start();
}

void Thread::Detach() {
  std::lock_guard lock(state_->joinMutex);
  if (thread_.joinable()) thread_.detach();
}

WaitResult Thread::Wait(DWORD timeoutMs) {
  {
    std::unique_lock lock(state_->mutex);
    // A thread's end is real work done.
    if (!detail::WaitWithTimeout(
            lock, state_->endedChanged, timeoutMs, [this] { return state_->ended; }, true)) {
      return WaitResult::kTimeout;
    }
  }
  // The body has returned, so the join only waits for the thread to unwind.
  std::lock_guard lock(state_->joinMutex);
  if (thread_.joinable()) thread_.join();
  return WaitResult::kSignaled;
}

bool Thread::HasEnded() const {
  std::lock_guard lock(state_->mutex);
  return state_->ended;
}

DWORD Thread::ExitCode() const {
  std::lock_guard lock(state_->mutex);
  return state_->exitCode;
}

ThreadId Thread::Id() const {
  return state_->id;
}

}  // namespace platform
