#pragma once
// The component shell every simulated instrument shares: the lock, the fault injection, the error
// list, exclusive control, the status operations and the reserved slots. An instrument keeps its
// own state in a record derived from ShellState and implements only the operations that differ.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/clock/Clock.h"
#include "platform/com/Com.h"
#include "sim/SimulatorFaults.h"
#include "sim/SimulatorSupport.h"

namespace inlet_sim {

// What the shell keeps of an instrument, and asks of it. Everything but the injector's settings
// is guarded by `mutex`; the shell's operations take it (Operation), so the hooks below run under
// it.
class ShellState {
 public:
  explicit ShellState(const FaultSettings& faults) : injector(faults) {}
  virtual ~ShellState() = default;
  ShellState(const ShellState&) = delete;
  ShellState& operator=(const ShellState&) = delete;

  std::mutex mutex;
  FaultInjector injector;
  std::vector<ErrorListEntry> errors;
  ExclusiveControl exclusive;

  // Brings the simulation up to the clock's time.
  virtual void Advance(std::int64_t now) = 0;
  // Identify at `now`: the instrument is out of its initialisation.
  virtual void Identified(std::int64_t now) = 0;
  // Whether the instrument is at its method's conditions at `now`, once advanced to it.
  virtual bool AtConditions(std::int64_t now) const = 0;
  // The state GetStatus and GetStatusDetail answer at `now`, once advanced to it.
  virtual LONG ReportedState(std::int64_t now) = 0;
  // The status detail XML at `now`.
  virtual std::u16string StatusXml(std::int64_t now) = 0;
  // Minutes of the run going on at `now`, for the faults that strike mid-run; none when no run
  // is going on.
  virtual std::optional<double> RunMinutesAt(std::int64_t now) const = 0;

  // True, with the result to answer, when a fault setting makes `operation` fail now.
  bool Fails(std::string_view operation, HRESULT* result) {
    return injector.Fails(
        operation,
        [&]() -> std::optional<double> {
          const std::int64_t now = platform::Clock::MonotonicMs();
          Advance(now);
          return RunMinutesAt(now);
        },
        result);
  }
};

// The state machine the pump, the autosampler and the detectors share: the component state, a
// stuck-state fault that freezes it, and the method conditions an arming waits for.
class LifecycleState : public ShellState {
 public:
  using ShellState::ShellState;

  LONG state = kStateInitializing;
  bool stuck = false;  // a stuck-state fault has frozen the state machine
  bool atConditions = false;
  bool armed = false;  // EnableRun came while preparing: ready once the conditions are reached

  LONG ReportedState(std::int64_t /*now*/) override { return state; }

  void Identified(std::int64_t /*now*/) override {
    if (state == kStateInitializing) Enter(kStateIdle);
  }

  bool AtConditions(std::int64_t /*now*/) const override { return atConditions; }

  // Enters `next`, unless the machine is stuck; it sticks there when the stuck-state fault names
  // that state.
  void Enter(LONG next) {
    if (stuck) return;
    Entering(next);
    state = next;
    stuck = injector.Settings().stuckInState == next;
  }

  // EnableRun at `now`, once advanced to it: ready to trigger at the method's conditions, else
  // armed until they are reached; from idle without them (a Stop abandoned them) the
  // preparation starts again. `accepted` runs whenever the arming is taken.
  template <class Accepted>
  HRESULT Arm(std::int64_t now, Accepted&& accepted) {
    switch (state) {
      case kStateReadyToTrigger:
        accepted();
        return S_OK;
      case kStateBusy:
        armed = true;
        accepted();
        return S_OK;
      case kStateIdle:
        if (!HasMethod()) return E_UNEXPECTED;
        accepted();
        if (!atConditions) {
          Prepare(now);
          armed = true;
          return S_OK;
        }
        Enter(kStateReadyToTrigger);
        return S_OK;
      default:
        return E_UNEXPECTED;
    }
  }
  HRESULT Arm(std::int64_t now) {
    return Arm(now, [] {});
  }

