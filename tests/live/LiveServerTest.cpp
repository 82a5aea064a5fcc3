// The live view's server on 127.0.0.1 (an ephemeral port), fed a synthetic run: what it serves
// and refuses, the stop token, and event streams: many at once, one that never reads, the run
// ending while they are open.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "tests/live/Feed.h"
#include "tests/live/Http.h"
#include "tests/support/TempDir.h"
#include "tools/host/Options.h"
#include "tools/live/LiveServer.h"

namespace inlet_live {
namespace {

namespace fs = std::filesystem;
using inlet_live_test::Connection;
using inlet_live_test::Fetch;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class LiveServerTest : public ::testing::Test {
 protected:
  // Starts the server first and the list second, so the server learns of the list through the
  // model. An interval of 250 ms counts as not chosen by the test and becomes 5 ms to keep the
  // tests quick, while 200 or 1 is kept as given.
  void Start(ServerConfig config = {}) {
    config.address = "127.0.0.1";
    config.port = 0;
    if (config.interval == std::chrono::milliseconds(250))
      config.interval = std::chrono::milliseconds(5);
    // Short, so that a client that does not read holds up a write, and with it Close, for only a
    // fraction of a second.
    config.writeTimeout = std::chrono::milliseconds(300);
    std::string error;
    server_ = LiveServer::Start(model_, std::move(config), &error);
    ASSERT_TRUE(server_) << error;
    model_.OnListStarted(inlet_live_test::TwoSamples(out_.path().string()));
  }
  int port() const { return server_->Port(); }

  // An event stream that has had the whole view.
  std::unique_ptr<Connection> OpenStream() {
    auto stream = std::make_unique<Connection>(port());
    EXPECT_TRUE(stream->ok());
    EXPECT_TRUE(stream->Request("GET", "/api/events"));
    // Waiting for the first event means the server has taken the stream on, so changes made
    // afterwards reach it as updates.
    EXPECT_TRUE(stream->ReadUntil("event: state"));
    return stream;
  }

  inlet_test::TempDir out_{"inlet-live"};
  LiveModel model_;
  // Declared last so that it is destroyed first: the server was handed model_ and serves files
  // from out_, and both must outlive it.
  std::unique_ptr<LiveServer> server_;
};

struct RequestCase {
  const char* method;
  const char* path;
  int status;
  const char* bodyHas;
};

// WithParamInterface and not TestWithParam, because LiveServerTest already brings in
// ::testing::Test and a second copy would be ambiguous.
class LiveServerRequestTest : public LiveServerTest,
                              public ::testing::WithParamInterface<RequestCase> {};

TEST_P(LiveServerRequestTest, AnswersOrRefusesClearly) {
  Start();
  // Written after Start: files are looked up when asked for, not listed at the start.
  out_.Write("raw/Run001.txt", "points\n");
  const RequestCase c = GetParam();
  const inlet_live_test::Reply reply = Fetch(port(), c.method, c.path);
  EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path << "\n" << reply.body;
  EXPECT_NE(reply.body.find(c.bodyHas), std::string::npos) << reply.body;
  // HTTP requires a 405 to say which methods do work, in an Allow header.
  if (c.status == 405) {
    EXPECT_NE(reply.head.find("Allow: "), std::string::npos) << reply.head;
  }
}

// Paths are decoded before they are judged, so %2e%2e is refused just like a plain "..", and
// /files//etc/passwd leaves an absolute path once /files/ is taken off. On /api/stop the method is
// checked first: GET gets 405 even with stopping off, and POST gets 403.
INSTANTIATE_TEST_SUITE_P(
    Paths, LiveServerRequestTest,
    ::testing::Values(
        RequestCase{"GET", "/", 200, "<title>inlet-run live view</title>"},
        RequestCase{"GET", "/assets/live.js", 200, "EventSource"},
        RequestCase{"GET", "/assets/vendor/uplot/uPlot.iife.min.js", 200, "uPlot"},
        RequestCase{"GET", "/assets/vendor/uplot/uPlot.min.css", 200, ".uplot"},
        RequestCase{"GET", "/api/state", 200, "\"stopEnabled\":false"},
        RequestCase{"GET", "/files/raw/Run001.txt", 200, "points"},
        RequestCase{"GET", "/nothing/here", 404, "404 Not Found: nothing at /nothing/here"},
        RequestCase{"GET", "/assets/nothing.js", 404, "no asset"},
        RequestCase{"GET", "/files/raw/Run009.txt", 404, "no such file"},
        RequestCase{"GET", "/files/raw", 404, "not a file"},
        RequestCase{"GET", "/files/../outside", 403, "\"..\" is not allowed"},
        RequestCase{"GET", "/files/raw/%2e%2e/%2e%2e/etc/passwd", 403, "\"..\" is not allowed"},
        RequestCase{"GET", "/files//etc/passwd", 403, "not a path below the output folder"},
        RequestCase{"GET", "/api/samples/1/chromatograms", 404, "has no raw file yet"},
        RequestCase{"POST", "/", 405, "POST is not allowed on /"},
        RequestCase{"DELETE", "/api/state", 405, "only GET, HEAD"},
        RequestCase{"PUT", "/files/raw/Run001.txt", 405, "not allowed"},
        RequestCase{"GET", "/api/stop", 405, "only POST"},
        RequestCase{"POST", "/api/stop", 403, "not enabled"}));

TEST_F(LiveServerTest, RefusesLinksOutOfTheOutputFolder) {
  Start();
  inlet_test::TempDir elsewhere("inlet-live-outside");
  elsewhere.Write("secret.txt", "secret\n");
  out_.Write("inside.txt", "inside\n");
  // A link is judged by where it ends up, not by being a link: a linked folder and a linked file
  // outside out_ both give 403, while alias.txt, which stays inside, is served.
  fs::create_directory_symlink(elsewhere.path(), out_.path() / "away");
  fs::create_symlink(elsewhere.path() / "secret.txt", out_.path() / "secret.txt");
  fs::create_symlink(out_.path() / "inside.txt", out_.path() / "alias.txt");
  EXPECT_EQ(Fetch(port(), "GET", "/files/away/secret.txt").status, 403);
  EXPECT_EQ(Fetch(port(), "GET", "/files/secret.txt").status, 403);
  const inlet_live_test::Reply alias = Fetch(port(), "GET", "/files/alias.txt");
  EXPECT_EQ(alias.status, 200);
  EXPECT_EQ(alias.body, "inside\n");
}

TEST_F(LiveServerTest, StopsOnlyWithTheToken) {
  // Atomic because onStop runs on a thread of the server while this one waits in Fetch.
  std::atomic<int> stops{0};
  ServerConfig config;
  config.stopToken = true;
  config.onStop = [&] { ++stops; };
  Start(config);
  const std::string token = server_->Token();
  ASSERT_EQ(token.size(), 32u);
  EXPECT_NE(Fetch(port(), "GET", "/api/state").body.find("\"stopEnabled\":true"),
            std::string::npos);
  std::string wrong = token;
  // Changes one character and keeps the length, whatever the token starts with: an 'a' becomes
  // 'b', anything else becomes 'a'.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(Fetch(port(), "POST", "/api/stop").status, 403);
  EXPECT_EQ(Fetch(port(), "POST", "/api/stop", "X-Stop-Token: " + wrong + "\r\n").status, 403);
  EXPECT_EQ(Fetch(port(), "POST", "/api/stop", "X-Stop-Token: " + token + "x\r\n").status, 403);
  EXPECT_EQ(Fetch(port(), "GET", "/api/stop", "X-Stop-Token: " + token + "\r\n").status, 405);
  EXPECT_EQ(stops.load(), 0);
  EXPECT_EQ(Fetch(port(), "POST", "/api/stop", "X-Stop-Token: " + token + "\r\n").status, 202);
  // The token may also come as a form field in the body. This is the second accepted request: it
  // is answered 202 like the first but does not call onStop again.
  EXPECT_EQ(Fetch(port(), "POST", "/api/stop",
                  "Content-Type: application/x-www-form-urlencoded\r\n", "token=" + token)
                .status,
            202);
  EXPECT_EQ(stops.load(), 1);  // asked twice, stopped once
}

TEST_F(LiveServerTest, StreamStartsWithTheWholeViewThenSendsChanges) {
  Start();
  auto stream = OpenStream();
  EXPECT_NE(stream->received().find("\"name\":\"Blank\""), std::string::npos);
  model_.OnDevice(inlet_live_test::PumpReading(1, 321));
  ASSERT_TRUE(stream->ReadUntil("event: update"));
  ASSERT_TRUE(stream->ReadUntil("321.000000 bar"));
  // A page opened now catches up: the whole view has the reading too.
  auto late = OpenStream();
  EXPECT_NE(late->received().find("321.000000 bar"), std::string::npos);
}

TEST_F(LiveServerTest, FiftyStreamsEachGetEveryChange) {
  Start();
  std::vector<std::unique_ptr<Connection>> streams;
  for (int i = 0; i < 50; ++i) streams.push_back(OpenStream());
  EXPECT_EQ(server_->Streams(), 50u);
  model_.OnSample(inlet_live_test::Stage(1, inlet_run::SampleStage::kRunning));
  for (auto& stream : streams) ASSERT_TRUE(stream->ReadUntil("\"stage\":\"running\""));
  EXPECT_EQ(server_->DroppedStreams(), 0u);
}

TEST_F(LiveServerTest, RefusesStreamsBeyondItsLimit) {
  ServerConfig config;
  config.maxStreams = 2;
  Start(config);
  auto first = OpenStream();
  auto second = OpenStream();
  EXPECT_EQ(Fetch(port(), "GET", "/api/events").status, 503);
  EXPECT_EQ(Fetch(port(), "GET", "/api/state").status, 200);  // the rest is still served
}

// Changes that come faster than the interval are sent together.
TEST_F(LiveServerTest, CoalescesFastChanges) {
  ServerConfig config;
  config.interval = std::chrono::milliseconds(200);
  Start(config);
  auto stream = OpenStream();
  std::vector<float> t(1), v(1);
  for (int i = 0; i < 2000; ++i) {
    t[0] = static_cast<float>(i) * 0.001f;
    model_.OnData(inlet_live_test::Points("Run001", "UV 254", "mAU", t, v));
  }
  model_.OnMessage({1, "", inlet_run::MessageLevel::kInformation, "last"});
  ASSERT_TRUE(stream->ReadUntil("\"text\":\"last\""));
  // One update a call would make 2000; fewer than 50 at 200 ms each still gives a slow machine
  // about 10 s for the loop. Every point is counted all the same.
  EXPECT_LT(Count(stream->received(), "event: update"), 50u);
  EXPECT_NE(stream->received().find("\"received\":2000"), std::string::npos);
}

// A viewer that stops reading is dropped; the run's events never wait for it, and the others
// go on getting theirs.
TEST_F(LiveServerTest, DropsAStreamThatNeverReads) {
  ServerConfig config;
  config.interval = std::chrono::milliseconds(1);
  // A queue of 4 and the shrunken receive buffer fill after little data, so the stream is dropped
  // soon.
  config.streamQueue = 4;
  Start(config);
  Connection stuck(port());
  stuck.ShrinkReceiveBuffer();
  ASSERT_TRUE(stuck.Request("GET", "/api/events"));
  auto reader = OpenStream();
  std::vector<float> t(500), v(500);
  float time = 0;
  // If the stuck stream is never dropped, the loop ends at this time and the check on Streams()
  // fails instead of the test hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int rounds = 0;
  while (server_->Streams() > 1 && std::chrono::steady_clock::now() < deadline) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = time += 0.0001f;
      v[i] = static_cast<float>(rounds % 97) + static_cast<float>(i);
    }
    model_.OnData(
        inlet_live_test::Points("Run001", "UV " + std::to_string(rounds % 8), "mAU", t, v));
    ++rounds;
    // Paced by the reader: each round waits for the update it brings.
    ASSERT_TRUE(reader->ReadUntil("event: update"));
  }
  EXPECT_EQ(server_->Streams(), 1u);
  model_.OnMessage({1, "", inlet_run::MessageLevel::kInformation, "still here"});
  EXPECT_TRUE(reader->ReadUntil("still here"));
}

