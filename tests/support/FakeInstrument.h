#pragma once
// A scriptable instrument-control component. A test fills a FakeInstrumentScript with what each
// operation answers, registers it under a class identifier, lets the control create and drive the
// component as it would a real one, and then reads the log of every call the component received.
//
// One script may serve several component objects at once, and worker threads may call them while
// the test scripts further results: everything a test changes while calls may run is guarded.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/ComponentRegistry.h"
#include "tests/support/RecordingEventLog.h"

namespace inlet_test {

// One call the component received. Arguments are rendered as text: 16-bit texts as UTF-8,
// numbers and byte flags in decimal, floats with %g, class identifiers in registry text form.
// Out arguments are not logged; an in argument passed as a null pointer is logged as kNullArg.
struct FakeCall {
  std::string op;
  std::vector<std::string> args;

  friend bool operator==(const FakeCall&, const FakeCall&) = default;
};
inline constexpr std::string_view kNullArg = "(null)";

// Prints `Identify(cfg, 1)`, so a failed expectation shows the call readably.
std::ostream& operator<<(std::ostream& out, const FakeCall& call);

// The results one operation answers: the queued ones in order, then defaultResult for every call
// once the queue is empty. Push, SetDefault and Next may be called from any thread; assign
// defaultResult directly only while no component call can run.
template <class Result>
class ScriptedOp {
 public:
  Result defaultResult{};

  void Push(Result result) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(result));
  }
  void SetDefault(Result result) {
    std::lock_guard lock(mutex_);
    defaultResult = std::move(result);
  }
  // The result for the next call, taken off the queue.
  Result Next() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return defaultResult;
    Result next = std::move(queue_.front());
    queue_.pop_front();
    return next;
  }
  // Queued results not yet answered.
  std::size_t Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Result> queue_;  // guarded by mutex_
};

// Results, one type per shape of outputs. Each converts from a bare HRESULT, so
// `op.Push(E_FAIL)` scripts a failure whose outputs are the type's defaults. Outputs are written
// whatever the code says, so a test can also script a failure that fills them.
struct PlainResult {
  PlainResult(HRESULT hr = S_OK) : hr(hr) {}
  HRESULT hr;
};

struct StatusResult {
  StatusResult(HRESULT hr = S_OK, LONG state = kStateIdle, BYTE offersError = 0)
      : hr(hr), state(state), offersError(offersError) {}
  HRESULT hr;
  LONG state;
  BYTE offersError;
};

struct StatusDetailResult {
  StatusDetailResult(HRESULT hr = S_OK, LONG state = kStateIdle, BYTE offersError = 0,
                     std::u16string statusXml = {})
      : hr(hr), state(state), offersError(offersError), statusXml(std::move(statusXml)) {}
  HRESULT hr;
  LONG state;
  BYTE offersError;
  std::u16string statusXml;
};

struct FlagResult {
  FlagResult(HRESULT hr = S_OK, BYTE flag = 1) : hr(hr), flag(flag) {}
  HRESULT hr;
  BYTE flag;
};

struct PrintResult {
  PrintResult(HRESULT hr = S_OK, std::u16string report = {}) : hr(hr), report(std::move(report)) {}
  HRESULT hr;
  std::u16string report;
};

struct ErrorListResult {
  ErrorListResult(HRESULT hr = S_OK, std::vector<ErrorListEntry> entries = {})
      : hr(hr), entries(std::move(entries)) {}
  HRESULT hr;
  std::vector<ErrorListEntry> entries;
};

struct ExclusiveResult {
  ExclusiveResult(HRESULT hr = S_OK, BYTE granted = 1, std::u16string holder = {})
      : hr(hr), granted(granted), holder(std::move(holder)) {}
  HRESULT hr;
  BYTE granted;
  std::u16string holder;
};

struct ChannelsResult {
  ChannelsResult(HRESULT hr = S_OK, std::vector<ChannelDescription> channels = {})
      : hr(hr), channels(std::move(channels)) {}
  HRESULT hr;
  std::vector<ChannelDescription> channels;
};

