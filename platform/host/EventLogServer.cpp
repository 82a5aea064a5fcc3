// The built-in event-log server: every entry becomes one line appended to a text file, which is
// rotated by size.

#include "platform/host/EventLogServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/com/ComponentRegistry.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

namespace platform {
namespace {

constexpr char kLoggingKey[] = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging";
constexpr char kLogFileValue[] = "LogFile";
constexpr char kLogFileEnvironment[] = "INLET_EVENT_LOG";
constexpr char kDefaultFileName[] = "events.log";
constexpr char kMaxBytesValue[] = "LogFileMaxBytes";
constexpr char kCountValue[] = "LogFileCount";

constexpr HRESULT HResultFromSystemError(std::uint32_t code) {
  return MakeHResult(0x80070000u | (code & 0xFFFFu));
}

HRESULT HResultFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return E_ACCESSDENIED;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return HResultFromSystemError(3);  // the path cannot be found
    case EMFILE:
    case ENFILE:
      return HResultFromSystemError(4);  // the file cannot be opened
    case ENOSPC:
    case EDQUOT:
      return HResultFromSystemError(112);  // the disk is full
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Takes `fd` and closes the descriptor held so far.
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// Makes the folders on the way, so a log folder removed while the server runs comes back.
int OpenForAppend(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ignored;  // a parent that cannot be made shows up as the open failing
    std::filesystem::create_directories(parent, ignored);
  }
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// A registry value as a whole non-negative decimal number; nothing when absent or not one.
std::optional<std::uint64_t> ReadNumber(const char* name) {
  std::string text;
  if (!RegistryGetString(HKEY_LOCAL_MACHINE, kLoggingKey, name, &text)) return std::nullopt;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    std::fprintf(stderr,
                 "Event log: the registry value %s \"%s\" is not a number; using the default\n",
                 name, text.c_str());
    return std::nullopt;
  }
  return number;
}

const char* TypeName(LONG type) {
  switch (type) {
    case 1:
      return "Information";
    case 2:
      return "Warning";
    case 3:
      return "Error";
    case 4:
      return "FatalError";
    default:
      return nullptr;
  }
}

const char* LevelName(LONG level) {
  switch (level) {
    case 1:
      return "Trace";
    case 2:
      return "Debug";
    case 3:
      return "Release";
    case 4:
      return "None";
    default:
      return nullptr;
  }
}

void AppendName(std::string& line, const char* name, LONG value) {
  if (name) {
    line += name;
  } else {
    line += std::to_string(value);
  }
}

// Keeps an entry on one line whatever its text holds.
void AppendEscaped(std::string& line, const std::u16string& text) {
  for (char c : ToUtf8(text)) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\n':
        line += "\\n";
        break;
      default:
        line += c;
    }
  }
}

void AppendUtcTime(std::string& line, LONG time) {
  const std::time_t seconds = time;
  std::tm utc{};
  char text[32];
  if (::gmtime_r(&seconds, &utc) &&
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc) > 0) {
    line += text;
  } else {
    line += std::to_string(time);
  }
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Every server of the process takes this around a write: a rotation renames files that other
// servers on the same path still hold open, and each must see the rename before it writes.
std::mutex& FileMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string SystemErrorText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

class EventLogServer final : public NoAutomation<ComObject<IEventLogServer>> {
 public:
  EventLogServer(std::string path, EventLogRotation rotation, FileDescriptor file)
      : path_(std::move(path)), rotation_(rotation), file_(std::move(file)) {}

