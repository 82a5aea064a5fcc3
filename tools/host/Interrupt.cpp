#include "tools/host/Interrupt.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/clock/Clock.h"

namespace inlet_run {

struct Interrupt::Thread {
  std::thread thread;
};

namespace {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

std::string Interrupt::StopMessage(int signal) {
  // The way to insist is the way the first request came.
  if (signal == SIGTERM)
    return "inlet-run: interrupted by SIGTERM; stopping cleanly (a second SIGTERM exits at once)";
  return "inlet-run: interrupted; stopping cleanly (press Ctrl-C again to exit at once)";
}

Interrupt::Interrupt() = default;

Interrupt::~Interrupt() {
  // The watcher uses both descriptors, so it is woken and joined before they are closed.
  if (thread_) {
    const std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    thread_->thread.join();
  }
  if (signalFd_ >= 0) close(signalFd_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

bool Interrupt::Install() {
  if (thread_) return true;
  const sigset_t set = StopSignals();
  sigset_t previous;
  if (pthread_sigmask(SIG_BLOCK, &set, &previous) != 0) return false;
  signalFd_ = signalfd(-1, &set, SFD_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_CLOEXEC);
  // Without a watcher to read them the blocked signals would stay pending and Ctrl-C would do
  // nothing, so the previous mask is put back.
  if (signalFd_ < 0 || wakeFd_ < 0) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return false;
  }
  thread_ = std::make_unique<Thread>();
  thread_->thread = std::thread([this] { Watch(); });
  return true;
}

void Interrupt::Request(int signal) {
  int expected = 0;
  // The exchange succeeds only while signal_ is still 0, so a later request neither replaces the
  // first signal nor notifies again.
  if (!signal_.compare_exchange_strong(expected, signal, std::memory_order_acq_rel)) return;
  // Taken and released so a sleeper between its check and its wait cannot miss the wake-up.
  { std::lock_guard lock(mutex_); }
  requested_.notify_all();
}

bool Interrupt::SleepClockMs(std::uint32_t ms) {
  const auto deadline = platform::Clock::RealDeadline(ms);
  std::unique_lock lock(mutex_);
  // The predicate is checked before waiting, so a stop requested earlier returns false without any
  // sleep.
  return !requested_.wait_until(lock, deadline, [this] { return Requested(); });
}

void Interrupt::Watch() {
  for (;;) {
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    signalfd_siginfo info{};
    if (read(signalFd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    if (Requested()) {
      static constexpr char kText[] = "\ninlet-run: interrupted again; exiting at once\n";
      (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
      _exit(ExitStatus(Signal()));
    }
    // The stop is asked for before it is said, so whoever reads the message finds it asked.
    Request(signal);
    const std::string text = "\n" + StopMessage(signal) + "\n";
    (void)!write(STDERR_FILENO, text.data(), text.size());
  }
}

}  // namespace inlet_run
