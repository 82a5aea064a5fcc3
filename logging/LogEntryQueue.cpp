#include "logging/LogEntryQueue.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/clock/Clock.h"
#include "platform/threading/LookBriefly.h"
#include "platform/threading/ProcessBarrier.h"

namespace {

// How long a side looks before it sleeps. An entry (or a free slot) that comes within that time
// costs the other side no wake-up; a side that finds nothing sleeps until woken, so an idle
// thread costs nothing.
constexpr auto kLookFor = std::chrono::microseconds(5);
// A producer facing a full ring looks again while the consumer keeps taking entries, for at most
// this many such windows: with several producers a freed slot goes to only one of them.
constexpr int kFullRingWindows = 4;
// Producers asleep on a full ring are woken together once this many slots (at most half the
// ring) have freed: waking one per slot would cost the consumer a system call per entry.
constexpr std::uint32_t kWakeBatch = 32;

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

template <class Ready>
bool Briefly(Ready ready) {
  return platform::LookBriefly(ready, kLookFor);
}

}  // namespace

CLogEntryQueue::CLogEntryQueue(std::uint32_t capacity, Fencing fencing)
    : m_capacity(capacity > 0 ? capacity : 1),
      m_slots(std::make_unique<Slot[]>(m_capacity)),
      m_wakeBatch(std::clamp<std::uint32_t>(m_capacity / 2, 1, kWakeBatch)),
      m_fenceOnSleep(fencing == Fencing::kSleeperFencesForBoth &&
                     platform::ProcessBarrierAvailable()) {
  for (std::uint32_t i = 0; i < m_capacity; ++i)
    m_slots[i].sequence.store(i, std::memory_order_relaxed);
}

CLogEntryQueue::~CLogEntryQueue() = default;

bool CLogEntryQueue::Push(const LogEntryHeader& header, const char* bytes, std::uint32_t size,
                          std::unique_ptr<char[]>& spill, DWORD timeoutMs, bool wakeNow) {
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
      if (!LookForFreeSlot()) {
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
  const std::uint8_t consumer = Publish(slot->sequence, ticket + 1, m_consumerSleeps);
  if (consumer == kAsleep ||
      (consumer == kDozing &&
       (wakeNow || ticket + 1 >= m_dozeWakeTicket.load(std::memory_order_relaxed)))) {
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
Flag CLogEntryQueue::Publish(std::atomic<std::uint64_t>& sequence, std::uint64_t value,
                             const std::atomic<Flag>& sleeping) const {
  if (m_fenceOnSleep.load(std::memory_order_relaxed)) {
    // The side about to sleep fences for both (ProcessBarrier): a plain store and read here.
    sequence.store(value, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return sleeping.load(std::memory_order_relaxed);
  }
  sequence.store(value, std::memory_order_seq_cst);
  return sleeping.load(std::memory_order_seq_cst);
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

bool CLogEntryQueue::LookForFreeSlot() const {
  for (int window = 0; window < kFullRingWindows; ++window) {
    const std::uint64_t head = m_head.load(std::memory_order_relaxed);
    if (Briefly([this] { return HasFreeSlot(); })) return true;
    if (m_head.load(std::memory_order_relaxed) == head) return false;  // the consumer stalls
  }
  return false;
}

bool CLogEntryQueue::AwaitEntryBriefly() const {
  return Briefly([this] { return Ready(); });
}

bool CLogEntryQueue::WaitForEntry(DWORD timeoutMs, bool lookFirst) {
  if (Ready()) return true;
  if (timeoutMs == 0) return false;
  if (lookFirst && AwaitEntryBriefly()) return true;
  const auto deadline = DeadlineOf(timeoutMs);
  std::unique_lock lock(m_mutex);
  m_consumerSleeps.store(kAsleep, std::memory_order_seq_cst);
  const auto ready = [this] { return Ready(); };
  if (!FenceForBoth()) WaitUntil(lock, m_entryQueued, Sooner(deadline), ready);
  const bool found = WaitUntil(lock, m_entryQueued, deadline, ready);
  m_consumerSleeps.store(kAwake, std::memory_order_relaxed);
  return found;
}

bool CLogEntryQueue::Doze(std::chrono::steady_clock::duration realFor) {
  if (Ready()) return true;
  const auto until = std::chrono::steady_clock::now() + realFor;
  std::unique_lock lock(m_mutex);
  // No fence: a producer that reads the old state only leaves the doze to run its time.
  m_dozeWakeTicket.store(m_head.load(std::memory_order_relaxed) + DozeBatch(),
                         std::memory_order_relaxed);
  m_consumerSleeps.store(kDozing, std::memory_order_release);
  const bool found = m_entryQueued.wait_until(lock, until, [this] { return Ready(); });
  m_consumerSleeps.store(kAwake, std::memory_order_relaxed);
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
  // Every producer that sleeps found the ring full after saying so, so each release from then
  // on sees it here: the batch is reached before the ring has emptied.
  if (Publish(slot.sequence, head + m_capacity, m_producersSleeping) != 0 &&
      ++m_freedForSleepers >= m_wakeBatch) {
    m_freedForSleepers = 0;
    { std::lock_guard lock(m_mutex); }
    m_slotFreed.notify_all();
  }
}
