/*
 * Puts a set of files in place together, and clears up after exports that died halfway. Add hands
 * out an empty temporary file per target, the caller fills it by path, and Commit syncs them all,
 * writes the manifest if there is one, renames file by file and marks the manifest complete. Until
 * Commit has run through, the destructor owns the temporary files and deletes them. The clean-up
 * functions work from names alone: a temporary name carries its writer's process id, and a
 * manifest lists the targets of its folder. OutStream is the buffered writer used for the
 * manifest.
 */
#include "tools/raw/Output.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace inlet_raw {
namespace fs = std::filesystem;

namespace {

// The first line of a manifest, followed by its state.
constexpr std::string_view kManifestHeader = "inlet-raw export set: ";
constexpr std::string_view kUnfinished = "unfinished";
constexpr std::string_view kComplete = "complete";
constexpr std::string_view kManifestSuffix = ".exports";

// Shared by the whole process, so two sets writing the same target never get the same temporary
// name.
std::atomic<unsigned> tempCounter{0};
std::atomic<OutputFiles::CommitStepHook> commitStepHook{nullptr};

void CommitStep(int step) {
  if (const OutputFiles::CommitStepHook hook = commitStepHook.load()) hook(step);
}

// ".NAME.tmp-PID-N" beside `path`.
std::string TempName(const fs::path& folder, const std::string& name) {
  return (folder / ("." + name + ".tmp-" + std::to_string(getpid()) + "-" +
                    std::to_string(tempCounter.fetch_add(1))))
      .string();
}

// At most 18 digits, so that std::stoll cannot overflow a long long on what passes.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 18 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that wrote a temporary file of ours, from its name; 0 for another name.
long long TempOwner(const std::string& name) {
  // ".run.png.tmp-4711-3" gives 4711. The search runs from the end, so a target whose own name
  // contains ".tmp-" still yields the right part.
  if (name.size() < 2 || name[0] != '.') return 0;
  const std::size_t at = name.rfind(".tmp-");
  if (at == std::string::npos || at == 0) return 0;
  const std::string_view rest = std::string_view(name).substr(at + 5);
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || !AllDigits(rest.substr(0, dash)) ||
      !AllDigits(rest.substr(dash + 1)))
    return 0;
  return std::stoll(std::string(rest.substr(0, dash)));
}

