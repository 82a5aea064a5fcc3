/*
 * Plays an instrument component whose answers a test scripts in advance, and records what was
 * asked of it. Each component operation first passes through Enter, which counts and logs the call
 * and may end it with an armed fault. After that it checks its out pointers, takes the next
 * scripted result, writes the outputs and returns that result's code. Objects bound to one script
 * share its log, call counter, fault and result queues. The log, counter and fault sit behind one
 * mutex, while the object counts are atomics and each result queue has a lock of its own.
 */
#include "tests/support/FakeInstrument.h"

#include <algorithm>
#include <condition_variable>
#include <stdexcept>

#include "platform/text/Text.h"

namespace inlet_test {

namespace {

std::string Text(const std::u16string& text) {
  return platform::ToUtf8(text);
}
std::string Number(LONG value) {
  return std::to_string(value);
}
// The byte is rendered as a number, so a flag of 1 is logged as "1" and not as the character with
// code 1.
std::string Flag(BYTE value) {
  return std::to_string(static_cast<int>(value));
}
// %g keeps six significant digits and drops trailing zeros: 10.0f is logged as "10", and 0.1f as
// "0.1" although its exact value differs slightly. Expected arguments in tests must use this form.
std::string Float(float value) {
  return platform::StrFormat("%g", static_cast<double>(value));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const FakeCall& call) {
  out << call.op << '(';
  // Arguments are not quoted, so one that contains commas runs into its neighbours: two selected
  // channels print as `SelectChannels(1,0,0, 2,0,0)`.
  for (std::size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << call.args[i];
  return out << ')';
}

// ---- FakeInstrumentScript -----------------------------------------------------------------

struct FakeInstrumentScript::Data {
  mutable std::mutex mutex;
  // Notified by Enter after each logged call; WaitForCount sleeps on it.
  mutable std::condition_variable called;
  std::vector<FakeCall> log;   // guarded by mutex
  std::size_t callCount = 0;   // guarded by mutex
  std::size_t faultAt = 0;     // guarded by mutex; the call number that faults, 0 for none
  HRESULT faultResult = S_OK;  // guarded by mutex
  bool faultThrows = false;    // guarded by mutex
  bool faultFired = false;     // guarded by mutex
  // The object counts are atomics outside the mutex, because creating or destroying a component
  // touches neither the log nor the fault.
  std::atomic<int> creations{0};
  std::atomic<int> live{0};

  // Turns the relative n into an absolute call number under the lock, so calls on other threads
  // cannot slip in between. With callCount at 5 and n = 2, faultAt becomes 7: call 6 passes and
  // call 7 faults. The counter only grows, so an armed fault fires at most once.
  void Arm(std::size_t n, HRESULT hr, bool throws) {
    std::lock_guard lock(mutex);
    faultAt = n == 0 ? 0 : callCount + n;
    faultResult = hr;
    faultThrows = throws;
    faultFired = false;
  }
};

FakeInstrumentScript::FakeInstrumentScript() : data_(std::make_unique<Data>()) {}
// Defined here because destroying the unique_ptr needs the complete Data type, which the header
// only declares.
FakeInstrumentScript::~FakeInstrumentScript() = default;

// Returns a copy taken under the lock, so the caller can walk it while worker threads go on
// logging.
std::vector<FakeCall> FakeInstrumentScript::Calls() const {
  std::lock_guard lock(data_->mutex);
  return data_->log;
}

std::vector<FakeCall> FakeInstrumentScript::CallsTo(std::string_view op) const {
  std::lock_guard lock(data_->mutex);
  std::vector<FakeCall> calls;
  for (const FakeCall& call : data_->log)
    if (call.op == op) calls.push_back(call);
  return calls;
}

std::size_t FakeInstrumentScript::CountOf(std::string_view op) const {
  std::lock_guard lock(data_->mutex);
  return static_cast<std::size_t>(std::count_if(data_->log.begin(), data_->log.end(),
                                                [&](const FakeCall& c) { return c.op == op; }));
}

FakeCall FakeInstrumentScript::LastCall(std::string_view op) const {
  std::lock_guard lock(data_->mutex);
  // Searches from the newest entry backwards, so the first match is the latest call.
  const auto last = std::find_if(data_->log.rbegin(), data_->log.rend(),
                                 [&](const FakeCall& c) { return c.op == op; });
  return last == data_->log.rend() ? FakeCall{} : *last;
}

std::vector<std::string> FakeInstrumentScript::Ops() const {
  std::lock_guard lock(data_->mutex);
  std::vector<std::string> ops;
  ops.reserve(data_->log.size());
  for (const FakeCall& call : data_->log) ops.push_back(call.op);
  return ops;
}

// Leaves callCount and an armed fault alone, so a fault set before the clear still hits the same
// call.
void FakeInstrumentScript::ClearLog() {
  std::lock_guard lock(data_->mutex);
  data_->log.clear();
}

bool FakeInstrumentScript::WaitForCount(std::string_view op, std::size_t count,
                                        std::chrono::milliseconds limit) const {
  std::unique_lock lock(data_->mutex);
  // The predicate recounts the log under the mutex at each wake-up, so spurious wake-ups and calls
  // to other operations do no harm. It is also tested before the first sleep: calls already logged
  // count, and a count of 0 returns true at once. When the limit runs out, the result is the
  // predicate's last value.
  return data_->called.wait_for(lock, limit, [&] {
    return static_cast<std::size_t>(std::count_if(data_->log.begin(), data_->log.end(),
                                                  [&](const FakeCall& c) { return c.op == op; })) >=
           count;
  });
}

void FakeInstrumentScript::FailCallNumber(std::size_t n, HRESULT hr) {
  data_->Arm(n, hr, false);
}

void FakeInstrumentScript::ThrowOnCallNumber(std::size_t n) {
  // The E_FAIL is only a filler: Enter throws for this kind of fault and does not read
  // faultResult.
  data_->Arm(n, E_FAIL, true);
}

std::size_t FakeInstrumentScript::CallCount() const {
  std::lock_guard lock(data_->mutex);
  return data_->callCount;
}

bool FakeInstrumentScript::FaultFired() const {
  std::lock_guard lock(data_->mutex);
  return data_->faultFired;
}

int FakeInstrumentScript::Creations() const {
  return data_->creations.load();
}

int FakeInstrumentScript::LiveObjects() const {
  return data_->live.load();
}

// Must run before an operation takes its scripted result, so that a faulted call leaves the queue
// intact for the next one. An empty optional means that the operation should carry on.
std::optional<HRESULT> FakeInstrumentScript::Enter(std::string op, std::vector<std::string> args) {
  std::size_t number = 0;
  {
    std::lock_guard lock(data_->mutex);
    number = ++data_->callCount;
    // op is copied rather than moved because the exception text below still needs it.
    data_->log.push_back({op, std::move(args)});
    // The call is announced before its result is taken and its outputs are written. A test woken
    // by WaitForCount therefore knows that the call arrived, not that it finished.
    data_->called.notify_all();
    // Numbers start at 1, so a faultAt of 0 matches no call.
    if (number != data_->faultAt) return std::nullopt;
    data_->faultFired = true;
    if (!data_->faultThrows) return data_->faultResult;
  }
  // Thrown after the block has released the mutex, so the message is built without holding up
  // other callers.
  throw std::runtime_error("fake instrument: injected failure of call " + std::to_string(number) +
                           " (" + op + ")");
}

void FakeInstrumentScript::ObjectCreated() {
  ++data_->creations;
  ++data_->live;
}

void FakeInstrumentScript::ObjectDestroyed() {
  --data_->live;
}

// ---- FakeInstrument -----------------------------------------------------------------------

FakeInstrument::FakeInstrument(std::shared_ptr<FakeInstrumentScript> script)
    : script_(std::move(script)) {
  script_->ObjectCreated();
}

FakeInstrument::~FakeInstrument() {
  // The body runs before script_ is released, so the script is still alive here even if this
  // object holds the last reference.
  script_->ObjectDestroyed();
}

// Hides the interfaces the script has switched off and leaves the rest to the base class. It does
// not go through Enter, so queries neither appear in the log nor shift the number of an armed
// fault.
HRESULT FakeInstrument::QueryInterface(REFIID iid, void** object) {
  const bool switchedOff = (iid == IidOf<IDetector>() && !script_->offersDetector) ||
                           (iid == IidOf<IAutosampler>() && !script_->offersAutosampler) ||
                           (iid == IidOf<ISystemInstrumentProxy>() && !script_->offersSystemProxy);
  if (!switchedOff) return Base::QueryInterface(iid, object);
  if (!object) return E_POINTER;
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakeInstrument::Reserved(const char* op) {
  // The condition tests whether a fault is present, not whether its code is a failure. A fault
  // armed with S_OK thus also ends the call early, here in place of E_NOTIMPL.
  if (auto fault = script_->Enter(op, {})) return *fault;
  return E_NOTIMPL;
}

HRESULT FakeInstrument::Reserved3() {
  return Reserved("Reserved3");
}
HRESULT FakeInstrument::Reserved4() {
  return Reserved("Reserved4");
}
HRESULT FakeInstrument::Reserved6() {
  return Reserved("Reserved6");
}
HRESULT FakeInstrument::Reserved7() {
  return Reserved("Reserved7");
}
HRESULT FakeInstrument::Reserved8() {
  return Reserved("Reserved8");
}
HRESULT FakeInstrument::Reserved10() {
  return Reserved("Reserved10");
}
HRESULT FakeInstrument::Reserved15() {
  return Reserved("Reserved15");
}
HRESULT FakeInstrument::Reserved19() {
  return Reserved("Reserved19");
}
HRESULT FakeInstrument::Reserved20() {
  return Reserved("Reserved20");
}
HRESULT FakeInstrument::Reserved21() {
  return Reserved("Reserved21");
}
HRESULT FakeInstrument::Reserved22() {
  return Reserved("Reserved22");
}
HRESULT FakeInstrument::Reserved23() {
  return Reserved("Reserved23");
}
HRESULT FakeInstrument::Reserved24() {
  return Reserved("Reserved24");
}
HRESULT FakeInstrument::Reserved25() {
  return Reserved("Reserved25");
}
HRESULT FakeInstrument::Reserved26() {
  return Reserved("Reserved26");
}

HRESULT FakeInstrument::Identify(const std::u16string& configuration, LONG option) {
  if (auto fault = script_->Enter("Identify", {Text(configuration), Number(option)})) return *fault;
  return script_->Identify.Next().hr;
}

HRESULT FakeInstrument::PrintMethod(const std::u16string& methodXml, const std::u16string& extra,
                                    LONG printType, std::u16string* report) {
  if (auto fault = script_->Enter("PrintMethod", {Text(methodXml), Text(extra), Number(printType)}))
    return *fault;
  // A null out pointer is refused after logging but before Next, so the call shows in the log and
  // uses up no scripted result. The other operations with outputs keep this order.
  if (!report) return E_POINTER;
  PrintResult result = script_->PrintMethod.Next();
  *report = std::move(result.report);
  return result.hr;
}

HRESULT FakeInstrument::SetupMethod(const std::u16string& methodXml, BYTE gotoInitialConditions,
                                    BYTE noEventRun, const std::u16string& extra) {
  if (auto fault = script_->Enter("SetupMethod", {Text(methodXml), Flag(gotoInitialConditions),
                                                  Flag(noEventRun), Text(extra)}))
    return *fault;
  return script_->SetupMethod.Next().hr;
}

HRESULT FakeInstrument::AtMethodConditions(BYTE* atConditions) {
  if (auto fault = script_->Enter("AtMethodConditions", {})) return *fault;
  if (!atConditions) return E_POINTER;
  const FlagResult result = script_->AtMethodConditions.Next();
  *atConditions = result.flag;
  return result.hr;
}

HRESULT FakeInstrument::RunFunctions(const std::u16string& functionsXml) {
  if (auto fault = script_->Enter("RunFunctions", {Text(functionsXml)})) return *fault;
  return script_->RunFunctions.Next().hr;
}

HRESULT FakeInstrument::EnableRun(BYTE externalTrigger, LONG reserved) {
  if (auto fault = script_->Enter("EnableRun", {Flag(externalTrigger), Number(reserved)}))
    return *fault;
  return script_->EnableRun.Next().hr;
}

HRESULT FakeInstrument::TriggerMethod() {
  if (auto fault = script_->Enter("TriggerMethod", {})) return *fault;
  return script_->TriggerMethod.Next().hr;
}

HRESULT FakeInstrument::Stop(LONG reserved) {
  if (auto fault = script_->Enter("Stop", {Number(reserved)})) return *fault;
  return script_->Stop.Next().hr;
}

HRESULT FakeInstrument::GetStatusDetail(LONG* state, BYTE* offersError, std::u16string* statusXml) {
  if (auto fault = script_->Enter("GetStatusDetail", {})) return *fault;
  // All three pointers are checked before any is written, so a refused call leaves no output half
  // filled.
  if (!state || !offersError || !statusXml) return E_POINTER;
  StatusDetailResult result = script_->GetStatusDetail.Next();
  *state = result.state;
  *offersError = result.offersError;
  *statusXml = std::move(result.statusXml);
  return result.hr;
}

HRESULT FakeInstrument::GetStatus(LONG* state, BYTE* offersError) {
  if (auto fault = script_->Enter("GetStatus", {})) return *fault;
  if (!state || !offersError) return E_POINTER;
  const StatusResult result = script_->GetStatus.Next();
  *state = result.state;
  *offersError = result.offersError;
  return result.hr;
}

HRESULT FakeInstrument::GetErrorList(std::vector<ErrorListEntry>* entries) {
  if (auto fault = script_->Enter("GetErrorList", {})) return *fault;
  if (!entries) return E_POINTER;
  ErrorListResult result = script_->GetErrorList.Next();
  *entries = std::move(result.entries);
  return result.hr;
}

HRESULT FakeInstrument::RequestExclusive(const std::u16string& requestor, BYTE* granted,
                                         std::u16string* holder) {
  if (auto fault = script_->Enter("RequestExclusive", {Text(requestor)})) return *fault;
  if (!granted || !holder) return E_POINTER;
  ExclusiveResult result = script_->RequestExclusive.Next();
  *granted = result.granted;
  *holder = std::move(result.holder);
  return result.hr;
}

HRESULT FakeInstrument::ReleaseExclusive() {
  if (auto fault = script_->Enter("ReleaseExclusive", {})) return *fault;
  return script_->ReleaseExclusive.Next().hr;
}

HRESULT FakeInstrument::SetComponentCLSID(CLSID instrument, LONG inletNumber) {
  if (auto fault = script_->Enter("SetComponentCLSID",
                                  {platform::FormatGuid(instrument), Number(inletNumber)}))
    return *fault;
  return script_->SetComponentCLSID.Next().hr;
}

HRESULT FakeInstrument::ResetInstrumentPrivileges() {
  if (auto fault = script_->Enter("ResetInstrumentPrivileges", {})) return *fault;
  return script_->ResetInstrumentPrivileges.Next().hr;
}

HRESULT FakeInstrument::GetChannels(const std::u16string* methodXml,
                                    std::vector<ChannelDescription>* channels) {
  if (auto fault =
          script_->Enter("GetChannels", {methodXml ? Text(*methodXml) : std::string(kNullArg)}))
    return *fault;
  if (!channels) return E_POINTER;
  ChannelsResult result = script_->GetChannels.Next();
  *channels = std::move(result.channels);
  return result.hr;
}

HRESULT FakeInstrument::SelectChannels(const std::vector<ChannelSelection>& selection) {
  // Each selected channel becomes one argument such as "2,0,0", in the order given; an empty
  // selection is logged without arguments.
  std::vector<std::string> args;
  args.reserve(selection.size());
  for (const ChannelSelection& entry : selection)
    args.push_back(
        platform::StrFormat("%d,%d,%d", entry.channel, entry.reserved1, entry.reserved2));
  if (auto fault = script_->Enter("SelectChannels", std::move(args))) return *fault;
  return script_->SelectChannels.Next().hr;
}

HRESULT FakeInstrument::GetData(LONG channel, LONG* byteLength, BYTE* buffer) {
  if (auto fault = script_->Enter(
          "GetData", {Number(channel), byteLength ? Number(*byteLength) : std::string(kNullArg)}))
    return *fault;
  if (!byteLength) return E_POINTER;
  // A negative length counts as 0, because converting it straight to size_t would give a huge
  // buffer size.
  const std::size_t offered = static_cast<std::size_t>(std::max<LONG>(*byteLength, 0));
  // A null buffer is accepted when no space is offered. Such a call still takes a result off the
  // queue.
  if (!buffer && offered > 0) return E_POINTER;
  const DataResult result = script_->GetData.Next();
  // With 10 scripted bytes and 4 offered, 4 are copied and byteLength becomes 4. The other 6 are
  // gone, as the result has already left the queue. A reportedLength of 99 would put 99 in
  // byteLength with the same 4 bytes copied.
  const std::size_t copied = std::min(result.bytes.size(), offered);
  if (copied > 0) std::copy_n(result.bytes.begin(), copied, buffer);
  *byteLength = result.reportedLength.value_or(static_cast<LONG>(copied));
  return result.hr;
}

HRESULT FakeInstrument::ValidateSampleParameters(const std::u16string& vial, float volume,
                                                 const std::u16string& vialAgain,
                                                 const std::u16string& bedLayoutXml, BYTE* valid) {
  if (auto fault = script_->Enter("ValidateSampleParameters",
                                  {Text(vial), Float(volume), Text(vialAgain), Text(bedLayoutXml)}))
    return *fault;
  if (!valid) return E_POINTER;
  // The verdict comes from the script alone; vial, volume and layout are logged but not examined.
  const ValidResult result = script_->ValidateSampleParameters.Next();
  *valid = result.valid;
  return result.hr;
}

HRESULT FakeInstrument::SetBedLayout(const std::u16string& bedLayoutXml) {
  if (auto fault = script_->Enter("SetBedLayout", {Text(bedLayoutXml)})) return *fault;
  return script_->SetBedLayout.Next().hr;
}

HRESULT FakeInstrument::DrawSample(float volume, const std::u16string& vial, BYTE injectAhead,
                                   float nextVolume, const std::u16string& nextVial) {
  if (auto fault = script_->Enter("DrawSample", {Float(volume), Text(vial), Flag(injectAhead),
                                                 Float(nextVolume), Text(nextVial)}))
    return *fault;
  return script_->DrawSample.Next().hr;
}

// ---- Creation -----------------------------------------------------------------------------

platform::ComponentRegistration RegisterFakeInstrument(
    REFCLSID clsid, std::shared_ptr<FakeInstrumentScript> script) {
  return platform::ComponentRegistry::Instance().Register(
      clsid, [script = std::move(script)](REFIID iid, void** out) -> HRESULT {
        if (const HRESULT hr = script->createResult; FAILED(hr)) {
          if (out) *out = nullptr;
          return hr;
        }
        return platform::CreateComObject<FakeInstrument>(iid, out, script);
      });
}

// Skips the registry and so ignores createResult, but the object still counts in Creations and
// LiveObjects. Returns null when the object cannot be created.
ComPtr<IInstrument> MakeFakeInstrument(std::shared_ptr<FakeInstrumentScript> script) {
  ComPtr<IInstrument> instrument;
  if (FAILED(platform::CreateComObject<FakeInstrument>(IidOf<IInstrument>(), instrument.PutVoid(),
                                                       std::move(script))))
    return nullptr;
  return instrument;
}

}  // namespace inlet_test
