// A stop asked for while the workstation loads is honoured: by the loader, and by inlet-run,
// which exits with the signal's status instead of going on to check or run the list.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "tests/support/TempDir.h"
#include "tools/host/Workstation.h"

extern char** environ;

namespace inlet_run {
namespace {

namespace fs = std::filesystem;

constexpr char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

std::string Workstation(int extraKeys) {
  std::string text = kHeader;
  for (int i = 0; i < extraKeys; ++i)
    text += "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Extra\\Key" + std::to_string(i) + "]\n\"V\"=\"x\"\n";
  return text;
}

TEST(LoadStop, TheLoaderGivesUpWhenAskedAndTheRegistryStaysAsItWas) {
  inlet_test::TempDir dir;
  const std::string path = dir.Write("ws.reg", Workstation(20000));
  std::shared_ptr<platform::RegistryHive> hive;
  std::string error;
  int asked = 0;
  EXPECT_FALSE(LoadWorkstation(path, &hive, &error, [&] { return ++asked > 2; }));
  EXPECT_EQ(error, path + ": loading was stopped");
  EXPECT_EQ(hive, nullptr);

  ASSERT_TRUE(LoadWorkstation(path, &hive, &error, [] { return false; })) << error;
  ASSERT_NE(hive, nullptr);
  EXPECT_NE(hive->Export().find("Key19999"), std::string::npos);
}

struct SignalCase {
  const char* name;
  int signal;
  int status;
  const char* message;
  bool listThroughPipe;  // the sample list comes through the pipe, not the workstation
};

std::string ReadSource(const char* name) {
  std::ifstream in(fs::path(INLET_SOURCE_DIR) / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example workstation with its relative paths made absolute.
std::string ExampleWorkstation() {
  std::string text = ReadSource("examples/workstation.reg");
  for (const auto& [name, file] :
       {std::pair{"SampleTable", "sim/samples.txt"}, std::pair{"BedLayoutFile", "bed.txt"}}) {
    const std::string value = std::string("\"") + name + "\"=\"" + file + "\"";
    const auto at = text.find(value);
    if (at != std::string::npos)
      text.replace(at, value.size(),
                   std::string("\"") + name + "\"=\"" +
                       (fs::path(INLET_SOURCE_DIR) / "examples" / file).string() + "\"");
  }
  return text;
}

class LoadStopSignal : public ::testing::TestWithParam<SignalCase> {};

// The workstation (or the sample list) comes through a named pipe, so the signal arrives while
// inlet-run is still reading it, whatever the machine's speed: the test sends the signal, waits
// for inlet-run to say it took it, and only then lets the rest of the file through. Nothing
// after the stage is checked or run.
TEST_P(LoadStopSignal, EndsTheProgramWithTheSignalsStatus) {
  const SignalCase& c = GetParam();
  inlet_test::TempDir dir;
  const std::string fifo = dir.Path(c.listThroughPipe ? "list.csv" : "ws.reg");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  int errPipe[2];
  ASSERT_EQ(pipe2(errPipe, O_CLOEXEC), 0);

  std::vector<std::string> argStrings = {INLET_RUN_PATH, "--check", "--out", dir.Path("out")};
  std::string text;
  if (c.listThroughPipe) {
    // A list whose every check would pass: its methods beside it.
    for (const char* folder : {"methods", "hplc"})
      fs::copy(fs::path(INLET_SOURCE_DIR) / "examples" / folder, dir.path() / folder,
               fs::copy_options::recursive);
    argStrings.insert(argStrings.end(), {"--workstation", dir.Write("ws.reg", ExampleWorkstation()),
                                         "--samples", fifo});
    text = ReadSource("examples/samples.csv");
  } else {
    argStrings.insert(argStrings.end(), {"--workstation", fifo});
    text = Workstation(3000);
  }
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e)
    if (!std::string(*e).starts_with("INLET_")) envStrings.push_back(*e);
  envStrings.push_back("INLET_REGISTRY=" + dir.Path("registry.reg"));
  const auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
  };
  std::vector<char*> argv = pointers(argStrings);
  std::vector<char*> envp = pointers(envStrings);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(errPipe[1], STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(errPipe[1]);

  // The program opens the pipe after it has set up its signal watcher, so once the open returns
  // a signal is a stop request, not the end of the process.
  auto opened = std::async(std::launch::async, [&] { return open(fifo.c_str(), O_WRONLY); });
  if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    kill(pid, SIGKILL);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // releases the open above
    close(opened.get());
    close(reader);
    waitpid(pid, nullptr, 0);
    FAIL() << "inlet-run never opened its workstation";
  }
  const int writer = opened.get();
  ASSERT_GE(writer, 0) << std::strerror(errno);
  const std::size_t half = text.size() / 2;
  ASSERT_EQ(write(writer, text.data(), half), static_cast<ssize_t>(half));
  ASSERT_EQ(kill(pid, c.signal), 0);

  std::string err;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (err.find(c.message) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{errPipe[0], POLLIN, 0};
    if (poll(&fd, 1, 1000) <= 0) continue;
    const ssize_t n = read(errPipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    err.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_NE(err.find(c.message), std::string::npos) << err;
  // The rest of the file, so that the reading ends; a stop is honoured once it has.
  ASSERT_EQ(write(writer, text.data() + half, text.size() - half),
            static_cast<ssize_t>(text.size() - half));
  close(writer);
  for (ssize_t n; (n = read(errPipe[0], buffer, sizeof buffer)) > 0;)
    err.append(buffer, static_cast<std::size_t>(n));
  close(errPipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), c.status) << err;
  EXPECT_NE(err.find(std::string("inlet-run: stopped while ") +
                     (c.listThroughPipe ? "checking the sample list" : "loading the workstation") +
                     "; nothing was run"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(dir.Path("out"))) << "a stopped check wrote its output folder";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, LoadStopSignal,
    ::testing::Values(SignalCase{"Interrupt", SIGINT, 130,
                                 "inlet-run: interrupted; stopping cleanly (press Ctrl-C again "
                                 "to exit at once)",
                                 false},
                      SignalCase{"Terminate", SIGTERM, 143,
                                 "inlet-run: interrupted by SIGTERM; stopping cleanly (a second "
                                 "SIGTERM exits at once)",
                                 false},
                      SignalCase{"InterruptWhileTheListIsRead", SIGINT, 130,
                                 "inlet-run: interrupted; stopping cleanly", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace inlet_run
