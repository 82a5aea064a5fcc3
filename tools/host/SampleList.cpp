/*
 * Turns the text of a sample list into Sample records, in two steps that must run in order.
 * ParseSampleList reads the header into a column order and a list of device keys, then reads each
 * row by them, so columns may stand in any order. ResolveSamples works from the texts kept as
 * written and fills in paths and output names. Both stop at the first problem and return false
 * with a message in *error.
 */
#include "tools/host/SampleList.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "platform/text/Text.h"
#include "rawdata/RawFilePath.h"
#include "tools/host/Csv.h"

namespace inlet_run {
namespace {

// What a header field can stand for. Only kDeviceMethod may occur more than once in an order; its
// fields are told apart by their position among the device keys.
enum class Column {
  kRawFile,
  kVial,
  kInjectionVolume,
  kMethod,
  kHplcMethod,
  kSampleName,
  kSampleId,
  kDescription,
  kProject,
  kDeviceMethod  // "Method:<key>"
};

// The prefix of a column that names one device's method file.
constexpr std::string_view kDeviceMethodPrefix = "Method:";

struct ColumnName {
  const char* name;
  Column column;
  bool required;
};

// The fixed column names, spelled as the messages about missing and repeated columns give them.
// kDeviceMethod has no entry because its names carry a key.
constexpr ColumnName kColumns[] = {
    {"RawFile", Column::kRawFile, true},
    {"Vial", Column::kVial, true},
    {"InjectionVolume", Column::kInjectionVolume, true},
    {"Method", Column::kMethod, true},
    {"HplcMethod", Column::kHplcMethod, true},
    {"SampleName", Column::kSampleName, false},
    {"SampleId", Column::kSampleId, false},
    {"Description", Column::kDescription, false},
    {"Project", Column::kProject, false},
};

std::string Where(const std::string& source, int line) {
  return source + ":" + std::to_string(line) + ": ";
}

// The whole field must be one number: from_chars skips no leading blanks and ptr must reach the
// end, so "2.5" passes while " 5" and "5 uL" fail. It would accept "inf" and "nan", which isfinite
// turns away. *volume changes only on success.
bool ParseVolume(std::string_view text, float* volume) {
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0)
    return false;
  *volume = value;
  return true;
}

// Fills *order so that order[i] tells what field i of a row means, and *deviceKeys with the keys
// from left to right. Both must come in empty, since the checks for repeats search them.
bool ReadHeader(const CsvRecord& header, const std::string& source, std::vector<Column>* order,
                std::vector<std::string>* deviceKeys, std::string* error) {
  for (const std::string& name : header.fields) {
    // Plain "Method" has 6 characters against the prefix's 7, so it falls through to the fixed
    // names below.
    if (name.size() >= kDeviceMethodPrefix.size() &&
        platform::EqualsNoCase(std::string_view(name).substr(0, kDeviceMethodPrefix.size()),
                               kDeviceMethodPrefix)) {
      std::string key = name.substr(kDeviceMethodPrefix.size());
      while (!key.empty() && key.front() == ' ') key.erase(key.begin());
      if (key.empty()) {
        *error = Where(source, header.line) + "column \"" + name +
                 "\" names no instrument; write Method:<instrument key>";
        return false;
      }
      // Keys are compared without regard to case, so "Method:GC1" and "Method:gc1" clash.
      for (const std::string& known : *deviceKeys)
        if (platform::EqualsNoCase(known, key)) {
          *error = Where(source, header.line) + "column Method:" + key + " appears twice";
          return false;
        }
      deviceKeys->push_back(key);
      order->push_back(Column::kDeviceMethod);
      continue;
    }
    const auto* known =
        std::find_if(std::begin(kColumns), std::end(kColumns),
                     [&](const ColumnName& c) { return platform::EqualsNoCase(name, c.name); });
    if (known == std::end(kColumns)) {
      *error = Where(source, header.line) + "unknown column \"" + name + "\"";
      return false;
    }
    if (std::find(order->begin(), order->end(), known->column) != order->end()) {
      *error = Where(source, header.line) + "column " + known->name + " appears twice";
      return false;
    }
    order->push_back(known->column);
  }
  // Must wait until all fields are read: whether Method is required depends on device columns,
  // which may stand anywhere in the header.
  for (const ColumnName& c : kColumns) {
    // Devices that each have a column of their own need no shared Method.
    if (c.column == Column::kMethod && !deviceKeys->empty()) continue;
    if (c.required && std::find(order->begin(), order->end(), c.column) == order->end()) {
      *error = Where(source, header.line) + "missing column " + c.name;
      return false;
    }
  }
  return true;
}

bool ReadRow(const CsvRecord& row, const std::vector<Column>& order,
             const std::vector<std::string>& deviceKeys, const std::string& source, Sample* sample,
             std::string* error) {
  // With equal counts, order[i] is valid for each field and the row has one device field per key,
  // which keeps deviceColumn in range below.
  if (row.fields.size() != order.size()) {
    *error = Where(source, row.line) + "expected " + std::to_string(order.size()) +
             " fields, found " + std::to_string(row.fields.size());
    return false;
  }
  sample->line = row.line;
  platform::host::InletRunData& data = sample->data;
  sample->hasMethodColumn = std::find(order.begin(), order.end(), Column::kMethod) != order.end();
  std::size_t deviceColumn = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string& value = row.fields[i];
    switch (order[i]) {
      case Column::kRawFile:
        data.rawFile = value;
        sample->rawText = value;
        break;
      case Column::kVial:
        data.vial = value;
        break;
      case Column::kInjectionVolume:
        if (!ParseVolume(value, &data.injectionVolume)) {
          *error = Where(source, row.line) + "InjectionVolume \"" + value +
                   "\" is not a number of 0 or more";
          return false;
        }
        break;
      case Column::kMethod:
        data.methodName = value;
        sample->methodText = value;
        break;
      case Column::kHplcMethod:
        data.hplcMethod = value;
        sample->hplcText = value;
        break;
      case Column::kSampleName:
        data.sampleName = value;
        break;
      case Column::kSampleId:
        data.sampleId = value;
        break;
      case Column::kDescription:
        data.description = value;
        break;
      case Column::kProject:
        data.project = value;
        break;
      case Column::kDeviceMethod:
        // The n-th device field takes the n-th key: with Vial, Method:A, Method:B, field 1 gets
        // key A and field 2 key B. The path stays empty until ResolveSamples.
        sample->deviceMethods.push_back({deviceKeys[deviceColumn++], value, ""});
        break;
    }
  }
  if (data.rawFile.empty()) {
    *error = Where(source, row.line) + "RawFile is empty";
    return false;
  }
  // Which device goes without a method is known once the devices are (AssignMethods).
  if (data.methodName.empty() && deviceKeys.empty()) {
    *error = Where(source, row.line) + "Method is empty";
    return false;
  }
  return true;
}

