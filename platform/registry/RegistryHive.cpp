/*
 * Joins a mutex-guarded tree to its optional backing file. OpenFile reads the file, lets Import
 * parse and merge it, and then sets the backing path. Save and SaveAfterChange both end in
 * SaveLocked, which formats the whole tree and replaces the file. The public methods that touch
 * the tree or its settings take the mutex themselves, while the Impl methods here take no lock and
 * rely on the caller holding it.
 */
#include <utility>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFile.h"
#include "platform/registry/RegistryHiveImpl.h"

namespace platform {
namespace {

std::string FileErrorText(const std::string& source, int line, const std::string& problem) {
  if (line <= 0) return source + ": " + problem;
  return source + ":" + std::to_string(line) + ": " + problem;
}

}  // namespace

RegistryFileError::RegistryFileError(const std::string& source, int line,
                                     const std::string& problem)
    : std::runtime_error(FileErrorText(source, line, problem)), line_(line) {}

RegistryLoadStopped::RegistryLoadStopped(const std::string& source)
    : std::runtime_error(source + ": loading was stopped") {}

LONG RegistryHive::Impl::SaveAfterChange() const {
  // A memory-only hive has nothing to write, which counts as success here, whereas SaveLocked
  // reports it as a failure.
  if (backingFile.empty()) return ERROR_SUCCESS;
  std::string error;
  return SaveLocked(&error) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

bool RegistryHive::Impl::SaveLocked(std::string* error) const {
  std::string ignored;
  if (!error) error = &ignored;
  if (backingFile.empty()) {
    *error = "the hive has no backing file";
    return false;
  }
  return registry::WriteFileAtomically(backingFile, registry::FormatRegistryText(tree), error);
}

RegistryHive::RegistryHive() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is a complete type, as unique_ptr needs that to delete it.
RegistryHive::~RegistryHive() = default;

std::shared_ptr<RegistryHive> RegistryHive::OpenFile(const std::string& path) {
  auto hive = std::make_shared<RegistryHive>();
  if (path.empty()) return hive;
  std::string text;
  bool missing = false;
  std::string error;
  if (registry::ReadWholeFile(path, &text, &missing, &error)) {
    hive->Import(text, path);
  } else if (!missing) {
    throw RegistryFileError(path, 0, error);
  }
  // Reached for a missing file too, which leaves an empty hive tied to the path. Nothing is
  // written yet.
  hive->SetBackingFile(path);
  return hive;
}

void RegistryHive::Import(std::string_view text, const std::string& source,
                          const std::function<bool()>& stopRequested) {
  // Parsed apart from the hive, so a malformed text changes nothing.
  registry::Tree parsed = registry::ParseRegistryText(text, source, stopRequested);
  // Locked only for the merge, so other threads can use the hive during a long parse.
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  registry::Merge(impl_->tree, std::move(parsed));
}

std::string RegistryHive::Export() const {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return registry::FormatRegistryText(impl_->tree);
}

void RegistryHive::SetBackingFile(const std::string& path) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->backingFile = path;
}

const std::string& RegistryHive::BackingFile() const {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->backingFile;
}

bool RegistryHive::Save(std::string* error) const {
  // Held through the disk write, so the file shows one consistent state and other users of the
  // hive wait.
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->SaveLocked(error);
}

void RegistryHive::SetReadOnly(bool readOnly) {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->readOnly = readOnly;
}

}  // namespace platform
