#include "logging/LogEntryQueue.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/threading/ProcessBarrier.h"

namespace {

// How long a side looks before it sleeps: some tens of microseconds of pauses, then a few dozen
// yields. An entry (or a free slot) that comes within that time costs the other side no wake-up.
constexpr int kSpinPauses = 4096;
constexpr int kPausesBetweenLooks = 32;
constexpr int kYieldChecks = 64;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits on `changed` until `ready()`, until `deadline` or without limit.
template <class Ready>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
               const std::optional<std::chrono::steady_clock::time_point>& deadline, Ready ready) {
  if (!deadline) {
    changed.wait(lock, ready);
    return true;
  }
  return changed.wait_until(lock, *deadline, ready);
}

std::optional<std::chrono::steady_clock::time_point> DeadlineOf(DWORD timeoutMs) {
  if (timeoutMs == INFINITE) return std::nullopt;
  return platform::Clock::RealDeadline(timeoutMs);
}

// The end of a first, short sleep, for when a wake-up may have been missed.
std::optional<std::chrono::steady_clock::time_point> Sooner(
    const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
  return deadline && *deadline < soon ? *deadline : soon;
}

// Looks at `ready()` for a while without sleeping, a look every few dozen pauses: each look
// reads a cache line the other side is about to write, and looking at every turn would make
// each of its writes a cache miss.
template <class Ready>
bool Briefly(Ready ready) {
  if (ready()) return true;
  for (int spent = 0; spent < kSpinPauses; spent += kPausesBetweenLooks) {
    for (int i = 0; i < kPausesBetweenLooks; ++i) Pause();
    if (ready()) return true;
  }
  for (int i = 0; i < kYieldChecks; ++i) {
    std::this_thread::yield();
    if (ready()) return true;
  }
  return false;
}

}  // namespace

CLogEntryQueue::CLogEntryQueue(std::uint32_t capacity, Fencing fencing)
    : m_capacity(capacity > 0 ? capacity : 1),
      m_slots(std::make_unique<Slot[]>(m_capacity)),
      m_fenceOnSleep(fencing == Fencing::kSleeperFencesForBoth &&
                     platform::ProcessBarrierAvailable()) {
  for (std::uint32_t i = 0; i < m_capacity; ++i)
    m_slots[i].sequence.store(i, std::memory_order_relaxed);
}

CLogEntryQueue::~CLogEntryQueue() = default;

bool CLogEntryQueue::Push(const LogEntryHeader& header, const char* bytes, std::uint32_t size,
                          std::unique_ptr<char[]>& spill, DWORD timeoutMs) {
  std::uint64_t ticket = m_tail.load(std::memory_order_relaxed);
  Slot* slot = nullptr;
  std::optional<std::optional<std::chrono::steady_clock::time_point>> deadline;  // once full
  for (;;) {
    slot = &SlotAt(ticket);
    const std::uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
    const auto lap = static_cast<std::int64_t>(sequence - ticket);
    if (lap == 0) {
      if (m_tail.compare_exchange_weak(ticket, ticket + 1, std::memory_order_relaxed)) break;
    } else if (lap < 0) {
      // Every slot is taken: sleep until the consumer frees one, then claim afresh.
      // The consumer frees a slot per entry it takes: while it keeps taking, one comes soon.
      if (timeoutMs == 0) return false;
      if (!Briefly([this] { return HasFreeSlot(); })) {
        if (!deadline) deadline = DeadlineOf(timeoutMs);
        if (!WaitForFreeSlot(*deadline)) return false;
      }
      ticket = m_tail.load(std::memory_order_relaxed);
    } else {
      ticket = m_tail.load(std::memory_order_relaxed);  // another producer claimed it
    }
  }
  LogEventParams& entry = slot->entry;
  entry.component = header.component;
  entry.type = header.type;
  entry.level = header.level;
  entry.time = header.time;
  entry.kind = header.kind;
  entry.size = size;
  if (size <= kLogEntryInlineBytes) {
    if (size > 0) std::memcpy(entry.bytes, bytes, size);
  } else {
    entry.spill = std::move(spill);
  }
  if (Publish(slot->sequence, ticket + 1, m_consumerSleeps)) {
    { std::lock_guard lock(m_mutex); }
    m_entryQueued.notify_one();
  }
  return true;
}

