// The built-in event-log server: every entry becomes one line appended to a text file.

#include "platform/host/EventLogServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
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

 private:
  int fd_;
};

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

class EventLogServer final : public NoAutomation<ComObject<IEventLogServer>> {
 public:
  explicit EventLogServer(FileDescriptor file) : file_(std::move(file)) {}

  HRESULT WriteEntry(LONG type, LONG level, const std::u16string& component, LONG time,
                     const std::u16string& text) override {
    try {
      const std::string line = FormatEventLogLine(type, level, component, time, text) + "\n";
      std::lock_guard lock(mutex_);
      // One write per line with the file in append mode, so lines from several servers on the
      // same file never interleave.
      return WriteAll(file_.get(), line) ? S_OK : E_FAIL;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ~EventLogServer() override = default;

  std::mutex mutex_;  // serialises writes to file_
  const FileDescriptor file_;
};

HRESULT CreateEventLogServer(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const std::filesystem::path path = EventLogFilePath();
  if (path.has_parent_path()) {
    std::error_code ignored;  // a parent that cannot be made shows up as the open failing
    std::filesystem::create_directories(path.parent_path(), ignored);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return HResultFromErrno(errno);
  return CreateComObject<EventLogServer>(iid, out, FileDescriptor(fd));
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
