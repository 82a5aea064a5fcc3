#include "sim/SimulatorFaults.h"

#include <algorithm>
#include <cstdint>

#include "platform/text/Text.h"

namespace inlet_sim {

std::vector<std::string> SplitNames(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(",;");
    std::string name = TrimmedText(text.substr(0, end));
    if (!name.empty()) names.push_back(std::move(name));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return names;
}

std::optional<LONG> WholeNumber(std::optional<double> value) {
  if (!value || !(*value >= INT32_MIN && *value <= INT32_MAX)) return std::nullopt;
  return static_cast<LONG>(*value);
}

bool IsReachedNaturally(LONG state) {
  return state >= kStateInitializing && state <= kStateRunning;
}

FaultSettings ReadFaultSettings(const SimulatorSettings& key, std::u16string defaultErrorText) {
  FaultSettings faults;
  faults.errorText = std::move(defaultErrorText);
  if (const auto names = key.Text("FailOperation")) faults.failOperations = SplitNames(*names);
  // Only a failure code makes a failure; anything else fails with E_FAIL.
  if (const auto code = key.ResultCode("FailResult"); code && FAILED(*code))
    faults.failResult = *code;
  if (const auto minute = key.Number("FailFromMinute"); minute && *minute >= 0)
    faults.failFromMinute = *minute;
  if (const auto count = WholeNumber(key.Number("FailCount")); count && *count >= 0)
    faults.failCount = *count;
  faults.stuckInState = WholeNumber(key.Number("StuckInState"));
  if (const auto minute = key.Number("ErrorAtMinute"); minute && *minute >= 0)
    faults.errorAtMinute = *minute;
  if (const auto level = WholeNumber(key.Number("ErrorLevel"))) faults.errorLevel = *level;
  if (const auto text = key.Text("ErrorText")) faults.errorText = platform::ToUtf16(*text);
  return faults;
}

bool FaultInjector::Fails(std::string_view operation,
                          const std::function<std::optional<double>()>& runMinutes,
                          HRESULT* result) {
  const bool named =
      std::any_of(settings_.failOperations.begin(), settings_.failOperations.end(),
                  [&](const std::string& name) { return platform::EqualsNoCase(name, operation); });
  if (!named) return false;
  if (settings_.failFromMinute) {
    const std::optional<double> minutes = runMinutes();
    if (!minutes || *minutes < *settings_.failFromMinute) return false;
  }
  if (settings_.failCount && failuresDone_ >= *settings_.failCount) return false;
  ++failuresDone_;
  *result = settings_.failResult;
  return true;
}

}  // namespace inlet_sim