std::uint32_t CLogEntryQueue::Count() const {
  const std::uint64_t head = m_head.load(std::memory_order_acquire);
  const std::uint64_t tail = m_tail.load(std::memory_order_acquire);
  return tail > head ? static_cast<std::uint32_t>(tail - head) : 0;
}

template <class Flag>
bool CLogEntryQueue::Publish(std::atomic<std::uint64_t>& sequence, std::uint64_t value,
                             const std::atomic<Flag>& sleeping) const {
  if (m_fenceOnSleep.load(std::memory_order_relaxed)) {
    // The side about to sleep fences for both (ProcessBarrier): a plain store and read here.
    sequence.store(value, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return sleeping.load(std::memory_order_relaxed) != Flag{};
  }
  sequence.store(value, std::memory_order_seq_cst);
  return sleeping.load(std::memory_order_seq_cst) != Flag{};
}

bool CLogEntryQueue::FenceForBoth() {
  if (!m_fenceOnSleep.load(std::memory_order_relaxed)) return true;
  if (platform::ProcessBarrier()) return true;
  // Refused: from now on both sides fence. A publish made meanwhile may have missed the flag,
  // so this one sleep starts short and looks again.
  m_fenceOnSleep.store(false, std::memory_order_seq_cst);
  return false;
}

bool CLogEntryQueue::Ready() const {
  const std::uint64_t head = m_head.load(std::memory_order_relaxed);
  return SlotAt(head).sequence.load(std::memory_order_seq_cst) == head + 1;
}

bool CLogEntryQueue::HasFreeSlot() const {
  const std::uint64_t tail = m_tail.load(std::memory_order_seq_cst);
  return SlotAt(tail).sequence.load(std::memory_order_seq_cst) >= tail;
}

bool CLogEntryQueue::AwaitEntryBriefly() const {
  return Briefly([this] { return Ready(); });
}

bool CLogEntryQueue::WaitForEntry(DWORD timeoutMs) {
  if (Ready()) return true;
  if (timeoutMs == 0) return false;
  if (AwaitEntryBriefly()) return true;
  const auto deadline = DeadlineOf(timeoutMs);
  std::unique_lock lock(m_mutex);
  m_consumerSleeps.store(true, std::memory_order_seq_cst);
  const auto ready = [this] { return Ready(); };
  if (!FenceForBoth()) WaitUntil(lock, m_entryQueued, Sooner(deadline), ready);
  const bool found = WaitUntil(lock, m_entryQueued, deadline, ready);
  m_consumerSleeps.store(false, std::memory_order_relaxed);
  return found;
}

bool CLogEntryQueue::WaitForFreeSlot(
    const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  std::unique_lock lock(m_mutex);
  m_producersSleeping.fetch_add(1, std::memory_order_seq_cst);
  const auto free = [this] { return HasFreeSlot(); };
  if (!FenceForBoth()) WaitUntil(lock, m_slotFreed, Sooner(deadline), free);
  const bool freed = WaitUntil(lock, m_slotFreed, deadline, free);
  m_producersSleeping.fetch_sub(1, std::memory_order_relaxed);
  return freed;
}

void CLogEntryQueue::ReleaseHead(std::uint64_t head) {
  Slot& slot = SlotAt(head);
  if (slot.entry.spill) slot.entry.spill.reset();
  m_head.store(head + 1, std::memory_order_release);
  // One slot, one producer: waking them all would have all but one find the ring full again.
  if (Publish(slot.sequence, head + m_capacity, m_producersSleeping)) {
    { std::lock_guard lock(m_mutex); }
    m_slotFreed.notify_one();
  }
}
