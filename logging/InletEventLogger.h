#pragma once
// The event logger every control and worker thread owns, named after its owner. Entries that
// pass the thresholds configured for the name are handed to the process-wide logging thread.
// Logging never reports a failure and never throws.

#include <boost/shared_ptr.hpp>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "logging/LogTypes.h"

class CInletEventLoggingThread;
struct LogEntryHeader;
enum class LogEntryKind : std::uint8_t;

class CInletEventLogger {
 public:
  explicit CInletEventLogger(const std::string& name);
  virtual ~CInletEventLogger();
  CInletEventLogger(const CInletEventLogger&) = delete;
  CInletEventLogger& operator=(const CInletEventLogger&) = delete;

  // type: LogType::*, level: LogLevel::*. Safe from any thread. A call the thresholds reject
  // costs a comparison at the caller.
  void Log(int type, int level, const char* text) {
    if (Accepts(type, level)) LogAccepted(type, level, text);
  }
  void Log(int type, int level, const std::string& text) {
    if (Accepts(type, level)) LogAccepted(type, level, text.c_str());
  }
  // printf-style; the text is built only when the entry passes the filter, and then on the
  // logging thread: the caller's thread copies the format and its arguments.
#if defined(__GNUC__) && !defined(__clang__)
  __attribute__((always_inline, format(printf, 4, 5))) void LogFormat(int type, int level,
                                                                      const char* format, ...) {
    if (format && Accepts(type, level))
      LogFormatAccepted(type, level, format, __builtin_va_arg_pack());
  }
#else
  void LogFormat(int type, int level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
#endif

  // The thresholds read at construction (3 and 3 for an inert logger).
  int LevelThreshold() const;
  int TypeThreshold() const;

 private:
  class CInletEventLoggerData;

  // The filter's decision: Error and FatalError entries always pass, others by both thresholds.
  // An inert logger passes nothing.
  bool Accepts(int type, int level) const;
  void LogAccepted(int type, int level, const char* text) noexcept;
  void LogFormatAccepted(int type, int level, const char* format, ...) noexcept
      __attribute__((format(printf, 4, 5)));
  void LogFormatV(int type, int level, const char* format, va_list args) noexcept;
  // The entry as queued: name, type, level as the filter leaves it, time stamp, kind.
  LogEntryHeader HeaderFor(int type, int level, LogEntryKind kind) const;

  std::unique_ptr<CInletEventLoggerData> m_pData;  // absent when the logger is inert
};

class CInletEventLogger::CInletEventLoggerData {
 public:
  explicit CInletEventLoggerData(const std::string& name);
  virtual ~CInletEventLoggerData();

  // The thresholds are read before the thread is taken, as a logger is set up in that order.
  const int m_levelThreshold;
  const int m_typeThreshold;
  const boost::shared_ptr<CInletEventLoggingThread> m_thread;
  const std::u16string* const m_name;  // kept for the process's life (queued entries name it)
};

inline bool CInletEventLogger::Accepts(int type, int level) const {
  const CInletEventLoggerData* data = m_pData.get();
  if (!data) return false;
  if (type == LogType::Error || type == LogType::FatalError) return true;
  return level >= data->m_levelThreshold && type >= data->m_typeThreshold;
}
