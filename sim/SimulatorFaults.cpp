/*
 * Turns a simulator's settings into faults and decides, call by call, which operations fail.
 * ReadFaultSettings builds the settings from one registry key, and FaultTallyFor finds the
 * counters that belong to that key, so instruments created one after another from unchanged
 * settings go on with the same count. FailsThisCall picks a call by its number, while Fails picks
 * by operation name, run time and failures so far. Both change the caller's result only when they
 * return true, and both touch the counters only under the tally's mutex.
 */
#include "sim/SimulatorFaults.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "logging/InletEventLogger.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"

namespace inlet_sim {

// Empty pieces are dropped: "A,;B" gives A and B.
std::vector<std::string> SplitNames(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(",;");
    std::string name = TrimmedText(text.substr(0, end));
    if (!name.empty()) names.push_back(std::move(name));
    // Without this exit, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return names;
}

std::optional<LONG> WholeNumber(std::optional<double> value) {
  // Written as a negated range test so that NaN is refused too. The cast below then drops any
  // fraction: 2.9 gives 2.
  if (!value || !(*value >= INT32_MIN && *value <= INT32_MAX)) return std::nullopt;
  return static_cast<LONG>(*value);
}

bool IsReachedNaturally(LONG state) {
  return state >= kStateInitializing && state <= kStateRunning;
}

FaultSettings ReadFaultSettings(const SimulatorSettings& key, std::u16string defaultErrorText) {
  FaultSettings faults;
  faults.errorText = std::move(defaultErrorText);
  faults.source = key.KeyPath();
  // A path ending in Simulators\Pump\{id} is cut to Pump\{id}; 11 is the length of the text
  // searched for.
  if (const auto simulators = faults.source.find("Simulators\\"); simulators != std::string::npos)
    faults.source.erase(0, simulators + 11);
  if (const auto names = key.Text("FailOperation")) faults.failOperations = SplitNames(*names);
  // Only a failure code makes a failure; anything else fails with E_FAIL.
  if (const auto code = key.ResultCode("FailResult"); code && FAILED(*code))
    faults.failResult = *code;
  if (const auto minute = key.Number("FailFromMinute"); minute && *minute >= 0)
    faults.failFromMinute = *minute;
  // A count of 0 is kept and differs from an absent one: 0 lets no named operation fail, absent
  // sets no limit.
  if (const auto count = WholeNumber(key.Number("FailCount")); count && *count >= 0)
    faults.failCount = *count;
  if (const auto call = WholeNumber(key.Number("FailCall")); call && *call >= 0)
    faults.failCall = *call;
  if (const auto mode = key.Text("FailCallMode"); mode && platform::EqualsNoCase(*mode, "throw"))
    faults.failCallMode = FailCallMode::kThrow;
  faults.stuckInState = WholeNumber(key.Number("StuckInState"));
  if (const auto minute = key.Number("ErrorAtMinute"); minute && *minute >= 0)
    faults.errorAtMinute = *minute;
  if (const auto level = WholeNumber(key.Number("ErrorLevel"))) faults.errorLevel = *level;
  if (const auto text = key.Text("ErrorText")) faults.errorText = platform::ToUtf16(*text);
  return faults;
}

namespace {

// What decides which calls fail: a key whose settings change is another instrument.
std::string FailureSignature(const FaultSettings& settings) {
  // 17 significant digits tell any two different doubles apart, and "-" keeps an unset value
  // distinct from 0.
  std::string text = platform::StrFormat(
      "%08X|%s|%s|%s|%d|", static_cast<unsigned>(settings.failResult),
      settings.failFromMinute ? platform::StrFormat("%.17g", *settings.failFromMinute).c_str()
                              : "-",
      settings.failCount ? std::to_string(*settings.failCount).c_str() : "-",
      settings.failCall ? std::to_string(*settings.failCall).c_str() : "-",
      static_cast<int>(settings.failCallMode));
  for (const std::string& name : settings.failOperations) text += name + ";";
  return text;
}

}  // namespace

std::shared_ptr<FaultTally> FaultTallyFor(const FaultSettings& settings) {
  struct Entry {
    // Weak, so the ledger does not keep a replaced registry alive.
    std::weak_ptr<platform::RegistryHive> hive;
    std::string signature;
    std::shared_ptr<FaultTally> tally;
  };
  static std::mutex mutex;
  static std::map<std::string, Entry> ledger;  // guarded by mutex, by settings key
  const std::shared_ptr<platform::RegistryHive> hive = platform::CurrentRegistry();
  std::string signature = FailureSignature(settings);
  std::lock_guard lock(mutex);
  Entry& entry = ledger[settings.source];
  // Neither owner ordering before the other means both pointers share one owner.
  const bool sameHive =
      !entry.hive.expired() && !entry.hive.owner_before(hive) && !hive.owner_before(entry.hive);
  // A replaced entry starts again from zero; holders of the old tally keep counting in that one.
  if (!entry.tally || !sameHive || entry.signature != signature)
    entry = {hive, std::move(signature), std::make_shared<FaultTally>()};
  return entry.tally;
}

// Calls are numbered from 1, so a FailCall of 0 fails none and just reports the total here.
FaultInjector::~FaultInjector() {
  if (settings_.failCall) Report(platform::StrFormat("%d calls", static_cast<int>(Calls())));
}

LONG FaultInjector::Calls() const {
  std::lock_guard lock(tally_->mutex);
  return tally_->calls;
}

void FaultInjector::Report(const std::string& text) const {
  // Reporting never fails the call it reports.
  try {
    const std::string line = settings_.source + ": " + text;
    std::fprintf(stderr, "inlet-sim: %s\n", line.c_str());
    CInletEventLogger("inlet-sim").Log(LogType::Warning, LogLevel::Release, line);
  } catch (...) {
  }
}

bool FaultInjector::FailsThisCall(std::string_view operation, HRESULT* result) {
  LONG call = 0;
  {
    // Counting and reading under one lock gives each call its own number, so just one can match.
    std::lock_guard lock(tally_->mutex);
    call = ++tally_->calls;
  }
  if (!settings_.failCall || call != *settings_.failCall) return false;
  std::string what;
  try {
    what = platform::StrFormat("call %d: %.*s", static_cast<int>(call),
                               static_cast<int>(operation.size()), operation.data());
  } catch (...) {
  }
  if (settings_.failCallMode == FailCallMode::kThrow) {
    Report(what + " throws");
    throw SimulatedCallFault("simulated fault in " + what);
  }
  Report(platform::StrFormat("%s fails with 0x%08X", what.c_str(),
                             static_cast<unsigned>(settings_.failResult)));
  *result = settings_.failResult;
  return true;
}

bool FaultInjector::Fails(std::string_view operation,
                          const std::function<std::optional<double>()>& runMinutes,
                          HRESULT* result) {
  const bool named =
      std::any_of(settings_.failOperations.begin(), settings_.failOperations.end(),
                  [&](const std::string& name) { return platform::EqualsNoCase(name, operation); });
  if (!named) return false;
  // The run time is asked for only when a start minute is set; with no run time the call does not
  // fail.
  if (settings_.failFromMinute) {
    const std::optional<double> minutes = runMinutes();
    if (!minutes || *minutes < *settings_.failFromMinute) return false;
  }
  {
    std::lock_guard lock(tally_->mutex);
    // Only calls that passed the name and time tests use up the count: with 2, the first two fail
    // and the third goes through.
    if (settings_.failCount && tally_->failuresDone >= *settings_.failCount) return false;
    ++tally_->failuresDone;
  }
  *result = settings_.failResult;
  return true;
}

}  // namespace inlet_sim
