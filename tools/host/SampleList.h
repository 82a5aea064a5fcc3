#pragma once
// The sample list inlet-run works through: a CSV file with a header row naming the columns
// RawFile, Vial, InjectionVolume, Method and HplcMethod (in any order, names compared without
// regard to case) and optionally SampleName, SampleId, Description and Project. One sample per
// row.
//
// Method names every device's method at once, each device taking the file of that name with its
// own method extension. A column "Method:<instrument key>" names one device's method file
// instead; where it is empty, that device takes Method's. With such columns Method may be left
// out, or empty in a row.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/RunData.h"

namespace inlet_run {

// One "Method:<instrument key>" field of a row.
struct DeviceMethod {
  std::string key;   // the instrument key as the column names it
  std::string text;  // as written in the list; empty: the device takes Method's
  std::string path;  // absolute (ResolveSamples); empty when the text is
};

struct Sample {
  int line = 0;  // the row's line in the list
  // The sample as the host's run data holds it. Before ResolveSamples the method and HPLC
  // method are as written in the list; after it they are absolute paths.
  platform::host::InletRunData data;
  std::string rawText;     // RawFile as written in the list
  std::string methodText;  // as written in the list
  std::string hplcText;    // as written in the list
  std::string rawPath;     // the raw data file below the raw-data root (ResolveSamples)
  std::string name;        // the raw file's name as listed, without folders; names the outputs
  // The "Method:<key>" columns, in the list's order; every row has all of them.
  std::vector<DeviceMethod> deviceMethods;
  // Whether the list has a Method column at all.
  bool hasMethodColumn = true;
  // Instrument key -> the method name that device's control is given, as the host gives it
  // (without the instrument's extension when the file has it). Set once the devices are known
  // (AssignMethods in Device.h).
  std::map<std::string, std::string> methodNames;
};

// Reads the rows of the list. `source` names the list in errors, which read
// "<source>:<line>: <problem>": a missing, unknown or repeated column (a "Method:" column
// without a key among them), a row with another number of fields than the header, an empty
// RawFile, an empty Method in a list without "Method:<key>" columns, an InjectionVolume that is
// not a number of 0 or more, or no sample at all.
[[nodiscard]] bool ParseSampleList(std::string_view text, const std::string& source,
                                   std::vector<Sample>* samples, std::string* error);

// Added to a raw file name that has no extension of its own.
inline constexpr char kRawFileExtension[] = ".sqlite";

// Makes the method, device method and HPLC method names absolute below `listFolder` (either
// separator may be used), places each raw file below `rawRoot` (with kRawFileExtension when its
// name has no extension, also in the run data's raw file name), and names each sample after its raw
// file. Refuses a raw file name that leaves the root, and two samples whose raw files have the same
// file name.
[[nodiscard]] bool ResolveSamples(std::vector<Sample>* samples, const std::string& source,
                                  const std::filesystem::path& listFolder,
                                  const std::string& rawRoot, std::string* error);

}  // namespace inlet_run
