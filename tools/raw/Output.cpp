/*
 * Lets an export's files appear together under their final names. OutputFiles::Add creates an
 * empty temporary file next to each target, the caller fills it, and Commit renames them in the
 * order they were added; without a successful Commit the destructor removes them. OutStream is the
 * buffered writer for such content: it remembers the first failure and reports it from Close, so
 * callers need not check each write.
 */
#include "tools/raw/Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace inlet_raw {
namespace fs = std::filesystem;

OutputFiles::~OutputFiles() {
  if (committed_) return;
  std::error_code ec;
  for (const std::string& temp : temps_) fs::remove(temp, ec);
}

bool OutputFiles::Add(const std::string& target, std::string* temp, std::string* error) {
  static std::atomic<unsigned> counter{0};
  const fs::path path(target);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *error = target + ": cannot be written: no folder " + folder.string();
    return false;
  }
  if (fs::is_directory(path, ec)) {
    *error = target + ": cannot be written: a folder of that name is in the way";
    return false;
  }
  // The process id keeps two processes apart and the counter two calls within one. The name stays
  // in the target's folder, so the rename does not have to cross file systems.
  const std::string name =
      (folder / ("." + path.filename().string() + ".tmp-" + std::to_string(getpid()) + "-" +
                 std::to_string(counter.fetch_add(1))))
          .string();
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = target + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  // Both lists grow only once the file exists, so index i pairs a temporary file with its target.
  targets_.push_back(target);
  temps_.push_back(name);
  *temp = name;
  return true;
}

bool OutputFiles::Commit(std::string* error) {
  for (std::size_t i = 0; i < temps_.size(); ++i) {
    std::error_code ec;
    fs::rename(temps_[i], targets_[i], ec);
    if (!ec) continue;
    *error = targets_[i] + ": cannot be written: " + ec.message();
    // All or nothing: what was renamed already goes again.
    for (std::size_t k = 0; k < i; ++k) fs::remove(targets_[k], ec);
    // committed_ stays false, so the destructor still removes the temporary files that were not
    // renamed.
    return false;
  }
  committed_ = true;
  return true;
}

OutStream::~OutStream() = default;

bool OutStream::Open(const std::string& path, std::string* error) {
  path_ = path;
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // Large writes: a long export is a few big system calls, not many small ones.
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  offset_ = 0;
  error_ = 0;
  return true;
}

void OutStream::Write(std::string_view bytes) {
  // Counted before the error check, so the offset keeps advancing after a failed write.
  offset_ += bytes.size();
  if (!file_ || error_ != 0 || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
    error_ = errno != 0 ? errno : EIO;
}

bool OutStream::Close(std::string* error) {
  if (file_) {
    if (std::fflush(file_.get()) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    // release() gives up ownership first, so the deleter cannot close the file a second time.
    if (std::fclose(file_.release()) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  if (error_ != 0) {
    *error = path_ + ": " + std::strerror(error_);
    return false;
  }
  return true;
}

std::string FileNamePart(const std::string& name) {
  std::string part;
  bool gap = false;
  for (const char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!keep) {
      gap = true;
      continue;
    }
    // The dash waits for the next kept character, so dropped characters at either end leave none.
    if (gap && !part.empty()) part += '-';
    gap = false;
    part += c;
  }
  return part.empty() ? "channel" : part;
}

}  // namespace inlet_raw
