// The live view's cost to the run: the time one data event (50 points of a channel, as the
// raw-data writer's thread hands them on) takes with no viewer and with 50 viewers reading the
// event stream. The two rows should match: the viewers' work is the pusher's and the server's
// threads', never the caller's.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tools/live/LiveServer.h"

namespace {

// Event streams opened on the server and read (and thrown away) by one thread.
class Viewers {
 public:
  Viewers(int port, int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        continue;
      }
      const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
      (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
      fds_.push_back({fd, POLLIN, 0});
    }
    reader_ = std::thread([this] {
      char buffer[65536];
      while (!stop_.load()) {
        if (::poll(fds_.data(), fds_.size(), 50) <= 0) continue;
        for (pollfd& p : fds_)
          if (p.revents & POLLIN)
            bytes_ += static_cast<std::size_t>(::recv(p.fd, buffer, sizeof buffer, 0));
      }
    });
  }
  ~Viewers() {
    stop_ = true;
    reader_.join();
    for (const pollfd& p : fds_) ::close(p.fd);
  }
  std::size_t bytes() const { return bytes_; }

 private:
  std::vector<pollfd> fds_;
  std::atomic<bool> stop_{false};
  std::size_t bytes_ = 0;  // the reader's
  std::thread reader_;
};

void BM_LiveViewDataEvent(benchmark::State& state) {
  const int viewers = static_cast<int>(state.range(0));
  inlet_live::ServerConfig config;
  std::string error;
  auto view = inlet_live::LiveView::Start(config, &error);
  if (!view) {
    state.SkipWithError(error.c_str());
    return;
  }
  inlet_run::ListStartedEvent started;
  started.samples.resize(2);
  view->OnListStarted(started);
  Viewers readers(view->server().Port(), viewers);
  std::vector<float> times(50), values(50);
  float t = 0;
  inlet_run::DataEvent event;
  event.hostFile = "Run001";
  event.channel = "UV 254";
  event.units = "mAU";
  event.times = times;
  event.values = values;
  for (auto _ : state) {
    for (std::size_t i = 0; i < times.size(); ++i) {
      times[i] = t += 0.0005f;
      values[i] = static_cast<float>(i % 13);
    }
    view->OnData(event);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["viewers"] = static_cast<double>(view->server().Streams());
  state.counters["dropped"] = static_cast<double>(view->server().DroppedStreams());
}
BENCHMARK(BM_LiveViewDataEvent)->Arg(0)->Arg(50)->ArgName("viewers")->UseRealTime();

}  // namespace