// A process that may still be writing: one that exists, or one we may not signal.
bool ProcessLives(long long pid) {
  // Zero and negative ids address process groups in kill, and a larger one would change its value
  // in the cast.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  // Signal 0 delivers nothing and only tests for existence. EPERM means the process exists but
  // belongs to someone else.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The writer has closed its own descriptor by now; fsync acts on the file, so a fresh read-only
// one is enough.
bool SyncFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    *error = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

// So that the renames last through a crash; a folder that cannot be synced changes nothing.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// A name a manifest may list: a plain file name in its own folder.
bool PlainName(const std::string& name) {
  // Names are joined to the manifest's folder before files are removed: a slash could lead out of
  // that folder, and an empty name would mean the folder itself.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

// Also runs after a failed Commit. Temporary files already renamed are no longer there, and
// removing a missing file is no error.
OutputFiles::~OutputFiles() {
  if (committed_) return;
  std::error_code ec;
  for (const std::string& temp : temps_) fs::remove(temp, ec);
}

bool OutputFiles::Add(const std::string& target, std::string* temp, std::string* error) {
  const fs::path path(target);
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    *error = target + ": cannot be written: no folder " + folder.string();
    return false;
  }
  // The rename in Commit would fail on a folder; refusing here saves the caller from writing the
  // file first.
  if (fs::is_directory(path, ec)) {
    *error = target + ": cannot be written: a folder of that name is in the way";
    return false;
  }
  // The folders are compared as written, so "out" and "./out" count as different. A manifest holds
  // one name per line, which is why a newline cannot be listed.
  if (!manifest_.empty() && (fs::path(manifest_).parent_path() != path.parent_path() ||
                             path.filename().string().find('\n') != std::string::npos)) {
    *error = target + ": cannot be listed in " + manifest_;
    return false;
  }
  const std::string name = TempName(folder, path.filename().string());
  // O_EXCL makes an existing file of that name an error instead of overwriting it.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = target + ": cannot be written: " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  // Both lists grow together: Commit pairs temps_[i] with targets_[i].
  targets_.push_back(target);
  temps_.push_back(name);
  *temp = name;
  return true;
}

// Goes through a temporary file and a rename as well, so the switch from unfinished to complete
// has no half-written state in between. A kill here leaves a name that TempOwner recognises.
bool OutputFiles::WriteManifest(bool complete, std::string* error) const {
  std::string text = std::string(kManifestHeader);
  text += complete ? kComplete : kUnfinished;
  text += '\n';
  for (const std::string& target : targets_) text += fs::path(target).filename().string() + "\n";
  const fs::path path(manifest_);
  const std::string temp = TempName(path.parent_path(), path.filename().string());
  OutStream out;
  std::string problem;
  bool written = out.Open(temp, &problem);
  if (written) {
    out.Write(text);
    written = out.Close(&problem) && SyncFile(temp, &problem);
  }
  std::error_code ec;
  if (written) {
    fs::rename(temp, path, ec);
    if (!ec) return true;
    // Kept now, because the removal below reuses ec.
    problem = ec.message();
  }
  fs::remove(temp, ec);
  *error = manifest_ + ": cannot be written: " + problem;
  return false;
}

void OutputFiles::RemoveTargets(std::size_t count) const {
  std::error_code ec;
  for (std::size_t k = 0; k < count; ++k) fs::remove(targets_[k], ec);
}

void OutputFiles::SetCommitStepHookForTesting(CommitStepHook hook) {
  commitStepHook.store(hook);
}

// The order matters: the unfinished manifest must exist before the first rename, or a kill between
// renames would leave targets that nothing lists.
bool OutputFiles::Commit(std::string* error) {
  // On disk before any is renamed: a file whose last blocks cannot be stored fails here.
  for (std::size_t i = 0; i < temps_.size(); ++i) {
    std::string problem;
    if (!SyncFile(temps_[i], &problem)) {
      *error = targets_[i] + ": cannot be written: " + problem;
      return false;
    }
  }
  CommitStep(0);
  std::error_code ec;
  if (!manifest_.empty() && !WriteManifest(false, error)) return false;
  CommitStep(1);
  // With three files the hook sees steps 2, 3 and 4 here and 5 at the end. It is called before ec
  // is looked at, so also for a rename that failed.
  for (std::size_t i = 0; i < temps_.size(); ++i) {
    fs::rename(temps_[i], targets_[i], ec);
    CommitStep(static_cast<int>(2 + i));
    if (!ec) continue;
    *error = targets_[i] + ": cannot be written: " + ec.message();
    // All or nothing: what was renamed already goes again.
    RemoveTargets(i);
    if (!manifest_.empty()) fs::remove(manifest_, ec);
    return false;
  }
  if (!manifest_.empty() && !WriteManifest(true, error)) {
    RemoveTargets(targets_.size());
    fs::remove(manifest_, ec);
    committed_ = true;  // the temporary files are gone
    return false;
  }
  CommitStep(static_cast<int>(2 + temps_.size()));
  if (!targets_.empty()) {
    const fs::path folder = fs::path(targets_.front()).parent_path();
    SyncFolder(folder.empty() ? fs::path(".") : folder);
  }
  committed_ = true;
  return true;
}

// Clears `files` at once, but sets `complete` only when the header and state are valid.
bool ReadManifest(const std::string& manifest, std::vector<std::string>* files, bool* complete) {
  files->clear();
  std::ifstream in(manifest, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line.rfind(kManifestHeader, 0) != 0) return false;
  // A view into `line`, so it must be used before the next getline replaces the text.
  const std::string_view state = std::string_view(line).substr(kManifestHeader.size());
  if (state != kComplete && state != kUnfinished) return false;
  *complete = state == kComplete;
  while (std::getline(in, line))
    if (PlainName(line)) files->push_back(line);
  // Reaching the end of the file sets eof and fail but not bad, so only a real read error gives
  // false.
  return !in.bad();
}

std::string ManifestPath(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / ("." + name + std::string(kManifestSuffix))).string();
}

