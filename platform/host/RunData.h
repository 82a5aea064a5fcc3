#pragma once
// The run in progress as the controls look it up: which sample is being acquired and what the
// list says of each sample (raw file, vial, volume, ...). A host driver or a test writes it; the
// controls only read it. Process-wide and safe from any thread.

#include <string>
#include <vector>

namespace platform::host {

// One sample of the list; the fields keep the order in which the host hands them out.
struct InletRunData {
  std::string rawFile;        // the raw data file of the sample's run (host text)
  std::string methodName;     // the inlet method
  std::string vial;           // vial position
  float injectionVolume = 0;  // microlitres
  std::string hplcMethod;     // the HPLC method file
  std::string sampleName;
  std::string sampleId;
  std::string description;
  std::string project;
  std::string msMethod;
  std::string tuneMethod;
};

// Replaces the sample list; sample numbers count from 1 in list order.
void SetHostSampleList(std::vector<InletRunData> samples);
std::vector<InletRunData> GetHostSampleList();
// The sample being acquired; 0 (the default) when none is.
void SetAcquisitionSampleNumber(int number);

// Clears the list and the sample number for a scope, and again at its end (for tests).
class ScopedRunData {
 public:
  ScopedRunData();
  ~ScopedRunData();
  ScopedRunData(const ScopedRunData&) = delete;
  ScopedRunData& operator=(const ScopedRunData&) = delete;
};

}  // namespace platform::host

// The library's own calls.
// The number of the sample being acquired; 0 or less when there is none.
int GetAcquisitionSampleNumber();
// The acquisition text of sample `number`; false (text unchanged) when there is no such sample.
bool GetAcqString(std::string& acquisitionText, int number);
// The run data of the sample an acquisition text names; false (outputs unchanged) for a text
// that names no sample of the list.
bool GetInletRunData(const std::string& acquisitionText, platform::host::InletRunData& data);
