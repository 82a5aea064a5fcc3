/*
 * Maps names to 16-bit atoms in one process-wide table, with its mutex held across each lookup and
 * the change that follows. Adding a name raises the count of a matching entry or takes the lowest
 * free number; deleting lowers the count and frees the number at zero. A freed number can be given
 * to another name, so an atom must not be used after its last delete.
 */
#include "platform/host/GlobalAtoms.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/text/Text.h"

namespace {

constexpr ATOM kFirstAtom = 0xC000;  // string atoms live above the integer atoms
constexpr std::size_t kMaxName = 255;

struct AtomTable {
  std::mutex mutex;
  struct Entry {
    std::string name;
    int references = 0;
  };
  std::map<ATOM, Entry> entries;  // guarded by mutex
};

AtomTable& Table() {
  static AtomTable table;
  return table;
}

}  // namespace

ATOM GlobalAddAtom(const char* name) {
  if (!name || !*name || std::strlen(name) > kMaxName) return 0;
  AtomTable& table = Table();
  std::lock_guard lock(table.mutex);
  for (auto& [atom, entry] : table.entries) {
    if (platform::EqualsNoCase(entry.name, name)) {
      ++entry.references;
      return atom;
    }
  }
  // The counter is wider than ATOM, which would wrap from 0xFFFF to 0 and never end the loop.
  for (unsigned candidate = kFirstAtom; candidate <= 0xFFFF; ++candidate) {
    const auto atom = static_cast<ATOM>(candidate);
    if (table.entries.count(atom) == 0) {
      table.entries[atom] = {name, 1};
      return atom;
    }
  }
  return 0;
}

UINT GlobalGetAtomName(ATOM atom, char* buffer, int size) {
  if (!buffer || size <= 1) return 0;
  AtomTable& table = Table();
  std::lock_guard lock(table.mutex);
  const auto found = table.entries.find(atom);
  if (found == table.entries.end()) return 0;
  const std::size_t length =
      std::min(found->second.name.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, found->second.name.data(), length);
  buffer[length] = '\0';
  return static_cast<UINT>(length);
}

ATOM GlobalDeleteAtom(ATOM atom) {
  AtomTable& table = Table();
  std::lock_guard lock(table.mutex);
  const auto found = table.entries.find(atom);
  if (found == table.entries.end()) return atom;
  if (--found->second.references == 0) table.entries.erase(found);
  return 0;
}
