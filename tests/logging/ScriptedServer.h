#pragma once
// A scripted event-log server for the logging tests: registered under the server's class while
// it lives, it answers each entry with a chosen code, may take clock time per entry, and checks
// the order of entries whose text is "<producer> <index>" without keeping them.

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"
#include "platform/text/Text.h"

namespace logging_test {

class ScriptedServer {
 public:
  struct Script {
    HRESULT answer = S_OK;
    // The server sleeps `clockMs` of clock time after every `everyEntries` entries.
    std::uint32_t everyEntries = 0;
    DWORD clockMs = 0;
    int producers = 0;  // > 0: entries are "<producer> <index>" and their order is checked
  };

  struct State {
    explicit State(const Script& s) : script(s), next(static_cast<std::size_t>(s.producers), 0) {}
    const Script script;
    std::mutex mutex;
    std::vector<long> next;  // guarded by mutex: the index each producer's next entry must have
    long outOfOrder = 0;     // guarded by mutex
    std::atomic<long> entries{0};
  };

  explicit ScriptedServer(const Script& script) : state_(std::make_shared<State>(script)) {
    std::shared_ptr<State> state = state_;
    registration_ = platform::ComponentRegistry::Instance().Register(
        CLSID_EventLogServer, [state](REFIID iid, void** out) -> HRESULT {
          return platform::CreateComObject<Server>(iid, out, state);
        });
  }

  long Entries() const { return state_->entries.load(); }
  long OutOfOrder() const {
    std::lock_guard lock(state_->mutex);
    return state_->outOfOrder;
  }
  std::vector<long> Next() const {
    std::lock_guard lock(state_->mutex);
    return state_->next;
  }

 private:
  class Server final : public platform::ComObject<platform::NoAutomation<IEventLogServer>> {
   public:
    explicit Server(std::shared_ptr<State> state) : state_(std::move(state)) {}

    HRESULT WriteEntry(LONG, LONG, const std::u16string&, LONG,
                       const std::u16string& text) override {
      const Script& script = state_->script;
      const long count = ++state_->entries;
      if (script.producers > 0) Check(platform::ToUtf8(text));
      if (script.everyEntries > 0 && count % script.everyEntries == 0)
        platform::Clock::SleepMs(script.clockMs);
      return script.answer;
    }

   private:
    void Check(const std::string& text) {
      int producer = -1;
      long index = -1;
      std::lock_guard lock(state_->mutex);
      if (std::sscanf(text.c_str(), "%d %ld", &producer, &index) != 2 || producer < 0 ||
          producer >= state_->script.producers || index != state_->next[producer]) {
        ++state_->outOfOrder;
        return;
      }
      ++state_->next[producer];
    }

    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_;
  platform::ComponentRegistration registration_;
};

}  // namespace logging_test
