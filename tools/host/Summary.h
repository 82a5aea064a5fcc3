#pragma once
// What a run did, as inlet-run writes it to DIR/summary.json (docs/inlet-run.md).

#include <string>
#include <vector>

#include "tools/host/RawChannels.h"
#include "tools/host/SampleList.h"

namespace inlet_run {

struct DeviceResult {
  std::string key;
  std::string label;
  std::string kind;
  std::string finalState;            // the last poll's state
  float runTime = 0;                 // minutes, the last poll's
  float methodLength = 0;            // minutes
  std::string error;                 // empty: none
  std::vector<RawChannel> channels;  // the device's channels in the sample's raw file
};

enum class SampleStatus { kNotRun, kOk, kFailed };

struct SampleResult {
  int number = 0;
  Sample sample;
  SampleStatus status = SampleStatus::kNotRun;
  std::string error;             // the sample's first error
  std::string experimentRecord;  // file name below DIR; empty when none was written
  std::string rawFile;           // path of the raw data file relative to DIR, when it exists
  std::vector<std::string> errorReports;
  std::vector<DeviceResult> devices;
};

struct SkippedInstrument {
  std::string key;
  std::string kind;
  std::string reason;
};

struct RunSummary {
  std::string workstation;
  std::string sampleList;
  std::string outDir;
  double speed = 1;
  std::vector<SkippedInstrument> skipped;
  std::vector<SampleResult> samples;
  std::string firstError;  // empty: every sample ran without error
};

const char* SampleStatusName(SampleStatus status);

std::string FormatSummary(const RunSummary& summary);

}  // namespace inlet_run
