#pragma once
// The workstation's computer and user names, as the host reads them for the requestor of a run.

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The host reads each name into a 256-byte buffer: names are cut to this many bytes.
inline constexpr std::size_t kSystemNameMax = 255;

// The host name. False, leaving *name unchanged, when the system gives none.
bool GetComputerNameText(std::string* name);
// The name of the effective user from the user database, else $USER. False, leaving *name
// unchanged, when neither gives one.
bool GetUserNameText(std::string* name);

// Makes the two functions above answer with the given names for a scope (a test); an empty
// optional makes that function report that the system gives none. Scopes do not nest.
class ScopedSystemNames {
 public:
  ScopedSystemNames(std::optional<std::string> computer, std::optional<std::string> user);
  ~ScopedSystemNames();
  ScopedSystemNames(const ScopedSystemNames&) = delete;
  ScopedSystemNames& operator=(const ScopedSystemNames&) = delete;
};

}  // namespace platform
