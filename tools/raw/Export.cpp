/*
 * Exports a raw file as ANDI, mzML or CSV. WriteExport does the work for one format: it opens the
 * file, selects channels and functions, plans the output files, settles where they go, then runs
 * each planned writer on a temporary name from OutputFiles. The two public entry points differ in
 * what they commit: ExportRawFile commits one format, while ExportForRun gathers several formats
 * in one set and commits them together. A failure at any step returns before Commit, with the
 * reason in the error string. The rest parses format names and derives sample names and
 * timestamps.
 */
#include "tools/raw/Export.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/text/Text.h"
#include "tools/raw/Andi.h"
#include "tools/raw/CsvExport.h"
#include "tools/raw/Mzml.h"
#include "tools/raw/Output.h"

namespace inlet_raw {
namespace fs = std::filesystem;
namespace {

// Strips spaces and tabs only, not line breaks. Text of nothing but blanks returns early, so both
// searches below find a character: " UV " has begin 1 and last 2, giving length 2.
std::string Trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Looks up the effective user, then falls back to USER, then to an empty name. The entry's strings
// lie in the local buffer, so the name has to be copied into the returned string before the buffer
// goes.
std::string LoginName() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_name)
    return found->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

const char* Extension(Format format) {
  switch (format) {
    case Format::kAndi:
      return ".cdf";
    case Format::kMzml:
      return ".mzML";
    case Format::kCsv:
      return ".csv";
  }
  return "";
}

// One file of an export: its name and how to write it.
struct Planned {
  // A bare file name; the folder is joined on later, or --out replaces the whole name.
  std::string target;
  // Takes the path as an argument because the temporary name is not known until the plan is
  // carried out.
  std::function<bool(const std::string& path, std::vector<std::string>* notes, std::string* error)>
      write;
};

}  // namespace

// Writes the files of one export under their temporary names in `outputs`, to be committed by
// the caller.
static bool WriteExport(const std::string& rawPath, const ExportOptions& options,
                        OutputFiles* outputs, std::vector<std::string>* notes, std::string* error);

// The match is exact and case-sensitive, and a failure leaves the format as it was.
bool ParseFormat(const std::string& text, Format* format) {
  if (text == "andi")
    *format = Format::kAndi;
  else if (text == "mzml")
    *format = Format::kMzml;
  else if (text == "csv")
    *format = Format::kCsv;
  else
    return false;
  return true;
}

const char* FormatName(Format format) {
  switch (format) {
    case Format::kAndi:
      return "andi";
    case Format::kMzml:
      return "mzml";
    case Format::kCsv:
      return "csv";
  }
  return "?";
}

bool ParseFormatList(const std::string& text, std::vector<std::string>* formats,
                     std::string* error) {
  formats->clear();
  std::size_t start = 0;
  // The <= lets an empty last item through to be rejected. For "andi," the second round starts at
  // 5, the size, and finds an empty name; for "andi" the start becomes 5, past the size of 4, and
  // the loop ends.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string name = Trimmed(text.substr(start, comma - start));
    Format format{};
    if (!ParseFormat(name, &format)) {
      *error = "\"" + name + "\" is not one of andi, mzml, csv";
      return false;
    }
    if (std::find(formats->begin(), formats->end(), name) == formats->end())
      formats->push_back(name);
    start = comma + 1;
  }
  return true;
}

static bool ExportEach(const std::string& rawPath, const std::vector<std::string>& formats,
                       const std::string& sampleName, const std::string& base,
                       std::vector<std::string>* files, std::string* error);

bool ExportForRun(const std::string& rawPath, const std::vector<std::string>& formats,
                  const std::string& sampleName, const std::string& base,
                  std::vector<std::string>* files, std::string* error) {
  // The driver's run goes on whatever an export meets.
  try {
    // Library calls such as the filesystem ones can throw; the catch below turns that into an
    // ordinary false with a reason.
    return ExportEach(rawPath, formats, sampleName, base, files, error);
  } catch (const std::exception& e) {
    *error = std::string("export: ") + e.what();
    return false;
  }
}

