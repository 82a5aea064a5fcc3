/*
 * Starts the built program as a child process and waits for it to end, collecting its exit status
 * and output. Arguments, environment and paths are all built in the parent; the child only
 * redirects its output, changes folder and execs. The output passes through files, not pipes, so
 * the parent can wait first and read afterwards.
 */
#include "tests/tools/InletRunProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace inlet_run_test {
namespace {

// The pointers lead into the strings' own buffers, so `strings` must outlive the result and stay
// unchanged. The closing null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

std::vector<std::string> RunEnvironment(const std::filesystem::path& registry,
                                        const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!std::string(*e).starts_with("INLET_")) env.emplace_back(*e);
  env.push_back("INLET_REGISTRY=" + registry.string());
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

ProcessOutcome RunInletRun(const std::vector<std::string>& args,
                           const std::filesystem::path& folder, const std::string& tag,
                           const std::vector<std::string>& extraEnv) {
  std::vector<std::string> argStrings = {INLET_RUN_PATH};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<std::string> envStrings = RunEnvironment(folder / (tag + ".reg"), extraEnv);
  std::vector<char*> argv = Pointers(argStrings);
  std::vector<char*> envp = Pointers(envStrings);
  // Built before the fork because allocating in the child could deadlock on a heap lock another
  // thread held.
  const std::string outPath = (folder / (tag + ".stdout")).string();
  const std::string errPath = (folder / (tag + ".stderr")).string();
  const std::string cwd = folder.string();
  ProcessOutcome outcome;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0)
      _exit(127);
    // Returns only on failure; _exit then ends the child without flushing stdio buffers or running
    // exit handlers inherited from the test.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return outcome;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A run killed by signal 9 gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.out = ReadFile(outPath);
  outcome.err = ReadFile(errPath);
  return outcome;
}

// A file that cannot be opened reads as an empty string, just as an empty one does.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace inlet_run_test
