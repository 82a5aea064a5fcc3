// inlet-run's sample list: any text either gives samples or is refused with "<source>:<line>:",
// and resolved samples keep their raw files below the raw-data root, each a file of its own.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "tools/host/Csv.h"
#include "tools/host/SampleList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<inlet_run::CsvRecord> records;
  inlet_run::CsvError csvError;
  if (inlet_run::ParseCsv(text, &records, &csvError)) {
    int previous = 0;
    for (const auto& record : records) {
      inlet_fuzz::Check(record.line > previous, "CSV records out of line order");
      previous = record.line;
    }
  } else {
    inlet_fuzz::Check(csvError.line >= 1 && !csvError.problem.empty(),
                      "a CSV error without a line or a problem");
  }

  std::vector<inlet_run::Sample> samples;
  std::string error;
  // Works from the raw text again, not from the records above, so it runs whether or not the plain
  // CSV parse succeeded.
  if (!inlet_run::ParseSampleList(text, "list.csv", &samples, &error)) {
    inlet_fuzz::Check(std::string_view(error).starts_with("list.csv:"),
                      "the error does not name the list: " + error);
    return 0;
  }
  inlet_fuzz::Check(!samples.empty(), "a list accepted without a sample");
  // Neither path is created here; the checks below work on the path text alone.
  const std::filesystem::path folder = "/work/list";
  const std::string root = "/data/raw";
  if (!inlet_run::ResolveSamples(&samples, "list.csv", folder, root, &error)) {
    inlet_fuzz::Check(std::string_view(error).starts_with("list.csv:"),
                      "the error does not name the list: " + error);
    return 0;
  }
  std::set<std::string> names;
  for (const inlet_run::Sample& sample : samples) {
    // Normalising folds the dots first: /data/raw/a/../../x becomes /data/x, whose relative form
    // ../x is refused. The root itself gives a single dot, and a relative raw path gives an empty
    // result; both are refused too.
    const std::filesystem::path raw = std::filesystem::path(sample.rawPath).lexically_normal();
    const std::filesystem::path relative = raw.lexically_relative(root);
    inlet_fuzz::Check(!relative.empty() && *relative.begin() != ".." && relative != ".",
                      "a raw file outside the root: " + sample.rawPath);
    // Compares the file name without its folder, so a/x.raw and b/x.raw below the root count as a
    // clash.
    inlet_fuzz::Check(names.insert(raw.filename().string()).second,
                      "two samples with the raw file name " + raw.filename().string());
  }
  return 0;
}
