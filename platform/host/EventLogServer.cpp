// The built-in event-log server: every entry becomes one line appended to a text file, which is
// rotated by size. Lines are held back and written together.

#include "platform/host/EventLogServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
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

// Empty for a value without a name.
std::string_view TypeName(LONG type) {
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
      return {};
  }
}

std::string_view LevelName(LONG level) {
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
      return {};
  }
}

void AppendName(std::string& line, std::string_view name, LONG value) {
  if (!name.empty()) {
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

// Writes as much of `data` as the file takes; returns how many bytes that was.
std::size_t WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (written == 0) {  // a file that takes nothing more would spin here
      errno = ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(written);
  }
  return done;
}

std::size_t CountLines(std::string_view data) {
  return static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n'));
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

// Lines waiting to be written. Unlike std::string it grows without filling the new room first,
// so a line is formatted straight into place.
class LineBuffer {
 public:
  // Room for `bytes` more after what is held; valid until the next Reserve.
  char* Reserve(std::size_t bytes) {
    if (capacity_ - size_ < bytes) {
      const std::size_t capacity = std::max({2 * capacity_, size_ + bytes, kFirstCapacity});
      auto grown = std::make_unique_for_overwrite<char[]>(capacity);
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = capacity;
    }
    return data_.get() + size_;
  }
  // Keeps what was written from the last Reserve up to `end`.
  void Commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  std::string_view View() const { return {data_.get(), size_}; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  // Empties the buffer; one that a very long entry grew far past `usual` is given back.
  void Clear(std::size_t usual) {
    size_ = 0;
    if (capacity_ > 4 * usual) {
      data_.reset();
      capacity_ = 0;
    }
  }

 private:
  static constexpr std::size_t kFirstCapacity = 4096;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// An ISO 8601 time is 20 bytes, a LONG as a number at most 11.
constexpr std::size_t kLongestTime = 32;
constexpr std::size_t kLongestName = 11;

char* PutName(char* out, std::string_view name, LONG value) {
  if (name.empty()) return std::to_chars(out, out + kLongestName, value).ptr;
  std::memcpy(out, name.data(), name.size());
  return out + name.size();
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// At most three bytes come of one UTF-16 unit, escaped or not (a pair gives four for two). A
// long text is measured instead, so that it is not held at three times its size.
std::size_t EscapedBound(std::u16string_view text) {
  constexpr std::size_t kMeasuredFrom = 4096;
  if (text.size() < kMeasuredFrom) return 3 * text.size();
  std::size_t bytes = 0;
  for (const char16_t unit : text) {
    if (unit >= 0x800) {
      bytes += 3;  // a pair counts six for its four
    } else if (unit >= 0x80) {
      bytes += 2;
    } else {
      bytes += unit == u'\\' || unit == u'\t' || unit == u'\r' || unit == u'\n' ? 2 : 1;
    }
  }
  return bytes;
}

// Anything but printable ASCII other than a backslash: escaped, a control character or not ASCII.
constexpr unsigned IsSpecial(char16_t unit) {
  return static_cast<unsigned>(static_cast<unsigned>(unit) - 0x20u >= 0x60u) |
         static_cast<unsigned>(unit == u'\\');
}

// The same bytes as escaping ToUtf8(text), in one pass: a lone surrogate becomes U+FFFD.
char* PutEscaped(char* out, std::u16string_view text) {
  const char16_t* in = text.data();
  const char16_t* const end = in + text.size();
  while (in < end) {
    // Most text is printable ASCII: eight units at a time while it is, then one at a time.
    while (end - in >= 8) {
      unsigned special = 0;
      for (int k = 0; k < 8; ++k) special |= IsSpecial(in[k]);
      if (special) break;
      for (int k = 0; k < 8; ++k) out[k] = static_cast<char>(in[k]);
      out += 8;
      in += 8;
    }
    while (in < end && !IsSpecial(*in)) *out++ = static_cast<char>(*in++);
    if (in == end) break;
    const char16_t unit = *in++;
    if (unit < 0x80) {
      switch (unit) {
        case u'\\':
          *out++ = '\\';
          *out++ = '\\';
          break;
        case u'\t':
          *out++ = '\\';
          *out++ = 't';
          break;
        case u'\r':
          *out++ = '\\';
          *out++ = 'r';
          break;
        case u'\n':
          *out++ = '\\';
          *out++ = 'n';
          break;
        default:
          *out++ = static_cast<char>(unit);
      }
    } else if (unit < 0x800) {
      *out++ = static_cast<char>(0xC0 | (unit >> 6));
      *out++ = static_cast<char>(0x80 | (unit & 0x3F));
    } else if (IsHighSurrogate(unit) && in < end && IsLowSurrogate(*in)) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                          (static_cast<char32_t>(*in++) - 0xDC00);
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      const char16_t bmp = IsHighSurrogate(unit) || IsLowSurrogate(unit) ? u'\uFFFD' : unit;
      *out++ = static_cast<char>(0xE0 | (bmp >> 12));
      *out++ = static_cast<char>(0x80 | ((bmp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (bmp & 0x3F));
    }
  }
  return out;
}

// Holds lines back and writes them together: when the held lines reach kBatchBytes, on Flush
// and when the last reference goes. WriteEntry never writes because time has passed since the
// last write; a caller that waits for more entries flushes first.
class EventLogServer final : public ComObject<NoAutomation<IEventLogServer>, IEventLogFlush> {
 public:
  static constexpr std::size_t kBatchBytes = 64 * 1024;

  EventLogServer(std::string path, EventLogRotation rotation, FileDescriptor file)
      : path_(std::move(path)), rotation_(rotation), file_(std::move(file)) {}

  HRESULT WriteEntry(LONG type, LONG level, const std::u16string& component, LONG time,
                     const std::u16string& text) override {
    try {
      std::lock_guard lock(mutex_);
      Append(type, level, component, time, text);
      if (batch_.Size() >= kBatchBytes) lostSinceFlush_ += WriteBatch();
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

  // Fails when any entry accepted since the last Flush did not reach the file; `unwritten`
  // says how many, either way.
  HRESULT Flush(ULONG* unwritten) override {
    std::uint64_t lost = 0;
    HRESULT hr = S_OK;
    {
      std::lock_guard lock(mutex_);
      lost = std::exchange(lostSinceFlush_, 0) + WriteBatch();
      if (lost > 0) hr = lastError_ != S_OK ? lastError_ : E_FAIL;
      lastError_ = S_OK;
    }
    if (unwritten) {
      *unwritten =
          static_cast<ULONG>(std::min<std::uint64_t>(lost, std::numeric_limits<ULONG>::max()));
    }
    return hr;
  }

 private:
  ~EventLogServer() override {
    const std::uint64_t lost = lostSinceFlush_ + WriteBatch();
    if (lost > 0) {
      std::fprintf(stderr, "Event log: %llu entries could not be written to \"%s\"\n",
                   static_cast<unsigned long long>(lost), path_.c_str());
    }
  }

  // Formats one line at the end of the batch; on failure the batch is as it was.
  void Append(LONG type, LONG level, const std::u16string& component, LONG time,
              const std::u16string& text) {
    const std::size_t bound =
        kLongestTime + 2 * kLongestName + 5 + EscapedBound(component) + EscapedBound(text);
    char* out = batch_.Reserve(bound);
    if (!timeValid_ || time != timeKey_) {
      timeText_.clear();
      AppendUtcTime(timeText_, time);
      timeKey_ = time;
      timeValid_ = true;
    }
    std::memcpy(out, timeText_.data(), timeText_.size());
    out += timeText_.size();
    *out++ = '\t';
    out = PutName(out, TypeName(type), type);
    *out++ = '\t';
    out = PutName(out, LevelName(level), level);
    *out++ = '\t';
    out = PutEscaped(out, component);
    *out++ = '\t';
    out = PutEscaped(out, text);
    *out++ = '\n';
    batch_.Commit(out);
  }

  // How far WriteLines got: the bytes written or counted as lost, and the lines lost.
  struct Progress {
    std::size_t handled = 0;
    std::size_t lost = 0;
  };

  // Writes out the batch and empties it; returns how many of its lines did not reach the file.
  std::size_t WriteBatch() noexcept {
    if (batch_.Empty()) return 0;
    const std::string_view lines = batch_.View();
    Progress progress;
    try {
      std::lock_guard lock(FileMutex());
      WriteLines(lines, progress);
    } catch (...) {
      // Out of memory for a rotation's file names: what was not written yet is lost.
      progress.lost += CountLines(lines.substr(progress.handled));
      lastError_ = E_OUTOFMEMORY;
    }
    batch_.Clear(kBatchBytes);
    return progress.lost;
  }

  // Whole lines, one write for each run that goes into one file. Before each line the rotation
  // decision is made as if the lines came one by one, from the file's size at the start and the
  // lines written since; the file is looked at once.
  void WriteLines(std::string_view lines, Progress& progress) {
    std::uint64_t size = 0;
    // Not a plain file (never rotated), or no line of the batch would pass the limit.
    if (!FollowPath(size) || size + lines.size() <= rotation_.maxBytes) {
      return WriteRun(lines, 0, lines.size(), progress);
    }
    std::size_t runStart = 0;
    std::size_t at = 0;
    while (at < lines.size()) {
      const std::size_t lineEnd = lines.find('\n', at) + 1;  // every line ends with one
      const std::size_t lineBytes = lineEnd - at;
      // A file always takes a whole entry, so an entry longer than the limit gets a file of its
      // own.
      if (size != 0 && size + lineBytes > rotation_.maxBytes) {
        WriteRun(lines, runStart, at, progress);
        runStart = at;
        if (std::string error = Rotate(); !error.empty()) {
          Report(error);
        } else {
          reported_ = false;  // a later failure is news again
          struct stat fresh {};
          size = ::fstat(file_.get(), &fresh) == 0 ? static_cast<std::uint64_t>(fresh.st_size) : 0;
        }
      }
      size += lineBytes;
      at = lineEnd;
    }
    WriteRun(lines, runStart, lines.size(), progress);
  }

  // One write for the lines from `begin` to `end`, which go into one file; a line that does not
  // get there whole counts as lost.
  void WriteRun(std::string_view lines, std::size_t begin, std::size_t end, Progress& progress) {
    if (begin == end) return;
    // Append mode, so lines from several servers or processes on the same file never
    // interleave.
    const std::string_view run = lines.substr(begin, end - begin);
    const std::size_t written = WriteAll(file_.get(), run);
    if (written < run.size()) {
      lastError_ = HResultFromErrno(errno);
      progress.lost += CountLines(run.substr(written));
    }
    progress.handled = end;
  }

  // Sees a rotation by another server or process: the entries belong in the new file at the
  // path. True, with the size of the file written to, for a plain file; only plain files are
  // rotated, so a path such as /dev/null is written as it is.
  bool FollowPath(std::uint64_t& size) {
    struct stat file {};
    if (::fstat(file_.get(), &file) != 0 || !S_ISREG(file.st_mode)) return false;
    struct stat named {};
    if (::stat(path_.c_str(), &named) != 0 || named.st_dev != file.st_dev ||
        named.st_ino != file.st_ino) {
      const int fd = OpenForAppend(path_);
      if (fd < 0) {
        Report("cannot reopen \"" + path_ + "\": " + SystemErrorText(errno));
      } else {
        file_.Reset(fd);  // entries go to the file held so far when the reopen fails
        if (::fstat(file_.get(), &file) != 0) return false;
      }
    }
    size = static_cast<std::uint64_t>(file.st_size);
    return true;
  }

  std::string Numbered(std::uint32_t n) const { return path_ + "." + std::to_string(n); }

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
  std::mutex mutex_;
  LineBuffer batch_;                  // guarded by mutex_
  std::uint64_t lostSinceFlush_ = 0;  // guarded by mutex_
  HRESULT lastError_ = S_OK;          // guarded by mutex_: why a write last failed
  std::string timeText_;              // guarded by mutex_: the time of the last line...
  LONG timeKey_ = 0;                  // ...for this second
  bool timeValid_ = false;
  FileDescriptor file_;    // guarded by mutex_ and FileMutex()
  bool reported_ = false;  // guarded by mutex_ and FileMutex()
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
