#pragma once
// Exports of a raw data file: ANDI/AIA chromatography netCDF, mzML, CSV.

#include <string>
#include <vector>

#include "tools/raw/RawFile.h"

namespace inlet_raw {

enum class Format { kAndi, kMzml, kCsv };

// "andi", "mzml", "csv". False for any other text.
[[nodiscard]] bool ParseFormat(const std::string& text, Format* format);
const char* FormatName(Format format);

struct ExportOptions {
  Format format = Format::kAndi;
  std::vector<std::string> channels;  // channel or spectral function names; empty: all
  // A file (one file results) or a folder (one or more). Empty: beside the raw file.
  std::string out;
  std::string sampleName;    // empty: the raw file's name without its extension
  std::string operatorName;  // empty: the login name
  int bits = 32;             // mzML arrays: 32- or 64-bit floats
  // mzML: pressure and flow rate chromatograms too (always when channels are named).
  bool readbacks = false;
};

struct ExportResult {
  std::vector<std::string> files;  // written, complete
  std::vector<std::string> notes;  // what the reader should know (resampled, still written, ...)
};

// Exports `rawPath`. Every file is complete, or none is written: false with the reason.
[[nodiscard]] bool ExportRawFile(const std::string& rawPath, const ExportOptions& options,
                                 ExportResult* result, std::string* error);

// Reads "andi,mzml" (a comma-separated list of formats) into `formats`, each once. False with
// the reason for an empty list or an unknown format.
[[nodiscard]] bool ParseFormatList(const std::string& text, std::vector<std::string>* formats,
                                   std::string* error);

// For inlet-run: exports `rawPath` in each of `formats` (as ParseFormatList gives them) beside
// it, and adds each file written to `files`, relative to `base`. The files of every format are
// one set with a manifest (ExportManifestPath, Output.h): they appear together once all are
// complete, or none does. False with the reason at the first format that fails.
[[nodiscard]] bool ExportForRun(const std::string& rawPath, const std::vector<std::string>& formats,
                                const std::string& sampleName, const std::string& base,
                                std::vector<std::string>* files, std::string* error);

// The manifest of the set ExportForRun writes for `rawPath`: ".NAME.exports" beside it, NAME
// being the raw file's name without its extension.
std::string ExportManifestPath(const std::string& rawPath);

// What the export pieces share.
struct Selection {
  std::vector<const Channel*> channels;
  std::vector<const Function*> functions;
};

// The channels and functions `names` pick (all for none), in the file's order. False with the
// names there are for a name that matches nothing. A name matches exactly or without its
// surrounding blanks.
[[nodiscard]] bool Select(const FileFacts& facts, const std::vector<std::string>& names,
                          Selection* selection, std::string* error);

// "2026-12-22T15:32:34.125Z" as "20261222153234+0000"; empty for a text of another form.
std::string AndiTimestamp(const std::string& iso);

// The sample name an export uses when none is given: the raw file's name without extension.
std::string DefaultSampleName(const std::string& rawPath);

}  // namespace inlet_raw
