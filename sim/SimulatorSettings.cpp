/*
 * Reads single values from a simulator's registry key and turns them into text, a number or a
 * result code. The getters share one path: ReadRaw fetches the type and bytes, AsNumber accepts a
 * REG_DWORD, and whatever it refuses is read as text and parsed by the getter's own rules. Nothing
 * is cached, so each call opens the key again and sees the value as it is then. A failed step
 * gives an empty optional.
 */
#include "sim/SimulatorSettings.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "platform/registry/Registry.h"

namespace inlet_sim {

namespace {

struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

std::optional<RawValue> ReadRaw(const std::string& keyPath, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return std::nullopt;
  RawValue value;
  DWORD size = 0;
  // Without a buffer the first call only yields the size; the second fills the bytes. A value that
  // grows in between makes the second call fail and so reads as absent.
  LONG code = RegQueryValueEx(key, name, &value.type, nullptr, &size);
  if (code == ERROR_SUCCESS) {
    value.bytes.resize(size);
    code = RegQueryValueEx(key, name, &value.type, value.bytes.data(), &size);
  }
  RegCloseKey(key);
  if (code != ERROR_SUCCESS) return std::nullopt;
  value.bytes.resize(size);
  return value;
}

std::optional<DWORD> AsNumber(const RawValue& value) {
  if (value.type != REG_DWORD || value.bytes.size() < 4) return std::nullopt;
  // The lowest byte comes first: 01 02 00 00 gives 0x0201, which is 513.
  return static_cast<DWORD>(value.bytes[0]) | static_cast<DWORD>(value.bytes[1]) << 8 |
         static_cast<DWORD>(value.bytes[2]) << 16 | static_cast<DWORD>(value.bytes[3]) << 24;
}

std::string AsText(const RawValue& value) {
  std::string text(value.bytes.begin(), value.bytes.end());
  // A stored string normally counts its terminating NUL, which would make ResultCode reject the
  // text for trailing characters.
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

std::string TrimmedText(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::optional<double> LeadingNumber(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  // std::from_chars takes a minus sign but refuses a plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::optional<std::string> SimulatorSettings::Text(const char* name) const {
  const std::optional<RawValue> raw = ReadRaw(keyPath_, name);
  if (!raw) return std::nullopt;
  if (const std::optional<DWORD> number = AsNumber(*raw)) return std::to_string(*number);
  return AsText(*raw);
}

std::optional<double> SimulatorSettings::Number(const char* name) const {
  const std::optional<RawValue> raw = ReadRaw(keyPath_, name);
  if (!raw) return std::nullopt;
  if (const std::optional<DWORD> number = AsNumber(*raw)) return static_cast<double>(*number);
  return LeadingNumber(AsText(*raw));
}

std::optional<HRESULT> SimulatorSettings::ResultCode(const char* name) const {
  const std::optional<RawValue> raw = ReadRaw(keyPath_, name);
  if (!raw) return std::nullopt;
  if (const std::optional<DWORD> number = AsNumber(*raw)) return static_cast<HRESULT>(*number);
  const std::string trimmed = TrimmedText(AsText(*raw));
  std::string_view text = trimmed;
  const char* const last = text.data() + text.size();
  if (text.starts_with('-')) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), last, value);
    // The whole text must be used up, and the value must fit 32 bits: "-2147467259" gives
    // 0x80004005.
    if (error != std::errc() || end != last || value < INT32_MIN) return std::nullopt;
    return static_cast<HRESULT>(value);
  }
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint32_t value = 0;
  // Text is hexadecimal even without a prefix, so "10" gives 16, while a REG_DWORD of 10 stays 10.
  // A value over 32 bits or any trailing character gives absent.
  const auto [end, error] = std::from_chars(text.data(), last, value, 16);
  if (text.empty() || error != std::errc() || end != last) return std::nullopt;
  return static_cast<HRESULT>(value);
}

}  // namespace inlet_sim