  HRESULT WriteEntry(LONG type, LONG level, const std::u16string& component, LONG time,
                     const std::u16string& text) override {
    try {
      const std::string line = FormatEventLogLine(type, level, component, time, text) + "\n";
      std::lock_guard lock(FileMutex());
      KeepWithinLimit(line.size());
      // One write per line with the file in append mode, so lines from several servers or
      // processes on the same file never interleave.
      return WriteAll(file_.get(), line) ? S_OK : E_FAIL;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ~EventLogServer() override = default;

  std::string Numbered(std::uint32_t n) const { return path_ + "." + std::to_string(n); }

  // Only plain files are rotated: a path such as /dev/null is written as it is.
  void KeepWithinLimit(std::size_t lineBytes) {
    struct stat file {};
    if (::fstat(file_.get(), &file) != 0 || !S_ISREG(file.st_mode)) return;
    // Another server or process may have rotated the file away; its entries belong in the new
    // file at the path.
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0 || named.st_dev != file.st_dev ||
        named.st_ino != file.st_ino) {
      const int fd = OpenForAppend(path_);
      if (fd < 0) {
        Report("cannot reopen \"" + path_ + "\": " + SystemErrorText(errno));
        return;  // the entry goes to the file held so far
      }
      file_.Reset(fd);
      if (::fstat(file_.get(), &file) != 0) return;
    }
    // A file always takes a whole entry, so an entry longer than the limit gets a file of its own.
    const auto size = static_cast<std::uint64_t>(file.st_size);
    if (size == 0 || size + lineBytes <= rotation_.maxBytes) return;
    if (std::string error = Rotate(); !error.empty()) {
      Report(error);
    } else {
      reported_ = false;  // a later failure is news again
    }
  }

  // Renames <path>.k to <path>.k+1, from the highest kept k down, then <path> to <path>.1, and
  // opens a fresh <path>. Returns what failed, or nothing; on failure the current file stays in
  // use.
  std::string Rotate() {
    // The first gap in the numbers (or the oldest kept file, which is overwritten) takes the
    // shift, so later numbers are never touched.
    std::uint32_t existing = 0;
    struct stat ignored {};
    while (existing < rotation_.keptFiles && ::lstat(Numbered(existing + 1).c_str(), &ignored) == 0)
      ++existing;
    for (std::uint32_t n = std::min(existing, rotation_.keptFiles - 1); n >= 1; --n) {
      if (std::string error = Rename(Numbered(n), Numbered(n + 1)); !error.empty()) return error;
    }
    if (std::string error = Rename(path_, Numbered(1)); !error.empty()) return error;
    const int fd = OpenForAppend(path_);
    if (fd < 0) return "cannot create \"" + path_ + "\": " + SystemErrorText(errno);
    file_.Reset(fd);
    return {};
  }

  static std::string Rename(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return "cannot rename \"" + from + "\" to \"" + to + "\": " + SystemErrorText(errno);
  }

  // The server has no caller to tell, so its own trouble goes to stderr, once until it clears.
  void Report(const std::string& problem) {
    if (reported_) return;
    reported_ = true;
    std::fprintf(stderr, "Event log: writing on in the current file: %s\n", problem.c_str());
  }

  const std::string path_;
  const EventLogRotation rotation_;
  FileDescriptor file_;    // guarded by FileMutex()
  bool reported_ = false;  // guarded by FileMutex()
};

HRESULT CreateEventLogServer(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::string path = EventLogFilePath();
  const EventLogRotation rotation = EventLogRotationSettings();
  const int fd = OpenForAppend(path);
  if (fd < 0) return HResultFromErrno(errno);
  return CreateComObject<EventLogServer>(iid, out, std::move(path), rotation, FileDescriptor(fd));
}

}  // namespace

std::string EventLogFilePath() {
  std::string path;
  if (RegistryGetString(HKEY_LOCAL_MACHINE, kLoggingKey, kLogFileValue, &path) && !path.empty())
    return path;
  if (const char* env = std::getenv(kLogFileEnvironment); env && *env) return env;
  if (const auto hive = CurrentRegistry()) {
    const std::filesystem::path registryFile = hive->BackingFile();
    if (!registryFile.empty()) return (registryFile.parent_path() / kDefaultFileName).string();
  }
  return kDefaultFileName;
}

EventLogRotation EventLogRotationSettings() {
  EventLogRotation rotation;
  if (const auto bytes = ReadNumber(kMaxBytesValue); bytes && *bytes > 0)
    rotation.maxBytes = *bytes;
  if (const auto count = ReadNumber(kCountValue); count && *count > 0) {
    rotation.keptFiles = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(*count, EventLogRotation::kMostKeptFiles));
  }
  return rotation;
}

std::string FormatEventLogLine(LONG type, LONG level, const std::u16string& component, LONG time,
                               const std::u16string& text) {
  std::string line;
  line.reserve(64 + component.size() + text.size());
  AppendUtcTime(line, time);
  line += '\t';
  AppendName(line, TypeName(type), type);
  line += '\t';
  AppendName(line, LevelName(level), level);
  line += '\t';
  AppendEscaped(line, component);
  line += '\t';
  AppendEscaped(line, text);
  return line;
}

void RegisterEventLogServer(ComponentRegistry& registry) {
  registry.RegisterPermanent(CLSID_EventLogServer, CreateEventLogServer);
}

}  // namespace platform
