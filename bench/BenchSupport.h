#pragma once
// What the benchmarks share: the program's event-log server (which drops entries and counts
// them), a way to have the built-in server write to a file for a while, and temporary folders.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/com/ComponentRegistry.h"

namespace bench {

// Installs the dropping server under the event-log class; called once by main.
void InstallDiscardingServer();
// Entries the dropping server has taken since the program started.
std::uint64_t DiscardedEntries();
// Waits until the dropping server has taken `count` entries in all; false after a minute.
bool WaitForDiscarded(std::uint64_t count);

// A folder below /tmp, removed with everything in it at destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// While alive, loggers created from now on deliver through the built-in server into `file`
// (never rotated). Needs a registry installed for its lifetime.
class FileEventLog {
 public:
  explicit FileEventLog(const std::string& file);
  ~FileEventLog();
  FileEventLog(const FileEventLog&) = delete;
  FileEventLog& operator=(const FileEventLog&) = delete;
};

// Lines in a file (0 when it cannot be read).
std::uint64_t CountLines(const std::string& file);

}  // namespace bench
