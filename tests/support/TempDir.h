#pragma once
// A scratch folder for one test: made fresh under the system's temporary folder, removed with
// everything in it at the end of the scope.

#include <filesystem>
#include <memory>
#include <string>

namespace inlet_test {

class TempDir {
 public:
  // The folder is named `prefix`, a dash and a unique suffix. Throws std::runtime_error, which
  // fails the test, when it cannot be made.
  explicit TempDir(const std::string& prefix = "inlet-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const;
  // `name` below the folder; it need not exist.
  std::string Path(const std::string& name) const;
  // Writes `contents` byte for byte to `name` below the folder, making the folders on the way,
  // and returns its path. Throws std::runtime_error when the file cannot be written.
  std::string Write(const std::string& name, const std::string& contents) const;
  // The whole of `name` below the folder. Throws std::runtime_error when it cannot be read.
  std::string Read(const std::string& name) const;

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

}  // namespace inlet_test
