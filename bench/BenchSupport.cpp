/*
 * Swaps the event-log server behind the loggers by way of one registration slot. Installing the
 * dropping server fills the slot, a FileEventLog empties it for its lifetime, and its destructor
 * fills it again. The dropped-entry counter is shared by all server instances and never reset, so
 * waits work on running totals.
 */
#include "bench/BenchSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/host/EventLogServer.h"
#include "platform/registry/Registry.h"
#include "startup/BuiltInComponents.h"

namespace bench {

namespace {

std::atomic<std::uint64_t> discarded{0};

class DiscardingServer final : public platform::ComObject<platform::NoAutomation<IEventLogServer>> {
 public:
  HRESULT WriteEntry(LONG, LONG, const std::u16string&, LONG, const std::u16string&) override {
    // The release pairs with the acquire in DiscardedEntries: a thread that sees the new count
    // also sees what this thread wrote before it.
    discarded.fetch_add(1, std::memory_order_release);
    return S_OK;
  }
};

platform::ComponentRegistration& Registration() {
  static platform::ComponentRegistration registration;
  return registration;
}

constexpr const char* kLoggingKey = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging";

}  // namespace

void InstallDiscardingServer() {
  inlet::RegisterBuiltInComponents();  // first, so that the server below takes precedence
  Registration() = platform::ComponentRegistry::Instance().Register(
      CLSID_EventLogServer,
      [](REFIID iid, void** out) { return platform::CreateComObject<DiscardingServer>(iid, out); });
}

std::uint64_t DiscardedEntries() {
  return discarded.load(std::memory_order_acquire);
}

bool WaitForDiscarded(std::uint64_t count) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // `count` is a total since program start: to wait for 5 more entries after reading 100, pass
  // 105.
  while (DiscardedEntries() < count) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

TempFolder::TempFolder() {
  // mkdtemp replaces the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/inlet-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload reports a failed removal in `ec` instead of throwing out of the
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

FileEventLog::FileEventLog(const std::string& file) {
  Registration() = platform::ComponentRegistration();  // the built-in server again
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kLoggingKey, "LogFile", file);
  platform::RegistrySetString(HKEY_LOCAL_MACHINE, kLoggingKey, "LogFileMaxBytes", "1000000000000");
}

FileEventLog::~FileEventLog() {
  InstallDiscardingServer();
}

std::uint64_t CountLines(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return 0;
  std::vector<char> buffer(1 << 16);
  std::uint64_t lines = 0;
  // Counts newline bytes, so an unterminated last line is left out: "a\nb" gives 1.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;)
    for (std::size_t i = 0; i < n; ++i) lines += buffer[i] == '\n' ? 1 : 0;
  std::fclose(f);
  return lines;
}

}  // namespace bench
