#pragma once
// What a run did, as inlet-run writes it to DIR/summary.json (docs/inlet-run.md).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/host/RawChannels.h"
#include "tools/host/SampleList.h"

namespace inlet_run {

// Raised when a field changes meaning or goes; new fields keep it.
inline constexpr int kSummarySchemaVersion = 2;

// An entry of an instrument's error list below fatal: a warning or a note.
struct InstrumentWarning {
  int level = 2;
  std::string text;
  float runTime = 0;  // minutes into the run when it was read
};

// What a GC reported with one status poll: the oven temperature the host's status record took
// and the additional status the GC sent the host's inlet editor window.
struct GcStatusReading {
  float ovenTemperature = 0;   // deg C
  float frontPressure = 0;     // column 0, psi
  float backPressure = 0;      // column 1, psi
  float frontFlow = 0;         // column 0, mL/min
  float backFlow = 0;          // column 1, mL/min
  float runTimeRemaining = 0;  // minutes
  float cryoTimeOut = 0;       // minutes
  bool prepRun = false;
  bool gcOn = false;
};

// A GC's additional status over one sample.
struct GcStatusSummary {
  int records = 0;  // polls that brought one
  // The last poll that saw the run going, and the last poll of the sample (after the run).
  std::optional<GcStatusReading> endOfRun;
  GcStatusReading final;
  float highestOvenTemperature = 0;
};

struct DeviceResult {
  std::string key;
  std::string label;
  std::string kind;
  std::string finalState;  // the last poll's state
  float runTime = 0;       // minutes, the last poll's
  float methodLength = 0;  // minutes
  std::string error;       // empty: none
  std::vector<InstrumentWarning> warnings;
  std::vector<RawChannel> channels;         // the device's channels in the sample's raw file
  std::optional<GcStatusSummary> gcStatus;  // a GC's; none for other kinds
};

enum class SampleStatus { kNotRun, kOk, kFailed, kInterrupted };

struct SampleResult {
  int number = 0;
  Sample sample;
  SampleStatus status = SampleStatus::kNotRun;
  std::string error;      // the sample's first error
  std::string startedAt;  // UTC, ISO 8601; empty when it did not start
  std::string endedAt;
  std::string injectedAt;        // UTC when an autosampler had injected; empty: no injection
  std::string experimentRecord;  // file name below DIR; empty when none was written
  std::string rawFile;           // path of the raw data file relative to DIR, when it exists
  std::vector<std::string> errorReports;
  std::vector<DeviceResult> devices;
  // --export: the files written, relative to DIR.
  std::vector<std::string> exports;
};

struct SkippedInstrument {
  std::string key;
  std::string kind;
  std::string reason;
};

// What a run could not write. Each also fails the sample it belongs to, or the run.
struct UnwrittenOutputs {
  bool summary = false;               // summary.json itself
  int records = 0;                    // experiment records
  int rawData = 0;                    // samples whose raw data were not all written
  int exports = 0;                    // samples whose --export set was not written
  std::uint64_t eventLogEntries = 0;  // entries the event log lost

  bool Any() const {
    return summary || records > 0 || rawData > 0 || exports > 0 || eventLogEntries > 0;
  }
};

struct RunSummary {
  std::string workstation;
  std::string sampleList;
  std::string outDir;
  double speed = 1;
  std::string startedAt;  // UTC, ISO 8601
  std::string endedAt;
  int signal = 0;  // the signal that interrupted the run, 0 for none
  std::vector<SkippedInstrument> skipped;
  std::vector<SampleResult> samples;
  std::string firstError;  // empty: every sample ran without error
  UnwrittenOutputs unwritten;
};

const char* SampleStatusName(SampleStatus status);

// The summary as JSON text, ending in a line break.
std::string FormatSummary(const RunSummary& summary);
// The same text handed to `write` in pieces: the fields before the samples, each sample's entry,
// the end. No piece holds more than one sample, so a long list's summary never stands whole in
// memory. False as soon as `write` returns false.
bool WriteSummaryText(const RunSummary& summary,
                      const std::function<bool(std::string_view)>& write);
// Writes the text to `path` as one replacement: a temporary file beside it, flushed to disk,
// then renamed over it. False with the reason otherwise, and `path` is left as it was.
[[nodiscard]] bool WriteSummaryFile(const std::string& path, const RunSummary& summary,
                                    std::string* error);

// The line a run ends with: how many samples ran without error, whether the run was
// interrupted, what could not be written, and where the summary is when it was written.
std::string ClosingLine(const RunSummary& summary, const std::string& summaryPath);

// A text as the summary carries it. Valid UTF-8 without the two characters \x stays as it is.
// Otherwise every backslash is doubled and every byte that is not part of a valid UTF-8
// sequence becomes \xHH, so the exact bytes can be recovered (DecodeSummaryText).
std::string SummaryText(const std::string& text);
// The bytes a summary text stands for.
std::string DecodeSummaryText(const std::string& text);

// Real wall time now, UTC, ISO 8601 with milliseconds ("2026-12-23T23:41:05.123Z").
std::string UtcTimestamp();

}  // namespace inlet_run
