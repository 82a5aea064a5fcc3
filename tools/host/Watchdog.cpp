#include "tools/host/Watchdog.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/clock/Clock.h"

namespace inlet_run {

struct Watchdog::Impl {
  struct Watch {
    std::string what;
    std::chrono::steady_clock::time_point deadline;
  };

  StuckHandler onStuck;
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::uint64_t, Watch> watches;  // guarded by mutex
  std::uint64_t nextId = 1;                // guarded by mutex
  bool stopping = false;                   // guarded by mutex
  // What the thread sleeps until (min while it is awake): a new watch wakes it only when it
  // ends sooner, and an ended watch not at all, so a call costs the thread no wake-up.
  std::chrono::steady_clock::time_point sleepsUntil =
      std::chrono::steady_clock::time_point::min();  // guarded by mutex
  std::thread thread;

  void Run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (watches.empty()) {
        sleepsUntil = std::chrono::steady_clock::time_point::max();
        changed.wait(lock);
        sleepsUntil = std::chrono::steady_clock::time_point::min();
        continue;
      }
      auto earliest = watches.begin();
      for (auto it = watches.begin(); it != watches.end(); ++it)
        if (it->second.deadline < earliest->second.deadline) earliest = it;
      if (std::chrono::steady_clock::now() >= earliest->second.deadline) {
        // Reported once: the watch is gone even if the call returns later.
        const std::string what = std::move(earliest->second.what);
        watches.erase(earliest);
        lock.unlock();
        onStuck(what);
        lock.lock();
        continue;
      }
      // A copy: the watch may end while the lock is released.
      const auto deadline = earliest->second.deadline;
      sleepsUntil = deadline;
      changed.wait_until(lock, deadline);
      sleepsUntil = std::chrono::steady_clock::time_point::min();
    }
  }
};

namespace {

void ReportAndExit(const std::string& what) {
  std::fprintf(stderr, "\ninlet-run: %s; giving up\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

Watchdog::Watchdog(StuckHandler onStuck) : impl_(std::make_unique<Impl>()) {
  impl_->onStuck = onStuck ? std::move(onStuck) : StuckHandler(ReportAndExit);
  // Started last, once onStuck is set, since the thread reads it without the mutex.
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  // The join keeps Impl alive until Run has returned.
  impl_->thread.join();
}

Watchdog::Guard Watchdog::Watch(std::string what, std::uint32_t clockMs, std::uint32_t realMs) {
  const auto deadline =
      std::max(platform::Clock::RealDeadline(clockMs),
               std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs));
  std::uint64_t id = 0;
  bool sooner = false;
  {
    std::lock_guard lock(impl_->mutex);
    id = impl_->nextId++;
    impl_->watches.emplace(id, Impl::Watch{std::move(what), deadline});
    sooner = deadline < impl_->sleepsUntil;
  }
  if (sooner) impl_->changed.notify_all();
  return Guard(this, id);
}

void Watchdog::Stop(std::uint64_t id) {
  // The thread finds the watch gone when it wakes for it.
  std::lock_guard lock(impl_->mutex);
  impl_->watches.erase(id);
}

Watchdog::Guard::Guard(Guard&& other) noexcept : owner_(other.owner_), id_(other.id_) {
  // The moved-from guard must not stop the watch a second time.
  other.owner_ = nullptr;
}

Watchdog::Guard::~Guard() {
  if (owner_) owner_->Stop(id_);
}

}  // namespace inlet_run
