#pragma once
// What every fuzz target shares: one quiet process environment (memory-only registry, fast clock,
// an event-log server that drops what it is sent, a scratch folder), a raw-data store that checks
// the manager's promises and keeps nothing, and a conforming second XML parser to read the
// library's output back with.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rawdata/RawDataStore.h"

namespace inlet_fuzz {

// Prints `what` and aborts, so that libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(const std::string& what);
inline void Check(bool condition, const std::string& what) {
  if (!condition) Fail(what);
}

// Made on the first call and kept for the process: a fresh memory-only registry, the clock at
// 1000 times real speed, shared status and run data, and a discarding event-log server. Every
// logger named in `loggers` lets Trace entries through, so that formatting of what a component
// sends is exercised too.
void SetUpEnvironment(const std::vector<std::string>& loggers = {});

// A scratch folder for the process, below the system's temporary folder (never the tree).
const std::string& ScratchFolder();
// Writes `bytes` to `name` in the scratch folder and returns its path.
std::string WriteScratchFile(const std::string& name, std::string_view bytes);

// A raw-data store that keeps nothing but checks every promise of the manager's contract.
class CheckingRawData final : public platform::RawDataStore {
 public:
  platform::RawStoreResult OpenFunction(platform::RawHandleId handle, const std::string& hostFile,
                                        int range1, int range2) override;
  platform::RawStoreResult OpenChannels(
      platform::RawHandleId handle, platform::RawHandleKind kind, int argument,
      const std::string& hostFile, const std::vector<platform::RawChannelInfo>& channels) override;
  platform::RawStoreResult WriteScan(platform::RawHandleId handle, float scanTime,
                                     std::span<const float> x, std::span<const float> y,
                                     BYTE flag) override;
  platform::RawStoreResult WriteChannelPoints(platform::RawHandleId handle, int channel,
                                              std::span<const float> times,
                                              std::span<const float> values) override;
  platform::RawStoreResult Close(platform::RawHandleId handle, BYTE flag) override;
  platform::RawStoreResult Commit() override;

  // Points and scans written since the store was made; only the manager's thread writes them.
  std::uint64_t Written() const { return written_; }

 private:
  std::map<platform::RawHandleId, std::size_t> open_;  // handle -> channels (0: spectral)
  std::uint64_t written_ = 0;
};

// One element as a conforming parser reads it: its name, attributes, and the character data of
// its direct content (every text, CDATA and reference between its tags, not its children's).
struct ParsedElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  int depth = 0;
};

// Parses 16-bit XML text (sent as UTF-16LE) with expat. The elements in document order, or
// nothing with the parser's complaint in *error when the text is not well-formed XML 1.0.
std::optional<std::vector<ParsedElement>> ParseWithExpat(std::u16string_view xml,
                                                         std::string* error);

// As ParseWithExpat, for 8-bit text in the encoding its declaration names (UTF-8 without one).
std::optional<std::vector<ParsedElement>> ParseBytesWithExpat(std::string_view xml,
                                                              std::string* error);

// Whether XML 1.0 can carry the code point in a document at all.
bool XmlCanCarry(char32_t cp);
// The text as the writer's documented rule gives it back: each character XML 1.0 cannot carry
// (a lone surrogate counts as one) replaced by U+FFFD, as UTF-8.
std::string ExpectedAfterRoundTrip(std::u16string_view text);

// A printable form of a text for failure messages: ASCII as is, everything else as \uXXXX.
std::string Printable(std::u16string_view text);

}  // namespace inlet_fuzz
