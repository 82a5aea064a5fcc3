#pragma once
// The hive's private state, shared by the hive's own members and the key calls.

#include <mutex>
#include <string>

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTree.h"

namespace platform {

struct RegistryHive::Impl {
  mutable std::mutex mutex;
  registry::Tree tree;      // guarded by mutex
  std::string backingFile;  // guarded by mutex; empty for a memory-only hive
  bool readOnly = false;    // guarded by mutex

  // Called with mutex held after a change: writes the backing file when there is one.
  // ERROR_WRITE_FAULT when it cannot; the change stays in memory either way.
  LONG SaveAfterChange() const;
  // Called with mutex held.
  bool SaveLocked(std::string* error) const;
};

}  // namespace platform
