#pragma once
// The process-wide logging thread: drains a bounded queue of log entries into the event-log
// server. The first logger starts it and the last one to go stops it, after everything queued
// before has been delivered.

#include <boost/shared_ptr.hpp>
#include <functional>
#include <memory>
#include <string>

#include "logging/LogEventParams.h"
#include "logging/MonitorList.h"
#include "platform/threading/Threading.h"

inline constexpr LONG kLogQueueCapacity = 10000;

class CInletEventLoggingThread
    : public CMonitorList<boost::shared_ptr<LogEventParams>, kLogQueueCapacity, 1> {
 public:
  // Starts the operating-system thread; without one every entry is dropped.
  CInletEventLoggingThread();
  // Queues the stop marker behind everything queued, then waits for the thread to end.
  ~CInletEventLoggingThread() override;

  // The running thread, or a new one when no logger holds it.
  static boost::shared_ptr<CInletEventLoggingThread> GetThread();

  // Queues one entry, waiting while the queue is full. Dropped when the thread never started or
  // has already ended (its server could not be created), since nothing would ever take it.
  void Enqueue(const std::u16string& component, std::int32_t type, std::int32_t level,
               std::int32_t time, const std::u16string& text);

  bool HasThread() const { return m_thread != nullptr; }

  // Replaces thread creation, so that a test can make it fail; an empty function restores it.
  using ThreadStarter =
      std::function<std::unique_ptr<platform::Thread>(platform::Thread::Body body)>;
  static void SetThreadStarterForTesting(ThreadStarter starter);

 private:
  DWORD Run();
  // Pushes, giving up only when the consumer is gone.
  bool PushWhileConsumerLives(const boost::shared_ptr<LogEventParams>& entry);

  std::unique_ptr<platform::Thread> m_thread;
};
