#pragma once
// The per-logger thresholds kept under
// HKEY_LOCAL_MACHINE\SOFTWARE\Brisolant\Inlets\InletEventLogging\<logger name>.

#include <string>

namespace inlet_logging {

inline constexpr const char* kLoggingRootKey = "SOFTWARE\\Brisolant\\Inlets\\InletEventLogging\\";

// The threshold text of `valueName` for the logger, following "Default" to the root key's
// "Default<valueName>" and falling back to `fallback`, writing back what the registry lacked.
std::string ReadThresholdText(const std::string& loggerName, const std::string& valueName,
                              const std::string& fallback);

// Threshold texts to numbers, ignoring case; unknown texts give 3.
int LevelFromText(const std::string& text);
int TypeFromText(const std::string& text);

int ReadLevelThreshold(const std::string& loggerName);
int ReadTypeThreshold(const std::string& loggerName);

}  // namespace inlet_logging
