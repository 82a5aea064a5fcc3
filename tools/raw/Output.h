#pragma once
// Files an export writes: each goes to a temporary name in its target's folder and is renamed
// only once every file of the export is complete, so a reader never sees a half-written one.
//
// A set with a manifest (inlet-run's exports of a sample) also survives a kill: before the
// renames the manifest, a file in the targets' folder, lists every target and is marked
// unfinished; once every file is in place it is marked complete. RemoveUnfinishedExports takes
// away what a kill left: the set of an unfinished manifest and the temporary files.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inlet_raw {

class OutputFiles {
 public:
  OutputFiles() = default;
  // A set listed in `manifest`, which Commit writes beside the targets (which must all be in its
  // folder).
  explicit OutputFiles(std::string manifest) : manifest_(std::move(manifest)) {}
  // Removes the temporary files of an export that was not committed.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Reserves a temporary file beside `target` (created empty, so a folder that cannot be
  // written fails here) and returns its path in `temp`. False with the reason.
  [[nodiscard]] bool Add(const std::string& target, std::string* temp, std::string* error);
  // Flushes every temporary file to disk and renames it to its target. False with the reason;
  // then no target is left (those renamed before the failure are removed again), nor the
  // manifest.
  [[nodiscard]] bool Commit(std::string* error);

  const std::vector<std::string>& targets() const { return targets_; }

  // Called with a step number as Commit goes: 0 once the files are on disk, 1 after the
  // unfinished manifest, 2 + i after the rename of file i, then once more after the complete
  // manifest. For tests that end a process there; null (the default) for none.
  using CommitStepHook = void (*)(int step);
  static void SetCommitStepHookForTesting(CommitStepHook hook);

 private:
  bool WriteManifest(bool complete, std::string* error) const;
  void RemoveTargets(std::size_t count) const;

  std::string manifest_;  // empty: none
  std::vector<std::string> targets_;
  std::vector<std::string> temps_;
  bool committed_ = false;
};

// The manifest of the set named `name` in `folder`: ".NAME.exports".
std::string ManifestPath(const std::string& folder, const std::string& name);
// What killed exports left in `folder` and the folders below it: every set whose manifest is
// unfinished (its files and the manifest), and the temporary files (".NAME.tmp-PID-N") of
// processes that have ended. Returns the paths removed.
std::vector<std::string> RemoveUnfinishedExports(const std::string& folder);
// Removes the set `manifest` lists, finished or not, and the manifest. Only the names a
// manifest holds in its own folder are removed; a file that is not a manifest is left alone.
void RemoveExportSet(const std::string& manifest);
// The files `manifest` lists and whether it is marked complete. False for a file that is not a
// manifest, or cannot be read.
[[nodiscard]] bool ReadManifest(const std::string& manifest, std::vector<std::string>* files,
                                bool* complete);

// A text or binary file written front to back, counting its bytes. Errors are kept until Close.
class OutStream {
 public:
  OutStream() = default;
  ~OutStream();
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  [[nodiscard]] bool Open(const std::string& path, std::string* error);
  void Write(std::string_view bytes);
  std::uint64_t Offset() const { return offset_; }
  // No write has failed so far.
  bool ok() const { return error_ == 0; }
  // Flushes and closes. False with the reason when any write failed.
  [[nodiscard]] bool Close(std::string* error);

 private:
  struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, CloseFile> file_;
  std::string path_;
  std::uint64_t offset_ = 0;
  int error_ = 0;  // errno of the first failed write
};

// A channel name as part of a file name: letters, digits, '.', '_' and '-' kept, every other
// run of characters one '-', no leading or trailing '-' (" (1) UV 254 nm" -> "1-UV-254-nm").
std::string FileNamePart(const std::string& name);

}  // namespace inlet_raw
