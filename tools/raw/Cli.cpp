/*
 * Turns a command line into an exit status, output text and diagnostic text, leaving it to the
 * caller where the two strings go. Arguments are parsed, folders are expanded into raw files, and
 * the checks that depend on the file count come before the first file is exported or drawn. Files
 * are then handled one by one: a failure is reported and remembered in the status while the rest
 * go on. For standard output the export or picture is made as a temporary file, read back whole
 * and removed, so an output that failed part way adds nothing to the text.
 */
#include "tools/raw/Cli.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Version.h"
#include "tools/raw/Export.h"
#include "tools/raw/Info.h"
#include "tools/raw/Plot.h"

namespace inlet_raw {
namespace {

namespace fs = std::filesystem;

constexpr char kName[] = "inlet-raw: ";
// What --out names for standard output.
constexpr char kStandardOutput[] = "-";

void Notes(const std::vector<std::string>& notes, std::string* err) {
  for (const std::string& note : notes) *err += std::string(kName) + "note: " + note + "\n";
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char holding a non-ASCII byte can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The format an output's name tells by its extension, as a --format value; empty for none.
std::string FormatOfName(const std::string& out) {
  // Lower-casing first lets "run.mzML" and "RUN.CDF" match. The name "-" has no extension, so an
  // export to standard output needs an explicit --format.
  const std::string extension = Lower(fs::path(out).extension().string());
  if (extension == ".cdf" || extension == ".nc") return "andi";
  if (extension == ".mzml") return "mzml";
  if (extension == ".csv") return "csv";
  return "";
}

// The raw files the arguments name: a file as it is, a folder by the raw files in it, or, for a
// run's output folder, in its raw/ folder. False with the reason when a folder holds none.
bool RawFiles(const std::vector<std::string>& given, std::vector<std::string>* files,
              std::string* error) {
  for (const std::string& name : given) {
    std::error_code ec;
    // A path that does not exist is not a directory either, so it passes through as a file and the
    // failure shows when it is opened, for that file alone.
    if (!fs::is_directory(name, ec)) {
      files->push_back(name);
      continue;
    }
    std::vector<std::string> found;
    // The folder's own raw files win; raw/ is searched only when there are none. The error_code
    // form of the iterator makes a missing raw/ an empty listing instead of an exception.
    for (const fs::path& folder : {fs::path(name), fs::path(name) / "raw"}) {
      for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".sqlite" && entry.is_regular_file(ec))
          found.push_back(entry.path().string());
      if (!found.empty()) break;
    }
    if (found.empty()) {
      *error = name + ": a folder without raw files (*.sqlite), in it or in its raw/ folder";
      return false;
    }
    // Directory order is unspecified, so each folder's files are sorted to make the output
    // repeatable. The order of the arguments themselves is kept, and a file named twice is listed
    // twice.
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
  }
  return true;
}

// A temporary name for an output that goes to standard output once complete.
std::string TemporaryName(const std::string& stem, const char* extension) {
  // The process id keeps two runs of the tool at the same time from sharing a file: process 4711
  // exporting a.sqlite as CSV gets inlet-raw-4711-a.csv.
  return (fs::temp_directory_path() /
          ("inlet-raw-" + std::to_string(::getpid()) + "-" + stem + extension))
      .string();
}

// The bytes of a finished output for standard output, and the file gone.
bool TakeFile(const std::string& path, std::string* out, std::string* error) {
  // An empty file still counts as read: inserting nothing sets the fail bit on `bytes`, not on
  // `in`, which is the stream tested. The file is removed on both paths, and a failed removal is
  // ignored.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::error_code ec;
  const bool read = static_cast<bool>(in);
  fs::remove(path, ec);
  if (!read) {
    *error = "the output could not be read back for standard output";
    return false;
  }
  *out += bytes.str();
  return true;
}

// A completion script for bash, from the options the command line defines.
std::string BashCompletion(const CLI::App& app) {
  // Passing an empty filter asks CLI11 for all defined subcommands; the call without an argument
  // would return only those parsed. Positionals such as FILE have no long name and so add no
  // words. Since the lists come from `app`, a new option is completed without a change here.
  std::string subcommands;
  std::string cases;
  for (const CLI::App* sub : app.get_subcommands({})) {
    subcommands += (subcommands.empty() ? "" : " ") + sub->get_name();
    std::string options;
    for (const CLI::Option* option : sub->get_options({}))
      for (const std::string& name : option->get_lnames()) options += " --" + name;
    cases += "    " + sub->get_name() + ") words=\"" + (options.empty() ? "" : options.substr(1)) +
             "\" ;;\n";
  }
  // The first word completes to a subcommand. After that, a word starting with a dash completes
  // from the subcommand's `words`, and other words complete to file names.
  return "# bash completion for inlet-raw, made by inlet-raw --bash-completion\n"
         "_inlet_raw() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} sub=${COMP_WORDS[1]} words\n"
         "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         subcommands +
         " --help --version\" -- \"$cur\"))\n"
         "    return\n"
         "  fi\n"
         "  case $sub in\n" +
         cases +
         "    *) return ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _inlet_raw inlet-raw\n";
}

}  // namespace

// `args` leaves out the program name, so args[0] is the subcommand. Text is appended to `out` and
// `err`, which keep what they already held.
int RunRawTool(const std::vector<std::string>& args, std::string* out, std::string* err) {
  CLI::App app("Looks into, exports and plots the raw data files of a run.", "inlet-raw");
  app.set_version_flag("--version", std::string("inlet-raw ") + platform::InletVersion());
  // Zero subcommands must be accepted here for --bash-completion to work alone; a missing one is
  // caught after parsing.
  app.require_subcommand(0, 1);
  app.set_help_all_flag("--help-all", "every subcommand's options too");
  bool completion = false;
  app.add_flag("--bash-completion", completion, "print a bash completion script");

  // CLI11 keeps references to the variables bound to options and fills them during parse, so they
  // are declared at function scope and must live until then.
  CLI::App* info = app.add_subcommand("info", "what each file holds: channels, counts, ranges");
  std::vector<std::string> infoFiles;
  bool json = false;
  info->add_option("FILE", infoFiles,
                   "raw data files, or folders of them (a run's output folder: its raw/)")
      ->required();
  info->add_flag("--json", json, "the same as a JSON array, one object per file");

  CLI::App* exporter = app.add_subcommand(
      "export", "ANDI/AIA chromatography netCDF, mzML or CSV files of a raw file");
  std::vector<std::string> exportFiles;
  std::string formatText;
  bool exportJson = false;
  ExportOptions exportOptions;
  exporter
      ->add_option("FILE", exportFiles,
                   "raw data files, or folders of them (a run's output folder: its raw/)")
      ->required();
  exporter
      ->add_option("--format", formatText, "andi, mzml or csv (default: from --out's extension)")
      ->type_name("F");
  // A vector option would otherwise take the words after it as more values: in `--channel UV
  // a.sqlite` the file would become a second channel and FILE would be missing.
  exporter
      ->add_option("--channel", exportOptions.channels,
                   "only this channel or spectral function (as info names it); may be given "
                   "more than once")
      ->type_name("NAME")
      ->allow_extra_args(false);
  exporter
      ->add_option("--out", exportOptions.out,
                   "the file (- for standard output), or the folder (an existing one, or a name "
                   "ending in /); default: beside the raw file")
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
  exporter->add_flag("--json", exportJson,
                     "what was written, as a JSON array with one object per raw file");

  CLI::App* plot = app.add_subcommand(
      "plot", "a picture: chromatograms, and spectra as a heat map with max-plot and spectrum");
  std::vector<std::string> plotFiles;
  PlotOptions plotOptions;
  plot->add_option("FILE", plotFiles,
                   "raw data files, or folders of them (a run's output folder: its raw/)")
      ->required();
  plot->add_option("--channel", plotOptions.channels,
                   "only this channel or spectral function; may be given more than once")
      ->type_name("NAME")
      ->allow_extra_args(false);
  plot->add_option("--out", plotOptions.out,
                   "the picture, .png or .svg (- for a PNG on standard output), or a folder "
                   "(ending in /) for one picture per raw file; default: beside the raw file, "
                   "NAME.png")
      ->type_name("FILE.png|FILE.svg|-|FOLDER/");
  plot->add_option("--title", plotOptions.title,
                   "the title (default: the raw file's name, as the sample name)")
      ->type_name("TEXT");
  plot->add_option("--width", plotOptions.width, "pixels (default 1200)")
      ->check(CLI::Range(600, 8000));

  app.footer(
      "Exports are written under a temporary name and renamed when complete. A file still being "
      "written is read as far as it is committed.\nExit status: 0 done, 1 a file could not be "
      "read or written, 2 bad arguments.");
  // A first word that names no subcommand is a mistake in the subcommand, not a missing one.
  if (!args.empty() && !args[0].empty() && args[0][0] != '-' && args[0] != "info" &&
      args[0] != "export" && args[0] != "plot") {
    *err += std::string(kName) + "unknown subcommand \"" + args[0] +
            "\"; the subcommands are info, export and plot\nRun inlet-raw --help for the "
            "options.\n";
    return 2;
  }
  // CLI11 takes a vector of arguments from the back, so it must be given in reverse: `export
  // a.sqlite --format csv` goes in as csv, --format, a.sqlite, export.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // CLI11 reports help and version requests as exceptions derived from ParseError, so their
  // handlers must stand before the general one or they would never be reached.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    *out += app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    *out += app.help("", CLI::AppFormatMode::All);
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

  // Returns the status for bad arguments along with reporting them, so a check can end the run
  // with `return bad(...)`.
  const auto bad = [&](const std::string& text) {
    *err += std::string(kName) + text + "\nRun inlet-raw --help for the options.\n";
    return 2;
  };
  // Comes after parsing, when the options are all defined, and before the subcommand check, which
  // would refuse the flag on its own.
  if (completion) {
    *out += BashCompletion(app);
    return 0;
  }
  if (!info->parsed() && !exporter->parsed() && !plot->parsed())
    return bad("a subcommand is required: info, export or plot");

  // Exceptions from here on, such as std::filesystem's when there is no temporary folder, end the
  // run with status 1 and a message instead of reaching the caller.
  try {
    if (info->parsed()) {
      int status = 0;
      std::string jsonText;
      std::vector<std::string> files;
      std::string error;
      if (!RawFiles(infoFiles, &files, &error)) {
        *err += kName + error + "\n";
        return 1;
      }
      // Once set to 1 the status stays there, even when later files open. A folder without raw
      // files is stricter: it ends the command above, before a file is opened.
      for (const std::string& path : files) {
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
      // The separators were put between objects only, so the array is valid JSON for one file or
      // many, and an empty array when none could be opened.
      if (json) *out += "[\n" + jsonText + "\n]\n";
      return status;
    }
    if (exporter->parsed()) {
      // An explicit --format wins over the extension: `--format csv --out x.cdf` selects CSV.
      if (formatText.empty()) formatText = FormatOfName(exportOptions.out);
      if (formatText.empty())
        return bad(
            "--format: give andi, mzml or csv, or an --out name ending in .cdf, .mzML or "
            ".csv");
      if (!ParseFormat(formatText, &exportOptions.format))
        return bad("--format: \"" + formatText + "\" is not one of andi, mzml, csv");
      std::vector<std::string> files;
      std::string error;
      if (!RawFiles(exportFiles, &files, &error)) {
        *err += kName + error + "\n";
        return 1;
      }
      const bool toStandardOutput = exportOptions.out == kStandardOutput;
      std::error_code ec;
      // Counts files after folders are expanded, so a folder holding a single raw file may still
      // go to one named output. An --out of "-" normally fails the folder test too, which limits
      // standard output to one raw file.
      if (files.size() > 1) {
        if (!exportOptions.sampleName.empty())
          return bad("--sample-name names one sample; it takes one raw file");
        if (!exportOptions.out.empty() && exportOptions.out.back() != '/' &&
            !fs::is_directory(exportOptions.out, ec))
          return bad("--out must name a folder (ending in /) for several raw files");
      }
      if (toStandardOutput && exportJson)
        return bad("--json lists the files written; with --out - the export itself is the output");
      int status = 0;
      nlohmann::json listing = nlohmann::json::array();
      for (const std::string& file : files) {
        // A fresh copy for each file, so a temporary output path set for one is not carried into
        // the next.
        ExportOptions options = exportOptions;
        // Standard output takes one complete file, written under a temporary name first.
        std::string temporary;
        if (toStandardOutput) {
          static constexpr const char* kExtensions[] = {".cdf", ".mzML", ".csv"};
          // The format's numeric value indexes kExtensions, so the two must keep the same order
          // when a format is added.
          temporary = TemporaryName(fs::path(file).stem().string(),
                                    kExtensions[static_cast<int>(options.format)]);
          options.out = temporary;
        }
        ExportResult result;
        bool ok = ExportRawFile(file, options, &result, &error);
        // Notes are passed on even when the export failed. They go to `err`, which keeps them out
        // of an export sent to standard output.
        Notes(result.notes, err);
        if (ok && toStandardOutput) ok = TakeFile(temporary, out, &error);
        // The test for an empty `temporary` ends the loop below when the output is an ordinary
        // file: searching for an empty string always succeeds at position 0, so the loop would
        // never finish.
        if (!ok) {
          // The user asked for standard output, not for the temporary file.
          for (std::size_t at;
               !temporary.empty() && (at = error.find(temporary)) != std::string::npos;)
            error.replace(at, temporary.size(), "standard output");
          *err += kName + error + "\n";
          status = 1;
          continue;
        }
        if (toStandardOutput) continue;
        if (exportJson)
          listing.push_back({{"raw_file", file}, {"files", result.files}, {"notes", result.notes}});
        else
          for (const std::string& written : result.files) *out += written + "\n";
      }
      // Printed even when some files failed: the array then lists only the exports that succeeded,
      // and the status tells of the rest.
      if (exportJson) *out += listing.dump(2) + "\n";
      return status;
    }
    if (plot->parsed()) {
      std::vector<std::string> files;
      std::string error;
      if (!RawFiles(plotFiles, &files, &error)) {
        *err += kName + error + "\n";
        return 1;
      }
      const std::string target = plotOptions.out;
      const bool toStandardOutput = target == kStandardOutput;
      std::error_code ec;
      // A trailing slash marks a folder that need not exist yet; without it, only an existing
      // directory counts. So a new `pics/` is a folder, while a new `pics` is refused for its
      // missing extension.
      const bool toFolder =
          !target.empty() && (target.back() == '/' || fs::is_directory(target, ec));
      if (!target.empty() && !toStandardOutput && !toFolder) {
        const std::string extension = Lower(fs::path(target).extension().string());
        if (extension != ".png" && extension != ".svg")
          return bad("--out: " + target + ": the picture's name must end in .png or .svg");
      }
      if (files.size() > 1 && !target.empty() && !toFolder)
        return bad("--out must name a folder (ending in /) for several raw files");
      if (files.size() > 1 && !plotOptions.title.empty())
        return bad("--title names one picture; it takes one raw file");
      // Creating the folder waits until the argument checks have passed, so a refused command line
      // leaves no empty folder behind.
      if (toFolder && !fs::is_directory(target, ec) && !fs::create_directories(target, ec)) {
        *err += kName + target + ": cannot be written: " + ec.message() + "\n";
        return 1;
      }
      int status = 0;
      for (const std::string& file : files) {
        PlotOptions options = plotOptions;
        // In a folder each picture is named after its raw file: run7.sqlite with `--out pics/`
        // gives pics/run7.png. With no --out, `options.out` stays empty and PlotRawFile chooses
        // the name.
        if (toFolder)
          options.out = (fs::path(target) / (fs::path(file).stem().string() + ".png")).string();
        else if (toStandardOutput)
          options.out = TemporaryName("plot", ".png");
        PlotResult result;
        bool ok = PlotRawFile(file, options, &result, &error);
        Notes(result.notes, err);
        // Reads from `result.file`, the path the plot reports, rather than from the path asked
        // for.
        if (ok && toStandardOutput) ok = TakeFile(result.file, out, &error);
        if (!ok) {
          *err += kName + error + "\n";
          status = 1;
          continue;
        }
        if (!toStandardOutput) *out += result.file + "\n";
      }
      return status;
    }
  } catch (const std::exception& e) {
    *err += std::string(kName) + e.what() + "\n";
    return 1;
  }
  return 2;
}

}  // namespace inlet_raw
