/*
 * Turns each store call into a RecordedRawOp value and passes it to Record, which takes it through
 * the gate, applies any pending fault and appends it to the list. Commit goes through the same
 * gate but only raises a counter. All of this happens under the one mutex in State, so the list
 * has the order in which operations got past the gate, and a test on another thread can read
 * copies of it at any moment.
 */
#include "tests/support/RecordingRawData.h"

#include <condition_variable>
#include <mutex>

namespace inlet_test {

using platform::RawStoreResult;

// The recorder is the sole owner, so threads that call the store must be done with it before it is
// destroyed.
struct RecordingRawData::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<RecordedRawOp> ops;  // guarded by mutex
  int commits = 0;                 // guarded by mutex
  int failCountdown = 0;           // 0: no fault pending; guarded by mutex
  std::string failError;           // guarded by mutex
  bool held = false;               // guarded by mutex
  std::size_t arrivals = 0;        // guarded by mutex

  // The caller must hold `lock` on this mutex; it is given up during the wait and held again on
  // return. The result of the wait is ignored on purpose: after a timeout the call proceeds as if
  // released, but `held` stays true, so the next call waits afresh.
  void PassGate(std::unique_lock<std::mutex>& lock) {
    ++arrivals;
    changed.notify_all();
    changed.wait_for(lock, kPatience, [&] { return !held; });
  }
};

RecordingRawData::RecordingRawData() : state_(std::make_unique<State>()) {}

RecordingRawData::~RecordingRawData() {
  Release();
}

std::vector<RecordedRawOp> RecordingRawData::Ops() const {
  std::lock_guard lock(state_->mutex);
  return state_->ops;
}

std::size_t RecordingRawData::Count() const {
  std::lock_guard lock(state_->mutex);
  return state_->ops.size();
}

std::vector<RecordedRawOp> RecordingRawData::OpsOfKind(RecordedRawOp::Kind kind) const {
  std::vector<RecordedRawOp> found;
  // Ops returns a copy, so moving elements out of it leaves the recorded list intact.
  for (RecordedRawOp& op : Ops())
    if (op.kind == kind) found.push_back(std::move(op));
  return found;
}

int RecordingRawData::Commits() const {
  std::lock_guard lock(state_->mutex);
  return state_->commits;
}

// Replaces any fault still pending; a negative `n` cancels like 0. Operations are counted as they
// leave the gate, so one already waiting there when this is called counts as the next.
void RecordingRawData::FailOperation(int n, std::string error) {
  std::lock_guard lock(state_->mutex);
  state_->failCountdown = n > 0 ? n : 0;
  state_->failError = std::move(error);
}

void RecordingRawData::Hold() {
  std::lock_guard lock(state_->mutex);
  state_->held = true;
}

void RecordingRawData::Release() {
  std::lock_guard lock(state_->mutex);
  state_->held = false;
  state_->changed.notify_all();
}

std::size_t RecordingRawData::Arrivals() const {
  std::lock_guard lock(state_->mutex);
  return state_->arrivals;
}

// True means only that the calls reached the gate; they may not be in Ops yet, as arrivals are
// counted before recording.
bool RecordingRawData::WaitForArrivals(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, limit, [&] { return state_->arrivals >= count; });
}

// A failed operation is recorded too, with `failed` set, so it shows up in Ops and Count like the
// others.
RawStoreResult RecordingRawData::Record(RecordedRawOp op) {
  std::unique_lock lock(state_->mutex);
  state_->PassGate(lock);
  // With a countdown of 3, two operations take it to 2 and 1 and succeed, and the third takes it
  // to 0 and fails. At 0 the first test stops the decrement, so one FailOperation fails a single
  // operation.
  if (state_->failCountdown > 0 && --state_->failCountdown == 0) op.failed = true;
  // Saved first, because `op` is moved from on the next line.
  const bool failed = op.failed;
  state_->ops.push_back(std::move(op));
  state_->changed.notify_all();
  return failed ? RawStoreResult::Failure(state_->failError) : RawStoreResult::Success();
}

RawStoreResult RecordingRawData::OpenFunction(platform::RawHandleId handle,
                                              const std::string& hostFile, int range1, int range2) {
  RecordedRawOp op;
  op.kind = RecordedRawOp::Kind::kOpenFunction;
  op.handle = handle;
  op.fileName = hostFile;
  op.range1 = range1;
  op.range2 = range2;
  return Record(std::move(op));
}

RawStoreResult RecordingRawData::OpenChannels(
    platform::RawHandleId handle, platform::RawHandleKind kind, int argument,
    const std::string& hostFile, const std::vector<platform::RawChannelInfo>& channels) {
  RecordedRawOp op;
  op.kind = RecordedRawOp::Kind::kOpenChannels;
  op.handle = handle;
  op.handleKind = kind;
  op.handleArgument = argument;
  op.fileName = hostFile;
  op.channels = channels;
  return Record(std::move(op));
}

RawStoreResult RecordingRawData::WriteScan(platform::RawHandleId handle, float scanTime,
                                           std::span<const float> x, std::span<const float> y,
                                           BYTE flag) {
  RecordedRawOp op;
  op.kind = RecordedRawOp::Kind::kWriteScan;
  op.handle = handle;
  op.scanTime = scanTime;
  // A span only views the caller's memory, so the values are copied for the record to stay valid
  // after the call.
  op.x.assign(x.begin(), x.end());
  op.y.assign(y.begin(), y.end());
  op.flag = flag;
  return Record(std::move(op));
}

// The two spans are copied independently, so a difference in their lengths is kept for the test to
// see.
RawStoreResult RecordingRawData::WriteChannelPoints(platform::RawHandleId handle, int channel,
                                                    std::span<const float> times,
                                                    std::span<const float> values) {
  RecordedRawOp op;
  op.kind = RecordedRawOp::Kind::kWriteChannelPoints;
  op.handle = handle;
  op.channel = channel;
  op.x.assign(times.begin(), times.end());
  op.y.assign(values.begin(), values.end());
  return Record(std::move(op));
}

RawStoreResult RecordingRawData::Close(platform::RawHandleId handle, BYTE flag) {
  RecordedRawOp op;
  op.kind = RecordedRawOp::Kind::kClose;
  op.handle = handle;
  op.flag = flag;
  return Record(std::move(op));
}

// Bypasses Record, so it neither uses up a pending fault nor adds to the list. Two writes and a
// commit give Arrivals 3, Count 2 and Commits 1.
RawStoreResult RecordingRawData::Commit() {
  std::unique_lock lock(state_->mutex);
  state_->PassGate(lock);
  ++state_->commits;
  return RawStoreResult::Success();
}

}  // namespace inlet_test
