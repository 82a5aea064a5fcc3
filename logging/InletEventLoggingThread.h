#pragma once
// The process-wide logging thread: drains a bounded queue of log entries into the event-log
// server. The first logger starts it and the last one to go stops it, after everything queued
// before has been delivered.
//
// An accepted entry that does not reach the server is lost, never silently: every loss is counted
// (LostEntries), and the first loss of a run of losses prints one line on stderr, at most one
// such line per kLossReportIntervalMs. Entries are lost when the thread cannot start, when the
// server cannot be created (the thread then ends, and what is queued goes with it), when the
// server refuses an entry (a failure code or an exception), and when shutdown gives up on a
// server that has hung: the last logger waits for as long as the server keeps taking entries,
// and gives up once it has taken none for kShutdownStallMs, reporting on stderr how many entries
// were not delivered. A thread given up on is left to finish its call on its own.

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "logging/LogEntryQueue.h"
#include "logging/LogEventParams.h"
#include "platform/threading/Threading.h"

inline constexpr LONG kLogQueueCapacity = 10000;
// Clock milliseconds. Five minutes without a single delivery is far beyond any working server.
inline constexpr DWORD kShutdownStallMs = 5 * 60 * 1000;
inline constexpr DWORD kLossReportIntervalMs = 60 * 1000;

class CInletEventLoggingThread {
 public:
  // Starts the operating-system thread; without one every entry is dropped.
  CInletEventLoggingThread();
  // Queues the stop marker behind everything queued, then waits for the thread to end.
  ~CInletEventLoggingThread();
  CInletEventLoggingThread(const CInletEventLoggingThread&) = delete;
  CInletEventLoggingThread& operator=(const CInletEventLoggingThread&) = delete;

  // The running thread, or a new one when no logger holds it.
  static boost::shared_ptr<CInletEventLoggingThread> GetThread();

  // Queues one entry, waiting while the queue is full. Dropped when the thread never started or
  // has already ended (its server could not be created), since nothing would ever take it.
  // `bytes` are the text (kText) or a captured printf call (kCapture).
  void Enqueue(const LogEntryHeader& header, const char* bytes, std::size_t size);

  bool HasThread() const { return m_thread != nullptr; }

  // Entries queued and not yet taken by the thread.
  int Count() const { return static_cast<int>(m_queue.Count()); }

  // The 16-bit form of a logger's name, made once per name and kept for the life of the process,
  // so that queued entries can refer to it after their logger has gone.
  static const std::u16string* InternName(const std::string& name);

  // Accepted entries lost in this process so far, over every logging thread.
  static std::uint64_t LostEntries();

  // Replaces thread creation, so that a test can make it fail; an empty function restores it.
  using ThreadStarter =
      std::function<std::unique_ptr<platform::Thread>(platform::Thread::Body body)>;
  static void SetThreadStarterForTesting(ThreadStarter starter);

  struct Shared;

 private:
  // The consumer's body. Once shutdown has given up on it, it touches nothing of `self` again.
  static DWORD Run(CInletEventLoggingThread* self, std::shared_ptr<Shared> shared);
  // Pushes, giving up only when the consumer is gone.
  bool PushWhileConsumerLives(const LogEntryHeader& header, const char* bytes, std::uint32_t size,
                              std::unique_ptr<char[]>& spill);
  // Pushes the stop marker and waits for the consumer to end, while it makes progress.
  bool StopWhileConsumerProgresses();
  // Leaves a hung consumer to itself and counts what it will never deliver.
  void GiveUp();
  // Entries still queued, without the stop marker.
  std::uint64_t QueuedEntries();

  CLogEntryQueue m_queue;
  // Read by every producer at every entry: apart from the queue's wait state, which changes.
  alignas(64) std::shared_ptr<Shared> m_shared;
  std::unique_ptr<platform::Thread> m_thread;
  bool m_stopQueued = false;
};
