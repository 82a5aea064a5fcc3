#pragma once
// An event-log server that records what the logging thread delivers. Constructing a
// RecordingEventLog registers it under the event-log server's class for its lifetime.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"
#include "platform/threading/Threading.h"

namespace inlet_test {

struct DeliveredEntry {
  int type = 0;
  int level = 0;
  std::string component;
  int time = 0;
  std::string text;
  std::u16string text16;
};

// How long a test waits, in real time, for something that should happen soon.
inline constexpr std::chrono::milliseconds kPatience{60000};

class RecordingEventLog {
 public:
  RecordingEventLog();
  ~RecordingEventLog();
  RecordingEventLog(const RecordingEventLog&) = delete;
  RecordingEventLog& operator=(const RecordingEventLog&) = delete;

  std::vector<DeliveredEntry> Entries() const;
  std::size_t Count() const;
  // Waits until at least `count` entries were delivered. The limit is real time: it only bounds
  // a test that has gone wrong, and returns as soon as the entries are there.
  bool WaitForCount(std::size_t count, std::chrono::milliseconds limit = kPatience) const;
  // Entries whose text contains `part`.
  std::vector<DeliveredEntry> Matching(const std::string& part) const;

  // While held, every delivery blocks inside the server until Release.
  void Hold();
  void Release();
  // Deliveries that have entered the server, held or not.
  std::size_t Arrivals() const;
  bool WaitForArrivals(std::size_t count, std::chrono::milliseconds limit = kPatience) const;

  // The next server creations fail with this code (S_OK: succeed again).
  void FailCreation(HRESULT hr);
  // Each delivery throws after recording nothing.
  void ThrowOnWrite(bool enable);
  // Number of server objects created.
  int Creations() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  platform::ComponentRegistration registration_;
};

}  // namespace inlet_test
