/*
 * Keeps one mutex-guarded State shared by the test-facing object, the registered factory and the
 * server objects that factory makes. A delivery enters WriteEntry, is counted as an arrival, waits
 * while the gate is held, and then either throws or is appended as an entry. One condition
 * variable serves both directions: it tells waiting tests about arrivals and entries, and held
 * deliveries about a release. Tests get copies made under the lock, so they can look while
 * deliveries go on.
 */
#include "tests/support/RecordingEventLog.h"

#include <stdexcept>

#include "platform/clock/Clock.h"
#include "platform/text/Text.h"

namespace inlet_test {

struct RecordingEventLog::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<DeliveredEntry> entries;  // guarded by mutex
  std::size_t arrivals = 0;             // guarded by mutex
  bool held = false;                    // guarded by mutex
  bool throwOnWrite = false;            // guarded by mutex
  HRESULT failCreation = S_OK;          // guarded by mutex
  int creations = 0;                    // guarded by mutex

  // `pred` runs with the mutex held, so it must read the fields directly; calling a method that
  // locks would deadlock. The result is the predicate's value at the end, so false means the limit
  // passed with the condition still unmet.
  template <class Pred>
  bool WaitUntil(std::chrono::milliseconds limit, Pred pred) const {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, pred);
  }
};

namespace {

class RecordingServer final : public platform::ComObject<platform::NoAutomation<IEventLogServer>> {
 public:
  explicit RecordingServer(std::shared_ptr<RecordingEventLog::State> state)
      : state_(std::move(state)) {}

  HRESULT WriteEntry(LONG type, LONG level, const std::u16string& component, LONG time,
                     const std::u16string& text) override {
    std::unique_lock lock(state_->mutex);
    ++state_->arrivals;
    // Announced before the gate, so that WaitForArrivals can see a delivery that is still blocked.
    state_->changed.notify_all();
    // The wait has no time limit, but it gives up the mutex while blocked, which lets Release and
    // the readers in.
    state_->changed.wait(lock, [&] { return !state_->held; });
    // Read after the gate, so a ThrowOnWrite made while a delivery is held still applies to it.
    // One such delivery leaves Arrivals at 1 and Count at 0.
    if (state_->throwOnWrite) throw std::runtime_error("server failure");
    state_->entries.push_back(
        {type, level, platform::ToUtf8(component), time, platform::ToUtf8(text), text});
    state_->changed.notify_all();
    return S_OK;
  }

 private:
  std::shared_ptr<RecordingEventLog::State> state_;
};

}  // namespace

RecordingEventLog::RecordingEventLog() : state_(std::make_shared<State>()) {
  // The factory captures its own share of the state rather than `this`, so a server object that
  // outlives the RecordingEventLog still has valid state to write to.
  std::shared_ptr<State> state = state_;
  registration_ = platform::ComponentRegistry::Instance().Register(
      CLSID_EventLogServer, [state](REFIID iid, void** out) -> HRESULT {
        {
          std::lock_guard lock(state->mutex);
          if (FAILED(state->failCreation)) return state->failCreation;
          ++state->creations;
        }
        return platform::CreateComObject<RecordingServer>(iid, out, state);
      });
}

// Opens the gate before any member is destroyed, as a delivery blocked in WriteEntry has no other
// way out.
RecordingEventLog::~RecordingEventLog() {
  Release();
}

std::vector<DeliveredEntry> RecordingEventLog::Entries() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries;
}

std::size_t RecordingEventLog::Count() const {
  std::lock_guard lock(state_->mutex);
  return state_->entries.size();
}

bool RecordingEventLog::WaitForCount(std::size_t count, std::chrono::milliseconds limit) const {
  return state_->WaitUntil(limit, [&] { return state_->entries.size() >= count; });
}

std::vector<DeliveredEntry> RecordingEventLog::Matching(const std::string& part) const {
  std::vector<DeliveredEntry> found;
  for (const DeliveredEntry& entry : Entries())
    if (entry.text.find(part) != std::string::npos) found.push_back(entry);
  return found;
}

void RecordingEventLog::Hold() {
  std::lock_guard lock(state_->mutex);
  state_->held = true;
}

void RecordingEventLog::Release() {
  std::lock_guard lock(state_->mutex);
  state_->held = false;
  // Held deliveries and waiting tests share the variable, so waking just one waiter could pick the
  // wrong one.
  state_->changed.notify_all();
}

std::size_t RecordingEventLog::Arrivals() const {
  std::lock_guard lock(state_->mutex);
  return state_->arrivals;
}

bool RecordingEventLog::WaitForArrivals(std::size_t count, std::chrono::milliseconds limit) const {
  return state_->WaitUntil(limit, [&] { return state_->arrivals >= count; });
}

void RecordingEventLog::FailCreation(HRESULT hr) {
  std::lock_guard lock(state_->mutex);
  state_->failCreation = hr;
}

void RecordingEventLog::ThrowOnWrite(bool enable) {
  std::lock_guard lock(state_->mutex);
  state_->throwOnWrite = enable;
}

int RecordingEventLog::Creations() const {
  std::lock_guard lock(state_->mutex);
  return state_->creations;
}

}  // namespace inlet_test