std::string ExportManifestPath(const std::string& rawPath) {
  return ManifestPath(fs::path(rawPath).parent_path().string(), DefaultSampleName(rawPath));
}

// Calls WriteExport once per format, so the raw file is opened anew each time, but with the same
// OutputFiles. Channels and the output place stay at their defaults: everything, beside the raw
// file.
static bool ExportEach(const std::string& rawPath, const std::vector<std::string>& formats,
                       const std::string& sampleName, const std::string& base,
                       std::vector<std::string>* files, std::string* error) {
  // Every format's files are one set: they appear together, once all are complete.
  OutputFiles outputs(ExportManifestPath(rawPath));
  for (const std::string& name : formats) {
    ExportOptions options;
    if (!ParseFormat(name, &options.format)) {
      *error = "\"" + name + "\" is not one of andi, mzml, csv";
      return false;
    }
    options.sampleName = sampleName;
    std::vector<std::string> notes;
    std::string problem;
    if (!WriteExport(rawPath, options, &outputs, &notes, &problem)) {
      *error = std::string(FormatName(options.format)) + " export: " + problem;
      return false;
    }
  }
  // The caller's list grows only after this succeeds, so a failed export adds no names to it.
  if (!outputs.Commit(error)) return false;
  for (const std::string& file : outputs.targets())
    files->push_back(fs::path(file).lexically_relative(base).string());
  return true;
}

// The selection holds pointers into `facts`, which must outlive it and stay unchanged. One name
// may pick several channels and functions at once, if their names are alike.
bool Select(const FileFacts& facts, const std::vector<std::string>& names, Selection* selection,
            std::string* error) {
  *selection = {};
  const auto matches = [](const std::string& have, const std::string& name) {
    return have == name || Trimmed(have) == Trimmed(name);
  };
  // Every name is checked before anything is selected, so on failure the selection is left empty.
  for (const std::string& name : names) {
    const bool any = std::any_of(facts.channels.begin(), facts.channels.end(),
                                 [&](const Channel& c) { return matches(c.name, name); }) ||
                     std::any_of(facts.functions.begin(), facts.functions.end(),
                                 [&](const Function& f) { return matches(f.name, name); });
    if (any) continue;
    std::string held;
    for (const Channel& channel : facts.channels) held += (held.empty() ? "" : ", ") + channel.name;
    for (const Function& function : facts.functions)
      held += (held.empty() ? "" : ", ") + function.name;
    *error = facts.path + ": no channel \"" + name +
             "\"; the file holds: " + (held.empty() ? std::string("no channels") : held);
    return false;
  }
  // In the file's order, each once.
  const auto chosen = [&](const std::string& have) {
    // Walking the file's lists rather than the names gives file order, and a channel named twice
    // is still added once.
    return names.empty() || std::any_of(names.begin(), names.end(), [&](const std::string& name) {
             return matches(have, name);
           });
  };
  for (const Channel& channel : facts.channels)
    if (chosen(channel.name)) selection->channels.push_back(&channel);
  for (const Function& function : facts.functions)
    if (chosen(function.name)) selection->functions.push_back(&function);
  return true;
}

// Checks the separators by position, then copies the digits around them. Whatever follows the
// seconds, such as a fraction, is ignored.
std::string AndiTimestamp(const std::string& iso) {
  // yyyy-mm-ddThh:mm:ss...
  if (iso.size() < 19 || iso[4] != '-' || iso[7] != '-' || iso[10] != 'T' || iso[13] != ':' ||
      iso[16] != ':')
    return "";
  std::string stamp;
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (iso[i] < '0' || iso[i] > '9') return "";
    stamp += iso[i];
  }
  return stamp + "+0000";
}

// Drops only the last extension: "dir/run.1.raw" gives "run.1". A name like ".run" counts as
// having none and is kept whole.
std::string DefaultSampleName(const std::string& rawPath) {
  const fs::path path(rawPath);
  return path.has_extension() ? path.stem().string() : path.filename().string();
}

