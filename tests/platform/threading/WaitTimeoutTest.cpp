/*
 * Checks that an unsatisfied Wait times out, and not too early, on four kinds of waitable object.
 * A Kind pairs a name with a factory, and the suite combines the four kinds with four timeouts, 16
 * cases in all. The factory returns a Subject whose object stays unsignaled, and the test measures
 * one Wait on it against the clock.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <tuple>

#include "platform/clock/Clock.h"
#include "platform/threading/Threading.h"
#include "tests/platform/threading/Waiters.h"

namespace platform {
namespace {

using threading_test::ClockMsSince;

// An object nobody signals during the test. A thread is kept running by a gate opened when the
// subject goes away, so its destructor's join ends.
struct Subject {
  // Opens the gate before the members are destroyed. object is declared last and so goes first,
  // and a Thread there joins a body that still uses gate.
  ~Subject() {
    if (gate) gate->Set();
  }
  std::unique_ptr<Event> gate;
  std::unique_ptr<WaitableObject> object;
};

struct Kind {
  const char* name;
  Subject (*make)();
  friend void PrintTo(const Kind& c, std::ostream* os) { *os << c.name; }
};

Subject MakeManualEvent() {
  return {nullptr, std::make_unique<Event>(EventReset::kManual, EventInitialState::kNonSignaled)};
}
Subject MakeAutoEvent() {
  return {nullptr, std::make_unique<Event>(EventReset::kAuto, EventInitialState::kNonSignaled)};
}
Subject MakeEmptySemaphore() {
  return {nullptr, std::make_unique<Semaphore>(0, 1)};
}
Subject MakeBlockedThread() {
  auto gate = std::make_unique<Event>(EventReset::kManual, EventInitialState::kNonSignaled);
  // Stays valid after the move below, because moving a unique_ptr leaves the Event where it is.
  Event* open = gate.get();
  return {std::move(gate), std::make_unique<Thread>([open] {
            open->Wait(INFINITE);
            return 0u;
          })};
}

class WaitTimeoutTest : public ::testing::TestWithParam<std::tuple<Kind, DWORD>> {};

// A wait that is not satisfied lasts at least its timeout in clock time; 0 only polls.
TEST_P(WaitTimeoutTest, TimesOutAfterTheTimeout) {
  const auto& [kind, timeoutMs] = GetParam();
  // Subject's own destructor rules out an implicit move, and its unique_ptr members rule out a
  // copy, so this relies on the returned value being built in place.
  Subject subject = kind.make();
  const std::int64_t start = Clock::MonotonicMs();
  EXPECT_EQ(subject.object->Wait(timeoutMs), WaitResult::kTimeout);
  EXPECT_GE(ClockMsSince(start), static_cast<std::int64_t>(timeoutMs));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WaitTimeoutTest,
                         ::testing::Combine(::testing::Values(Kind{"ManualEvent", &MakeManualEvent},
                                                              Kind{"AutoEvent", &MakeAutoEvent},
                                                              Kind{"Semaphore",
                                                                   &MakeEmptySemaphore},
                                                              Kind{"Thread", &MakeBlockedThread}),
                                            ::testing::Values(0u, 1u, 250u, 2000u)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "ms";
                         });

}  // namespace
}  // namespace platform
