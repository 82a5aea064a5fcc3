// Top-level windows found by class and title, and data messages delivered to them.

#include "platform/host/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::host::FindWindow;
using platform::host::SendDataMessage;
using platform::host::TopLevelWindow;
using platform::host::WindowProcedure;

// What a procedure received.
struct Delivery {
  UINT message = 0;
  WPARAM wParam = 0;
  // Kept apart from bytes, which is empty both for null data and for a zero length.
  bool dataWasNull = true;
  std::string bytes;
};

// Makes a procedure that appends what it receives to the vector and answers with result. The
// vector is captured by reference and must outlive the window. Nothing locks it, so it suits
// deliveries that do not run at the same time.
WindowProcedure Recorder(std::vector<Delivery>& into, LRESULT result = 1) {
  return [&into, result](UINT message, WPARAM wParam, const std::byte* data, std::size_t length) {
    Delivery d{message, wParam, data == nullptr, {}};
    if (data) d.bytes.assign(reinterpret_cast<const char*>(data), length);
    into.push_back(d);
    return result;
  };
}

TEST(WindowsTest, FindWindowTakesTheFirstRegisteredOfTheClass) {
  // Registered before the others, with a title that one case asks for under a different class. A
  // lookup that matched only the title would wrongly return this window.
  TopLevelWindow other("Other", "Editor", nullptr);
  TopLevelWindow first("InletEditor", "First", nullptr);
  TopLevelWindow second("InletEditor", "Second", nullptr);
  const struct {
    const char* name;
    const char* className;
    const char* title;
    HWND expected;
  } cases[] = {
      {"any title", "InletEditor", nullptr, first.Handle()},
      {"class in other case", "inleteditor", nullptr, first.Handle()},
      {"by title", "InletEditor", "Second", second.Handle()},
      {"title in other case", "InletEditor", "SECOND", second.Handle()},
      {"title of another class", "InletEditor", "Editor", nullptr},
      {"unknown class", "Nobody", nullptr, nullptr},
      {"any class by title", nullptr, "Editor", other.Handle()},
      {"empty title is a title", "InletEditor", "", nullptr},
  };
  // A null class or title matches anything, while an empty title matches only a window whose title
  // is empty. None of the three has one, so the last case finds nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindWindow(c.className, c.title), c.expected);
  }
  EXPECT_NE(first.Handle(), second.Handle());
  EXPECT_NE(first.Handle(), nullptr);
}

TEST(WindowsTest, DestroyedWindowIsNotFoundAndTheNextOneIs) {
  // Both windows have the same class and title, so only the order of registration tells them
  // apart, and the lookup must move on to the second when the first goes.
  auto first = std::make_unique<TopLevelWindow>("InletEditor", "", nullptr);
  TopLevelWindow second("InletEditor", "", nullptr);
  first.reset();
  EXPECT_EQ(FindWindow("InletEditor", nullptr), second.Handle());
}

TEST(WindowsTest, SendDeliversACopyOfTheBytesAndReturnsTheResult) {
  std::vector<Delivery> got;
  const char* seenAt = nullptr;
  // The array has 8 bytes with its terminator. Sending 7 takes in the NUL in the middle and the
  // text after it, which a copy that stopped at the first NUL would lose.
  char buffer[] = "abc\0def";
  TopLevelWindow window("C", "", [&](UINT m, WPARAM w, const std::byte* data, std::size_t n) {
    seenAt = reinterpret_cast<const char*>(data);
    // The sender's buffer changing under the call does not change what the handler sees.
    buffer[0] = 'X';
    return Recorder(got, 42)(m, w, data, n);
  });
  EXPECT_EQ(SendDataMessage(window.Handle(), 0x0B04, 7, buffer, 7), 42);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, 0x0B04u);
  EXPECT_EQ(got[0].wParam, 7u);
  EXPECT_EQ(got[0].bytes, std::string("abc\0def", 7));
  // Compares addresses, not text: the handler must have been given storage other than the
  // sender's.
  EXPECT_NE(seenAt, buffer);
}

TEST(WindowsTest, NoDataReachesTheHandlerAsNull) {
  std::vector<Delivery> got;
  TopLevelWindow window("C", "", Recorder(got));
  const char byte = 'x';
  // The second case has an address but no bytes, the third a length but no address. Both must look
  // like the first to a handler, which then has only the pointer to test.
  const struct {
    const char* name;
    const void* data;
    std::size_t length;
  } cases[] = {
      {"null data", nullptr, 0}, {"zero length", &byte, 0}, {"null with length", nullptr, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    got.clear();
    EXPECT_EQ(SendDataMessage(window.Handle(), 1, 0, c.data, c.length), 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].dataWasNull);
    EXPECT_TRUE(got[0].bytes.empty());
  }
}

TEST(WindowsTest, SendToNoWindowReturnsZero) {
  std::vector<Delivery> got;
  HWND gone = nullptr;
  {
    TopLevelWindow old("C", "", Recorder(got));
    gone = old.Handle();
  }
  // A new window never takes an old handle.
  TopLevelWindow fresh("C", "", Recorder(got));
  // If handles were reused, a message sent late to the old window would reach this one.
  EXPECT_NE(fresh.Handle(), gone);
  EXPECT_EQ(SendDataMessage(nullptr, 1, 0, "x", 1), 0);
  EXPECT_EQ(SendDataMessage(gone, 1, 0, "x", 1), 0);
  EXPECT_TRUE(got.empty());
}