// A name from the list as a path below `folder`; backslashes separate folders too.
std::string ResolveBelow(const std::filesystem::path& folder, std::string name) {
  // Done before the path is built, since on POSIX a backslash is an ordinary character of a name.
  std::replace(name.begin(), name.end(), '\\', '/');
  const std::filesystem::path path(name);
  // An absolute name ignores the folder. Normalising works on the text alone, without the disk:
  // "../m/a" below "/lists/day" gives "/lists/m/a".
  return (path.is_absolute() ? path : folder / path).lexically_normal().string();
}

}  // namespace

bool ParseSampleList(std::string_view text, const std::string& source, std::vector<Sample>* samples,
                     std::string* error) {
  // After a bad row *samples still holds the rows read before it, so callers must go by the return
  // value.
  samples->clear();
  std::vector<CsvRecord> records;
  CsvError csvError;
  if (!ParseCsv(text, &records, &csvError)) {
    *error = Where(source, csvError.line) + csvError.problem;
    return false;
  }
  if (records.empty()) {
    *error = source + ": no header row";
    return false;
  }
  std::vector<Column> order;
  std::vector<std::string> deviceKeys;
  if (!ReadHeader(records.front(), source, &order, &deviceKeys, error)) return false;
  for (std::size_t i = 1; i < records.size(); ++i) {
    Sample sample;
    if (!ReadRow(records[i], order, deviceKeys, source, &sample, error)) return false;
    samples->push_back(std::move(sample));
  }
  if (samples->empty()) {
    *error = source + ": no samples";
    return false;
  }
  return true;
}

bool ResolveSamples(std::vector<Sample>* samples, const std::string& source,
                    const std::filesystem::path& listFolder, const std::string& rawRoot,
                    std::string* error) {
  std::map<std::string, int> nameLines;
  for (Sample& sample : *samples) {
    std::string problem;
    if (!platform::MapRawFilePath(rawRoot, sample.rawText, &sample.rawPath, &problem)) {
      *error = Where(source, sample.line) + "RawFile \"" + sample.rawText + "\": " + problem;
      return false;
    }
    // Taken before an extension is added, so "Run1" stays the sample's name though its file
    // becomes Run1.sqlite. Any dot counts as an extension: "Run.1" gets none added.
    sample.name = std::filesystem::path(sample.rawPath).filename().string();
    // A raw file is an SQLite database; a name without an extension gets the one that tells so.
    if (sample.name.find('.') == std::string::npos) {
      sample.data.rawFile = sample.rawText + kRawFileExtension;
      sample.rawPath += kRawFileExtension;
    }
    // The experiment record is named after the file name alone, so that must be unique too. The
    // name with its extension is compared: "Run1" and "Run1.sqlite" are one file. Equal names
    // give equal file names, so this check covers the records too.
    const std::string fileName = std::filesystem::path(sample.rawPath).filename().string();
    // emplace leaves an existing entry alone, so on a clash `it` holds the earlier sample's line.
    // Folders play no part: "a/Run1" and "b/Run1" clash.
    const auto [it, added] = nameLines.emplace(fileName, sample.line);
    if (!added) {
      *error = Where(source, sample.line) + "RawFile \"" + sample.rawText +
               "\" has the file name of line " + std::to_string(it->second) + "'s raw file";
      return false;
    }
    // An empty text must stay empty; ResolveBelow would turn it into the list's folder.
    sample.data.methodName =
        sample.methodText.empty() ? std::string() : ResolveBelow(listFolder, sample.methodText);
    for (DeviceMethod& method : sample.deviceMethods)
      method.path = method.text.empty() ? std::string() : ResolveBelow(listFolder, method.text);
    sample.data.hplcMethod =
        sample.hplcText.empty() ? std::string() : ResolveBelow(listFolder, sample.hplcText);
  }
  return true;
}

}  // namespace inlet_run
