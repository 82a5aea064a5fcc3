/*
 * Reads regular files through a POSIX descriptor. Open either completes all its checks or leaves
 * the object closed, and a descriptor of -1 marks that closed state for the other methods. Open
 * reports failure by its return value, whereas GetLength and Read throw.
 */
#include "platform/host/SecureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/FileException.h"

class CFileS::CFileSData {
 public:
  int fd = -1;
  std::string path;

  [[noreturn]] void Fail(int error, const char* operation) const {
    throw platform::FileException(
        error, std::string(operation) + " '" + path + "': " + std::strerror(error));
  }

  void RequireOpen(const char* operation) const {
    if (fd < 0) Fail(EBADF, operation);
  }
};

CFileS::CFileS() : data_(std::make_unique<CFileSData>()) {}

CFileS::~CFileS() {
  Close();
}

bool CFileS::Open(const std::string& path, unsigned flags) {
  // Runs before the flags are checked, so even a refused call closes the earlier file.
  Close();
  // typeBinary is accepted but changes nothing in how the file is read.
  if ((flags & ~(modeRead | typeBinary)) != 0 || path.empty()) return false;
  // O_NONBLOCK keeps a FIFO from blocking the open; the type check runs on the opened descriptor
  // so the file cannot be swapped between the check and the read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  data_->fd = fd;
  data_->path = path;
  return true;
}

std::uint64_t CFileS::GetLength() const {
  data_->RequireOpen("length of");
  struct stat info {};
  if (::fstat(data_->fd, &info) != 0) data_->Fail(errno, "length of");
  return static_cast<std::uint64_t>(info.st_size);
}

UINT CFileS::Read(void* buffer, UINT count) {
  data_->RequireOpen("read");
  auto* bytes = static_cast<char*>(buffer);
  UINT done = 0;
  // One read may deliver less than asked: for 100 bytes it may give 60, and the next pass asks for
  // the other 40 at offset 60.
  while (done < count) {
    const ssize_t got = ::read(data_->fd, bytes + done, count - done);
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the call before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      data_->Fail(errno, "read");
    }
    done += static_cast<UINT>(got);
  }
  return done;
}

void CFileS::Close() {
  if (data_->fd >= 0) {
    ::close(data_->fd);
    // Makes a second Close, such as the destructor's, do nothing.
    data_->fd = -1;
    data_->path.clear();
  }
}
