/*
 * Turns a channel's points or a function's scans into CSV text streamed through an OutStream to
 * the path given. The RawFile drives the work: it calls back per point or scan, and the callback
 * builds one line, writes it and returns whether to go on. A channel takes one pass. Spectra take
 * two, since the header depends on whether the wavelengths agree across scans.
 */
#include "tools/raw/CsvExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tools/raw/Output.h"

namespace inlet_raw {
namespace {

// The shortest text that reads back as the same 32-bit float; empty for no value.
void AppendNumber(std::string* line, double value) {
  // NaN and infinity add nothing, so the field stays empty but its comma still holds the column.
  if (!std::isfinite(value)) return;
  char buffer[32];
  // The cast selects the float overload: 0.1f widened to double gives "0.1", not
  // "0.10000000149011612".
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value)).ptr;
  line->append(buffer, end);
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside is doubled: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

bool WriteChannelCsv(const RawFile& file, const Channel& channel, const std::string& path,
                     std::string* error) {
  OutStream out;
  if (!out.Open(path, error)) return false;
  out.Write("time (min)," + CsvField(channel.name + " (" + channel.units + ")") + "\n");
  std::string line;
  if (!file.ForEachPoint(
          channel,
          [&](double time, double value) {
            line.clear();
            AppendNumber(&line, time);
            line += ',';
            AppendNumber(&line, value);
            line += '\n';
            out.Write(line);
            return out.ok();  // a full disk ends the export early
          },
          error))
    return false;
  return out.Close(error);
}

bool WriteSpectraCsv(const RawFile& file, const Function& function, const std::string& path,
                     std::vector<std::string>* notes, std::string* error) {
  // Whether every scan has the first one's wavelengths: then they are the columns.
  std::vector<float> grid;
  bool first = true;
  // With no scans at all this stays true and the grid empty, so the file is just the "time (min)"
  // header.
  bool shared = true;
  if (!file.ForEachScan(
          function,
          [&](const Scan& scan) {
            if (first) {
              grid.assign(scan.x.begin(), scan.x.end());
              first = false;
              return true;
            }
            // The sizes are compared first, as std::equal would otherwise read past a shorter
            // scan. The values must match exactly; the first difference ends the pass.
            shared = scan.x.size() == grid.size() &&
                     std::equal(grid.begin(), grid.end(), scan.x.begin());
            return shared;
          },
          error))
    return false;
  // Opened only after the first pass, so a read failure there creates no output.
  OutStream out;
  if (!out.Open(path, error)) return false;
  std::string line = "time (min)";
  if (shared) {
    for (const float x : grid) {
      line += ',';
      AppendNumber(&line, x);
      line += " nm (AU)";
    }
  } else {
    notes->push_back(function.name + ": the scans have different wavelengths: one row per point");
    line += ",wavelength (nm),intensity (AU)";
  }
  out.Write(line + "\n");
  if (!file.ForEachScan(
          function,
          [&](const Scan& scan) {
            if (shared) {
              line.clear();
              AppendNumber(&line, scan.time);
              for (const float y : scan.y) {
                line += ',';
                AppendNumber(&line, y);
              }
              out.Write(line + "\n");
              return out.ok();
            }
            for (std::size_t i = 0; i < scan.x.size(); ++i) {
              line.clear();
              AppendNumber(&line, scan.time);
              line += ',';
              AppendNumber(&line, scan.x[i]);
              line += ',';
              AppendNumber(&line, scan.y[i]);
              out.Write(line + "\n");
            }
            return out.ok();
          },
          error))
    return false;
  return out.Close(error);
}

}  // namespace inlet_raw
