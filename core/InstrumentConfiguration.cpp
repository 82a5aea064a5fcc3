/*
 * Answers questions about the instrument setup and the host from the registry, the shared status
 * and files. The registry getters for single values all end in ReadValue, run inside Guarded so
 * that running out of memory becomes a result code; GetFirstConfiguration enumerates a key itself
 * under the same guard. ReadXmlFileValue builds on ReadFileToString and then parses and selects.
 * Nothing is cached or shared between calls: each registry read opens its own key and closes it
 * again.
 */
#include "core/InstrumentConfiguration.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/host/SecureFile.h"
#include "platform/host/SharedStatus.h"
#include "platform/host/SystemInfo.h"
#include "platform/registry/Registry.h"
#include "platform/text/Numbers.h"
#include "platform/text/Text.h"
#include "platform/xml/XmlDocument.h"

namespace {

constexpr DWORD kFirstValueBuffer = 1024;
constexpr DWORD kConfigurationNameBuffer = 255;
constexpr int kProjectStatus = 57;
constexpr int kSampleListStatus = 37;
constexpr LONG kNotEnoughMemory = 8;  // the system's ERROR_NOT_ENOUGH_MEMORY

// The readers report a failed allocation as a result code, like every other failure.
template <typename Read>
LONG Guarded(Read read) {
  // Covers the two exceptions a growing string or vector throws: bad_alloc when memory runs out,
  // length_error when the size exceeds max_size.
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  } catch (const std::length_error&) {
    return kNotEnoughMemory;
  }
}

// Closes the key when the reader leaves, whichever way.
class OpenKey {
 public:
  OpenKey() = default;
  ~OpenKey() {
    // The handle stays null until an open stores one, so leaving after a failed open closes
    // nothing.
    if (key_ != nullptr) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The next buffer size: the size the registry asks for times the attempt, kept in range.
DWORD GrownSize(DWORD reported, DWORD attempt) {
  // Multiplied in 64 bits so the product cannot wrap: 3,000,000,000 times 2 is 6,000,000,000,
  // which is then capped at 4,294,967,295.
  const std::uint64_t grown = std::uint64_t{reported} * attempt;
  return grown > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                   : static_cast<DWORD>(grown);
}

std::string AfterLastBackslash(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  // "Projects\Demo" gives "Demo", a text without a backslash is returned whole, and one ending in
  // a backslash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ReadStatusName(int id, std::string& name) {
  std::string text;
  if (platform::QLStatusGetString(id, &text)) name = AfterLastBackslash(text);
}

LONG ReadValue(const std::string& valueName, std::string& value, const std::string& keyPath) {
  OpenKey key;
  LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, key.out());
  if (rc != ERROR_SUCCESS) return rc;

  std::vector<BYTE> buffer(kFirstValueBuffer);
  DWORD type = REG_NONE;
  DWORD size = kFirstValueBuffer;
  rc = RegQueryValueEx(key.get(), valueName.c_str(), &type, buffer.data(), &size);
  // The value may grow between two queries, hence a loop with a rising factor. A 3000-byte value
  // fails with 1024 bytes and is retried with 3000; had it grown to 5000 by then, the next try
  // would use 10000. size carries the capacity in and the needed size out.
  for (DWORD attempt = 1; rc == ERROR_MORE_DATA; ++attempt) {
    size = GrownSize(size, attempt);
    buffer.assign(size, 0);
    rc = RegQueryValueEx(key.get(), valueName.c_str(), &type, buffer.data(), &size);
  }
  if (rc != ERROR_SUCCESS) return rc;

  if (type == REG_DWORD) {
    DWORD number = 0;
    DWORD numberSize = sizeof number;
    rc = RegQueryValueEx(key.get(), valueName.c_str(), &type, reinterpret_cast<BYTE*>(&number),
                         &numberSize);
    // Formatted as signed, so a stored 0xFFFFFFFF reads as "-1".
    if (rc == ERROR_SUCCESS) value = platform::StrFormat("%d", static_cast<int>(number));
    return rc;
  }
  // The text ends at its NUL, or at the end of what was returned when it has none.
  const auto* text = reinterpret_cast<const char*>(buffer.data());
  // Both the reported size and the buffer bound the scan, so a value stored without a NUL is not
  // read past its end. Of several NUL-separated strings only the first is returned.
  std::size_t length = 0;
  const std::size_t returned = std::min<std::size_t>(size, buffer.size());
  while (length < returned && text[length] != '\0') ++length;
  value.assign(text, length);
  return rc;
}

LONG ReadConfiguredValue(const char* valueName, const std::string& key, std::string& value) {
  return Guarded([&] { return ReadValue(valueName, value, kInstrumentsRoot + key); });
}

}  // namespace