// GetData copies at most the offered length of `bytes` and returns the copied length, unless
// reportedLength is set: then that is returned instead, to play a component that misreports.
struct DataResult {
  DataResult(HRESULT hr = S_OK, std::vector<BYTE> bytes = {},
             std::optional<LONG> reportedLength = std::nullopt)
      : hr(hr), bytes(std::move(bytes)), reportedLength(reportedLength) {}
  HRESULT hr;
  std::vector<BYTE> bytes;
  std::optional<LONG> reportedLength;
};

struct ValidResult {
  ValidResult(HRESULT hr = S_OK, BYTE valid = 1) : hr(hr), valid(valid) {}
  HRESULT hr;
  BYTE valid;
};

// Everything the fake components bound to it answer, offer and record. The defaults play a
// healthy, idle instrument that offers every interface and accepts every call.
class FakeInstrumentScript {
 public:
  FakeInstrumentScript();
  ~FakeInstrumentScript();
  FakeInstrumentScript(const FakeInstrumentScript&) = delete;
  FakeInstrumentScript& operator=(const FakeInstrumentScript&) = delete;

  // IInstrument
  ScriptedOp<PlainResult> Identify;
  ScriptedOp<PrintResult> PrintMethod;
  ScriptedOp<PlainResult> SetupMethod;
  ScriptedOp<FlagResult> AtMethodConditions;
  ScriptedOp<PlainResult> RunFunctions;
  ScriptedOp<PlainResult> EnableRun;
  ScriptedOp<PlainResult> TriggerMethod;
  ScriptedOp<PlainResult> Stop;
  ScriptedOp<StatusDetailResult> GetStatusDetail;
  ScriptedOp<StatusResult> GetStatus;
  ScriptedOp<ErrorListResult> GetErrorList;
  ScriptedOp<ExclusiveResult> RequestExclusive;
  ScriptedOp<PlainResult> ReleaseExclusive;
  // ISystemInstrumentProxy
  ScriptedOp<PlainResult> SetComponentCLSID;
  ScriptedOp<PlainResult> ResetInstrumentPrivileges;
  // IDetector
  ScriptedOp<ChannelsResult> GetChannels;
  ScriptedOp<PlainResult> SelectChannels;
  ScriptedOp<DataResult> GetData;
  // IAutosampler
  ScriptedOp<ValidResult> ValidateSampleParameters;
  ScriptedOp<PlainResult> SetBedLayout;
  ScriptedOp<PlainResult> DrawSample;

  // Interfaces QueryInterface answers; IInstrument is always offered. Read at each query.
  std::atomic<bool> offersDetector{true};
  std::atomic<bool> offersAutosampler{true};
  std::atomic<bool> offersSystemProxy{true};

  // What creation through the component registry answers; a failure creates no object.
  std::atomic<HRESULT> createResult{S_OK};

  // ---- Call log ----
  std::vector<FakeCall> Calls() const;
  std::vector<FakeCall> CallsTo(std::string_view op) const;
  std::size_t CountOf(std::string_view op) const;
  // The latest call to `op`; a FakeCall with an empty op when there was none.
  FakeCall LastCall(std::string_view op) const;
  // The operation names of the log in call order.
  std::vector<std::string> Ops() const;
  void ClearLog();
  // Waits until `op` was called at least `count` times (counting from the last ClearLog). The
  // limit is real time: it only bounds a test that has gone wrong.
  bool WaitForCount(std::string_view op, std::size_t count,
                    std::chrono::milliseconds limit = kPatience) const;

  // ---- Faults ----
  // The nth component call from now (1-based; every operation of every bound object counts,
  // Reserved ones included, QueryInterface, AddRef and Release not) returns hr without touching
  // its outputs or its queue. The call is still logged. One fault is armed at a time; arming
  // replaces the previous one and clears FaultFired. n = 0 disarms.
  void FailCallNumber(std::size_t n, HRESULT hr);
  // As FailCallNumber, but the call throws std::runtime_error.
  void ThrowOnCallNumber(std::size_t n);
  // Component calls since the script was made (ClearLog does not reset it).
  std::size_t CallCount() const;
  // Whether the armed fault was injected.
  bool FaultFired() const;

  // ---- Objects ----
  // Component objects created bound to this script, and those not yet destroyed.
  int Creations() const;
  int LiveObjects() const;

  struct Data;

