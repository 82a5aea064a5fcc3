#pragma once
// The faults every simulated instrument can be told to inject from its settings key: failing
// operations, a state it sticks in and an error-list entry raised during a run
// (docs/simulators.md). Read once when the simulator is created.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Com.h"
#include "platform/instrument/InstrumentInterfaces.h"
#include "sim/SimulatorSettings.h"

namespace inlet_sim {

struct FaultSettings {
  std::vector<std::string> failOperations;
  HRESULT failResult = E_FAIL;
  // The failing operations fail only once a run has gone on this long, and only this many times
  // in all: a fault in the middle of a run.
  std::optional<double> failFromMinute;
  std::optional<LONG> failCount;
  std::optional<LONG> stuckInState;
  std::optional<double> errorAtMinute;
  LONG errorLevel = 3;
  std::u16string errorText;
};

// FailOperation, FailResult, FailFromMinute, FailCount, StuckInState, ErrorAtMinute, ErrorLevel
// and ErrorText of the key; ErrorText defaults to `defaultErrorText`.
FaultSettings ReadFaultSettings(const SimulatorSettings& key, std::u16string defaultErrorText);

// Names separated by "," or ";", trimmed, empty ones left out.
std::vector<std::string> SplitNames(std::string_view text);

// A whole number that fits a LONG; absent otherwise.
std::optional<LONG> WholeNumber(std::optional<double> value);

// States a simulator never enters on its own: a stuck-state fault puts it there at SetupMethod.
bool IsReachedNaturally(LONG state);

// Decides, operation by operation, whether a fault setting makes it fail. Not thread-safe: the
// simulator calls it under its own lock.
class FaultInjector {
 public:
  explicit FaultInjector(FaultSettings settings) : settings_(std::move(settings)) {}

  const FaultSettings& Settings() const { return settings_; }

  // True, with the result to answer, when `operation` fails now. `runMinutes` is asked only when
  // the failure depends on the run: minutes since the trigger, or absent when no run is going on.
  bool Fails(std::string_view operation, const std::function<std::optional<double>()>& runMinutes,
             HRESULT* result);

 private:
  const FaultSettings settings_;
  LONG failuresDone_ = 0;
};

}  // namespace inlet_sim
