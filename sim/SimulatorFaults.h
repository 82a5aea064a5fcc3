#pragma once
// The faults every simulated instrument can be told to inject from its settings key: failing
// operations, a state it sticks in and an error-list entry raised during a run
// (docs/simulators.md). Read once when the simulator is created.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/InstrumentInterfaces.h"
#include "platform/com/Com.h"
#include "sim/SimulatorSettings.h"

namespace inlet_sim {

// What the call-N fault does to the call it picks.
enum class FailCallMode { kError, kThrow };

struct FaultSettings {
  // Where the settings came from, to name the simulator in its reports.
  std::string source;
  std::vector<std::string> failOperations;
  HRESULT failResult = E_FAIL;
  // The failing operations fail only once a run has gone on this long, and only this many times
  // in all: a fault in the middle of a run.
  std::optional<double> failFromMinute;
  std::optional<LONG> failCount;
  // Call number failCall of the instance (1-based, every operation counted) fails, with
  // failResult or by throwing. With the setting present the instance also reports that call and,
  // at its end, how many calls it had; 0 only counts.
  std::optional<LONG> failCall;
  FailCallMode failCallMode = FailCallMode::kError;
  std::optional<LONG> stuckInState;
  std::optional<double> errorAtMinute;
  LONG errorLevel = 3;
  std::u16string errorText;
};

// FailOperation, FailResult, FailFromMinute, FailCount, FailCall, FailCallMode, StuckInState,
// ErrorAtMinute, ErrorLevel and ErrorText of the key; ErrorText defaults to `defaultErrorText`.
FaultSettings ReadFaultSettings(const SimulatorSettings& key, std::u16string defaultErrorText);

// Names separated by "," or ";", trimmed, empty ones left out.
std::vector<std::string> SplitNames(std::string_view text);

// A whole number that fits a LONG; absent otherwise.
std::optional<LONG> WholeNumber(std::optional<double> value);

// States a simulator never enters on its own: a stuck-state fault puts it there at SetupMethod.
bool IsReachedNaturally(LONG state);

// The exception a component operation throws under FailCallMode "throw".
class SimulatedCallFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the faults of one simulated instrument have done so far. A host that closes an instrument
// down and initialises it again creates its component anew, but the instrument is the same: a
// fault that was to strike once has struck. So the counts belong to the settings key, and start
// over only when the registry or the key's fault settings change.
struct FaultTally {
  std::mutex mutex;
  LONG calls = 0;         // guarded by mutex
  LONG failuresDone = 0;  // guarded by mutex
};

// The tally of the instrument these settings came from, in the current registry.
std::shared_ptr<FaultTally> FaultTallyFor(const FaultSettings& settings);

// Decides, operation by operation, whether a fault setting makes it fail. The simulator calls it
// under its own lock; the tally it shares with the instrument's other components has its own.
class FaultInjector {
 public:
  explicit FaultInjector(FaultSettings settings)
      : settings_(std::move(settings)), tally_(FaultTallyFor(settings_)) {}
  // Reports the number of calls when FailCall is set.
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  const FaultSettings& Settings() const { return settings_; }

  // Counts one call of `operation`. True, with the result to answer, when this is the call
  // FailCall picks in the error mode; throws SimulatedCallFault when it picks it in the throw
  // mode. Either way the call is reported on standard error and in the event log.
  bool FailsThisCall(std::string_view operation, HRESULT* result);

  // The instrument's calls so far, by every component it had.
  LONG Calls() const;

  // True, with the result to answer, when `operation` fails now. `runMinutes` is asked only when
  // the failure depends on the run: minutes since the trigger, or absent when no run is going on.
  bool Fails(std::string_view operation, const std::function<std::optional<double>()>& runMinutes,
             HRESULT* result);

 private:
  void Report(const std::string& text) const;

  const FaultSettings settings_;
  const std::shared_ptr<FaultTally> tally_;
};

}  // namespace inlet_sim
