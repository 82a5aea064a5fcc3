// inlet-run --serve run end to end on the example workstation: the streams open while the run
// ends, Ctrl-C with viewers connected, and the stop from the page with its token.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/live/Http.h"
#include "tests/support/TempDir.h"
#include "tests/tools/InletRunProcess.h"

extern char** environ;

namespace inlet_live {
namespace {

namespace fs = std::filesystem;
using inlet_live_test::Connection;
using inlet_live_test::Fetch;

#ifdef INLET_SANITIZED_BUILD
constexpr char kSpeed[] = "120";
#else
constexpr char kSpeed[] = "600";
#endif

class LiveRunTest : public ::testing::Test {
 protected:
  ~LiveRunTest() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)Wait();
    }
    if (drain_.joinable()) drain_.join();
  }

  // Starts inlet-run on the example workstation and the first two samples of the example
  // list, serving on an ephemeral port, and waits until it says where.
  void Launch(const std::vector<std::string>& extra) {
    const fs::path examples = fs::path(INLET_SOURCE_DIR) / "examples";
    fs::copy(examples / "methods", dir_.path() / "methods");
    fs::copy(examples / "hplc", dir_.path() / "hplc");
    std::ifstream in(examples / "samples.csv");
    std::string list, line;
    for (int i = 0; i < 3 && std::getline(in, line); ++i) list += line + "\n";
    dir_.Write("samples.csv", list);
    std::vector<std::string> args = {INLET_RUN_PATH,
                                     "--workstation",
                                     (examples / "workstation.reg").string(),
                                     "--samples",
                                     dir_.Path("samples.csv"),
                                     "--out",
                                     dir_.Path("out"),
                                     "--speed",
                                     kSpeed,
                                     "--quiet",
                                     "--serve",
                                     "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = inlet_run_test::RunEnvironment(dir_.path() / "run.reg");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    const int readFd = pipeFds[0];
    drain_ = std::thread([this, readFd] {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        std::lock_guard lock(mutex_);
        if (n <= 0) {
          stderrEnded_ = true;
          said_.notify_all();
          break;
        }
        stderr_.append(buffer, static_cast<std::size_t>(n));
        said_.notify_all();
      }
      ::close(readFd);
    });
    const std::string url = Said("live view at http://127.0.0.1:", "0123456789");
    ASSERT_FALSE(url.empty()) << Stderr();
    port_ = std::stoi(url);
  }

  // What follows `before` on its line of inlet-run's stderr, up to the first character not in
  // `chars`, once the line is complete; empty when inlet-run ended without printing it.
  std::string Said(const std::string& before, const std::string& chars) {
    std::unique_lock lock(mutex_);
    std::size_t at = std::string::npos;
    said_.wait(lock, [&] {
      at = stderr_.find(before);
      return (at != std::string::npos && stderr_.find('\n', at) != std::string::npos) ||
             stderrEnded_;
    });
    if (at == std::string::npos) return {};
    const std::size_t from = at + before.size();
    return stderr_.substr(from, stderr_.find_first_not_of(chars, from) - from);
  }
  std::string Stderr() {
    std::lock_guard lock(mutex_);
    return stderr_;
  }

  int Wait() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::unique_ptr<Connection> OpenStream() {
    auto stream = std::make_unique<Connection>(port_);
    EXPECT_TRUE(stream->ok());
    EXPECT_TRUE(stream->Request("GET", "/api/events"));
    EXPECT_TRUE(stream->ReadUntil("event: state"));
    return stream;
  }

  inlet_test::TempDir dir_{"inlet-live-run"};
  pid_t pid_ = -1;
  int port_ = 0;
  std::thread drain_;
  std::mutex mutex_;
  std::condition_variable said_;
  std::string stderr_;  // guarded by mutex_
  bool stderrEnded_ = false;
};

TEST_F(LiveRunTest, RunEndingWithViewersConnectedClosesTheServer) {
  Launch({"--serve-linger", "0"});
  std::vector<std::unique_ptr<Connection>> streams;
  for (int i = 0; i < 3; ++i) streams.push_back(OpenStream());
  // Each viewer reads as it comes, as a browser does (one that stopped reading would rightly be
  // dropped).
  std::vector<int> ended(streams.size(), 0);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < streams.size(); ++i)
    readers.emplace_back([&, i] {
      ended[i] = streams[i]->ReadUntil("\"ended\":true") && streams[i]->ReadUntil("") &&
                 streams[i]->closed();
    });
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(ended, std::vector<int>(streams.size(), 1)) << Stderr();
  EXPECT_EQ(Wait(), 0) << Stderr();
  // Every sample ended ok, with its raw file named for the page's links.
  const std::string& seen = streams[0]->received();
  EXPECT_NE(seen.find("\"stage\":\"ok\""), std::string::npos);
  EXPECT_NE(seen.find("\"rawFile\":\"raw/"), std::string::npos);
  EXPECT_NE(seen.find("\"units\":\"AU\""), std::string::npos);  // the UV channels' chart
}

TEST_F(LiveRunTest, CtrlCWithViewersConnectedEndsAtOnce) {
  Launch({"--serve-linger", "600"});
  std::vector<std::unique_ptr<Connection>> streams;
  for (int i = 0; i < 3; ++i) streams.push_back(OpenStream());
  ASSERT_TRUE(streams[0]->ReadUntil("\"stage\":\"running\"")) << Stderr();
  ASSERT_EQ(::kill(pid_, SIGINT), 0);
  // The linger of 600 s is not waited: a stop ends the run and the server with it.
  EXPECT_EQ(Wait(), 130) << Stderr();
  for (auto& stream : streams) {
    EXPECT_TRUE(stream->ReadUntil(""));
    EXPECT_TRUE(stream->closed());
  }
  EXPECT_NE(streams[0]->received().find("\"interrupted\":true"), std::string::npos);
}

TEST_F(LiveRunTest, PageStopsTheRunWithTheTokenOnly) {
  Launch({"--serve-stop", "--serve-linger", "600"});
  const std::string token = Said("stop token ", "0123456789abcdef");
  ASSERT_EQ(token.size(), 32u) << Stderr();
  auto stream = OpenStream();
  ASSERT_TRUE(stream->ReadUntil("\"stage\":\"running\"")) << Stderr();
  EXPECT_EQ(Fetch(port_, "POST", "/api/stop", "X-Stop-Token: 0123\r\n").status, 403);
  EXPECT_EQ(Fetch(port_, "POST", "/api/stop", "X-Stop-Token: " + token + "\r\n").status, 202);
  EXPECT_EQ(Wait(), 130) << Stderr();
  EXPECT_TRUE(stream->ReadUntil(""));
  EXPECT_NE(Stderr().find("the live view asked for a stop"), std::string::npos);
}

}  // namespace
}  // namespace inlet_live
