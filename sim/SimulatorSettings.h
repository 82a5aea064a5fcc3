#pragma once
// The settings a simulated instrument reads from its key under HKEY_LOCAL_MACHINE: timing and the
// faults it is told to inject (docs/simulators.md). A missing key or value reads as absent, so a
// simulator without settings behaves as a sound instrument.

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/Com.h"

namespace inlet_sim {

class SimulatorSettings {
 public:
  explicit SimulatorSettings(std::string keyPath) : keyPath_(std::move(keyPath)) {}

  const std::string& KeyPath() const { return keyPath_; }

  // Text as stored; a number as its unsigned decimal text.
  std::optional<std::string> Text(const char* name) const;
  // A number, or the leading decimal number of a text; absent for a text without one.
  std::optional<double> Number(const char* name) const;
  // A result code: a number's bit pattern, or a text in hexadecimal with or without "0x" (a
  // text starting with "-" is read as signed decimal). Absent for other text.
  std::optional<HRESULT> ResultCode(const char* name) const;

 private:
  std::string keyPath_;
};

// The leading decimal number of a text (white space before it skipped); absent when none.
std::optional<double> LeadingNumber(std::string_view text);

// A copy of the text without leading and trailing white space.
std::string TrimmedText(std::string_view text);

}  // namespace inlet_sim
