#pragma once
// The event logger every control and worker thread owns, named after its owner. Entries that
// pass the thresholds configured for the name are handed to the process-wide logging thread.
// Logging never reports a failure and never throws.

#include <memory>
#include <string>

#include "logging/LogTypes.h"

class CInletEventLogger {
 public:
  explicit CInletEventLogger(const std::string& name);
  virtual ~CInletEventLogger();
  CInletEventLogger(const CInletEventLogger&) = delete;
  CInletEventLogger& operator=(const CInletEventLogger&) = delete;

  // type: LogType::*, level: LogLevel::*. Safe from any thread.
  void Log(int type, int level, const char* text);
  void Log(int type, int level, const std::string& text) { Log(type, level, text.c_str()); }
  // printf-style; the text is built only when the entry passes the filter.
  void LogFormat(int type, int level, const char* format, ...)
      __attribute__((format(printf, 4, 5)));

  // The thresholds read at construction (3 and 3 for an inert logger).
  int LevelThreshold() const;
  int TypeThreshold() const;

 private:
  class CInletEventLoggerData;
  // Decides whether an entry passes and raises the level of Error entries below the threshold.
  bool Filter(int type, int* level) const;

  std::unique_ptr<CInletEventLoggerData> m_pData;  // absent when the logger is inert
};
