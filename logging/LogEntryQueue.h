#pragma once
// The logging thread's queue: a fixed ring of entry slots shared by any number of producers and
// one consumer. A producer claims the next slot with one compare-and-swap and publishes it with
// one store; the consumer takes slots in claim order, so the entries of one producer keep their
// order and those of several keep the order in which their claims were made. While both sides
// keep up nobody sleeps and nobody wakes anyone: a producer sleeps only when every slot is taken,
// the consumer only after looking at an empty ring for a few microseconds, and each side wakes
// the other only when that one has said that it sleeps. Neither side yields or looks for longer:
// an idle consumer sleeps until the next entry's producer wakes it. Between the two the consumer
// may doze (Doze): it sleeps for a set time and is woken only by a batch of entries, so that a
// trickle of entries costs one wake-up per doze rather than one per entry.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "logging/LogEventParams.h"
#include "platform/Types.h"

struct LogEntryHeader {
  const std::u16string* component = nullptr;
  std::int32_t type = 0;
  std::int32_t level = 0;
  std::int32_t time = 0;
  LogEntryKind kind = LogEntryKind::kText;
};

class CLogEntryQueue {
 public:
  // How the two sides pair their fences (see m_fenceOnSleep): kSleeperFencesForBoth where the
  // system offers a process-wide barrier, else kBothSides; kBothSides always when asked.
  enum class Fencing { kSleeperFencesForBoth, kBothSides };
  explicit CLogEntryQueue(std::uint32_t capacity, Fencing fencing = Fencing::kSleeperFencesForBoth);
  ~CLogEntryQueue();
  CLogEntryQueue(const CLogEntryQueue&) = delete;
  CLogEntryQueue& operator=(const CLogEntryQueue&) = delete;

  std::uint32_t Capacity() const { return m_capacity; }

  // Waits up to `timeoutMs` (clock milliseconds or INFINITE) for a free slot; false, queuing
  // nothing, when none frees. Bytes that fit a slot are copied into it; longer ones must come in
  // `spill` (owning `size` bytes), which the slot takes only when the entry is queued. With
  // `wakeNow` a dozing consumer is woken by this entry alone (a stop that must not wait out a
  // doze).
  bool Push(const LogEntryHeader& header, const char* bytes, std::uint32_t size,
            std::unique_ptr<char[]>& spill, DWORD timeoutMs, bool wakeNow = false);

  // Waits up to `timeoutMs` for the oldest entry and hands it to `take`; its slot frees when
  // `take` returns (or throws). False when nothing came within the timeout. With `lookFirst`
  // false the wait sleeps at once, for a caller that has just looked (AwaitEntryBriefly).
  template <class Take>
  bool Pop(DWORD timeoutMs, Take&& take, bool lookFirst = true) {
    if (!WaitForEntry(timeoutMs, lookFirst)) return false;
    const std::uint64_t head = m_head.load(std::memory_order_relaxed);
    struct Release {
      CLogEntryQueue& queue;
      std::uint64_t head;
      ~Release() { queue.ReleaseHead(head); }
    } release{*this, head};
    take(static_cast<const LogEventParams&>(SlotAt(head).entry));
    return true;
  }

  // Looks for an entry for a few microseconds without sleeping or yielding; true when one is
  // there.
  bool AwaitEntryBriefly() const;

  // Sleeps for `realFor` of real time, or until `DozeBatch()` entries have come or one pushed
  // with `wakeNow`; true when an entry is there. Producers pay no wake-up for the others, and a
  // wake-up missed in a race only lets the doze run its time: the consumer calls Pop after it,
  // whose sleep has the full handshake.
  bool Doze(std::chrono::steady_clock::duration realFor);
  static constexpr std::uint32_t DozeBatch() { return 64; }

  // Entries claimed and not yet taken; exact while nobody pushes or pops.
  std::uint32_t Count() const;

 private:
  struct alignas(64) Slot {
    // `index` while free for the claim of ticket `index`, `index + 1` once that entry is
    // published, then `index + capacity` once the consumer is done with it: free for the next lap.
    std::atomic<std::uint64_t> sequence{0};
    LogEventParams entry;
  };

  Slot& SlotAt(std::uint64_t ticket) const { return m_slots[ticket % m_capacity]; }
  bool Ready() const;  // the head slot holds a published entry
  bool HasFreeSlot() const;
  // Looks for a free slot for a few microseconds, longer while the consumer is taking entries.
  bool LookForFreeSlot() const;
  bool WaitForEntry(DWORD timeoutMs, bool lookFirst);
  bool WaitForFreeSlot(const std::optional<std::chrono::steady_clock::time_point>& deadline);
  void ReleaseHead(std::uint64_t head);
  // Publishes `value` and returns what the other side has said of its sleep (0: awake).
  template <class Flag>
  Flag Publish(std::atomic<std::uint64_t>& sequence, std::uint64_t value,
               const std::atomic<Flag>& sleeping) const;
  // Called by a side that has said it sleeps, before it looks once more. False when the other
  // side's publish may have gone unseen (the sleep must then be short).
  bool FenceForBoth();

  const std::uint32_t m_capacity;
  const std::unique_ptr<Slot[]> m_slots;
  const std::uint32_t m_wakeBatch;  // slots freed before sleeping producers are woken
  alignas(64) std::atomic<std::uint64_t> m_tail{0};  // the next ticket to claim
  alignas(64) std::atomic<std::uint64_t> m_head{0};  // the next ticket to take; consumer's own
  std::uint32_t m_freedForSleepers = 0;  // consumer's own: slots freed since sleepers last woke
  // The sleeping sides. A side says it sleeps, then fences, then looks once more; the other side
  // publishes, then reads the flag, so one of the two always sees the other. With
  // m_fenceOnSleep the sleeping side's fence covers every thread (a process-wide barrier) and
  // publishing costs no fence; without it both sides fence.
  // Each on its own cache line: every producer reads the first at every push.
  // The consumer's: kAwake, kDozing or kAsleep; while it dozes, the ticket whose publish wakes it.
  enum : std::uint8_t { kAwake = 0, kDozing = 1, kAsleep = 2 };
  alignas(64) std::atomic<std::uint8_t> m_consumerSleeps{kAwake};
  std::atomic<std::uint64_t> m_dozeWakeTicket{0};
  alignas(64) std::atomic<std::uint32_t> m_producersSleeping{0};
  std::atomic<bool> m_fenceOnSleep;
  alignas(64) std::mutex m_mutex;
  std::condition_variable m_entryQueued;
  std::condition_variable m_slotFreed;
};
