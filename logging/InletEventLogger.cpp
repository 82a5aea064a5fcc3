#include "logging/InletEventLogger.h"

#include <boost/shared_ptr.hpp>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "logging/InletEventLoggingThread.h"
#include "logging/LogThresholds.h"
#include "platform/clock/Clock.h"
#include "platform/text/Text.h"

class CInletEventLogger::CInletEventLoggerData {
 public:
  explicit CInletEventLoggerData(const std::string& name)
      : m_levelThreshold(inlet_logging::ReadLevelThreshold(name)),
        m_typeThreshold(inlet_logging::ReadTypeThreshold(name)),
        m_thread(CInletEventLoggingThread::GetThread()),
        m_name(platform::ToUtf16(name)) {}
  virtual ~CInletEventLoggerData() = default;

  // The thresholds are read before the thread is taken, as a logger is set up in that order.
  const int m_levelThreshold;
  const int m_typeThreshold;
  const boost::shared_ptr<CInletEventLoggingThread> m_thread;
  const std::u16string m_name;
};

namespace {
constexpr std::size_t kFirstFormatBuffer = 2048;
}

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

bool CInletEventLogger::Filter(int type, int* level) const {
  if (!m_pData) return false;
  if (type == LogType::Error || type == LogType::FatalError) {
    if (*level < m_pData->m_levelThreshold) *level = LogLevel::None;
    return true;
  }
  return *level >= m_pData->m_levelThreshold && type >= m_pData->m_typeThreshold;
}

void CInletEventLogger::Log(int type, int level, const char* text) {
  if (!Filter(type, &level)) return;
  try {
    const std::u16string text16 = platform::ToUtf16(text ? text : "");
    m_pData->m_thread->Enqueue(m_pData->m_name, type, level, platform::Clock::UnixTime32(), text16);
  } catch (...) {
    // Logging never fails its caller.
  }
}

void CInletEventLogger::LogFormat(int type, int level, const char* format, ...) {
  if (!format || !Filter(type, &level)) return;
  try {
    std::size_t size = kFirstFormatBuffer;
    std::unique_ptr<char[]> buffer;
    for (;;) {
      buffer.reset(new (std::nothrow) char[size]);
      if (!buffer) return;  // out of memory: the entry is dropped
      va_list args;
      va_start(args, format);
      const int written = platform::FormatBounded(buffer.get(), size, format, args);
      va_end(args);
      if (written >= 0) break;
      // A format that cannot be written at any size (an encoding error) would grow the buffer
      // until memory runs out; drop that entry instead.
      va_start(args, format);
      const int needed = std::vsnprintf(nullptr, 0, format, args);
      va_end(args);
      if (needed < 0) return;
      size *= 2;
    }
    buffer[size - 1] = '\0';
    // The level has been filtered already; a second pass through the filter changes nothing.
    Log(type, level, buffer.get());
  } catch (...) {
  }
}