TEST(WindowsTest, ThrowingOrEmptyProcedureAnswersZero) {
  TopLevelWindow throwing("C", "", [](UINT, WPARAM, const std::byte*, std::size_t) -> LRESULT {
    throw std::runtime_error("handler failed");
  });
  TopLevelWindow empty("D", "", nullptr);
  // The exception must stop at the delivery and become the answer 0, not travel on into the
  // sender.
  EXPECT_EQ(SendDataMessage(throwing.Handle(), 1, 0, "x", 1), 0);
  EXPECT_EQ(SendDataMessage(empty.Handle(), 1, 0, "x", 1), 0);
  // The window still works after its handler threw.
  EXPECT_EQ(FindWindow("C", nullptr), throwing.Handle());
}

TEST(WindowsTest, HandlerMaySendOnAndDestroyItsOwnWindow) {
  std::vector<Delivery> got;
  TopLevelWindow target("Target", "", Recorder(got, 5));
  // Declared ahead of the window so that the handler can capture it and destroy the window it is
  // running for.
  std::unique_ptr<TopLevelWindow> self;
  LRESULT forwarded = 0;
  LRESULT sentToSelfAfterDestroy = -1;
  HWND selfHandle = nullptr;
  self = std::make_unique<TopLevelWindow>(
      "Self", "", [&](UINT, WPARAM, const std::byte* data, std::size_t length) -> LRESULT {
        forwarded = SendDataMessage(target.Handle(), 2, 0, data, length);
        // Destruction has to recognise that the running delivery is on this same thread, since
        // waiting for it to end would never finish. The handler also goes on using its captures
        // after this line, so the procedure must outlive the window object.
        self.reset();
        sentToSelfAfterDestroy = SendDataMessage(selfHandle, 3, 0, nullptr, 0);
        return 9;
      });
  // The handler sees this assignment because it captures selfHandle by reference. It needs the
  // copy, as self is already null when it sends to itself again.
  selfHandle = self->Handle();
  EXPECT_EQ(SendDataMessage(selfHandle, 1, 0, "hi", 2), 9);
  EXPECT_EQ(forwarded, 5);
  EXPECT_EQ(sentToSelfAfterDestroy, 0);
  EXPECT_EQ(self, nullptr);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, "hi");
}

// Holds one delivery open while another thread destroys the window. The handler signals entered
// and then waits on released, so the test decides when it may finish; the destroyer sets destroyed
// only once reset has returned.
TEST(WindowsTest, DestructionWaitsForADeliveryOnAnotherThread) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroyedWhileRunning{false};
  auto window = std::make_unique<TopLevelWindow>(
      "C", "", [&](UINT, WPARAM, const std::byte*, std::size_t) -> LRESULT {
        entered.set_value();
        released.wait();
        // Runs before the handler returns. If reset did not wait for the delivery, destroyed could
        // already be true here.
        destroyedWhileRunning = destroyed.load();
        return 1;
      });
  // Copied now because the destroyer thread resets window while this thread still needs the
  // handle.
  const HWND handle = window->Handle();

  std::thread sender([&] { SendDataMessage(handle, 1, 0, nullptr, 0); });
  entered.get_future().wait();
  std::thread destroyer([&] {
    window.reset();
    destroyed = true;
  });
  // Unregistering comes first: once the window cannot be found the destroyer is waiting.
  while (FindWindow("C", nullptr) != nullptr) std::this_thread::yield();
  EXPECT_EQ(SendDataMessage(handle, 1, 0, nullptr, 0), 0) << "no new delivery starts";
  release.set_value();
  sender.join();
  destroyer.join();
  EXPECT_FALSE(destroyedWhileRunning);
  EXPECT_TRUE(destroyed);
}

// One thread keeps creating and destroying a window while others look it up and send to it. A
// handle found by a sender may be dead by the time it is used, and that must end in an answer of
// 0.
TEST(WindowsTest, ManyThreadsSendWhileWindowsComeAndGo) {
  std::atomic<int> delivered{0};
  TopLevelWindow stable("Stable", "", [&](UINT, WPARAM, const std::byte*, std::size_t) {
    delivered.fetch_add(1);
    return LRESULT{1};
  });
  constexpr int kSenders = 4;
  constexpr int kMessages = 500;
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      // Forwards to the stable window from inside its own delivery, so nested sends also run while
      // windows are being destroyed.
      TopLevelWindow passing("Passing", "", [](UINT, WPARAM, const std::byte*, std::size_t) {
        return SendDataMessage(FindWindow("Stable", nullptr), 2, 0, nullptr, 0);
      });
      SendDataMessage(FindWindow("Passing", nullptr), 1, 0, nullptr, 0);
    }
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&] {
      for (int i = 0; i < kMessages; ++i) {
        // The answer is left unchecked, because no passing window may exist at this moment. The
        // stable window lives throughout, so the next send must succeed.
        SendDataMessage(FindWindow("Passing", nullptr), 1, 0, "x", 1);
        EXPECT_EQ(SendDataMessage(stable.Handle(), 1, 0, "x", 1), 1);
      }
    });
  }
  for (std::thread& t : senders) t.join();
  // Set only after the senders are done, so that windows come and go during all of their sends.
  stop = true;
  churn.join();
  // The direct sends alone make 4 * 500 = 2000 deliveries. Those forwarded by passing windows come
  // on top in a number that depends on timing, hence a lower bound.
  EXPECT_GE(delivered.load(), kSenders * kMessages);
}

}  // namespace
