/*
 * Makes a uniquely named folder on construction, resolves names below it for reading and writing,
 * and deletes the whole tree on destruction. Failures to create, write or open raise
 * std::runtime_error with the path or prefix concerned, while failures to delete are dropped.
 */
#include "tests/support/TempDir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace inlet_test {

namespace fs = std::filesystem;

struct TempDir::Data {
  fs::path path;
};

TempDir::TempDir(const std::string& prefix) : data_(std::make_unique<Data>()) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec)
    throw std::runtime_error("no system temporary folder for " + prefix + ": " + ec.message());
  // mkdtemp needs the six trailing X characters and overwrites them in place, so `pattern` holds
  // the real folder name afterwards.
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make the temporary folder " + pattern + ": " +
                             std::strerror(errno));
  }
  data_->path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(data_->path, ignored);
}

const fs::path& TempDir::path() const {
  return data_->path;
}

// `name` should be relative: joining an absolute path discards the folder.
std::string TempDir::Path(const std::string& name) const {
  return (data_->path / name).string();
}

std::string TempDir::Write(const std::string& name, const std::string& contents) const {
  const fs::path target = data_->path / name;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec)
    throw std::runtime_error("cannot make the folders of " + target.string() + ": " + ec.message());
  std::ofstream out(target, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing flushes the buffer, so the check below also catches late write errors, as well as a
  // failed open.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + target.string());
  return target.string();
}

std::string TempDir::Read(const std::string& name) const {
  const fs::path source = data_->path / name;
  std::ifstream in(source, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + source.string());
  std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + source.string());
  return contents;
}

}  // namespace inlet_test
