#include "logging/InletEventLogger.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "logging/DeferredFormat.h"
#include "logging/InletEventLoggingThread.h"
#include "logging/LogThresholds.h"
#include "platform/clock/Clock.h"
#include "platform/text/Text.h"

CInletEventLogger::CInletEventLoggerData::CInletEventLoggerData(const std::string& name)
    : m_levelThreshold(inlet_logging::ReadLevelThreshold(name)),
      m_typeThreshold(inlet_logging::ReadTypeThreshold(name)),
      m_thread(CInletEventLoggingThread::GetThread()),
      m_name(CInletEventLoggingThread::InternName(name)) {}

CInletEventLogger::CInletEventLoggerData::~CInletEventLoggerData() = default;

namespace {

constexpr std::size_t kFirstFormatBuffer = 2048;

// The filter's second effect: an Error or FatalError entry below the level threshold arrives
// with level None.
int FilteredLevel(int type, int level, int levelThreshold) {
  if ((type == LogType::Error || type == LogType::FatalError) && level < levelThreshold)
    return LogLevel::None;
  return level;
}

}  // namespace

CInletEventLogger::CInletEventLogger(const std::string& name) {
  try {
    m_pData.reset(new (std::nothrow) CInletEventLoggerData(name));
  } catch (...) {
    m_pData.reset();  // inert: every log call returns at once
  }
}

CInletEventLogger::~CInletEventLogger() = default;

int CInletEventLogger::LevelThreshold() const {
  return m_pData ? m_pData->m_levelThreshold : 3;
}
int CInletEventLogger::TypeThreshold() const {
  return m_pData ? m_pData->m_typeThreshold : 3;
}

LogEntryHeader CInletEventLogger::HeaderFor(int type, int level, LogEntryKind kind) const {
  LogEntryHeader header;
  header.component = m_pData->m_name;
  header.type = type;
  header.level = FilteredLevel(type, level, m_pData->m_levelThreshold);
  header.time = platform::Clock::CoarseUnixTime32();
  header.kind = kind;
  return header;
}

void CInletEventLogger::LogAccepted(int type, int level, const char* text) noexcept {
  try {
    if (!text) text = "";
    m_pData->m_thread->Enqueue(HeaderFor(type, level, LogEntryKind::kText), text,
                               std::strlen(text));
  } catch (...) {
    // Logging never fails its caller.
  }
}

#if !defined(__GNUC__) || defined(__clang__)
void CInletEventLogger::LogFormat(int type, int level, const char* format, ...) {
  if (!format || !Accepts(type, level)) return;
  va_list args;
  va_start(args, format);
  LogFormatV(type, level, format, args);
  va_end(args);
}
#endif

void CInletEventLogger::LogFormatAccepted(int type, int level, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  LogFormatV(type, level, format, args);
  va_end(args);
}

void CInletEventLogger::LogFormatV(int type, int level, const char* format, va_list args) noexcept {
  try {
    const CInletEventLoggerData& d = *m_pData;
    LogEntryHeader header = HeaderFor(type, level, LogEntryKind::kText);

    // The call is captured and formatted on the logging thread, unless it holds something that
    // cannot be carried there.
    char inlineCapture[kLogEntryInlineBytes];
    const std::size_t captured =
        inlet_logging::CaptureFormat(inlineCapture, sizeof inlineCapture, format, args);
    if (captured > 0 && captured <= sizeof inlineCapture) {
      header.kind = LogEntryKind::kCapture;
      d.m_thread->Enqueue(header, inlineCapture, captured);
      return;
    }
    if (captured > 0) {
      std::unique_ptr<char[]> capture(new (std::nothrow) char[captured]);
      if (!capture) return;  // out of memory: the entry is dropped
      if (inlet_logging::CaptureFormat(capture.get(), captured, format, args) != captured) return;
      header.kind = LogEntryKind::kCapture;
      d.m_thread->Enqueue(header, capture.get(), captured);
      return;
    }

    std::size_t size = kFirstFormatBuffer;
    std::unique_ptr<char[]> buffer;
    for (;;) {
      buffer.reset(new (std::nothrow) char[size]);
      if (!buffer) return;  // out of memory: the entry is dropped
      if (platform::FormatBounded(buffer.get(), size, format, args) >= 0) break;
      // A format that cannot be written at any size (an encoding error) would grow the buffer
      // until memory runs out; drop that entry instead.
      va_list probe;
      va_copy(probe, args);
      const int needed = std::vsnprintf(nullptr, 0, format, probe);
      va_end(probe);
      if (needed < 0) return;
      size *= 2;
    }
    buffer[size - 1] = '\0';
    header.kind = LogEntryKind::kText;
    d.m_thread->Enqueue(header, buffer.get(), std::strlen(buffer.get()));
  } catch (...) {
    // Logging never fails its caller.
  }
}
