#include "logging/InletEventLoggingThread.h"

#include <atomic>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "logging/DeferredFormat.h"
#include "logging/Multithreaded.h"
#include "platform/clock/Clock.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"
#include "platform/text/Text.h"

// What the consumer shares with its owner: it outlives the owner when shutdown gives up on a
// consumer stuck in the server.
struct CInletEventLoggingThread::Shared {
  // The consumer has finished. Every producer reads it at every entry, so it has a cache line of
  // its own, apart from what the consumer writes per entry.
  alignas(64) std::atomic<bool> ended{false};
  // Held by the consumer except while it is inside the server, so that shutdown can give up on
  // it only there.
  alignas(64) std::mutex mutex;
  bool abandoned = false;                  // guarded by mutex
  std::uint64_t inServer = 0;              // guarded by mutex: entries at stake in a server call
  std::atomic<std::uint64_t> progress{0};  // entries finished with; written by the consumer only
  std::atomic<std::uint64_t> lost{0};      // lost entries of this thread
};

namespace {

// While the consumer lives a producer waits for a free place without limit; it looks this often
// (clock milliseconds) whether the consumer has ended, so that it never waits for ever.
constexpr DWORD kConsumerCheckMs = 100;

// How long the thread dozes after its queue ran dry (real time, whatever the clock's speed).
// Long enough to gather a status poll's or a data pass's entries into one wake-up at a fast
// clock; an entry waits at most this long for the thread unless a batch of them comes first.
constexpr auto kDozeFor = std::chrono::milliseconds(10);

// Created on first use and destroyed at unload: the lock that serialises finding and creating
// the thread, and the weak reference through which loggers find it.
CCriticalSectionWrapper& ThreadLock() {
  static CCriticalSectionWrapper lock;
  return lock;
}

boost::weak_ptr<CInletEventLoggingThread>& CurrentThread() {
  static boost::weak_ptr<CInletEventLoggingThread> current;
  return current;
}

std::mutex& StarterMutex() {
  static std::mutex mutex;
  return mutex;
}

CInletEventLoggingThread::ThreadStarter& Starter() {
  static CInletEventLoggingThread::ThreadStarter starter;
  return starter;
}

std::atomic<std::uint64_t>& LostInProcess() {
  static std::atomic<std::uint64_t> lost{0};
  return lost;
}

// Runs of losses, shared by every thread that loses an entry.
struct LossRuns {
  std::mutex mutex;
  bool inRun = false;                      // guarded by mutex
  std::optional<std::int64_t> lastLineMs;  // guarded by mutex
  std::atomic<bool> anyRun{false};         // lets a delivery skip the lock while none runs
};

LossRuns& Runs() {
  static LossRuns runs;
  return runs;
}

void NoteLoss(CInletEventLoggingThread::Shared* shared, std::uint64_t count, const char* why) {
  if (count == 0) return;
  if (shared) shared->lost += count;
  const std::uint64_t total = (LostInProcess() += count);
  LossRuns& runs = Runs();
  std::lock_guard lock(runs.mutex);
  if (runs.inRun) return;
  runs.inRun = true;
  runs.anyRun = true;
  const std::int64_t now = platform::Clock::MonotonicMs();
  if (runs.lastLineMs && now - *runs.lastLineMs < static_cast<std::int64_t>(kLossReportIntervalMs))
    return;
  runs.lastLineMs = now;
  std::fprintf(stderr, "Event log: entries are being lost (%s); %" PRIu64 " lost in this process\n",
               why, total);
}

// A delivery ends the run of losses, so the next loss is reported again.
void NoteDelivery() {
  LossRuns& runs = Runs();
  if (!runs.anyRun.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(runs.mutex);
  runs.inRun = false;
  runs.anyRun = false;
}

// Leaves the critical section however the scope ends.
class ThreadLockHold {
 public:
  ThreadLockHold() { ThreadLock().Wait(INFINITE); }
  ~ThreadLockHold() { ThreadLock().Release(); }
  ThreadLockHold(const ThreadLockHold&) = delete;
  ThreadLockHold& operator=(const ThreadLockHold&) = delete;
};

}  // namespace

void CInletEventLoggingThread::SetThreadStarterForTesting(ThreadStarter starter) {
  std::lock_guard lock(StarterMutex());
  Starter() = std::move(starter);
}

std::uint64_t CInletEventLoggingThread::LostEntries() {
  return LostInProcess().load();
}

CInletEventLoggingThread::CInletEventLoggingThread()
    : m_queue(kLogQueueCapacity), m_shared(std::make_shared<Shared>()) {
  ThreadStarter starter;
  {
    std::lock_guard lock(StarterMutex());
    starter = Starter();
  }
  platform::Thread::Body body = [this, shared = m_shared] { return Run(this, shared); };
  try {
    m_thread = starter ? starter(std::move(body)) : std::make_unique<platform::Thread>(body);
  } catch (...) {
    m_thread.reset();  // no thread: entries are dropped at Enqueue
  }
}

CInletEventLoggingThread::~CInletEventLoggingThread() {
  if (m_thread && !StopWhileConsumerProgresses()) {
    GiveUp();
    return;
  }
  m_thread.reset();
  // A consumer that ended early (no server) left what was queued undelivered.
  NoteLoss(m_shared.get(), QueuedEntries(), "the event-log server could not be created");
  const std::uint64_t lost = m_shared->lost.load();
  if (lost > 0) {
    std::fprintf(stderr,
                 "Event log: the logging thread has stopped; %" PRIu64
                 " of its entries were not delivered\n",
                 lost);
  }
}

bool CInletEventLoggingThread::StopWhileConsumerProgresses() {
  std::uint64_t seen = m_shared->progress.load();
  std::int64_t since = platform::Clock::MonotonicMs();
  // True while the consumer has taken an entry within the limit.
  auto progressing = [&] {
    const std::uint64_t now = m_shared->progress.load();
    if (now != seen) {
      seen = now;
      since = platform::Clock::MonotonicMs();
      return true;
    }
    return platform::Clock::MonotonicMs() - since < static_cast<std::int64_t>(kShutdownStallMs);
  };
  // The stop marker queues behind everything pushed before.
  LogEntryHeader marker;
  marker.kind = LogEntryKind::kStop;
  std::unique_ptr<char[]> none;
  while (!m_queue.Push(marker, nullptr, 0, none, kConsumerCheckMs, /*wakeNow=*/true)) {
    if (m_thread->HasEnded()) return true;
    if (!progressing()) return false;
  }
  m_stopQueued = true;
  while (m_thread->Wait(kConsumerCheckMs) != platform::WaitResult::kSignaled) {
    if (!progressing()) return false;
  }
  return true;
}

std::uint64_t CInletEventLoggingThread::QueuedEntries() {
  const int count = Count() - (m_stopQueued ? 1 : 0);  // the consumer may have taken the marker
  return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

void CInletEventLoggingThread::GiveUp() {
  std::uint64_t undelivered = 0;
  {
    // Waits at most until the consumer is back in the server or has ended.
    std::lock_guard lock(m_shared->mutex);
    m_shared->abandoned = true;
    undelivered = QueuedEntries() + m_shared->inServer;
  }
  NoteLoss(m_shared.get(), undelivered, "the event-log server has hung");
  std::fprintf(stderr,
               "Event log: the server has taken no entry for %u s; giving up with %" PRIu64
               " entries not delivered\n",
               static_cast<unsigned>(kShutdownStallMs / 1000), undelivered);
  // Joining would hang on the server; the thread holds what it uses and ends on its own.
  m_thread->Detach();
  m_thread.reset();
}

boost::shared_ptr<CInletEventLoggingThread> CInletEventLoggingThread::GetThread() {
  ThreadLockHold hold;
  boost::shared_ptr<CInletEventLoggingThread> thread = CurrentThread().lock();
  if (!thread) {
    thread = boost::make_shared<CInletEventLoggingThread>();
    CurrentThread() = thread;
  }
  return thread;
}

void CInletEventLoggingThread::Enqueue(const LogEntryHeader& header, const char* bytes,
                                       std::size_t size) {
  if (!m_thread) {
    NoteLoss(m_shared.get(), 1, "the logging thread could not be started");
    return;
  }
  if (m_shared->ended.load(std::memory_order_acquire)) {
    NoteLoss(m_shared.get(), 1, "the event-log server could not be created");
    return;
  }
  if (size > std::numeric_limits<std::uint32_t>::max()) {
    NoteLoss(m_shared.get(), 1, "the entry is too long");
    return;
  }
  const auto length = static_cast<std::uint32_t>(size);
  std::unique_ptr<char[]> spill;
  if (length > kLogEntryInlineBytes) {
    spill.reset(new (std::nothrow) char[length]);
    if (!spill) {
      NoteLoss(m_shared.get(), 1, "there is no memory for the entry");
      return;
    }
    std::memcpy(spill.get(), bytes, length);
  }
  if (!PushWhileConsumerLives(header, bytes, length, spill))
    NoteLoss(m_shared.get(), 1, "the event-log server could not be created");
}

bool CInletEventLoggingThread::PushWhileConsumerLives(const LogEntryHeader& header,
                                                      const char* bytes, std::uint32_t size,
                                                      std::unique_ptr<char[]>& spill) {
  while (!m_queue.Push(header, bytes, size, spill, kConsumerCheckMs)) {
    if (m_thread->HasEnded()) return false;
  }
  return true;
}

const std::u16string* CInletEventLoggingThread::InternName(const std::string& name) {
  // Never destroyed: an abandoned consumer may still hold a name at exit.
  struct Names {
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<const std::u16string>> byName;
  };
  static Names* const names = new Names();
  std::lock_guard lock(names->mutex);
  auto& interned = names->byName[name];
  if (!interned) interned = std::make_unique<const std::u16string>(platform::ToUtf16(name));
  return interned.get();
}

namespace {

// The consumer is the only writer: a plain store, not a locked increment per entry.
void AddProgress(CInletEventLoggingThread::Shared& shared) {
  shared.progress.store(shared.progress.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
}

// What the consumer made of one entry, kept while the entry's slot is already free again.
struct TakenEntry {
  const std::u16string* component = nullptr;
  std::int32_t type = 0;
  std::int32_t level = 0;
  std::int32_t time = 0;
  bool stop = false;
  bool made = false;      // the text could be made
  std::string formatted;  // reused: a captured call's text
  std::u16string text;    // reused
};

void Take(const LogEventParams& entry, TakenEntry& taken) {
  taken.stop = entry.kind == LogEntryKind::kStop;
  taken.made = false;
  if (taken.stop) return;
  taken.component = entry.component;
  taken.type = entry.type;
  taken.level = entry.level;
  taken.time = entry.time;
  std::string_view utf8(entry.Data(), entry.size);
  if (entry.kind == LogEntryKind::kCapture) {
    taken.formatted.clear();
    if (!inlet_logging::FormatCaptured(entry.Data(), entry.size, taken.formatted)) return;
    utf8 = taken.formatted;
  }
  platform::AssignUtf16(utf8, taken.text);
  taken.made = true;
}

}  // namespace

DWORD CInletEventLoggingThread::Run(CInletEventLoggingThread* self,
                                    std::shared_ptr<Shared> shared) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComPtr<IEventLogServer> server;
  ComPtr<IEventLogFlush> flusher;
  {
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(
        CLSID_EventLogServer, nullptr,
        CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
        IidOf<IUnknown>(), unknown.PutVoid());
    if (SUCCEEDED(hr) && unknown) hr = OleRun(unknown.Get());
    if (SUCCEEDED(hr) && unknown) unknown.As(&server);
    if (server) server.As(&flusher);
  }
  TakenEntry taken;
  std::uint64_t unflushed = 0;  // entries the server has accepted and may still hold back
  std::unique_lock lock(shared->mutex);
  // Asks a server that holds entries back to write them; what it could not write is lost.
  const auto flush = [&] {
    if (!flusher || unflushed == 0) return;
    shared->inServer = unflushed;
    lock.unlock();
    ULONG unwritten = 0;
    HRESULT hr = E_FAIL;
    try {
      hr = flusher->Flush(&unwritten);
    } catch (...) {
      unwritten = static_cast<ULONG>(unflushed);
    }
    lock.lock();
    shared->inServer = 0;
    if (FAILED(hr) && unwritten == 0) unwritten = static_cast<ULONG>(unflushed);
    unflushed = 0;
    if (!shared->abandoned && unwritten > 0)
      NoteLoss(shared.get(), unwritten, "the event-log server could not write its entries");
  };
  while (server && !shared->abandoned) {
    bool popped = false;
    try {
      popped = self->m_queue.Pop(0, [&](const LogEventParams& entry) { Take(entry, taken); });
      if (!popped) {
        // One short look for an entry on its way; with none, what the server holds back goes
        // out and the thread dozes: what comes meanwhile is taken as one batch (a trickle of
        // entries would otherwise cost a wake-up each). Only after a doze that brought nothing
        // does it sleep until a producer wakes it.
        if (!self->m_queue.AwaitEntryBriefly()) {
          if (unflushed > 0) flush();
          if (shared->abandoned) break;
          self->m_queue.Doze(kDozeFor);
        }
        popped = self->m_queue.Pop(
            INFINITE, [&](const LogEventParams& entry) { Take(entry, taken); }, false);
      }
    } catch (...) {
      // The text could not be made (no memory); the entry is lost, the thread goes on.
      NoteLoss(shared.get(), 1, "the entry's text could not be made");
      AddProgress(*shared);
      continue;
    }
    if (!popped) continue;
    if (taken.stop) break;
    if (!taken.made) {
      NoteLoss(shared.get(), 1, "the entry's text could not be made");
      AddProgress(*shared);
      continue;
    }
    shared->inServer = 1;
    lock.unlock();
    bool delivered = false;
    try {
      delivered = SUCCEEDED(
          server->WriteEntry(taken.type, taken.level, *taken.component, taken.time, taken.text));
    } catch (...) {
      // Counted below; the thread goes on with the next entry.
    }
    lock.lock();
    shared->inServer = 0;
    if (shared->abandoned) break;  // counted as not delivered by whoever gave up
    if (delivered) {
      ++unflushed;
      NoteDelivery();
    } else {
      NoteLoss(shared.get(), 1, "the event-log server refused an entry");
    }
    AddProgress(*shared);
  }
  if (!shared->abandoned) flush();
  lock.unlock();
  flusher.Reset();
  server.Reset();
  if (SUCCEEDED(init)) CoUninitialize();
  shared->ended.store(true, std::memory_order_release);
  return 0;
}
