#pragma once
// One accepted log entry as it waits in the logging thread's queue. The text stays in the
// caller's 8-bit form (or as a captured printf call) until the logging thread takes it: the
// conversion to 16-bit text and any formatting are the thread's work, not the caller's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The bytes a queue slot holds without an allocation; longer texts take one.
inline constexpr std::size_t kLogEntryInlineBytes = 192;

enum class LogEntryKind : std::uint8_t {
  kText,     // the bytes are the text
  kCapture,  // the bytes are a captured printf call (logging/DeferredFormat.h)
  kStop,     // the stop marker: the thread ends when it takes it
};

struct LogEventParams {
  // The logger's name; names live as long as the process, so an entry outlives its logger.
  const std::u16string* component = nullptr;
  std::int32_t type = 0;
  std::int32_t level = 0;  // after the filter has possibly raised it
  std::int32_t time = 0;   // seconds since 1970-01-01 00:00 UTC
  LogEntryKind kind = LogEntryKind::kText;
  std::uint32_t size = 0;         // bytes of text or capture
  std::unique_ptr<char[]> spill;  // the bytes when they do not fit inline
  char bytes[kLogEntryInlineBytes];

  const char* Data() const { return spill ? spill.get() : bytes; }
};