 protected:
  // Before the machine enters `next`.
  virtual void Entering(LONG /*next*/) {}
  virtual bool HasMethod() const = 0;
  // Starts reaching the method's conditions at `now`.
  virtual void Prepare(std::int64_t now) = 0;
};

// Hands out the oldest values of a readback queue as little-endian floats, as many as the
// buffer of *byteLength bytes holds, and sets *byteLength to the bytes written.
inline void TakeFloats(std::deque<float>& queue, LONG* byteLength, BYTE* buffer) {
  const std::size_t count =
      std::min(queue.size(), static_cast<std::size_t>(*byteLength) / sizeof(float));
  for (std::size_t i = 0; i < count; ++i) PutFloatLittleEndian(queue[i], buffer + 4 * i);
  queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
  *byteLength = static_cast<LONG>(count * sizeof(float));
}

// The instrument-control component of a simulated instrument, with the further interfaces it
// offers. The instrument constructs it with its state record and reaches that record through
// Shell().
template <class... Interfaces>
class ComponentShell : public platform::ComObject<IInstrument, Interfaces...> {
 public:
  // Any configuration is accepted.
  HRESULT Identify(const std::u16string& /*configuration*/, LONG /*option*/) final {
    return Operation(*shell_, "Identify", [&] {
      shell_->Identified(platform::Clock::MonotonicMs());
      return S_OK;
    });
  }

  HRESULT AtMethodConditions(BYTE* atConditions) final {
    if (!atConditions) return E_POINTER;
    return Operation(*shell_, "AtMethodConditions", [&] {
      const std::int64_t now = platform::Clock::MonotonicMs();
      shell_->Advance(now);
      *atConditions = shell_->AtConditions(now) ? 1 : 0;
      return S_OK;
    });
  }

  HRESULT GetStatusDetail(LONG* state, BYTE* offersError, std::u16string* statusXml) final {
    if (!state || !offersError || !statusXml) return E_POINTER;
    return Operation(*shell_, "GetStatusDetail", [&] {
      const std::int64_t now = platform::Clock::MonotonicMs();
      shell_->Advance(now);
      *statusXml = shell_->StatusXml(now);
      *state = shell_->ReportedState(now);
      *offersError = shell_->errors.empty() ? 0 : 1;
      return S_OK;
    });
  }

  HRESULT GetStatus(LONG* state, BYTE* offersError) final {
    if (!state || !offersError) return E_POINTER;
    return Operation(*shell_, "GetStatus", [&] {
      const std::int64_t now = platform::Clock::MonotonicMs();
      shell_->Advance(now);
      *state = shell_->ReportedState(now);
      *offersError = shell_->errors.empty() ? 0 : 1;
      return S_OK;
    });
  }

  HRESULT GetErrorList(std::vector<ErrorListEntry>* entries) final {
    if (!entries) return E_POINTER;
    return Operation(*shell_, "GetErrorList", [&] {
      shell_->Advance(platform::Clock::MonotonicMs());
      // Reading the list acknowledges it.
      *entries = std::exchange(shell_->errors, {});
      return S_OK;
    });
  }

  HRESULT RequestExclusive(const std::u16string& requestor, BYTE* granted,
                           std::u16string* holder) final {
    if (!granted || !holder) return E_POINTER;
    return Operation(*shell_, "RequestExclusive", [&] {
      shell_->exclusive.Request(requestor, granted, holder);
      return S_OK;
    });
  }

  HRESULT ReleaseExclusive() final {
    return Operation(*shell_, "ReleaseExclusive", [&] {
      shell_->exclusive.Release();
      return S_OK;
    });
  }

  HRESULT Reserved4() final { return E_NOTIMPL; }
  HRESULT Reserved7() final { return E_NOTIMPL; }
  HRESULT Reserved8() final { return E_NOTIMPL; }
  HRESULT Reserved10() final { return E_NOTIMPL; }
  HRESULT Reserved15() final { return E_NOTIMPL; }
  HRESULT Reserved19() final { return E_NOTIMPL; }
  HRESULT Reserved20() final { return E_NOTIMPL; }
  HRESULT Reserved21() final { return E_NOTIMPL; }
  HRESULT Reserved22() final { return E_NOTIMPL; }
  HRESULT Reserved23() final { return E_NOTIMPL; }
  HRESULT Reserved24() final { return E_NOTIMPL; }
  HRESULT Reserved25() final { return E_NOTIMPL; }
  HRESULT Reserved26() final { return E_NOTIMPL; }

 protected:
  explicit ComponentShell(std::unique_ptr<ShellState> state) : shell_(std::move(state)) {}
  ~ComponentShell() override = default;

  ShellState& Shell() const { return *shell_; }

 private:
  const std::unique_ptr<ShellState> shell_;
};

}  // namespace inlet_sim
