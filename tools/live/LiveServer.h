#pragma once
// The live view's web server: one page and its assets, the view as JSON (/api/state), a stream
// of changes (/api/events, server-sent events), the output folder's files (/files/...), a
// finished sample's chromatograms read back from its raw file, and, when a token was made, a
// stop (POST /api/stop). Everything but the stop only reads.
//
// A single pusher thread turns the model's changes into one message at most every `interval`
// and hands the same text to every stream. Each stream has a bounded queue: a viewer that falls
// that far behind (or whose socket stays full for `writeTimeout`) is dropped, so the run never
// waits for one.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/live/LiveModel.h"

namespace inlet_live {

struct ServerConfig {
  std::string address = "127.0.0.1";
  int port = 0;  // 0: any free port
  // Makes a random token; POST /api/stop with it calls onStop.
  bool stopToken = false;
  std::function<void()> onStop;
  std::size_t maxStreams = 64;   // event streams at once; more are refused (503)
  std::size_t streamQueue = 64;  // messages a stream may fall behind by before it is dropped
  std::chrono::milliseconds interval{250};
  std::chrono::milliseconds heartbeat{15000};
  std::chrono::milliseconds writeTimeout{2000};
};

class LiveServer {
 public:
  // Binds and starts serving `model`, which must outlive the server. Null with the reason when
  // the address cannot be bound.
  static std::unique_ptr<LiveServer> Start(LiveModel& model, ServerConfig config,
                                           std::string* error);
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  int Port() const;
  std::string Url() const;  // "http://127.0.0.1:8080/"
  // Empty unless the config asked for one.
  const std::string& Token() const;
  // Ends every stream (each gets what is queued for it first) and stops serving. Idempotent.
  void Close();

  // Wakes the pusher: the model has changed. Cheap; for the model's change hook.
  void Notify();

  std::size_t Streams() const;           // event streams connected now
  std::uint64_t DroppedStreams() const;  // streams dropped for falling behind

  struct Impl;

 private:
  explicit LiveServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A LiveModel and a LiveServer wired together: the observer a run is given.
class LiveView : public inlet_run::RunObserver {
 public:
  static std::unique_ptr<LiveView> Start(ServerConfig config, std::string* error,
                                         ModelLimits limits = {});
  ~LiveView() override;

  LiveServer& server() { return *server_; }
  LiveModel& model() { return model_; }

  void OnListStarted(const inlet_run::ListStartedEvent& event) override {
    model_.OnListStarted(event);
  }
  void OnSample(const inlet_run::SampleEvent& event) override { model_.OnSample(event); }
  void OnDevice(const inlet_run::DeviceEvent& event) override { model_.OnDevice(event); }
  void OnData(const inlet_run::DataEvent& event) override { model_.OnData(event); }
  void OnMessage(const inlet_run::MessageEvent& event) override { model_.OnMessage(event); }
  void OnListEnded(const inlet_run::RunSummary& summary, int exitStatus) override {
    model_.OnListEnded(summary, exitStatus);
  }

 private:
  explicit LiveView(ModelLimits limits) : model_(limits) {}
  LiveModel model_;
  std::unique_ptr<LiveServer> server_;
};

}  // namespace inlet_live