TEST_F(LiveServerTest, RunEndingWhileStreamsAreOpen) {
  Start();
  std::vector<std::unique_ptr<Connection>> streams;
  for (int i = 0; i < 5; ++i) streams.push_back(OpenStream());
  inlet_run::RunSummary summary;
  inlet_run::SampleResult& result = summary.samples.emplace_back();
  result.number = 1;
  result.status = inlet_run::SampleStatus::kOk;
  model_.OnListEnded(summary, 0);
  for (auto& stream : streams) ASSERT_TRUE(stream->ReadUntil("\"ended\":true"));
  // Called only after every stream has had the end of the run, so what follows tests the closing
  // itself. The server object stays, so port() can still be asked.
  server_->Close();
  // Each stream is closed once what was queued for it is written.
  for (auto& stream : streams) {
    EXPECT_TRUE(stream->ReadUntil(""));
    EXPECT_TRUE(stream->closed());
  }
  EXPECT_EQ(Fetch(port(), "GET", "/").status, 0);  // nothing listens any more
  // Events after the close go nowhere.
  model_.OnDevice(inlet_live_test::PumpReading(1, 1));
}

TEST_F(LiveServerTest, ClosesWithAStuckStreamOpen) {
  Start();
  // Stays in scope and unread through Close. There is no deadline: a Close that waited for this
  // client to read would hang the test.
  Connection stuck(port());
  stuck.ShrinkReceiveBuffer();
  ASSERT_TRUE(stuck.Request("GET", "/api/events"));
  auto reader = OpenStream();
  server_->Close();  // returns: the stuck stream's write gives up after its timeout
  EXPECT_TRUE(reader->ReadUntil(""));
}