void RemoveExportSet(const std::string& manifest) {
  std::vector<std::string> files;
  bool complete = false;
  if (!ReadManifest(manifest, &files, &complete)) return;
  const fs::path folder = fs::path(manifest).parent_path();
  std::error_code ec;
  for (const std::string& file : files) {
    const fs::path path = folder / file;
    // A folder someone made under a listed name is not ours.
    if (!fs::is_directory(fs::symlink_status(path, ec))) fs::remove(path, ec);
  }
  // Last, so that a removal cut short still has its list for the next attempt.
  fs::remove(manifest, ec);
}

std::vector<std::string> RemoveUnfinishedExports(const std::string& folder) {
  std::vector<std::string> removed;
  std::vector<fs::path> temps;
  std::vector<fs::path> manifests;
  std::error_code ec;
  // Paths are only collected here and removed afterwards, so the walk does not run over a tree
  // that is changing.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    // A temporary file whose process still runs belongs to an export in progress and stays.
    if (const long long owner = TempOwner(name); owner != 0) {
      if (!ProcessLives(owner)) temps.push_back(it->path());
    } else if (name.size() > 1 && name[0] == '.' && name.ends_with(kManifestSuffix)) {
      manifests.push_back(it->path());
    }
  }
  for (const fs::path& temp : temps)
    if (fs::remove(temp, ec)) removed.push_back(temp.string());
  for (const fs::path& manifest : manifests) {
    std::vector<std::string> files;
    bool complete = true;
    if (!ReadManifest(manifest.string(), &files, &complete) || complete) continue;
    // RemoveExportSet reports nothing, so the existing files are noted before it runs.
    for (const std::string& file : files)
      if (fs::exists(manifest.parent_path() / file, ec))
        removed.push_back((manifest.parent_path() / file).string());
    RemoveExportSet(manifest.string());
    removed.push_back(manifest.string());
  }
  return removed;
}

OutStream::~OutStream() = default;

bool OutStream::Open(const std::string& path, std::string* error) {
  path_ = path;
  file_.reset(std::fopen(path.c_str(), "wb"));
  if (!file_) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  // Large writes: a long export is a few big system calls, not many small ones.
  std::setvbuf(file_.get(), nullptr, _IOFBF, 1 << 20);
  offset_ = 0;
  error_ = 0;
  return true;
}

// The offset also advances after an error, while nothing more reaches the file; the first error is
// the one kept.
void OutStream::Write(std::string_view bytes) {
  offset_ += bytes.size();
  if (!file_ || error_ != 0 || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
    error_ = errno != 0 ? errno : EIO;
}

bool OutStream::Close(std::string* error) {
  if (file_) {
    // Up to 1 MiB may still sit in the buffer, so a full disk can show up only here.
    if (std::fflush(file_.get()) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    // release() hands the file over, so that the deleter does not close it a second time.
    if (std::fclose(file_.release()) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  if (error_ != 0) {
    *error = path_ + ": " + std::strerror(error_);
    return false;
  }
  return true;
}

// A dropped character only sets `gap`; the '-' is written before the next kept one, so a gap at
// either end leaves nothing. Without any kept character, as in "(%)", the result is "channel".
std::string FileNamePart(const std::string& name) {
  std::string part;
  bool gap = false;
  for (const char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '_' || c == '-';
    if (!keep) {
      gap = true;
      continue;
    }
    if (gap && !part.empty()) part += '-';
    gap = false;
    part += c;
  }
  return part.empty() ? "channel" : part;
}

}  // namespace inlet_raw
