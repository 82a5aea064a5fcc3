#include "rawdata/InletRawDataManager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "platform/threading/LookBriefly.h"
#include "platform/threading/Threading.h"
#include "platform/threading/TimedWait.h"
#include "rawdata/RawDataOpener.h"
#include "rawdata/RawDataReports.h"
#include "rawdata/RawFilePath.h"
#include "rawdata/RawHandleState.h"
#include "rawdata/SqliteRawDataStore.h"

using namespace CommonRawCommand;
using platform::RawHandleId;
using platform::RawStoreResult;

namespace {

using StatePtr = std::shared_ptr<platform::RawHandleState>;

// Queued commands own copies of everything they need; the caller's records and arrays may be
// gone by the time the worker gets to them.
struct OpenFunctionCommand {
  StatePtr handle;
  std::string fileName;
  int range1 = 0;
  int range2 = 0;
  std::string opener = platform::CurrentRawDataOpener();  // of the thread that queued it
};
struct OpenChannelsCommand {
  StatePtr handle;
  std::string fileName;
  std::vector<platform::RawChannelInfo> channels;
  std::string opener = platform::CurrentRawDataOpener();
};
struct SampleDetailsCommand {
  std::string fileName;
  std::vector<std::pair<std::string, std::string>> details;
};
struct WriteScanCommand {
  StatePtr handle;
  float scanTime = 0.0f;
  std::vector<float> x;
  std::vector<float> y;
  BYTE flag = 0;
};
struct WritePointCommand {
  StatePtr handle;
  int channel = 0;
  float time = 0.0f;
  float value = 0.0f;
};
struct WritePointsCommand {
  StatePtr handle;
  int channel = 0;
  std::vector<float> times;
  std::vector<float> values;
};
struct CloseCommand {
  StatePtr handle;
  BYTE flag = 0;
};
using Command =
    std::variant<OpenFunctionCommand, OpenChannelsCommand, WriteScanCommand, WritePointCommand,
                 WritePointsCommand, CloseCommand, SampleDetailsCommand>;

// A command and the bytes it holds while it waits: counted from its add until it has been
// carried out.
struct Queued {
  Command command;
  std::size_t bytes = 0;
};

// While producers keep the queue busy, a commit still comes after this many commands.
constexpr int kCommitEvery = 1000;
// When the queue runs dry, a commit comes at the earliest this long (Clock::WorkDeadline) after
// the one before, so that the commands arriving meanwhile join it: a trickle of points and scans
// costs a few commits a second instead of one each. A flush or the stop commits at once.
constexpr DWORD kCommitGapMs = 100;
// How long the worker looks for more commands before it sleeps: commands come in runs (a
// detector's scans, a poll's points), and one that comes within that time spares its producer a
// wake-up.
constexpr auto kLookFor = std::chrono::microseconds(5);
// Value buffers kept for reuse (a few MB at most for long spectra).
constexpr std::size_t kMostSpareBuffers = 256;
// What a heap block costs beside its bytes (the allocator's header, rounded up).
constexpr std::size_t kBlockOverhead = 16;

std::size_t HeapBytes(const std::string& text) {
  return text.capacity() >= sizeof(std::string) ? text.capacity() + 1 + kBlockOverhead : 0;
}
std::size_t HeapBytes(const std::vector<float>& values) {
  return values.capacity() > 0 ? values.capacity() * sizeof(float) + kBlockOverhead : 0;
}

// The memory a queued command holds: the command in the queue, and what it owns on the heap.
std::size_t CommandBytes(const Command& command) {
  struct Owned {
    std::size_t operator()(const OpenFunctionCommand& c) const {
      return HeapBytes(c.fileName) + HeapBytes(c.opener);
    }
    std::size_t operator()(const OpenChannelsCommand& c) const {
      std::size_t bytes = HeapBytes(c.fileName) + HeapBytes(c.opener) +
                          c.channels.capacity() * sizeof(platform::RawChannelInfo) + kBlockOverhead;
      for (const auto& channel : c.channels)
        bytes += HeapBytes(channel.name) + HeapBytes(channel.units);
      return bytes;
    }
    std::size_t operator()(const WriteScanCommand& c) const {
      return HeapBytes(c.x) + HeapBytes(c.y);
    }
    std::size_t operator()(const WritePointCommand&) const { return 0; }
    std::size_t operator()(const WritePointsCommand& c) const {
      return HeapBytes(c.times) + HeapBytes(c.values);
    }
    std::size_t operator()(const CloseCommand&) const { return 0; }
    std::size_t operator()(const SampleDetailsCommand& c) const {
      std::size_t bytes =
          HeapBytes(c.fileName) + c.details.capacity() * sizeof(c.details[0]) + kBlockOverhead;
      for (const auto& detail : c.details)
        bytes += HeapBytes(detail.first) + HeapBytes(detail.second);
      return bytes;
    }
  };
  return sizeof(Queued) + std::visit(Owned{}, command);
}

// RawDataQueueBytes under the raw-data settings; absent, 0 or not a number: the default.
std::size_t ReadQueueByteLimit() {
  std::string text;
  if (!platform::RegistryGetString(HKEY_LOCAL_MACHINE, platform::kRawDataSettingsKey,
                                   platform::kRawDataQueueBytesValue, &text))
    return platform::kDefaultRawDataQueueBytes;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || value == 0 || text[0] == '-')
    return platform::kDefaultRawDataQueueBytes;
  return static_cast<std::size_t>(value);
}

}  // namespace

