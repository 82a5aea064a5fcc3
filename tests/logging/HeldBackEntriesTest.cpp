// A server that holds entries back and writes them when asked: the logging thread asks before it
// waits for more and before it ends, and what the server then cannot write counts as lost.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/InletEventLogger.h"
#include "logging/InletEventLoggingThread.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"
#include "platform/text/Text.h"
#include "tests/support/InletTestFixture.h"

namespace {

using LogLevel::Release;
using LogType::Error;

// Runs the real logger against an event log server that merely collects entries until it is
// flushed. HoldingServer registers a factory for that server, and the server objects share one
// State with the test, guarded by its mutex. WriteEntry fills held, and Flush either moves the
// entries to written or drops them and reports their number. Each test creates the HoldingServer
// before the logger, then waits for a flush or destroys the logger before it looks at the results.
constexpr const char* kName = "CCorvanGenGCPlugInCtrl";

// Keeps entries back until Flush, which writes them to `written` or, while failing, reports
// them unwritten.
class HoldingServer {
 public:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> held;     // guarded by mutex
    std::vector<std::string> written;  // guarded by mutex
    int flushes = 0;                   // guarded by mutex
    bool failFlush = false;            // guarded by mutex
  };

  HoldingServer() : state_(std::make_shared<State>()) {
    // The factory captures this copy and not the HoldingServer itself, so server objects keep the
    // State alive for as long as they exist.
    std::shared_ptr<State> state = state_;
    registration_ = platform::ComponentRegistry::Instance().Register(
        CLSID_EventLogServer, [state](REFIID iid, void** out) -> HRESULT {
          return platform::CreateComObject<Server>(iid, out, state);
        });
  }

  void FailFlush(bool fail) {
    std::lock_guard lock(state_->mutex);
    state_->failFlush = fail;
  }
  // Waits (up to a clock hour) until `written` has `count` entries.
  bool WaitForWritten(std::size_t count) {
    // The condition is tested under the lock before any waiting, so a flush that came earlier is
    // not missed. The result is false if the deadline passes first.
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_until(lock, platform::Clock::RealDeadline(3600000),
                                      [&] { return state_->written.size() >= count; });
  }
  std::vector<std::string> Written() const {
    std::lock_guard lock(state_->mutex);
    return state_->written;
  }
  std::size_t Held() const {
    std::lock_guard lock(state_->mutex);
    return state_->held.size();
  }
  int Flushes() const {
    std::lock_guard lock(state_->mutex);
    return state_->flushes;
  }

 private:
  class Server final
      : public platform::ComObject<platform::NoAutomation<IEventLogServer>, IEventLogFlush> {
   public:
    explicit Server(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Success here means only that the entry was accepted; whether it is written is known after
    // the next Flush.
    HRESULT WriteEntry(LONG, LONG, const std::u16string&, LONG,
                       const std::u16string& text) override {
      std::lock_guard lock(state_->mutex);
      state_->held.push_back(platform::ToUtf8(text));
      return S_OK;
    }
    HRESULT Flush(ULONG* unwritten) override {
      std::lock_guard lock(state_->mutex);
      ++state_->flushes;
      const auto count = static_cast<ULONG>(state_->held.size());
      if (state_->failFlush) {
        // Dropping the entries keeps a later Flush from reporting them again: after five entries
        // are reported, the next one reports 0 unless more have come in.
        state_->held.clear();
        if (unwritten) *unwritten = count;
        return E_FAIL;
      }
      state_->written.insert(state_->written.end(), state_->held.begin(), state_->held.end());
      state_->held.clear();
      if (unwritten) *unwritten = 0;
      state_->changed.notify_all();
      return S_OK;
    }

   private:
    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_;
  platform::ComponentRegistration registration_;
};

class HeldBackEntriesTest : public inlet_test::InletTest {};

TEST_F(HeldBackEntriesTest, AreWrittenWhenTheQueueRunsDryWhileTheLoggerLives) {
  HoldingServer server;
  CInletEventLogger logger(kName);
  for (int i = 0; i < 3; ++i) logger.LogFormat(Error, Release, "entry %d", i);
  // The logger is still alive here, so its shutdown cannot be what causes the flush.
  ASSERT_TRUE(server.WaitForWritten(3));
  EXPECT_EQ(server.Written(), (std::vector<std::string>{"entry 0", "entry 1", "entry 2"}));
  EXPECT_EQ(server.Held(), 0u);
}

TEST_F(HeldBackEntriesTest, AreWrittenBeforeTheThreadEnds) {
  HoldingServer server;
  {
    CInletEventLogger logger(kName);
    for (int i = 0; i < 2000; ++i) logger.LogFormat(Error, Release, "%d", i);
  }
  // There is no wait before this, so the logger's destructor must have seen all 2000 entries
  // through to the flush.
  const auto written = server.Written();
  ASSERT_EQ(written.size(), 2000u);
  EXPECT_EQ(written.back(), "1999");
  EXPECT_EQ(server.Held(), 0u);
}

TEST_F(HeldBackEntriesTest, ThatCannotBeWrittenCountAsLost) {
  HoldingServer server;
  // Set before the logger exists, so that no early flush can succeed.
  server.FailFlush(true);
  // The count is static and may already include losses from other tests, so only the difference is
  // compared.
  const std::uint64_t before = CInletEventLoggingThread::LostEntries();
  testing::internal::CaptureStderr();
  {
    CInletEventLogger logger(kName);
    for (int i = 0; i < 5; ++i) logger.Log(Error, Release, "never written");
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(CInletEventLoggingThread::LostEntries() - before, 5u);
  // How often the thread flushes depends on timing, so only a minimum is fixed. The loss is 5
  // however the entries are split among the flushes.
  EXPECT_GE(server.Flushes(), 1);
  EXPECT_TRUE(server.Written().empty());
  EXPECT_NE(err.find("5 of its entries were not delivered"), std::string::npos) << err;
}

}  // namespace
