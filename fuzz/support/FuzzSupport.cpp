/*
 * Gives fuzz targets a quiet process-wide environment, a raw-data store that checks the calls made
 * to it, and an expat-based reader for judging XML output. SetUpEnvironment and the scratch-file
 * helpers draw on one Environment, made on first use. CheckingRawData keeps a map of open handles,
 * and a call that breaks the order or sizes it checks ends in Fail, which aborts. Both expat entry
 * points go through Parse, whose callbacks fill one ExpatState per call. ExpectedAfterRoundTrip
 * supplies the text a parsed result is compared with.
 */
#include "fuzz/support/FuzzSupport.h"

#include <expat.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/clock/Clock.h"
#include "platform/com/ComponentRegistry.h"
#include "platform/host/EventLogServer.h"
#include "platform/host/RunData.h"
#include "platform/host/SharedStatus.h"
#include "platform/registry/Registry.h"
#include "platform/text/Text.h"
#include "startup/BuiltInComponents.h"
#include "tests/support/TempDir.h"

namespace inlet_fuzz {

void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
  std::fflush(stderr);
  abort();
}

namespace {

// Accepts every entry and keeps none: a fuzz run logs millions of them.
class DiscardingServer final : public platform::ComObject<platform::NoAutomation<IEventLogServer>> {
 public:
  HRESULT WriteEntry(LONG, LONG, const std::u16string&, LONG, const std::u16string&) override {
    return S_OK;
  }
};

struct Environment {
  platform::ScopedRegistry registry;
  platform::ScopedClockSpeed clock{1000.0};
  platform::ScopedSharedStatus sharedStatus;
  platform::host::ScopedRunData runData;
  inlet_test::TempDir scratch{"inlet-fuzz"};
  platform::ComponentRegistration eventLog = platform::ComponentRegistry::Instance().Register(
      CLSID_EventLogServer, [](REFIID iid, void** out) -> HRESULT {
        return platform::CreateComObject<DiscardingServer>(iid, out);
      });
};

Environment& TheEnvironment() {
  static Environment environment;
  return environment;
}

}  // namespace

void SetUpEnvironment(const std::vector<std::string>& loggers) {
  static std::once_flag once;
  // The body runs once: a later call with other loggers returns without adding them, so a target
  // must name all its loggers in its first call.
  std::call_once(once, [&] {
    inlet::RegisterBuiltInComponents();  // first, so that the discarding server takes precedence
    TheEnvironment();
    for (const std::string& logger : loggers) {
      const std::string key = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\" + logger;
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogLevel", "Trace");
      platform::RegistrySetString(HKEY_LOCAL_MACHINE, key, "LogType", "Information");
    }
  });
}

// Creates the environment if nothing has yet. Call SetUpEnvironment earlier, because the
// registration order it sets up holds only while the environment is still unmade.
const std::string& ScratchFolder() {
  static const std::string folder = TheEnvironment().scratch.path().string();
  return folder;
}

std::string WriteScratchFile(const std::string& name, std::string_view bytes) {
  const std::string path = (std::filesystem::path(ScratchFolder()) / name).string();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is buffered and records a failure in the stream, so the check must follow
  // it to see a late write error such as a full disk. A failed open is caught by the same check.
  out.close();
  Check(static_cast<bool>(out), "cannot write the scratch file " + path);
  return path;
}

// ---- Checking raw-data store ----------------------------------------------------------------

platform::RawStoreResult CheckingRawData::OpenFunction(platform::RawHandleId handle,
                                                       const std::string&, int, int) {
  Check(open_.count(handle) == 0, "a function opened on a handle that is open");
  open_[handle] = 0;
  return platform::RawStoreResult::Success();
}

platform::RawStoreResult CheckingRawData::OpenChannels(
    platform::RawHandleId handle, platform::RawHandleKind, int, const std::string&,
    const std::vector<platform::RawChannelInfo>& channels) {
  Check(open_.count(handle) == 0, "channels opened on a handle that is open");
  open_[handle] = channels.size();
  return platform::RawStoreResult::Success();
}

platform::RawStoreResult CheckingRawData::WriteScan(platform::RawHandleId handle, float,
                                                    std::span<const float> x,
                                                    std::span<const float> y, BYTE) {
  Check(open_.count(handle) == 1, "a scan written to a handle that is not open");
  Check(x.size() == y.size(), "a scan whose x and y differ in length");
  // A whole scan counts as one, while WriteChannelPoints counts each point: a scan of 500 pairs
  // adds 1, 500 channel points add 500.
  ++written_;
  return platform::RawStoreResult::Success();
}

