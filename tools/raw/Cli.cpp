#include "tools/raw/Cli.h"

#include <CLI/CLI.hpp>

#include "platform/Version.h"
#include "tools/raw/Export.h"
#include "tools/raw/Info.h"
#include "tools/raw/Plot.h"

namespace inlet_raw {
namespace {

constexpr char kName[] = "inlet-raw: ";

void Notes(const std::vector<std::string>& notes, std::string* err) {
  for (const std::string& note : notes) *err += std::string(kName) + "note: " + note + "\n";
}

}  // namespace

int RunRawTool(const std::vector<std::string>& args, std::string* out, std::string* err) {
  CLI::App app("Looks into, exports and plots the raw data files of a run.", "inlet-raw");
  app.set_version_flag("--version", std::string("inlet-raw ") + platform::InletVersion());
  app.require_subcommand(1);

  CLI::App* info = app.add_subcommand("info", "what each file holds: channels, counts, ranges");
  std::vector<std::string> infoFiles;
  bool json = false;
  info->add_option("FILE", infoFiles, "raw data files")->required();
  info->add_flag("--json", json, "the same as a JSON array, one object per file");

  CLI::App* exporter = app.add_subcommand(
      "export", "ANDI/AIA chromatography netCDF, mzML or CSV files of a raw file");
  std::string exportFile;
  std::string formatText;
  ExportOptions exportOptions;
  exporter->add_option("FILE", exportFile, "raw data file")->required();
  exporter->add_option("--format", formatText, "andi, mzml or csv")->required()->type_name("F");
  exporter
      ->add_option("--channel", exportOptions.channels,
                   "only this channel or spectral function (as info names it); may be given "
                   "more than once")
      ->type_name("NAME")
      ->allow_extra_args(false);
  exporter
      ->add_option("--out", exportOptions.out,
                   "the file, or the folder (an existing one, or a name ending in /); "
                   "default: beside the raw file")
      ->type_name("PATH");
  exporter
      ->add_option("--sample-name", exportOptions.sampleName,
                   "sample name written into the files (default: the raw file's name)")
      ->type_name("TEXT");
  exporter
      ->add_option("--operator", exportOptions.operatorName,
                   "operator written into ANDI files (default: the login name)")
      ->type_name("TEXT");
  exporter->add_option("--bits", exportOptions.bits, "mzML float arrays: 32 or 64 (default 32)")
      ->check(CLI::IsMember({32, 64}));
  exporter->add_flag("--readbacks", exportOptions.readbacks,
                     "mzML: pressure and flow rate readbacks too, as pressure and flow rate "
                     "chromatograms (readers whose vocabulary predates them refuse the file)");

  CLI::App* plot = app.add_subcommand(
      "plot", "a picture: chromatograms, and spectra as a heat map with max-plot and spectrum");
  std::string plotFile;
  PlotOptions plotOptions;
  plot->add_option("FILE", plotFile, "raw data file")->required();
  plot->add_option("--channel", plotOptions.channels,
                   "only this channel or spectral function; may be given more than once")
      ->type_name("NAME")
      ->allow_extra_args(false);
  plot->add_option("--out", plotOptions.out,
                   "the picture, .png or .svg (default: beside the raw file, NAME.png)")
      ->type_name("FILE.png|FILE.svg");
  plot->add_option("--title", plotOptions.title,
                   "the title (default: the raw file's name, as the sample name)")
      ->type_name("TEXT");
  plot->add_option("--width", plotOptions.width, "pixels (default 1200)")
      ->check(CLI::Range(600, 8000));

  app.footer(
      "Exports are written under a temporary name and renamed when complete. A file still being "
      "written is read as far as it is committed.\nExit status: 0 done, 1 a file could not be "
      "read or written, 2 bad arguments.");
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    *out += app.help();
    return 0;
  } catch (const CLI::CallForVersion& version) {
    *out += std::string(version.what()) + "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    // --help-all and the like: help, not an error.
    if (e.get_exit_code() == 0) {
      *out += app.help();
      return 0;
    }
    *err += std::string(kName) + e.what() + "\nRun inlet-raw --help for the options.\n";
    return 2;
  }

  try {
    if (info->parsed()) {
      int status = 0;
      std::string jsonText;
      for (const std::string& path : infoFiles) {
        std::string error;
        const auto file = RawFile::Open(path, &error);
        if (!file) {
          *err += kName + error + "\n";
          status = 1;
          continue;
        }
        if (json)
          jsonText += (jsonText.empty() ? "" : ",\n") + InfoJson(file->facts());
        else
          *out += InfoText(file->facts());
      }
      if (json) *out += "[\n" + jsonText + "\n]\n";
      return status;
    }
    if (exporter->parsed()) {
      if (!ParseFormat(formatText, &exportOptions.format)) {
        *err +=
            std::string(kName) + "--format: \"" + formatText + "\" is not one of andi, mzml, csv\n";
        return 2;
      }
      ExportResult result;
      std::string error;
      const bool ok = ExportRawFile(exportFile, exportOptions, &result, &error);
      Notes(result.notes, err);
      if (!ok) {
        *err += kName + error + "\n";
        return 1;
      }
      for (const std::string& file : result.files) *out += file + "\n";
      return 0;
    }
    if (plot->parsed()) {
      PlotResult result;
      std::string error;
      const bool ok = PlotRawFile(plotFile, plotOptions, &result, &error);
      Notes(result.notes, err);
      if (!ok) {
        *err += kName + error + "\n";
        return 1;
      }
      *out += result.file + "\n";
      return 0;
    }
  } catch (const std::exception& e) {
    *err += std::string(kName) + e.what() + "\n";
    return 1;
  }
  return 2;
}

}  // namespace inlet_raw
