#include "logging/InletEventLoggingThread.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <mutex>

#include "logging/Multithreaded.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"

namespace {

// While the consumer lives a producer waits for a free place without limit; it looks this often
// (clock milliseconds) whether the consumer has ended, so that it never waits for ever.
constexpr DWORD kConsumerCheckMs = 100;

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

CInletEventLoggingThread::CInletEventLoggingThread() {
  ThreadStarter starter;
  {
    std::lock_guard lock(StarterMutex());
    starter = Starter();
  }
  platform::Thread::Body body = [this] { return Run(); };
  try {
    m_thread = starter ? starter(std::move(body)) : std::make_unique<platform::Thread>(body);
  } catch (...) {
    m_thread.reset();  // no thread: entries are dropped at Enqueue
  }
}

CInletEventLoggingThread::~CInletEventLoggingThread() {
  if (!m_thread) return;
  // An empty reference is the stop marker; it queues behind everything pushed before.
  if (PushWhileConsumerLives(boost::shared_ptr<LogEventParams>())) m_thread->Wait(INFINITE);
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

void CInletEventLoggingThread::Enqueue(const std::u16string& component, std::int32_t type,
                                       std::int32_t level, std::int32_t time,
                                       const std::u16string& text) {
  if (!m_thread || m_thread->HasEnded()) return;
  auto entry = boost::make_shared<LogEventParams>();
  entry->component = component;
  entry->type = type;
  entry->level = level;
  entry->time = time;
  entry->text = text;
  PushWhileConsumerLives(entry);
}

bool CInletEventLoggingThread::PushWhileConsumerLives(
    const boost::shared_ptr<LogEventParams>& entry) {
  while (!Push(entry, kConsumerCheckMs)) {
    if (m_thread->HasEnded()) return false;
  }
  return true;
}

DWORD CInletEventLoggingThread::Run() {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComPtr<IEventLogServer> server;
  {
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(
        CLSID_EventLogServer, nullptr,
        CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
        IidOf<IUnknown>(), unknown.PutVoid());
    if (SUCCEEDED(hr) && unknown) hr = OleRun(unknown.Get());
    if (SUCCEEDED(hr) && unknown) unknown.As(&server);
  }
  while (server) {
    boost::shared_ptr<LogEventParams> entry;
    if (!Pop(entry, INFINITE)) continue;
    if (!entry) break;
    try {
      server->WriteEntry(entry->type, entry->level, entry->component, entry->time, entry->text);
    } catch (...) {
      // The entry is lost; the thread goes on with the next one.
    }
  }
  server.Reset();
  if (SUCCEEDED(init)) CoUninitialize();
  return 0;
}