class CInletRawDataManager::CInletRawDataManagerData {
 public:
  explicit CInletRawDataManagerData(std::shared_ptr<platform::RawDataStore> store)
      : store_(std::move(store)),
        limit_(ReadQueueByteLimit()),
        worker_(std::make_unique<platform::Thread>([this] { return Run(); })) {}

  ~CInletRawDataManagerData() {
    {
      std::lock_guard lock(queueMutex_);
      stopping_ = true;
    }
    queueChanged_.notify_all();
    roomMade_.notify_all();
    worker_.reset();
  }

  // Copies the command (build()) and queues it. A failed allocation refuses the command instead
  // of throwing into the caller.
  template <class Build>
  int Add(const char* operation, Build build) {
    try {
      return Queue(operation, Command(build()));
    } catch (...) {
      return Refuse(operation, "the command could not be copied");
    }
  }

  // A command that would take the bytes waiting past the limit waits until the worker has
  // carried out enough of those before it; one alone in the queue always fits. The worker ends
  // every such wait: by making room, or by stopping.
  int Queue(const char* operation, Command command) {
    const std::size_t bytes = CommandBytes(command);
    bool queued = false;
    bool wake = false;
    {
      std::unique_lock lock(queueMutex_);
      const auto fits = [&] {
        const std::size_t waiting = queuedBytes_.load(std::memory_order_seq_cst);
        return waiting == 0 || waiting + bytes <= limit_;
      };
      if (!stopping_ && !workerEnded_ && !fits() && std::this_thread::get_id() != workerId_) {
        // Said before the last look, so that the worker, which frees bytes first and then
        // looks for waiters, cannot miss this one (both in the single order of seq_cst).
        waitingProducers_.fetch_add(1, std::memory_order_seq_cst);
        roomMade_.wait(lock, [&] { return stopping_ || workerEnded_ || fits(); });
        waitingProducers_.fetch_sub(1, std::memory_order_relaxed);
      }
      if (!stopping_ && !workerEnded_) {
        queue_.push_back(Queued{std::move(command), bytes});
        queuedBytes_.fetch_add(bytes, std::memory_order_relaxed);
        ++queued_;
        queuedCount_.store(queued_, std::memory_order_release);
        queued = true;
        wake = workerSleeping_;
      }
    }
    if (!queued) return Refuse(operation, "the manager is shutting down");
    // A worker that is awake finds the command without being woken.
    if (wake) queueChanged_.notify_one();
    return 1;
  }

  std::size_t QueueByteLimit() const { return limit_; }
  std::size_t QueuedBytes() const { return queuedBytes_.load(std::memory_order_relaxed); }
  int WaitingProducers() const { return waitingProducers_.load(std::memory_order_relaxed); }