// The notes go straight into the result and may be there even on failure; the files are listed
// only after the commit.
bool ExportRawFile(const std::string& rawPath, const ExportOptions& options, ExportResult* result,
                   std::string* error) {
  *result = {};
  OutputFiles outputs;
  if (!WriteExport(rawPath, options, &outputs, &result->notes, error) || !outputs.Commit(error))
    return false;
  result->files = outputs.targets();
  return true;
}

// Nothing is written until the plan and the destination are settled, so a bad channel name or
// --out fails before any output is made. `outputs` may already hold files of earlier formats.
static bool WriteExport(const std::string& rawPath, const ExportOptions& options,
                        OutputFiles* outputs, std::vector<std::string>* notesOut,
                        std::string* error) {
  // Must live to the end of the function: the facts, the selection's pointers and the planned
  // writers all refer to it.
  const auto file = RawFile::Open(rawPath, error);
  if (!file) return false;
  const FileFacts& facts = file->facts();
  Selection selection;
  if (!Select(facts, options.channels, &selection, error)) return false;

  // The sample's own name as the run recorded it; --sample-name overrides; else the file's.
  std::string sampleName = options.sampleName;
  if (sampleName.empty()) sampleName = facts.SampleDetail("name");
  if (sampleName.empty()) sampleName = DefaultSampleName(rawPath);
  // File names come from the raw file's name, whatever sample name goes inside them.
  const std::string stem = DefaultSampleName(rawPath);
  std::vector<std::string>& notes = *notesOut;
  // Planned in full first, because the meaning of --out depends on how many files there are.
  std::vector<Planned> plan;
  // The part of each file name a channel gives; a second channel of the same part gets its id.
  std::vector<std::string> parts;
  // Call it once per planned file, as each call records the part it gives. If "UV" is already
  // taken, the next "UV", with id 7, becomes "UV-7".
  const auto partOf = [&](const std::string& name, long long id) {
    std::string part = FileNamePart(name);
    if (std::find(parts.begin(), parts.end(), part) != parts.end())
      part += "-" + std::to_string(id);
    parts.push_back(part);
    return part;
  };

  std::string operatorName = options.operatorName;
  if (operatorName.empty()) operatorName = facts.SampleDetail("operator");
  if (operatorName.empty()) operatorName = LoginName();
  const AndiDetails andi{sampleName, operatorName, rawPath};
  switch (options.format) {
    case Format::kAndi:
      // The message can use the first function safely: if channels were named and Select succeeded
      // without picking one, some name must have matched a function.
      if (selection.channels.empty()) {
        *error = facts.path + ": " +
                 (options.channels.empty()
                      ? std::string("no analog channels")
                      : selection.functions.front()->name + " is a spectral function") +
                 ": ANDI chromatography files hold analog channels (for spectra use --format "
                 "mzml or csv)";
        return false;
      }
      for (const Function* function : selection.functions)
        notes.push_back(function->name +
                        ": spectra have no ANDI chromatography file; left out (--format mzml or "
                        "csv writes them)");
      for (const Channel* channel : selection.channels) {
        // Skipped before partOf is called, so an empty channel does not use up a file name.
        if (channel->values == 0) {
          notes.push_back(channel->name + " holds no points: no file written for it");
          continue;
        }
        // The loop variable is captured by value, since the writer runs after the loop has ended.
        // The names captured by reference last until the function returns.
        plan.push_back(
            {stem + "." + partOf(channel->name, channel->id) + Extension(options.format),
             [&, channel](const std::string& path, std::vector<std::string>* n, std::string* e) {
               return WriteAndi(*file, *channel, andi, path, n, e);
             }});
      }
      // Reached when every selected channel was empty; the notes alone would leave an export
      // without files.
      if (plan.empty()) {
        *error = facts.path + ": no channel holds points: nothing to export";
        return false;
      }
      break;
    case Format::kMzml: {
      // Local to this case, so the writer below copies it; a reference would dangle by the time
      // the plan runs. `andi` is declared outside the switch and can be referred to.
      const MzmlDetails mzml{sampleName, options.bits, rawPath,
                             options.readbacks || !options.channels.empty()};
      // One file takes all the selected channels and functions, so its name needs no channel part.
      plan.push_back(
          {stem + Extension(options.format),
           [&, mzml](const std::string& path, std::vector<std::string>* n, std::string* e) {
             return WriteMzml(*file, selection.functions, selection.channels, mzml, path, n, e);
           }});
      break;
    }
    case Format::kCsv:
      // Unlike ANDI, a channel without points is still planned here.
      for (const Channel* channel : selection.channels)
        plan.push_back(
            {stem + "." + partOf(channel->name, channel->id) + Extension(options.format),
             [&, channel](const std::string& path, std::vector<std::string>*, std::string* e) {
               return WriteChannelCsv(*file, *channel, path, e);
             }});
      // Functions draw on the same list of parts as the channels above, so a function named like a
      // channel gets its id added and does not take the channel's file.
      for (const Function* function : selection.functions)
        plan.push_back(
            {stem + "." + partOf(function->name, function->id) + Extension(options.format),
             [&, function](const std::string& path, std::vector<std::string>* n, std::string* e) {
               return WriteSpectraCsv(*file, *function, path, n, e);
             }});
      if (plan.empty()) {
        *error = facts.path + ": no channels: nothing to export";
        return false;
      }
      break;
  }

  // Where the files go: beside the raw file, into a folder, or (one file) the name given.
  fs::path folder = fs::path(rawPath).parent_path();
  std::string single;
  if (!options.out.empty()) {
    std::error_code ec;
    // The trailing slash marks a folder that need not exist yet. Without it, only an existing
    // folder counts; any other text is taken as a file name.
    const bool folderNamed = options.out.back() == '/' || fs::is_directory(options.out, ec);
    if (folderNamed) {
      folder = options.out;
      // The existence test comes first because create_directories also returns false when there
      // was nothing to create.
      if (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec)) {
        *error = options.out + ": cannot be written: " + ec.message();
        return false;
      }
    } else if (plan.size() == 1) {
      // Used exactly as given; no extension is added.
      single = options.out;
    } else {
      *error = platform::StrFormat(
          "%s: the export gives %zu files, so --out must name a folder (ending in /), or "
          "--channel choose one",
          options.out.c_str(), plan.size());
      return false;
    }
  }
  // The points committed so far, of what is still being written.
  for (const Channel* channel : selection.channels)
    if (!channel->closed)
      notes.push_back(platform::StrFormat(
          "%s was still being written: exported the %lld points committed so far",
          channel->name.c_str(), channel->points));
  // ANDI leaves the functions out, so a note about their scans would describe data that is not in
  // the export.
  for (const Function* function : selection.functions)
    if (!function->closed && options.format != Format::kAndi)
      notes.push_back(platform::StrFormat(
          "%s was still being written: exported the %lld scans committed so far",
          function->name.c_str(), function->scans));

  // Each file is registered with `outputs` and then written under its temporary name. The first
  // failure stops the loop and leaves the set for the caller, which does not commit it.
  for (const Planned& planned : plan) {
    const std::string target = single.empty() ? (folder / planned.target).string() : single;
    std::string temp;
    if (!outputs->Add(target, &temp, error)) return false;
    std::string problem;
    if (!planned.write(temp, &notes, &problem)) {
      // The temporary name means nothing to the user.
      std::string::size_type at;
      // Needs a temporary name that is not part of the target, or each replacement would bring it
      // back. After this, the target is put in front only if the message does not already begin
      // with it, so the path is not shown twice.
      while ((at = problem.find(temp)) != std::string::npos)
        problem.replace(at, temp.size(), target);
      *error = problem.rfind(target, 0) == 0 ? problem : target + ": " + problem;
      return false;
    }
  }
  return true;
}

}  // namespace inlet_raw