platform::RawStoreResult CheckingRawData::WriteChannelPoints(platform::RawHandleId handle,
                                                             int channel,
                                                             std::span<const float> times,
                                                             std::span<const float> values) {
  const auto it = open_.find(handle);
  Check(it != open_.end(), "points written to a handle that is not open");
  // Channels count from 1. With 3 channels, 1 to 3 pass and 0 or 4 abort; a handle from
  // OpenFunction has 0 channels, so every number aborts. Testing the lower bound first keeps a
  // negative number out of the unsigned cast.
  Check(channel >= 1 && static_cast<std::size_t>(channel) <= it->second,
        "points written to a channel the handle does not have");
  Check(times.size() == values.size(), "points whose times and values differ in length");
  written_ += values.size();
  return platform::RawStoreResult::Success();
}

platform::RawStoreResult CheckingRawData::Close(platform::RawHandleId handle, BYTE) {
  // erase returns how many entries it removed, 1 or 0, so the check and the removal are one step.
  // Afterwards the handle may be opened again.
  Check(open_.erase(handle) == 1, "a handle closed that is not open");
  return platform::RawStoreResult::Success();
}

platform::RawStoreResult CheckingRawData::Commit() {
  return platform::RawStoreResult::Success();
}

// ---- The second parser ----------------------------------------------------------------------

namespace {

struct ExpatState {
  std::vector<ParsedElement> elements;
  // Indexes rather than pointers, because elements may move its storage as it grows.
  std::vector<std::size_t> open;  // indexes of the elements whose content is being read
};

void OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* state = static_cast<ExpatState*>(data);
  ParsedElement element;
  element.name = name;
  element.depth = static_cast<int>(state->open.size());
  for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) element.attributes[a[0]] = a[1];
  // The index is taken before the element is added, so it is the new element's own. With t inside
  // r, r gets index 0 and depth 0, t gets index 1 and depth 1.
  state->open.push_back(state->elements.size());
  state->elements.push_back(std::move(element));
}

void OnEnd(void* data, const XML_Char*) {
  auto* state = static_cast<ExpatState*>(data);
  if (!state->open.empty()) state->open.pop_back();
}

void OnText(void* data, const XML_Char* text, int length) {
  auto* state = static_cast<ExpatState*>(data);
  if (state->open.empty() || length <= 0) return;
  // Expat may deliver one run of text in several calls, so each piece is appended. Text after a
  // child's end goes to the parent, because OnEnd has removed the child from open.
  state->elements[state->open.back()].text.append(text, static_cast<std::size_t>(length));
}

}  // namespace

namespace {

// A non-null encoding overrides the document's own declaration; null leaves the choice to expat.
// The error string is written only on failure.
std::optional<std::vector<ParsedElement>> Parse(const char* encoding, std::string_view bytes,
                                                std::string* error) {
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(encoding),
                                                                      &XML_ParserFree);
  Check(parser != nullptr, "expat could not make a parser");
  ExpatState state;
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(parser.get(), &OnText);
  if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) !=
      XML_STATUS_OK) {
    if (error) {
      *error = std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at column " +
               std::to_string(XML_GetCurrentColumnNumber(parser.get()));
    }
    return std::nullopt;
  }
  return std::move(state.elements);
}

}  // namespace

std::optional<std::vector<ParsedElement>> ParseWithExpat(std::u16string_view xml,
                                                         std::string* error) {
  std::string bytes;
  bytes.reserve(xml.size() * 2);
  for (char16_t unit : xml) {
    // Low byte first, to match the UTF-16LE named below: U+20AC becomes AC 20.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return Parse("UTF-16LE", bytes, error);
}

std::optional<std::vector<ParsedElement>> ParseBytesWithExpat(std::string_view xml,
                                                              std::string* error) {
  return Parse(nullptr, xml, error);
}

bool XmlCanCarry(char32_t cp) {
  if (cp == 0x9 || cp == 0xA || cp == 0xD) return true;
  if (cp < 0x20) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp == 0xFFFE || cp == 0xFFFF) return false;
  return cp <= 0x10FFFF;
}

std::string ExpectedAfterRoundTrip(std::u16string_view text) {
  std::u16string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A complete pair is copied whole, and the increment skips its second half. D83D DE00 stays as
    // it is; D83D followed by 0041 becomes FFFD and 0041, since only the lone unit is replaced.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      kept.push_back(unit);
      kept.push_back(text[++i]);
      continue;
    }
    kept.push_back(XmlCanCarry(unit) ? unit : u'\uFFFD');
  }
  return platform::ToUtf8(kept);
}

std::string Printable(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F && unit != '\\') {
      out.push_back(static_cast<char>(unit));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(unit));
      out += buf;
    }
  }
  return out;
}

}  // namespace inlet_fuzz
