/*
 * Answers with the machine's name and the effective user's name, each from a test override if one
 * is active, otherwise from the system. Both functions check for null first, then the override,
 * then ask the system, and pass what they find through one step that rejects empty text and cuts
 * long text. The override is one mutex-guarded record shared by the process, which a scope object
 * fills and later clears.
 */
#include "platform/host/SystemInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct NameOverride {
  std::mutex mutex;
  bool active = false;                  // guarded by mutex
  std::optional<std::string> computer;  // guarded by mutex
  std::optional<std::string> user;      // guarded by mutex
};

NameOverride& Override() {
  static NameOverride state;
  return state;
}

// Returns true and sets *answer when a scope overrides the name.
bool Overridden(std::optional<std::string> NameOverride::*which,
                std::optional<std::string>* answer) {
  NameOverride& state = Override();
  std::lock_guard lock(state.mutex);
  // Tells no override from an override with an empty optional: the second returns true here, so
  // the caller reports failure instead of asking the system.
  if (!state.active) return false;
  *answer = state.*which;
  return true;
}

bool Deliver(const std::string& text, std::string* name) {
  if (text.empty()) return false;
  *name = text.substr(0, kSystemNameMax);
  return true;
}

std::string UserFromDatabase() {
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report; the buffer then starts at 1024 bytes.
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 1024);
  constexpr std::size_t kBufferLimit = 1 << 20;
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. From 1024 the size doubles ten times to 1048576, after
    // which ERANGE ends the search with an empty name.
    if (error == ERANGE && buffer.size() < kBufferLimit) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_name == nullptr) return {};
    // pw_name points into buffer, so it is copied into the returned string before buffer goes.
    return found->pw_name;
  }
}

}  // namespace

bool GetComputerNameText(std::string* name) {
  if (name == nullptr) return false;
  if (std::optional<std::string> answer; Overridden(&NameOverride::computer, &answer))
    return answer && Deliver(*answer, name);
  std::array<char, kSystemNameMax + 1> buffer{};
  if (::gethostname(buffer.data(), kSystemNameMax) != 0) return false;
  return Deliver(buffer.data(), name);  // buffer's last byte stays NUL even when the name is cut
}

bool GetUserNameText(std::string* name) {
  if (name == nullptr) return false;
  if (std::optional<std::string> answer; Overridden(&NameOverride::user, &answer))
    return answer && Deliver(*answer, name);
  if (Deliver(UserFromDatabase(), name)) return true;
  const char* fromEnvironment = std::getenv("USER");
  return fromEnvironment != nullptr && Deliver(fromEnvironment, name);
}

ScopedSystemNames::ScopedSystemNames(std::optional<std::string> computer,
                                     std::optional<std::string> user) {
  NameOverride& state = Override();
  std::lock_guard lock(state.mutex);
  state.active = true;
  state.computer = std::move(computer);
  state.user = std::move(user);
}

ScopedSystemNames::~ScopedSystemNames() {
  NameOverride& state = Override();
  std::lock_guard lock(state.mutex);
  state.active = false;
  state.computer.reset();
  state.user.reset();
}

}  // namespace platform