LONG ReadInstrumentValue(const std::string& valueName, std::string& value,
                         const std::string& keyPath) {
  return Guarded([&] { return ReadValue(valueName, value, keyPath); });
}

LONG GetInstrumentCLSID(const std::string& key, std::string& clsid) {
  return ReadConfiguredValue("ProxyCLSID", key, clsid);
}

LONG GetInstrumentModel(const std::string& key, std::string& model) {
  return ReadConfiguredValue("InstrumentType", key, model);
}

LONG GetInstrumentInterface(const std::string& key, std::string& interfaceType) {
  return ReadConfiguredValue("InterfaceType", key, interfaceType);
}

LONG GetSolventCount(const std::string& key, int& count) {
  // Cleared before the read, so a failure leaves 0 here, not the caller's earlier number.
  count = 0;
  std::string text;
  const LONG rc = ReadConfiguredValue("SolventCount", key, text);
  if (rc == ERROR_SUCCESS && !text.empty()) count = platform::LeadingInt(text);
  return rc;
}

LONG GetFirstConfiguration(const std::string& key, std::string& configuration) {
  return Guarded([&] {
    OpenKey configurations;
    const std::string path = kInstrumentsRoot + key + "\\Configurations\\";
    LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, configurations.out());
    if (rc != ERROR_SUCCESS) return rc;
    char name[kConfigurationNameBuffer] = {};
    DWORD nameSize = kConfigurationNameBuffer;
    // Index 0 asks for the first subkey only. nameSize goes in as the capacity and comes back as
    // the length, which is limited to 254 below before the name is copied.
    rc = RegEnumKeyEx(configurations.get(), 0, name, &nameSize);
    if (rc == ERROR_SUCCESS)
      configuration.assign(name, std::min(nameSize, kConfigurationNameBuffer - 1));
    return rc;
  });
}

LONG GetInstrumentAddress(const std::string& fullKeyPath, std::string& address) {
  return ReadInstrumentValue("Address", address, fullKeyPath);
}

void GetRequestorIdentity(std::string& computer, std::string& user, std::string& project,
                          std::string& sampleList) {
  try {
    platform::GetComputerNameText(&computer);
    platform::GetUserNameText(&user);
    // The status text is a path, of which only the last component is kept.
    ReadStatusName(kProjectStatus, project);
    ReadStatusName(kSampleListStatus, sampleList);
  } catch (const std::exception&) {
    // Out of memory: whatever was not read keeps the caller's text.
  }
}

int ReadFileToString(std::string& contents, const std::string& path) {
  try {
    CFileS file;
    if (!file.Open(path, CFileS::modeRead | CFileS::typeBinary)) return 0;
    const std::uint64_t length = file.GetLength();
    // The max_size test also ensures that the length fits size_t before the cast below.
    if (length == 0 || length > std::string().max_size()) return 0;
    std::string text(static_cast<std::size_t>(length), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
      // Read counts in UINT, so a larger file is read in pieces: 5,000,000,000 bytes take one read
      // of 4,294,967,295 and one of 705,032,705.
      const std::size_t chunk =
          std::min<std::size_t>(text.size() - done, std::numeric_limits<UINT>::max());
      const UINT got = file.Read(text.data() + done, static_cast<UINT>(chunk));
      done += got;
      if (got < chunk) break;  // the file shrank after its length was read
    }
    if (done == 0) return 0;
    // A file that shrank still succeeds, with the text cut to the bytes that arrived.
    text.resize(done);
    // The caller's string is replaced only once everything has been read, so every failure,
    // exceptions included, leaves it unchanged.
    contents = std::move(text);
    return 1;
  } catch (...) {
    return 0;
  }
}

bool IsStatus74Set() {
  int value = 0;
  // A status that cannot be read counts as not set; zero and negative values do too.
  return platform::QLStatusGetInt(74, &value) && value > 0;
}

bool IsStatus75Set() {
  int value = 0;
  return platform::QLStatusGetInt(75, &value) && value > 0;
}

bool ReadXmlFileValue(const std::string& path, const char16_t* xpath, std::string* text) {
  std::string contents;
  // Each failing step returns before *text is written, so the caller's text survives a false
  // result.
  if (!ReadFileToString(contents, path)) return false;
  platform::XmlDocument document;
  if (!document.LoadXml(platform::ToUtf16(contents))) return false;
  const platform::XmlNode node = document.SelectSingleNode(xpath);
  if (!node) return false;
  *text = platform::ToUtf8(node.Text());
  return true;
}