 private:
  friend class FakeInstrument;
  // Counts and logs a call; returns the armed fault's code when it is this call's turn, or throws.
  std::optional<HRESULT> Enter(std::string op, std::vector<std::string> args);
  void ObjectCreated();
  void ObjectDestroyed();

  std::unique_ptr<Data> data_;
};

// The component object; create it through RegisterFakeInstrument or MakeFakeInstrument.
class FakeInstrument final
    : public platform::ComObject<IInstrument, IDetector, IAutosampler, ISystemInstrumentProxy> {
 public:
  explicit FakeInstrument(std::shared_ptr<FakeInstrumentScript> script);

  HRESULT QueryInterface(REFIID iid, void** object) override;

  // IInstrument
  HRESULT Identify(const std::u16string& configuration, LONG option) override;
  HRESULT Reserved4() override;
  HRESULT PrintMethod(const std::u16string& methodXml, const std::u16string& extra, LONG printType,
                      std::u16string* report) override;
  HRESULT SetupMethod(const std::u16string& methodXml, BYTE gotoInitialConditions, BYTE noEventRun,
                      const std::u16string& extra) override;
  HRESULT Reserved7() override;
  HRESULT Reserved8() override;
  HRESULT AtMethodConditions(BYTE* atConditions) override;
  HRESULT Reserved10() override;
  HRESULT RunFunctions(const std::u16string& functionsXml) override;
  HRESULT EnableRun(BYTE externalTrigger, LONG reserved) override;
  HRESULT TriggerMethod() override;
  HRESULT Stop(LONG reserved) override;
  HRESULT Reserved15() override;
  HRESULT GetStatusDetail(LONG* state, BYTE* offersError, std::u16string* statusXml) override;
  HRESULT GetStatus(LONG* state, BYTE* offersError) override;
  HRESULT GetErrorList(std::vector<ErrorListEntry>* entries) override;
  HRESULT Reserved19() override;
  HRESULT Reserved20() override;
  HRESULT Reserved21() override;
  HRESULT Reserved22() override;
  HRESULT Reserved23() override;
  HRESULT Reserved24() override;
  HRESULT Reserved25() override;
  HRESULT Reserved26() override;
  HRESULT RequestExclusive(const std::u16string& requestor, BYTE* granted,
                           std::u16string* holder) override;
  HRESULT ReleaseExclusive() override;

  // ISystemInstrumentProxy
  HRESULT SetComponentCLSID(CLSID instrument, LONG inletNumber) override;
  HRESULT ResetInstrumentPrivileges() override;

  // IDetector
  HRESULT GetChannels(const std::u16string* methodXml,
                      std::vector<ChannelDescription>* channels) override;
  HRESULT SelectChannels(const std::vector<ChannelSelection>& selection) override;
  HRESULT GetData(LONG channel, LONG* byteLength, BYTE* buffer) override;

  // IAutosampler
  HRESULT Reserved3() override;
  HRESULT ValidateSampleParameters(const std::u16string& vial, float volume,
                                   const std::u16string& vialAgain,
                                   const std::u16string& bedLayoutXml, BYTE* valid) override;
  HRESULT SetBedLayout(const std::u16string& bedLayoutXml) override;
  HRESULT Reserved6() override;
  HRESULT DrawSample(float volume, const std::u16string& vial, BYTE injectAhead, float nextVolume,
                     const std::u16string& nextVial) override;

 private:
  using Base = platform::ComObject<IInstrument, IDetector, IAutosampler, ISystemInstrumentProxy>;
  ~FakeInstrument() override;  // only the last Release destroys it
  HRESULT Reserved(const char* op);

  std::shared_ptr<FakeInstrumentScript> script_;
};

// Registers a factory under `clsid` that creates a new FakeInstrument bound to `script` on each
// creation, or answers script->createResult when that is a failure.
platform::ComponentRegistration RegisterFakeInstrument(
    REFCLSID clsid, std::shared_ptr<FakeInstrumentScript> script);

// A FakeInstrument made directly, for code that is handed a component rather than creating one.
ComPtr<IInstrument> MakeFakeInstrument(std::shared_ptr<FakeInstrumentScript> script);

}  // namespace inlet_test
