#pragma once
// Files an export writes: each goes to a temporary name in its target's folder and is renamed
// only once every file of the export is complete, so a reader never sees a half-written one.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace inlet_raw {

class OutputFiles {
 public:
  OutputFiles() = default;
  // Removes the temporary files of an export that was not committed.
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;

  // Reserves a temporary file beside `target` (created empty, so a folder that cannot be
  // written fails here) and returns its path in `temp`. False with the reason.
  [[nodiscard]] bool Add(const std::string& target, std::string* temp, std::string* error);
  // Renames every temporary file to its target. False with the reason; the targets renamed
  // before the failure are removed again.
  [[nodiscard]] bool Commit(std::string* error);

  const std::vector<std::string>& targets() const { return targets_; }

 private:
  std::vector<std::string> targets_;
  std::vector<std::string> temps_;
  bool committed_ = false;
};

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