  // A copy of `count` values in a buffer the worker has handed back, so that a stream of
  // writes does not allocate for each one.
  std::vector<float> Copy(const float* values, int count) {
    if (count <= 0) return {};
    std::vector<float> buffer;
    {
      std::lock_guard lock(spareMutex_);
      if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    buffer.assign(values, values + count);
    return buffer;
  }

  int Refuse(const char* operation, const char* reason) {
    Report(platform::StrFormat("%s refused: %s", operation, reason), true);
    return 0;
  }

  // Writing files is real work (Clock::WorkDeadline).
  // A worker that has ended commits nothing more: what it left is not reported as flushed.
  int WaitForFlush(unsigned long timeoutMs) {
    const DWORD limit = timeoutMs >= INFINITE ? INFINITE : static_cast<DWORD>(timeoutMs);
    std::unique_lock lock(queueMutex_);
    const std::uint64_t target = queued_;
    // A worker holding a commit back for the gap commits at once for a flush.
    ++flushWaiting_;
    if (workerSleeping_) queueChanged_.notify_one();
    platform::detail::WaitWithTimeout(
        lock, flushed_, limit, [&] { return committed_ >= target || workerEnded_; }, true);
    --flushWaiting_;
    return committed_ >= target ? 1 : 0;
  }

  void Report(const std::string& text, bool log) {
    {
      std::lock_guard lock(errorMutex_);
      ++errorCount_;
      lastError_ = text;
    }
    if (log) reports_->Report(platform::RawDataReportKind::Error, text);
  }

  int ErrorCount() const {
    std::lock_guard lock(errorMutex_);
    return errorCount_;
  }

  std::string LastError() const {
    std::lock_guard lock(errorMutex_);
    return lastError_;
  }

  long long DroppedWrites() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  // A handle the store has open; touched by the worker only.
  struct OpenHandle {
    StatePtr state;
    int channelCount = 0;
    bool writeFailureLogged = false;  // one log line per open, however many writes fail
  };

  // Takes every queued command at once and carries them out in order, committing after
  // kCommitEvery of them and once the queue has run dry (after kCommitGapMs since the last commit
  // at the earliest, or at once for a flush). With nothing queued it sleeps until a producer wakes
  // it.
  DWORD Run() {
    {
      std::lock_guard lock(queueMutex_);
      workerId_ = std::this_thread::get_id();
    }
    struct Ended {
      CInletRawDataManagerData& self;
      ~Ended() { self.WorkerEnded(); }
    } ended{*this};
    std::uint64_t executed = 0;
    std::uint64_t published = 0;
    int sinceCommit = 0;
    // The earliest moment for the next commit on a dry queue.
    std::chrono::steady_clock::time_point commitDue{};
    const auto commit = [&] {
      CommitStore();
      sinceCommit = 0;
      Publish(executed);
      published = executed;
      commitDue = platform::Clock::WorkDeadline(kCommitGapMs);
    };
    std::deque<Queued> batch;
    std::vector<std::vector<float>> used;
    std::uint64_t taken = 0;
    for (;;) {
      {
        std::unique_lock lock(queueMutex_);
        if (queue_.empty() && executed != published) {
          // Commands arriving before the commit is due join it; the wait ends by the deadline.
          const auto commitNow = [&] { return flushWaiting_ > 0 || stopping_; };
          if (!commitNow() && std::chrono::steady_clock::now() < commitDue) {
            workerSleeping_ = true;
            queueChanged_.wait_until(lock, commitDue,
                                     [&] { return !queue_.empty() || commitNow(); });
            workerSleeping_ = false;
          }
          if (queue_.empty()) {
            lock.unlock();
            commit();
            continue;
          }
        } else {
          if (queue_.empty() && !stopping_) {
            lock.unlock();
            platform::LookBriefly(
                [&] { return queuedCount_.load(std::memory_order_acquire) != taken; }, kLookFor);
            lock.lock();
          }
          workerSleeping_ = true;
          queueChanged_.wait(lock, [&] { return !queue_.empty() || stopping_; });
          workerSleeping_ = false;
          if (queue_.empty()) break;
        }
        batch.swap(queue_);
        taken = queued_;
      }
      // Each command goes as soon as it has been carried out: the bytes it frees for the
      // producers are free in memory too.
      while (!batch.empty()) {
        Queued& queued = batch.front();
        Guarded([&] { std::visit([&](auto& c) { Execute(c); }, queued.command); });
        ++executed;
        if (++sinceCommit >= kCommitEvery) commit();
        Recycle(queued.command, used);
        const std::size_t bytes = queued.bytes;
        batch.pop_front();
        Freed(bytes);
      }
      HandBack(used);
    }
    // Handles the callers never closed still end up complete in their files.
    while (!open_.empty()) Guarded([&] { CloseOpen(open_.begin(), 0); });
    CommitStore();
    Publish(executed);
    return 0;
  }

  // Keeps the value buffers of a carried-out write for the producers' next copies, as many as
  // may wait for reuse; the others go with their command.
  static void Recycle(Command& command, std::vector<std::vector<float>>& used) {
    const auto keep = [&](std::vector<float>& buffer) {
      if (buffer.capacity() > 0 && used.size() < kMostSpareBuffers)
        used.push_back(std::move(buffer));
    };
    if (auto* scan = std::get_if<WriteScanCommand>(&command)) {
      keep(scan->x);
      keep(scan->y);
    } else if (auto* points = std::get_if<WritePointsCommand>(&command)) {
      keep(points->times);
      keep(points->values);
    }
  }

  // A bounded number of buffers wait for reuse, so that memory stays flat.
  void HandBack(std::vector<std::vector<float>>& used) {
    if (used.empty()) return;
    {
      std::lock_guard lock(spareMutex_);
      for (auto& buffer : used) {
        if (spare_.size() >= kMostSpareBuffers) break;
        spare_.push_back(std::move(buffer));
      }
    }
    used.clear();
  }

  // The bytes of a command carried out no longer wait. Waiting producers are woken once a
  // quarter of the limit is free (or the queue is empty), not for every command.
  void Freed(std::size_t bytes) {
    const std::size_t left = queuedBytes_.fetch_sub(bytes, std::memory_order_seq_cst) - bytes;
    if (waitingProducers_.load(std::memory_order_seq_cst) == 0) return;
    if (left != 0 && left > limit_ - limit_ / 4) return;
    { std::lock_guard lock(queueMutex_); }
    roomMade_.notify_all();
  }

  void WorkerEnded() {
    {
      std::lock_guard lock(queueMutex_);
      workerEnded_ = true;
    }
    roomMade_.notify_all();
    flushed_.notify_all();
  }

  void Publish(std::uint64_t executed) {
    {
      std::lock_guard lock(queueMutex_);
      committed_ = executed;
    }
    flushed_.notify_all();
  }

  template <class Work>
  void Guarded(Work work) {
    try {
      work();
    } catch (const std::exception& e) {
      Report(platform::StrFormat("Raw data command failed: %s", e.what()), true);
    } catch (...) {
      Report("Raw data command failed with an unknown exception", true);
    }
  }

  void CommitStore() {
    if (store_ == nullptr) return;
    Guarded([&] {
      RawStoreResult result = store_->Commit();
      if (!result.ok) Report("Cannot commit raw data: " + result.error, true);
    });
  }

  void CloseOpen(std::unordered_map<RawHandleId, OpenHandle>::iterator open, BYTE flag) {
    const StatePtr state = open->second.state;
    open_.erase(open);
    state->open.store(0, std::memory_order_release);
    RawStoreResult result = store_->Close(state->id, flag);
    if (!result.ok) Report("Cannot close raw data: " + result.error, true);
  }

  // A second open of an open handle starts afresh rather than writing on into the old file.
  void CloseBeforeReopen(const StatePtr& state) {
    auto open = open_.find(state->id);
    if (open == open_.end()) return;
    reports_->Report(platform::RawDataReportKind::Warning,
                     "A raw data handle was opened again while open; its earlier open was closed");
    CloseOpen(open, 0);
  }

  bool HasStore(const std::string& fileName) {
    if (store_ != nullptr) return true;
    Report(platform::StrFormat("Cannot open the raw data file \"%s\": no raw data store",
                               fileName.c_str()),
           true);
    return false;
  }

  void Opened(const StatePtr& state, int channelCount) {
    open_[state->id] = OpenHandle{state, channelCount, false};
    state->open.store(1, std::memory_order_release);
  }

  void Execute(OpenFunctionCommand& command) {
    CloseBeforeReopen(command.handle);
    if (!HasStore(command.fileName)) return;
    RawStoreResult result =
        store_->OpenFunction(command.handle->id, command.fileName, command.range1, command.range2);
    if (!result.ok) {
      Report(platform::StrFormat("Cannot open the raw data file \"%s\": %s",
                                 command.fileName.c_str(), result.error.c_str()),
             true);
      return;
    }
    Opened(command.handle, 0);
    NameOpener(command.handle, command.fileName, command.opener);
  }

  // Records who opened the handle; a store that cannot is reported like a failed write.
  void NameOpener(const StatePtr& handle, const std::string& fileName, const std::string& opener) {
    if (opener.empty()) return;
    RawStoreResult result = store_->NameOpener(handle->id, opener);
    if (!result.ok)
      Report(platform::StrFormat("Cannot record what opened a handle in \"%s\": %s",
                                 fileName.c_str(), result.error.c_str()),
             true);
  }

  void Execute(SampleDetailsCommand& command) {
    if (!HasStore(command.fileName)) return;
    RawStoreResult result = store_->WriteSampleDetails(command.fileName, command.details);
    if (!result.ok)
      Report(platform::StrFormat("Cannot record the sample in the raw data file \"%s\": %s",
                                 command.fileName.c_str(), result.error.c_str()),
             true);
  }

  void Execute(OpenChannelsCommand& command) {
    CloseBeforeReopen(command.handle);
    if (!HasStore(command.fileName)) return;
    RawStoreResult result =
        store_->OpenChannels(command.handle->id, command.handle->kind, command.handle->argument,
                             command.fileName, command.channels);
    if (!result.ok) {
      Report(platform::StrFormat("Cannot open channels in the raw data file \"%s\": %s",
                                 command.fileName.c_str(), result.error.c_str()),
             true);
      return;
    }
    Opened(command.handle, static_cast<int>(command.channels.size()));
    NameOpener(command.handle, command.fileName, command.opener);
  }

  OpenHandle* FindForWrite(const StatePtr& state) {
    auto open = open_.find(state->id);
    if (open != open_.end()) return &open->second;
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }

  void WriteFailed(OpenHandle& open, const std::string& text) {
    Report(text, !open.writeFailureLogged);
    open.writeFailureLogged = true;
  }

  bool ChannelIsOpen(OpenHandle& open, int channel) {
    if (channel >= 1 && channel <= open.channelCount) return true;
    WriteFailed(open, platform::StrFormat("Cannot write raw data to channel %d: the handle has %d "
                                          "channels open",
                                          channel, open.channelCount));
    return false;
  }

  void Execute(WriteScanCommand& command) {
    OpenHandle* open = FindForWrite(command.handle);
    if (open == nullptr) return;
    RawStoreResult result =
        store_->WriteScan(command.handle->id, command.scanTime, command.x, command.y, command.flag);
    if (!result.ok) WriteFailed(*open, "Cannot write a spectrum: " + result.error);
  }

  void Execute(WritePointCommand& command) {
    OpenHandle* open = FindForWrite(command.handle);
    if (open == nullptr || !ChannelIsOpen(*open, command.channel)) return;
    RawStoreResult result = store_->WriteChannelPoints(command.handle->id, command.channel,
                                                       std::span<const float>(&command.time, 1),
                                                       std::span<const float>(&command.value, 1));
    if (!result.ok) WriteFailed(*open, "Cannot write a channel point: " + result.error);
  }

  void Execute(WritePointsCommand& command) {
    OpenHandle* open = FindForWrite(command.handle);
    if (open == nullptr || !ChannelIsOpen(*open, command.channel)) return;
    RawStoreResult result = store_->WriteChannelPoints(command.handle->id, command.channel,
                                                       command.times, command.values);
    if (!result.ok) WriteFailed(*open, "Cannot write channel points: " + result.error);
  }

  void Execute(CloseCommand& command) {
    auto open = open_.find(command.handle->id);
    if (open != open_.end()) CloseOpen(open, command.flag);
  }

  const std::shared_ptr<platform::RawDataStore> store_;
  const std::size_t limit_;  // the most bytes waiting (RawDataQueueBytes)
  const std::unique_ptr<platform::RawDataReportSink> reports_ =
      platform::MakeRawDataReportSink("CInletRawDataManager");

  mutable std::mutex errorMutex_;
  int errorCount_ = 0;     // guarded by errorMutex_
  std::string lastError_;  // guarded by errorMutex_
  std::atomic<long long> dropped_{0};

  std::mutex queueMutex_;
  std::condition_variable queueChanged_;  // a command arrived, or stopping_ was set
  std::condition_variable flushed_;       // committed_ grew, or the worker ended
  std::condition_variable roomMade_;      // bytes were freed, or the worker stopped
  std::deque<Queued> queue_;              // guarded by queueMutex_
  std::uint64_t queued_ = 0;              // commands ever queued; guarded by queueMutex_
  std::uint64_t committed_ =
      0;                   // leading commands carried out and committed; guarded by queueMutex_
  bool stopping_ = false;  // guarded by queueMutex_
  bool workerSleeping_ = false;  // the worker waits on queueChanged_; guarded by queueMutex_
  int flushWaiting_ = 0;         // callers in WaitForFlush; guarded by queueMutex_
  std::atomic<std::uint64_t> queuedCount_{0};  // queued_, for the worker's look without the lock
  // Bytes of the commands queued and not yet carried out: grown under queueMutex_, shrunk by
  // the worker without it.
  std::atomic<std::size_t> queuedBytes_{0};
  std::atomic<int> waitingProducers_{0};  // producers waiting on roomMade_
  bool workerEnded_ = false;              // guarded by queueMutex_
  std::thread::id workerId_;              // guarded by queueMutex_

  std::mutex spareMutex_;
  std::vector<std::vector<float>> spare_;  // guarded by spareMutex_

  std::unordered_map<RawHandleId, OpenHandle> open_;  // worker only

  // Last: the worker starts once everything above exists.
  std::unique_ptr<platform::Thread> worker_;
};

CInletRawDataManager::CInletRawDataManager()
    : CInletRawDataManager(std::make_shared<platform::SqliteRawDataStore>()) {}

CInletRawDataManager::CInletRawDataManager(std::shared_ptr<platform::RawDataStore> store)
    : m_pData(std::make_unique<CInletRawDataManagerData>(std::move(store))) {}

CInletRawDataManager::~CInletRawDataManager() = default;

int CInletRawDataManager::AddOpenCommand(const RawCommandOpenData& data) {
  constexpr const char* kOperation = "AddOpenCommand";
  if (data.handle == nullptr) return m_pData->Refuse(kOperation, "no handle");
  return m_pData->Add(kOperation, [&] {
    return OpenFunctionCommand{data.handle->State(), data.fileName, data.range1, data.range2};
  });
}

int CInletRawDataManager::AddOpenChannelCommand(const RawCommandOpenChannelData& data,
                                                const CRawCommandViewParamData* viewParams) {
  constexpr const char* kOperation = "AddOpenChannelCommand";
  if (data.handle == nullptr) return m_pData->Refuse(kOperation, "no handle");
  if (data.channelCount < 0) return m_pData->Refuse(kOperation, "negative channel count");
  if (data.channelCount > 0 && data.channelNames == nullptr)
    return m_pData->Refuse(kOperation, "no channel names");
  if (data.channelCount > 0 && viewParams == nullptr)
    return m_pData->Refuse(kOperation, "no view parameters");
  if (data.channelCount > 0 && data.channelNames->size() < static_cast<size_t>(data.channelCount))
    return m_pData->Refuse(kOperation, "fewer channel names than channels");
  return m_pData->Add(kOperation, [&] {
    OpenChannelsCommand command{data.handle->State(), data.fileName, {}};
    command.channels.reserve(static_cast<size_t>(data.channelCount));
    for (int i = 0; i < data.channelCount; ++i) {
      const CRawCommandViewParamData& view = viewParams[i];
      command.channels.push_back({(*data.channelNames)[static_cast<size_t>(i)], view.units,
                                  view.scale, view.viewParam1, view.viewParam2, view.isAbsorbance});
    }
    return command;
  });
}

int CInletRawDataManager::AddWriteScanCommand(const RawCommandWriteScanData& data) {
  constexpr const char* kOperation = "AddWriteScanCommand";
  if (data.handle == nullptr) return m_pData->Refuse(kOperation, "no handle");
  if (data.pointCount < 0) return m_pData->Refuse(kOperation, "negative point count");
  if (data.pointCount > 0 && (data.x == nullptr || data.y == nullptr))
    return m_pData->Refuse(kOperation, "no x or y values");
  return m_pData->Add(kOperation, [&] {
    return WriteScanCommand{data.handle->State(), data.scanTime,
                            m_pData->Copy(data.x, data.pointCount),
                            m_pData->Copy(data.y, data.pointCount), data.flag};
  });
}

int CInletRawDataManager::AddWriteMultipleScansChannelCommand(
    const RawCommandWriteChannelMultipleScansData& data) {
  constexpr const char* kOperation = "AddWriteMultipleScansChannelCommand";
  if (data.handle == nullptr) return m_pData->Refuse(kOperation, "no handle");
  if (data.pointCount < 0) return m_pData->Refuse(kOperation, "negative point count");
  if (data.pointCount > 0 && (data.times == nullptr || data.values == nullptr))
    return m_pData->Refuse(kOperation, "no times or values");
  return m_pData->Add(kOperation, [&] {
    return WritePointsCommand{data.handle->State(), data.channel,
                              m_pData->Copy(data.times, data.pointCount),
                              m_pData->Copy(data.values, data.pointCount)};
  });
}

int CInletRawDataManager::AddWriteScanChannelCommand(const RawCommandWriteChannelScanData& data) {
  constexpr const char* kOperation = "AddWriteScanChannelCommand";
  if (data.handle == nullptr) return m_pData->Refuse(kOperation, "no handle");
  return m_pData->Add(kOperation, [&] {
    return WritePointCommand{data.handle->State(), data.channel, data.time, data.value};
  });
}

int CInletRawDataManager::AddCloseCommand(const RawCommandCloseData& data) {
  constexpr const char* kOperation = "AddCloseCommand";
  if (data.handle == nullptr) return m_pData->Refuse(kOperation, "no handle");
  return m_pData->Add(kOperation, [&] { return CloseCommand{data.handle->State(), data.flag}; });
}

int CInletRawDataManager::AddCloseChannelCommand(const RawCommandCloseData& data) {
  constexpr const char* kOperation = "AddCloseChannelCommand";
  if (data.handle == nullptr) return m_pData->Refuse(kOperation, "no handle");
  return m_pData->Add(kOperation, [&] { return CloseCommand{data.handle->State(), data.flag}; });
}

int CInletRawDataManager::AddSampleDetailsCommand(
    const std::string& fileName, std::vector<std::pair<std::string, std::string>> details) {
  constexpr const char* kOperation = "AddSampleDetailsCommand";
  return m_pData->Add(kOperation, [&] {
    return SampleDetailsCommand{fileName, std::move(details)};
  });
}

int CInletRawDataManager::WaitForFlush(unsigned long timeoutMs) {
  return m_pData->WaitForFlush(timeoutMs);
}

int CInletRawDataManager::ErrorCount() const {
  return m_pData->ErrorCount();
}

std::string CInletRawDataManager::LastError() const {
  return m_pData->LastError();
}

long long CInletRawDataManager::DroppedWriteCount() const {
  return m_pData->DroppedWrites();
}

std::size_t CInletRawDataManager::QueueByteLimit() const {
  return m_pData->QueueByteLimit();
}

std::size_t CInletRawDataManager::QueuedBytes() const {
  return m_pData->QueuedBytes();
}

int CInletRawDataManager::WaitingProducers() const {
  return m_pData->WaitingProducers();
}
