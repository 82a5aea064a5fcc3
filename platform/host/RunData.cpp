/*
 * Keeps the run's sample list and the current sample number in one process-wide state behind a
 * mutex. The host stores both; a device takes the number, has GetAcqString turn it into a text and
 * passes that to GetInletRunData, which parses the number back and copies the sample out. Each
 * call locks on its own, so a list replaced between two calls is the one the later call looks in.
 */
#include "platform/host/RunData.h"

#include <charconv>
#include <mutex>
#include <string_view>
#include <utility>

namespace platform::host {
namespace {

// An acquisition text names a sample by its number in the list: "SAMPLE 3".
constexpr std::string_view kAcquisitionPrefix = "SAMPLE ";

struct RunDataState {
  std::mutex mutex;
  std::vector<InletRunData> samples;  // guarded by mutex
  int acquisitionSample = 0;          // guarded by mutex
};

RunDataState& State() {
  static RunDataState state;
  return state;
}

void Clear() {
  RunDataState& state = State();
  std::lock_guard lock(state.mutex);
  state.samples.clear();
  state.acquisitionSample = 0;
}

// Sets number only on success. "SAMPLE 3" gives 3, while "SAMPLE 03", "SAMPLE -3" and "SAMPLE 3x"
// are refused.
bool ParseAcquisitionText(std::string_view text, int& number) {
  if (!text.starts_with(kAcquisitionPrefix)) return false;
  text.remove_prefix(kAcquisitionPrefix.size());
  // Only the form GetAcqString writes: no sign, no leading zero.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  // A lone "0" passes here; GetInletRunData's range check turns it down.
  if (text.size() > 1 && text.front() == '0') return false;
  int parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  number = parsed;
  return true;
}

}  // namespace

void SetHostSampleList(std::vector<InletRunData> samples) {
  RunDataState& state = State();
  std::lock_guard lock(state.mutex);
  // The acquisition number stays as it was, even if the new list is shorter.
  state.samples = std::move(samples);
}

std::vector<InletRunData> GetHostSampleList() {
  RunDataState& state = State();
  std::lock_guard lock(state.mutex);
  // The copy is made before the lock is released, so the caller's list is independent of later
  // changes.
  return state.samples;
}

void SetAcquisitionSampleNumber(int number) {
  RunDataState& state = State();
  std::lock_guard lock(state.mutex);
  state.acquisitionSample = number;
}

ScopedRunData::ScopedRunData() {
  Clear();
}
ScopedRunData::~ScopedRunData() {
  // Empties the state rather than restoring what was there before the scope.
  Clear();
}

}  // namespace platform::host

int GetAcquisitionSampleNumber() {
  platform::host::RunDataState& state = platform::host::State();
  std::lock_guard lock(state.mutex);
  return state.acquisitionSample;
}

bool GetAcqString(std::string& acquisitionText, int number) {
  platform::host::RunDataState& state = platform::host::State();
  std::lock_guard lock(state.mutex);
  // Testing for less than 1 first keeps a negative number from becoming a huge unsigned one in the
  // cast.
  if (number < 1 || static_cast<std::size_t>(number) > state.samples.size()) return false;
  acquisitionText = std::string(platform::host::kAcquisitionPrefix) + std::to_string(number);
  return true;
}

bool GetInletRunData(const std::string& acquisitionText, platform::host::InletRunData& data) {
  int number = 0;
  if (!platform::host::ParseAcquisitionText(acquisitionText, number)) return false;
  platform::host::RunDataState& state = platform::host::State();
  std::lock_guard lock(state.mutex);
  if (number < 1 || static_cast<std::size_t>(number) > state.samples.size()) return false;
  // Numbers count from 1, so sample 3 is at index 2.
  data = state.samples[static_cast<std::size_t>(number) - 1];
  return true;
}
