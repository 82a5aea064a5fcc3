#include "tools/host/OutputLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace inlet_run {

OutputLock::~OutputLock() {
  if (fd_ >= 0) close(fd_);
}

bool OutputLock::Acquire(const std::string& folder, std::string* error) {
  const std::string path = (std::filesystem::path(folder) / kFileName).string();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // An open-file-description lock: it belongs to this descriptor, so no other open of the file
  // in this process can drop it by closing.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int problem = errno;
    if (problem == EAGAIN || problem == EACCES) {
      struct flock holder {};
      holder.l_type = F_WRLCK;
      holder.l_whence = SEEK_SET;
      // Only classic locks report their process, so ask with F_GETLK; the file holds it too.
      std::string who;
      if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0) {
        who = std::to_string(holder.l_pid);
      } else {
        char buffer[32] = {};
        const ssize_t n = pread(fd, buffer, sizeof buffer - 1, 0);
        if (n > 0) who.assign(buffer, static_cast<std::size_t>(n));
        while (!who.empty() && (who.back() == '\n' || who.back() == ' ')) who.pop_back();
      }
      *error = folder + " is in use by another inlet-run" +
               (who.empty() ? std::string() : " (process " + who + ")") +
               "; wait for it to end or choose another --out folder";
    } else {
      *error = path + ": cannot lock: " + std::strerror(problem);
    }
    close(fd);
    return false;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
  fd_ = fd;
  return true;
}

}  // namespace inlet_run