struct AddressCase {
  const char* text;
  bool ok;
  const char* address;
  int port;
};

class ServeAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ServeAddressTest, Parses) {
  const AddressCase c = GetParam();
  std::string address, error;
  // Starts at -1 because 0 is a valid result, so a port left unset would be noticed.
  int port = -1;
  EXPECT_EQ(inlet_run::ParseServeAddress(c.text, &address, &port, &error), c.ok)
      << c.text << ": " << error;
  if (!c.ok) {
    EXPECT_NE(error.find("--serve"), std::string::npos);
    return;
  }
  EXPECT_EQ(address, c.address);
  EXPECT_EQ(port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ServeAddressTest,
    ::testing::Values(AddressCase{"8080", true, "127.0.0.1", 8080},
                      AddressCase{"0", true, "127.0.0.1", 0},
                      AddressCase{"0.0.0.0:80", true, "0.0.0.0", 80},
                      AddressCase{"localhost:9000", true, "localhost", 9000},
                      AddressCase{"[::1]:8080", true, "::1", 8080},
                      AddressCase{"65536", false, "", 0}, AddressCase{"", false, "", 0},
                      AddressCase{":80", false, "", 0}, AddressCase{"host:", false, "", 0},
                      AddressCase{"80x", false, "", 0}, AddressCase{"[::1]8080", false, "", 0}));

}  // namespace
}  // namespace inlet_live
