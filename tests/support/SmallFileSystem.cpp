/*
 * Forks a child, gives it a private tmpfs, runs the caller's function there and brings its text
 * back through a pipe. The child sends one status byte followed by a message, then leaves through
 * _exit, so the parent's exit handlers and buffered output are not run twice. The parent drains
 * the pipe, reaps the child and turns the byte and the wait status into an outcome.
 */
#include "tests/support/SmallFileSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace inlet_test {
namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One write, with no retry for a short count: the kernel accepts an ID map only as a single
  // write.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// In the child: the namespaces and the mount, or why not.
std::string Mount(const std::string& folder, std::size_t bytes) {
  // Read before unshare, because an unmapped user namespace reports the overflow IDs instead. User
  // 1000 gives the map "0 1000 1": ID 0 inside is 1000 outside, for one ID.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    // Saved at once, since building the message may change errno before the comparison with
    // EINVAL.
    const int error = errno;
    return std::string("cannot make a user and mount namespace: ") + std::strerror(error) +
           (error == EINVAL ? " (refused to a process with more than one thread; a "
                              "sanitizer's runtime may keep a thread of its own)"
                            : "");
  }
  // Our own user as root inside, so that the mount is allowed and the files stay ours.
  if (!WriteProcFile("/proc/self/setgroups", "deny") ||
      !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return std::string("cannot map the user into the namespace: ") + std::strerror(errno);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("cannot make the mounts private: ") + std::strerror(errno);
  const std::string options = "size=" + std::to_string(bytes);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
  return "";
}

}  // namespace

SmallFileSystemRun RunOnSmallFileSystem(const std::string& folder, std::size_t bytes,
                                        const std::function<std::string()>& body) {
  // The outcome starts as kBroken, so the early returns below set only the text.
  SmallFileSystemRun run;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    run.text = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    run.text = std::string("cannot fork: ") + std::strerror(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return run;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    // First byte: 0 mounted, then what the body returned; 1 not mounted, then why.
    const std::string problem = Mount(folder, bytes);
    if (!problem.empty()) {
      WriteAll(pipeFds[1], "1" + problem);
      ::_exit(0);
    }
    std::string text;
    // An exception becomes ordinary text, so the run still counts as kRan.
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
    }
    WriteAll(pipeFds[1], "0" + text);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  // Reads to end of file before waitpid: a child whose text overfills the pipe would otherwise
  // block in write while the parent waits.
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Even an empty result arrives as "0", so no text at all means the child never reported.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) {
    run.text = "the child process ended abnormally (wait status " + std::to_string(status) + ")";
    return run;
  }
  run.outcome = text[0] == '1' ? SmallFileSystemRun::kUnavailable : SmallFileSystemRun::kRan;
  run.text = text.substr(1);
  return run;
}

}  // namespace inlet_test
